import { describe, expect, it } from 'vitest';
import type { GraphNode } from '$lib/project/document';
import { parseJsonText, toJsonText } from '$lib/project/json-text';
import { storedNodes, viewNodes } from './node-view';

// Nodes as a hand-made file may hold them, each lacking something the canvas needs.
const FILE = `[
  { "id": "full", "type": "code", "position": { "x": 5, "y": 10 }, "data": { "start": true, "label": "L", "end": false, "code": "x" } },
  { "id": "nolabel", "type": "code", "position": { "x": 5, "y": 200 }, "data": { "start": false, "code": "y" } },
  { "id": "nostart", "type": "code", "data": { "label": "S", "code": "" } },
  { "id": "nodata", "type": "data" },
  { "id": "nulls", "type": "while", "position": null, "data": null },
  { "id": "other", "type": "group", "position": { "x": 1, "y": 2 }, "data": { "label": "G" } }
]`;

const read = () => parseJsonText(FILE) as GraphNode[];

describe('the canvas view of nodes with missing members', () => {
	it("fills in the engine's defaults and a place under the previous node", () => {
		const nodes = read();
		const view = viewNodes(nodes);
		expect(view[0]).toBe(nodes[0]);
		expect(view.map((n) => [n.position, n.data])).toEqual([
			[
				{ x: 5, y: 10 },
				{ start: true, label: 'L', end: false, code: 'x' }
			],
			[
				{ x: 5, y: 200 },
				{ start: false, code: 'y', label: '' }
			],
			[
				{ x: 5, y: 300 },
				{ label: 'S', code: '', start: false }
			],
			[
				{ x: 5, y: 400 },
				{ start: false, label: '', tag: '' }
			],
			[
				{ x: 5, y: 500 },
				{ start: false, label: '', body: [] }
			],
			[
				{ x: 1, y: 2 },
				{ label: 'G', start: false }
			]
		]);
		expect(nodes[1].data).toEqual({ start: false, code: 'y' });
	});

	it('gives the script back only what the user changed', () => {
		const view = viewNodes(read());
		// As the canvas changes nodes: copies with its own fields, a moved node, new data.
		const [full, nolabel, nostart, nodata, nulls, other] = view;
		const changed = [
			{ ...full, selected: true },
			{ ...nolabel, measured: { width: 160, height: 56 } },
			{ ...nostart, data: { ...nostart.data, code: 'z = 1\n' } },
			{ ...nodata, position: { x: 40, y: 300 }, data: { ...nodata.data, label: '', tag: 'probe' } },
			{ ...nulls, data: { ...nulls.data, label: 'Loop', body: [] } },
			{ ...other, data: { ...other.data, start: false, label: 'G' } }
		];
		expect(JSON.parse(toJsonText(storedNodes(changed)))).toEqual([
			{
				id: 'full',
				type: 'code',
				position: { x: 5, y: 10 },
				data: { start: true, label: 'L', end: false, code: 'x' },
				selected: true
			},
			{
				id: 'nolabel',
				type: 'code',
				position: { x: 5, y: 200 },
				data: { start: false, code: 'y' },
				measured: { width: 160, height: 56 }
			},
			{ id: 'nostart', type: 'code', data: { label: 'S', code: 'z = 1\n' } },
			{ id: 'nodata', type: 'data', position: { x: 40, y: 300 }, data: { tag: 'probe' } },
			{ id: 'nulls', type: 'while', position: null, data: { label: 'Loop' } },
			{ id: 'other', type: 'group', position: { x: 1, y: 2 }, data: { label: 'G' } }
		]);
		// Untouched, the file's text comes back as it was.
		expect(toJsonText(storedNodes(view))).toBe(toJsonText(read()));
		const complete = [read()[0]];
		expect(storedNodes(complete)).toBe(complete);
	});
});
