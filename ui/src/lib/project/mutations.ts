// Every change of the open project. Changes made through the store notify every reader, even
// though the document stays the same object; `propagateState` assigns into it and notifies
// nobody. Those that save start the save and do not wait for it; the returned promise settles
// when the write has ended, with a failure written only to the console.
import { get } from 'svelte/store';
import { project } from '$lib/stores/project';
import {
	newCanvas,
	newNode,
	newScript,
	newWidget,
	type Edge,
	type GraphNode,
	type Location,
	type ProjectDocument,
	type Script,
	type Widget
} from './document';
import { saveProject } from './storage';
import { withLoopBodies } from '$lib/editor/while-body';

export function startSave(): Promise<void> {
	return saveProject().catch((error) => console.error(error));
}

function findScript(document: ProjectDocument | null, scriptId: string): Script | undefined {
	return document?.scripts.find((script) => script.id === scriptId);
}

// Publishes the open document after `change` has edited it; nothing happens without one.
function publish(change: (document: ProjectDocument) => void): void {
	project.update((document) => {
		if (document) change(document);
		return document;
	});
}

// Appends a new script; not saved. Returns it, or null without an open project.
export function addScript(): Script | null {
	if (!get(project)) return null;
	const script = newScript();
	publish((document) => document.scripts.push(script));
	return script;
}

// Saves even when no script has that id, like every save that follows a change.
export function renameScript(scriptId: string, title: string): Promise<void> {
	publish((document) => {
		const script = findScript(document, scriptId);
		if (script) script.title = title;
	});
	return startSave();
}

export function deleteScript(scriptId: string): Promise<void> {
	publish((document) => {
		document.scripts = document.scripts.filter((script) => script.id !== scriptId);
	});
	return startSave();
}

// The script takes the canvas's lists themselves, not copies, except for the nodes whose loop
// body or parent mark the edges no longer give (a file written before they followed the canvas);
// no reader is told and nothing is saved. A list the script never had stays absent while the
// canvas's is empty.
export function propagateState(scriptId: string | undefined, nodes: GraphNode[], edges: Edge[]): void {
	if (scriptId === undefined) return;
	const script = findScript(get(project), scriptId);
	if (!script) return;
	if (script.edges !== undefined || edges.length > 0) script.edges = edges;
	if (script.nodes !== undefined || nodes.length > 0) script.nodes = withLoopBodies(nodes, edges);
}

export function addNode(kind: string, scriptId: string): void {
	const script = findScript(get(project), scriptId);
	if (!script) return;
	const node = newNode(kind, script.nodes?.at(-1));
	publish(() => (script.nodes ??= []).push(node));
}

// Every loop body and "parent" is taken again from what is left, so neither a deleted loop's
// former body nor a deleted body node is lost to the engine.
export function deleteNode(scriptId: string, nodeId: string): void {
	const document = get(project);
	const script = findScript(document, scriptId);
	if (!document || !script) return;
	const edges = script.edges?.filter((edge) => edge.source !== nodeId && edge.target !== nodeId);
	const nodes = (script.nodes ?? []).filter((node) => node.id !== nodeId);
	if (script.nodes !== undefined) script.nodes = withLoopBodies(nodes, edges ?? []);
	if (edges !== undefined) script.edges = edges;
	project.set(document);
}

// Appends a new canvas; the active canvas does not change and nothing is saved.
export function addCanvas(): void {
	publish((document) => document.canvases.push(newCanvas()));
}

// Where a widget is stored: the canvas by its place in the list and the key in its map, which
// neither a repeated identifier nor a key that differs from the widget's "id" can mislead.
export type WidgetPlace = { canvas: number; key: string };

function canvasAt(document: ProjectDocument | null, canvas: string | number) {
	return typeof canvas === 'number' ? document?.canvases[canvas] : document?.canvases.find((c) => c.id === canvas);
}

// The canvas and key under which the widget is stored: at the place given when it still holds
// an entry there, else the first canvas holding the widget's "id".
export function findWidget(document: ProjectDocument, widgetId: string, place?: WidgetPlace) {
	if (place) {
		const canvas = document.canvases[place.canvas];
		return canvas?.widgets.has(place.key) ? { canvas, key: place.key } : undefined;
	}
	const canvas = document.canvases.find((c) => c.widgets.has(widgetId));
	return canvas ? { canvas, key: widgetId } : undefined;
}

// Adds a new chart to the canvas with that id, or at that place in the list; not saved. Returns
// it, or null when no such canvas.
export function addWidget(canvasId: string | number): Widget | null {
	const canvas = canvasAt(get(project), canvasId);
	if (!canvas) return null;
	const widget = newWidget();
	publish(() => canvas.widgets.set(widget.id, widget));
	return widget;
}

// Replaces the widget where it is stored (see `findWidget`), in its place in the map, then saves,
// also when it is stored nowhere. A tag never chosen (undefined) is not written.
export function updateWidget(
	widget: Widget,
	title: string,
	tag: string | undefined,
	location: Location,
	place?: WidgetPlace
): Promise<void> {
	publish((document) => {
		const found = findWidget(document, widget.id, place);
		found?.canvas.widgets.set(found.key, { ...widget, title, tag, location });
	});
	return startSave();
}

// Removes the widget where it is stored (see `findWidget`), then saves, also when it is nowhere.
export function deleteWidget(widgetId: string, place?: WidgetPlace): Promise<void> {
	publish((document) => {
		const found = findWidget(document, widgetId, place);
		found?.canvas.widgets.delete(found.key);
	});
	return startSave();
}
