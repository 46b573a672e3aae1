// The canvas names and de-duplicates the edges the editor stores; these are the rules the saved
// files and the engine depend on.
import { describe, expect, it } from 'vitest';
import { addEdge } from '@xyflow/svelte';

const connection = (source: string, sourceHandle: string | null, target: string) => ({
	source,
	sourceHandle,
	target,
	targetHandle: null
});

describe('canvas edges', () => {
	it.each([
		{ made: connection('c', null, 'd'), edge: { source: 'c', target: 'd', id: 'xy-edge__c-d' } },
		{
			made: connection('w', 'right', 'a'),
			edge: { source: 'w', sourceHandle: 'right', target: 'a', id: 'xy-edge__wright-a' }
		},
		{
			made: connection('w', 'bottom', 'e'),
			edge: { source: 'w', sourceHandle: 'bottom', target: 'e', id: 'xy-edge__wbottom-e' }
		}
	])('stores $edge.id with only the named handles', ({ made, edge }) => {
		const [stored] = addEdge(made, []);
		expect(stored).toStrictEqual(edge);
		expect(Object.keys(stored)).toEqual(Object.keys(edge));
	});

	it('keeps one edge per pair of handles, a missing handle equal only to a missing one', () => {
		let edges = addEdge(connection('c', null, 'd'), []);
		const once = edges;
		edges = addEdge(connection('c', null, 'd'), edges);
		expect(edges).toBe(once);
		edges = addEdge(connection('c', 'right', 'd'), edges);
		edges = addEdge(connection('d', null, 'c'), edges);
		expect(edges.map((edge) => edge.id)).toEqual(['xy-edge__c-d', 'xy-edge__cright-d', 'xy-edge__d-c']);
	});
});
