import { describe, expect, it } from 'vitest';
import type { GraphNode } from '$lib/project/document';
import { whileBody, withLoopBodies } from './while-body';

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
		},
		{
			name: 'runs a join after every body node that feeds it',
			edges: [link('W', 'A', 'right'), link('A', 'B'), link('A', 'C'), link('C', 'B'), link('B', 'D')],
			body: ['A', 'C', 'B', 'D']
		},
		{
			name: 'keeps the walk where the join comes last anyway',
			edges: [link('W', 'A', 'right'), link('A', 'B'), link('A', 'C'), link('B', 'D'), link('C', 'D')],
			body: ['A', 'B', 'C', 'D']
		},
		{
			name: 'enters a cycle inside the body at its first node in walk order',
			edges: [link('W', 'A', 'right'), link('A', 'B'), link('B', 'C'), link('C', 'B'), link('A', 'C')],
			body: ['A', 'B', 'C']
		}
	])('$name', ({ edges, body }) => {
		expect(whileBody('W', edges)).toEqual(body);
	});

	it('walks a long chain, and a long ring closed back to its first node, without deep recursion', () => {
		const edges = [link('W', 'n0', 'right')];
		for (let i = 0; i < 20000; i++) edges.push(link(`n${i}`, `n${i + 1}`));
		const chain = Array.from({ length: 20001 }, (_, i) => `n${i}`);
		expect(whileBody('W', edges)).toEqual(chain);
		expect(whileBody('W', [...edges, link('n20000', 'n0')])).toEqual(chain);
	});
});

const loop = (id: string, body: string[] = [], parent?: string): GraphNode => ({
	...node(id, parent),
	type: 'while',
	data: { start: false, label: id, end: false, body }
});

describe('loop bodies and parent marks follow the whole canvas', () => {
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
		const marked = withLoopBodies(nodes, edges);
		expect(marked.map((n) => n.parent)).toEqual(parents);
		const reversed = withLoopBodies([...nodes].reverse(), [...edges].reverse());
		expect(ids.map((id) => reversed.find((n) => n.id === id)!.parent)).toEqual(parents);
	});

	it('copies only the nodes whose mark changes, and takes stale marks away', () => {
		const nodes = [loop('W'), node('A'), node('B', 'W'), node('C', 'gone'), node('E')];
		const marked = withLoopBodies(nodes, [link('W', 'A', 'right')]);
		expect(marked.map((n) => n.parent)).toEqual([undefined, 'W', undefined, undefined, undefined]);
		expect(marked.map((n, i) => n === nodes[i])).toEqual([false, false, false, false, true]);
		expect('parent' in marked[2]).toBe(false);
		expect(nodes[2].parent).toBe('W');
		expect(withLoopBodies(marked, [link('W', 'A', 'right')])).toBe(marked);
	});

	it('a deleted loop leaves no mark behind, and no body names a deleted node', () => {
		const nodes = [loop('W', ['A', 'V']), loop('V', ['B'], 'W'), node('A', 'W'), node('B', 'V')];
		const edges = [link('W', 'A', 'right'), link('A', 'V'), link('V', 'B', 'right')];
		expect(withLoopBodies(nodes, edges)).toBe(nodes);
		const withoutLoop = withLoopBodies(
			nodes.filter((n) => n.id !== 'V'),
			[link('W', 'A', 'right'), link('A', 'B')]
		);
		expect(withoutLoop.map((n) => [n.parent, n.data.body])).toEqual([
			[undefined, ['A', 'B']],
			['W', undefined],
			['W', undefined]
		]);
		const withoutNode = withLoopBodies(
			nodes.filter((n) => n.id !== 'B'),
			edges.filter((e) => e.target !== 'B')
		);
		expect(withoutNode.map((n) => n.data.body)).toEqual([['A', 'V'], [], undefined]);
		expect(nodes[0].data.body).toEqual(['A', 'V']);
	});

	it.each([
		{
			name: 'a loop built by connections alone runs what the canvas shows',
			nodes: [loop('W'), node('A'), node('B')],
			edges: [link('W', 'A', 'right'), link('A', 'B')],
			bodies: { W: ['A', 'B'] }
		},
		{
			name: 'a node appended to an existing body joins the stored body',
			nodes: [loop('W', ['A']), node('A', 'W'), node('B')],
			edges: [link('W', 'A', 'right'), link('A', 'B')],
			bodies: { W: ['A', 'B'] }
		},
		{
			name: 'an outer loop holds the inner one, which alone runs its own body',
			nodes: [loop('W1'), node('P'), loop('W2'), node('X'), node('E')],
			edges: [link('W1', 'P', 'right'), link('P', 'W2'), link('W2', 'X', 'right'), link('W2', 'E', 'bottom')],
			bodies: { W1: ['P', 'W2', 'E'], W2: ['X'] }
		},
		{
			name: 'a stored body that no edge gives any more is emptied',
			nodes: [loop('W', ['A']), node('A', 'W')],
			edges: [link('W', 'A', 'bottom')],
			bodies: { W: [] }
		},
		{
			name: 'an edge to a node that is not on the canvas adds nothing to the body',
			nodes: [loop('W'), node('A')],
			edges: [link('W', 'A', 'right'), link('A', 'gone'), link('gone', 'A')],
			bodies: { W: ['A'] }
		}
	])('$name', ({ nodes, edges, bodies }) => {
		const updated = withLoopBodies(nodes, edges);
		const stored = Object.fromEntries(updated.filter((n) => n.type === 'while').map((n) => [n.id, n.data.body]));
		expect(stored).toEqual(bodies);
		expect(withLoopBodies(updated, edges)).toBe(updated);
	});

	it('leaves a loop without body alone, also one whose file gave it no body or no data', () => {
		const bare = { id: 'V', type: 'while', position: { x: 0, y: 0 } } as unknown as GraphNode;
		const nodes = [loop('W'), { ...loop('U'), data: { start: false, label: 'U', end: false } }, bare];
		expect(withLoopBodies(nodes, [link('W', 'V', 'bottom')])).toBe(nodes);
		const entered = withLoopBodies(nodes, [link('V', 'W', 'right')]);
		expect(entered[2].data).toEqual({ body: ['W'] });
		expect(entered[0]).toEqual({ ...nodes[0], parent: 'V' });
	});
});
