import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fakeNative as fs } from '$lib/testing/fake-native';
import { project } from '$lib/stores/project';
import { toJsonText } from './json-text';
import type { Edge, GraphNode, ProjectDocument, Widget } from './document';
import {
	addCanvas,
	addNode,
	addScript,
	addWidget,
	deleteNode,
	deleteWidget,
	deleteScript,
	propagateState,
	renameScript,
	updateWidget
} from './mutations';

vi.mock('$lib/native/client', async () => (await import('$lib/testing/fake-native')).fakeNative.client());

const FILE = 'projects/x.kelvo.json';

function chart(id: string, tag?: string): Widget {
	const widget: Widget = { id, type: 'chart', title: '', location: { x: 0, y: 0, width: 9, height: 11 }, data: {} };
	if (tag !== undefined) widget.tag = tag;
	return widget;
}

function open(): ProjectDocument {
	const document = {
		id: 'x',
		scripts: [
			{ id: 's', title: 'New Script', nodes: [], edges: [] },
			{ id: 't', title: 'Other', nodes: [], edges: [] }
		],
		canvases: [
			{
				id: 'c1',
				title: 'Mission Control',
				widgets: new Map([
					['b', chart('b')],
					['a', chart('a', 't')]
				])
			},
			{ id: 'c2', title: 'Second', widgets: new Map([['b', chart('b')]]) }
		]
	} as unknown as ProjectDocument;
	project.set(document);
	return document;
}

// Counts the store's notifications while `body` runs.
function notifications(body: () => void): number {
	let count = -1; // the subscription itself calls once
	const unsubscribe = project.subscribe(() => count++);
	body();
	unsubscribe();
	return count;
}

const saved = () => (fs.files.has(FILE) ? JSON.parse(fs.files.get(FILE)!) : undefined);

beforeEach(() => {
	fs.reset();
	fs.dirs.add('');
	fs.dirs.add('projects');
	project.set(null);
});

describe('which changes notify and which save', () => {
	// Each change runs on a fresh document; saves are awaited where they are started.
	it.each([
		['addScript', () => addScript(), 1, false],
		['renameScript', () => renameScript('s', 'Renamed'), 1, true],
		['deleteScript', () => deleteScript('s'), 1, true],
		['propagateState', () => propagateState('s', [], []), 0, false],
		['addNode', () => addNode('code', 's'), 1, false],
		['deleteNode', () => deleteNode('s', 'n'), 1, false],
		['addCanvas', () => addCanvas(), 1, false],
		['addWidget', () => addWidget('c1'), 1, false],
		['updateWidget', () => updateWidget(chart('a'), 'T', 'g', chart('a').location), 1, true],
		['deleteWidget', () => deleteWidget('a'), 1, true]
	])('%s: %i notification(s), saves %s', async (_, change, expected, saves) => {
		open();
		let result: unknown;
		expect(notifications(() => (result = change()))).toBe(expected);
		await result;
		expect(fs.files.has(FILE)).toBe(saves);
	});

	it('does nothing without an open project, and a save then writes nothing', async () => {
		expect(addScript()).toBeNull();
		expect(addWidget('c1')).toBeNull();
		addCanvas();
		addNode('code', 's');
		deleteNode('s', 'n');
		propagateState('s', [], []);
		await renameScript('s', 'x');
		await deleteScript('s');
		await updateWidget(chart('a'), 't', 'g', chart('a').location);
		expect(get(project)).toBeNull();
		expect(fs.files.size).toBe(0);
	});

	it('logs a failed save instead of rejecting', async () => {
		open();
		fs.failWrites = true;
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		await expect(renameScript('s', 'x')).resolves.toBeUndefined();
		expect(error).toHaveBeenCalled();
		error.mockRestore();
	});
});

describe('scripts', () => {
	it('appends "New Script", renames and deletes by id, keeping the others in order', async () => {
		const document = open();
		const added = addScript()!;
		expect(Object.keys(added)).toEqual(['id', 'title', 'nodes', 'edges']);
		expect(added).toMatchObject({ title: 'New Script', nodes: [], edges: [] });
		await renameScript(added.id, 'Sensors');
		await deleteScript('s');
		expect(document.scripts.map((s) => s.title)).toEqual(['Other', 'Sensors']);
		expect(saved().scripts.map((s: { title: string }) => s.title)).toEqual(['Other', 'Sensors']);
	});

	it('propagateState hands the lists themselves to the named script only', () => {
		const document = open();
		const nodes = [{ id: 'n' }] as GraphNode[];
		const edges = [{ source: 'n', target: 'n', id: 'e' }] as Edge[];
		propagateState('t', nodes, edges);
		propagateState(undefined, [], []);
		propagateState('none', [], []);
		expect(document.scripts[1].nodes).toBe(nodes);
		expect(document.scripts[1].edges).toBe(edges);
		expect(document.scripts[0].nodes).toEqual([]);
	});

	it('propagateState gives every loop its body and every node its mark from the edges', () => {
		const document = open();
		const data = (label: string, body?: string[]) => ({ start: false, label, end: false, ...(body ? { body } : {}) });
		const nodes = [
			{ id: 'w', type: 'while', data: data('w', []) },
			{ id: 'a', type: 'code', data: data('a') },
			{ id: 'b', type: 'code', parent: 'w', data: data('b') }
		] as GraphNode[];
		const edges = [
			{ source: 'w', sourceHandle: 'right', target: 'a', id: 'wa' },
			{ source: 'w', sourceHandle: 'bottom', target: 'b', id: 'wb' }
		] as Edge[];
		propagateState('t', nodes, edges);
		expect(document.scripts[1].nodes.map((n) => [n.id, n.parent, n.data.body])).toEqual([
			['w', undefined, ['a']],
			['a', 'w', undefined],
			['b', undefined, undefined]
		]);
		expect(nodes[0].data.body).toEqual([]);
	});
});

describe('addNode and deleteNode', () => {
	it('places each new node below the last one; only the first is a start node', () => {
		const document = open();
		addNode('code', 's');
		addNode('data', 's');
		const nodes = document.scripts[0].nodes;
		expect(nodes[1].position).toEqual({ x: 0, y: 100 });
		nodes[1].position = { x: 40, y: 250 };
		addNode('while', 's');
		addNode('code', 'no such script');
		expect(nodes.map((n) => [n.type, n.position, n.data.start])).toEqual([
			['code', { x: 0, y: 0 }, true],
			['data', { x: 40, y: 250 }, false],
			['while', { x: 40, y: 350 }, false]
		]);
		expect(nodes[0].data).toEqual({
			start: true,
			label: 'New Node',
			end: false,
			code: '\ndef main():\n\t# Enter your custom code here\n'
		});
		expect(nodes[1].data).toEqual({ start: false, label: 'New Node', end: false, tag: '' });
		expect(nodes[2].data).toEqual({ start: false, label: 'New Node', end: false, body: [] });
		expect(Object.keys(nodes[0])).toEqual(['id', 'type', 'position', 'parent', 'data']);
		expect(toJsonText(nodes[0])).not.toContain('parent');
		expect(document.scripts[1].nodes).toEqual([]);
	});

	it('places a node after one that has no position as if that one stood at the origin', () => {
		const document = open();
		document.scripts[0].nodes = [{ id: 'n', type: 'while', data: { start: true, label: 'W' } }] as GraphNode[];
		addNode('data', 's');
		expect(document.scripts[0].nodes.map((n) => n.position)).toEqual([undefined, { x: 0, y: 100 }]);
	});

	it('removes a node with its incoming and outgoing edges and keeps the rest in order', () => {
		const document = open();
		const script = document.scripts[0];
		script.nodes = ['a', 'b', 'c', 'd'].map((id) => ({ id })) as GraphNode[];
		script.edges = [
			{ source: 'a', target: 'b', id: 'ab' },
			{ source: 'b', target: 'c', id: 'bc' },
			{ source: 'a', target: 'd', id: 'ad' },
			{ source: 'c', target: 'd', id: 'cd' }
		];
		deleteNode('s', 'b');
		expect(script.nodes.map((n) => n.id)).toEqual(['a', 'c', 'd']);
		expect(script.edges.map((e) => e.id)).toEqual(['ad', 'cd']);
	});

	it('takes the node out of every While body and marks every node again from the loops left', () => {
		const document = open();
		const script = document.scripts[0];
		const loop = (id: string, body: string[], parent?: string) =>
			({
				id,
				type: 'while',
				...(parent ? { parent } : {}),
				data: { start: false, label: id, end: false, body }
			}) as GraphNode;
		const code = (id: string, parent?: string) =>
			({ id, type: 'code', ...(parent ? { parent } : {}), data: { start: false, label: id, end: false } }) as GraphNode;
		// W1 right to P, P to W2, W2 right to X, P to X.
		script.nodes = [loop('W1', ['P', 'W2', 'X']), code('P', 'W1'), loop('W2', ['X'], 'W1'), code('X', 'W2')];
		script.edges = [
			{ source: 'W1', sourceHandle: 'right', target: 'P', id: 'w1p' },
			{ source: 'P', target: 'W2', id: 'pw2' },
			{ source: 'W2', sourceHandle: 'right', target: 'X', id: 'w2x' },
			{ source: 'P', target: 'X', id: 'px' }
		];
		deleteNode('s', 'W2');
		expect(script.nodes.map((n) => [n.id, n.parent, n.data.body])).toEqual([
			['W1', undefined, ['P', 'X']],
			['P', 'W1', undefined],
			['X', 'W1', undefined]
		]);
		deleteNode('s', 'W1');
		expect(script.nodes.map((n) => [n.id, n.parent])).toEqual([
			['P', undefined],
			['X', undefined]
		]);
		expect(saved()).toBeUndefined();
	});

	it('works on a script that lacks its lists, and adds none the user did not make', () => {
		const document = open();
		const script = document.scripts[0] as Partial<(typeof document.scripts)[0]>;
		delete script.nodes;
		delete script.edges;
		propagateState('s', [], []);
		deleteNode('s', 'x');
		expect(Object.keys(script)).toEqual(['id', 'title']);
		addNode('code', 's');
		const added = document.scripts[0].nodes;
		expect(added.map((n) => [n.position, n.data.start])).toEqual([[{ x: 0, y: 0 }, true]]);
		deleteNode('s', added[0].id);
		expect(script.nodes).toEqual([]);
		expect('edges' in script).toBe(false);
	});
});

describe('canvases and widgets', () => {
	it('adds "New Canvas" last and a new chart to the named canvas only', () => {
		const document = open();
		addCanvas();
		expect(document.canvases.map((c) => c.title)).toEqual(['Mission Control', 'Second', 'New Canvas']);
		expect(document.canvases[2].widgets.size).toBe(0);
		const widget = addWidget('c2')!;
		expect([...document.canvases[1].widgets.keys()]).toEqual(['b', widget.id]);
		expect(document.canvases[1].widgets.get(widget.id)).toEqual({
			id: widget.id,
			type: 'chart',
			title: '',
			location: { x: 0, y: 0, width: 9, height: 11 },
			data: {}
		});
		expect(addWidget('none')).toBeNull();
	});

	it('updateWidget replaces the widget in its place in the first canvas holding it', async () => {
		const document = open();
		const location = { x: 5, y: 6, width: 7, height: 8 };
		await updateWidget(chart('b'), 'Temp', 'temperature', location);
		const widgets = document.canvases[0].widgets;
		expect([...widgets.keys()]).toEqual(['b', 'a']);
		expect(Object.keys(widgets.get('b')!)).toEqual(['id', 'type', 'title', 'location', 'data', 'tag']);
		expect(widgets.get('b')).toMatchObject({ title: 'Temp', tag: 'temperature', location });
		expect(document.canvases[1].widgets.get('b')).toEqual(chart('b'));
		expect(Object.keys(saved().canvases[0].widgets)).toEqual(['b', 'a']);
	});

	it('writes no tag that was never chosen, and still saves for a widget no canvas holds', async () => {
		open();
		await updateWidget(chart('b'), 'Untagged', undefined, chart('b').location);
		expect(saved().canvases[0].widgets.b).not.toHaveProperty('tag');
		expect(saved().canvases[0].widgets.b.title).toBe('Untagged');
		fs.files.delete(FILE);
		await updateWidget(chart('zz'), 't', 'g', chart('zz').location);
		expect(Object.keys(saved().canvases[0].widgets)).toEqual(['b', 'a']);
	});

	it('deleteWidget removes the widget from the first canvas holding it and saves', async () => {
		const document = open();
		await deleteWidget('b');
		expect([...document.canvases[0].widgets.keys()]).toEqual(['a']);
		expect([...document.canvases[1].widgets.keys()]).toEqual(['b']);
		expect(Object.keys(saved().canvases[0].widgets)).toEqual(['a']);
		fs.files.delete(FILE);
		await deleteWidget('zz');
		expect(Object.keys(saved().canvases[0].widgets)).toEqual(['a']);
	});
});

// Widgets stored under a key that is not their "id": a list read by place, one id twice, a key
// edited by hand; and canvases that share an id. Each edit reaches the entry named by its place.
describe('widgets by the key they are stored under', () => {
	function openOdd(): ProjectDocument {
		const document = open();
		document.canvases = [
			{
				id: 'c',
				title: 'One',
				widgets: new Map([
					['0', chart('same')],
					['1', chart('same')],
					['k', chart('w')]
				])
			},
			{ id: 'c', title: 'Twin', widgets: new Map([['0', chart('other')]]) }
		];
		return document;
	}
	const location = { x: 3, y: 4, width: 9, height: 11 };
	it.each([
		['the second of two with one id', { canvas: 0, key: '1' }, 'same', ['0', '1', 'k']],
		['a key edited by hand', { canvas: 0, key: 'k' }, 'w', ['0', '1', 'k']],
		['the twin canvas, by its place', { canvas: 1, key: '0' }, 'other', ['0']]
	])('updateWidget and deleteWidget reach %s', async (_what, place, id, keys) => {
		const document = openOdd();
		const widgets = document.canvases[place.canvas].widgets;
		const all = () => document.canvases.flatMap((c) => [...c.widgets.values()]);
		const others = all().filter((widget) => widget !== widgets.get(place.key));
		await updateWidget(chart(id), 'Title', 'tag', location, place);
		expect([...widgets.keys()]).toEqual(keys);
		expect(widgets.get(place.key)).toMatchObject({ id, title: 'Title', tag: 'tag', location });
		expect(all().filter((widget) => widget !== widgets.get(place.key))).toEqual(others);
		await deleteWidget(id, place);
		expect(widgets.has(place.key)).toBe(false);
		expect(all()).toEqual(others);
	});

	it('changes nothing for a place that holds no entry, and still saves', async () => {
		const document = openOdd();
		const before = document.canvases.map((c) => [...c.widgets.entries()]);
		await updateWidget(chart('same'), 'T', 'g', location, { canvas: 0, key: 'same' });
		await deleteWidget('same', { canvas: 2, key: '0' });
		expect(document.canvases.map((c) => [...c.widgets.entries()])).toEqual(before);
		expect(saved().canvases).toHaveLength(2);
	});

	it('adds a widget to the canvas at a place, not to the first with its id', () => {
		const document = openOdd();
		const widget = addWidget(1)!;
		expect([...document.canvases[1].widgets.keys()]).toEqual(['0', widget.id]);
		expect(document.canvases[0].widgets.size).toBe(3);
		expect(addWidget(2)).toBeNull();
	});
});
