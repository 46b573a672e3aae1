import { describe, expect, it } from 'vitest';
import type { GraphNode, ProjectDocument, Script } from '$lib/project/document';
import { chartState, tagList } from './tags';

const node = (type: string, tag?: string): GraphNode => ({
	id: Math.random().toString(36).slice(2),
	type,
	position: { x: 0, y: 0 },
	data: { start: false, label: 'n', end: false, ...(tag === undefined ? {} : { tag }) }
});
const script = (...nodes: GraphNode[]): Script => ({ id: 's', title: 'New Script', nodes, edges: [] });
const doc = (...scripts: Script[]) => ({ scripts, canvases: [] }) as unknown as ProjectDocument;

describe('tag list', () => {
	it.each([
		['no project', null, []],
		['no Data node', doc(script(node('code'), node('while'))), []],
		[
			'script and node order, duplicates and empty tags kept',
			doc(script(node('data', 'b'), node('code'), node('data', 'a')), script(node('data', 'b'), node('data', ''))),
			['b', 'a', 'b', '']
		],
		['only the kind "data" exactly', doc(script(node('Data', 'x'), node('data', 'y'))), ['y']],
		['a Data node without a tag adds an empty entry', doc(script(node('data'))), ['']]
	])('%s', (_what, open, tags) => expect(tagList(open)).toEqual(tags));
});

describe('chart state', () => {
	it.each([
		[undefined, undefined, 'no tag'],
		['', [1], 'no tag'],
		['t', undefined, 'waiting'],
		['t', [], 'waiting'],
		['t', [0], 'chart']
	] as const)('tag %o with values %o', (tag, values, state) => expect(chartState(tag, values)).toBe(state));
});
