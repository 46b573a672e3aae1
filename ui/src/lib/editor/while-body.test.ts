import { describe, expect, it } from 'vitest';
import type { GraphNode } from '$lib/project/document';
import { whileBody, withParentMarks, withoutInBodies } from './while-body';

const link = (source: string, target: string, sourceHandle?: string) => ({ source, target, sourceHandle });
const node = (id: string, parent?: string): GraphNode => ({
	id,
	type: 'code',
	position: { x: 0, y: 0 },
	...(parent ? { parent } : {}),
	data: { start: false, label: id, end: false }
});

describe('whileBody', () => {
	it.each([
		{
			name: 'walks pre-order from the right handle; "bottom" alone does not reach the body',
			edges: [link('W', 'A', 'right'), link('A', 'B'), link('A', 'C'), link('B', 'D'), link('W', 'E', 'bottom')],
			body: ['A', 'B', 'D', 'C']
		},
		{ name: 'is empty without a "right" edge', edges: [link('W', 'E', 'bottom'), link('E', 'A')], body: [] },
		{
			name: 'starts only from the first "right" edge in list order',
			edges: [link('W', 'B', 'right'), link('W', 'A', 'right')],
			body: ['B']
		},
		{
			name: 'visits each node once in a cycle',
			edges: [link('W', 'A', 'right'), link('A', 'B'), link('B', 'A'), link('B', 'C')],
			body: ['A', 'B', 'C']
		},
		{
			name: 'never takes the loop into its own body, nor what follows it',
			edges: [link('W', 'A', 'right'), link('A', 'W'), link('W', 'E', 'bottom')],
			body: ['A']
		},
		{
			name: 'follows every handle of a nested loop',
			edges: [link('W', 'V', 'right'), link('V', 'A', 'right'), link('V', 'B', 'bottom')],
			body: ['V', 'A', 'B']
		}
	])('$name', ({ edges, body }) => {
		expect(whileBody('W', edges)).toEqual(body);
	});

	it('walks a long chain without deep recursion', () => {
		const edges = [link('W', 'n0', 'right')];
		for (let i = 0; i < 20000; i++) edges.push(link(`n${i}`, `n${i + 1}`));
		expect(whileBody('W', edges)).toHaveLength(20001);
	});
});

const loop = (id: string, body: string[] = [], parent?: string): GraphNode => ({
	...node(id, parent),
	type: 'while',
	data: { start: false, label: id, end: false, body }
});

describe('parent marks follow the whole canvas', () => {
	// The nested loops of one canvas: W1 right to P, P to W2, W2 right to X, P to X.
	const nested = [link('W1', 'P', 'right'), link('P', 'W2'), link('W2', 'X', 'right'), link('P', 'X')];
	const ids = ['W1', 'P', 'W2', 'X', 'E'];
	const canvas = () => [loop('W1'), node('P'), loop('W2'), node('X'), node('E')];

	it.each([
		{
			name: 'a node in two bodies takes the inner loop',
			edges: nested,
			parents: [undefined, 'W1', 'W1', 'W2', undefined]
		},
		{
			name: 'a node that leaves the inner body stays in the outer one',
			edges: nested.filter((edge) => !(edge.source === 'W2' && edge.target === 'X')),
			parents: [undefined, 'W1', 'W1', 'W1', undefined]
		},
		{
			name: 'no body, no mark',
			edges: [link('W1', 'E', 'bottom'), link('P', 'X')],
			parents: [undefined, undefined, undefined, undefined, undefined]
		},
		{
			name: 'two loops of one body size holding a node: the smaller id, whatever the list order',
			edges: [link('W2', 'X', 'right'), link('W1', 'X', 'right')],
			parents: [undefined, undefined, undefined, 'W1', undefined]
		}
	])('$name', ({ edges, parents }) => {
		const nodes = canvas();
		const marked = withParentMarks(nodes, edges);
		expect(marked.map((n) => n.parent)).toEqual(parents);
		const reversed = withParentMarks([...nodes].reverse(), [...edges].reverse());
		expect(ids.map((id) => reversed.find((n) => n.id === id)!.parent)).toEqual(parents);
	});

	it('copies only the nodes whose mark changes, and takes stale marks away', () => {
		const nodes = [loop('W'), node('A'), node('B', 'W'), node('C', 'gone'), node('E')];
		const marked = withParentMarks(nodes, [link('W', 'A', 'right')]);
		expect(marked.map((n) => n.parent)).toEqual([undefined, 'W', undefined, undefined, undefined]);
		expect(marked.map((n, i) => n === nodes[i])).toEqual([true, false, false, false, true]);
		expect('parent' in marked[2]).toBe(false);
		expect(nodes[2].parent).toBe('W');
		expect(withParentMarks(marked, [link('W', 'A', 'right')])).toBe(marked);
	});

	it('a deleted loop leaves no mark behind, and no body names a deleted node', () => {
		const nodes = [loop('W', ['A', 'B']), loop('V', ['B']), node('A', 'W'), node('B', 'V')];
		const left = withoutInBodies(
			nodes.filter((n) => n.id !== 'V'),
			new Set(['V'])
		);
		expect(left[0]).toBe(nodes[0]);
		const edges = [link('W', 'A', 'right'), link('A', 'B')];
		expect(withParentMarks(left, edges).map((n) => n.parent)).toEqual([undefined, 'W', 'W']);
		const bodies = withoutInBodies(nodes, new Set(['B']));
		expect(bodies.map((n) => n.data.body)).toEqual([['A'], [], undefined, undefined]);
		expect(nodes[0].data.body).toEqual(['A', 'B']);
	});
});
