import { describe, expect, it } from 'vitest';
import type { GraphNode } from '$lib/project/document';
import { ParentMarks, markParents, whileBody } from './while-body';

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

describe('markParents', () => {
	it('marks body nodes in place, clears marks of nodes that left, and leaves other loops alone', () => {
		const nodes = [node('W'), node('A'), node('B', 'W'), node('C', 'V'), node('E')];
		const [, a, b, c, e] = nodes;
		expect(markParents('W', ['A'], nodes)).toBe(true);
		expect(nodes.map((n) => n.parent)).toEqual([undefined, 'W', undefined, 'V', undefined]);
		expect('parent' in b).toBe(false);
		expect([nodes[1], nodes[2], nodes[3], nodes[4]]).toEqual([a, b, c, e]);
		expect(markParents('W', ['A'], nodes)).toBe(false);
		expect(markParents('W', ['A', 'missing'], nodes)).toBe(false);
		expect(markParents('W', [], nodes)).toBe(true);
		expect('parent' in a).toBe(false);
	});
});

describe('ParentMarks', () => {
	it('marks a loop\'s body when it changes, not when the loop is first seen', () => {
		const loop = { ...node('W'), type: 'while' };
		const nodes = [loop, node('A'), node('B'), node('E')];
		const marks = new ParentMarks();
		const edges = [link('W', 'A', 'right')];
		marks.update(nodes, edges);
		expect(nodes.map((n) => n.parent)).toEqual([undefined, undefined, undefined, undefined]);
		// Connecting behind the first body node marks every body node at once.
		edges.push(link('A', 'B'), link('W', 'E', 'bottom'));
		marks.update(nodes, [...edges]);
		expect(nodes.map((n) => n.parent)).toEqual([undefined, 'W', 'W', undefined]);
		marks.update(nodes, [link('W', 'B', 'right')]);
		expect(nodes.map((n) => n.parent)).toEqual([undefined, undefined, 'W', undefined]);
	});
});
