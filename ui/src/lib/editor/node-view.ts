import type { GraphNode, NodeData, Position } from '$lib/project/document';
import { NODE_KINDS, nodeKind } from './node-kinds';

// A node read from a file may lack members that the canvas and the cards need. The canvas gets a
// copy with the defaults the engine reads for them (an empty label and code, no start flag) and a
// position under the previous node, like a node just added; the copy remembers what it filled in,
// under a symbol that spread copies keep and the file writer skips. Before the script takes the
// canvas's nodes back, every filled-in member the user left as it was is taken out again, so the
// file gains only what the user changed.
const FILLED: unique symbol = Symbol('filled in');

type Filled = {
	source: GraphNode;
	position?: Position;
	data?: NodeData;
	keys: string[];
};

type Viewed = GraphNode & { [FILLED]?: Filled };

function dataDefaults(type: unknown): Record<string, unknown> {
	const kind = nodeKind(type);
	return { start: false, label: '', ...(kind ? NODE_KINDS[kind].absent() : {}) };
}

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isDefault(value: unknown, fallback: unknown): boolean {
	if (Array.isArray(fallback)) return Array.isArray(value) && value.length === 0;
	return value === fallback;
}

// The canvas's copies of the script's nodes: the node itself where nothing is missing.
export function viewNodes(nodes: readonly GraphNode[]): GraphNode[] {
	let previous: Position | undefined;
	return nodes.map((source) => {
		const filled: Filled = { source, keys: [] };
		let node: Viewed = source;
		if (!isObject(source.position)) {
			filled.position = previous ? { x: previous.x, y: previous.y + 100 } : { x: 0, y: 0 };
			node = { ...node, position: filled.position };
		}
		const data: Record<string, unknown> = isObject(source.data) ? source.data : {};
		const missing = Object.entries(dataDefaults(source.type)).filter(
			([key]) => data[key] === undefined || data[key] === null
		);
		if (missing.length > 0 || data !== source.data) {
			filled.keys = missing.map(([key]) => key);
			filled.data = { ...data, ...Object.fromEntries(missing) } as NodeData;
			node = { ...node, data: filled.data };
		}
		previous = node.position;
		if (node === source) return source;
		node[FILLED] = filled;
		return node;
	});
}

function restore(stored: Record<string, unknown>, key: string, source: GraphNode): void {
	if (key in source) stored[key] = source[key];
	else delete stored[key];
}

// The node as the script should hold it: what the canvas filled in and the user left alone is
// taken out; everything else, the canvas's own view fields included, stays.
export function storedNode(node: GraphNode): GraphNode {
	const filled = (node as Viewed)[FILLED];
	if (!filled) return node;
	const { [FILLED]: _, ...stored } = node as Viewed;
	const { source } = filled;
	if (filled.position && node.position === filled.position) restore(stored, 'position', source);
	if (filled.data) {
		if (node.data === filled.data) restore(stored, 'data', source);
		else {
			const defaults = dataDefaults(source.type);
			const data: Record<string, unknown> = { ...node.data };
			for (const key of filled.keys) if (isDefault(data[key], defaults[key])) delete data[key];
			if (Object.keys(data).length === 0 && !isObject(source.data)) restore(stored, 'data', source);
			else stored.data = data as NodeData;
		}
	}
	return stored as GraphNode;
}

// The list itself when no node of it has anything filled in.
export function storedNodes(nodes: GraphNode[]): GraphNode[] {
	return nodes.some((node) => (node as Viewed)[FILLED]) ? nodes.map(storedNode) : nodes;
}
