import { projectIdentifier } from './identifier';
import { randomId } from './random-id';
import { NODE_KINDS, nodeKind } from '$lib/editor/node-kinds';

export type ProjectType = 'robotic' | 'aerospace' | 'mechanical' | 'electrical';

export type Position = { x: number; y: number };
export type Location = { x: number; y: number; width: number; height: number };

export type NodeData = {
	start: boolean;
	label: string;
	end: boolean;
	code?: string;
	tag?: string;
	body?: string[];
	[member: string]: unknown;
};

export type GraphNode = {
	id: string;
	type: string;
	position: Position;
	parent?: string;
	data: NodeData;
	measured?: { width: number; height: number };
	selected?: boolean;
	dragging?: boolean;
	[member: string]: unknown;
};

export type Edge = {
	source: string;
	sourceHandle?: string;
	target: string;
	targetHandle?: string;
	id: string;
	selected?: boolean;
	[member: string]: unknown;
};

export type Script = {
	id: string;
	title: string;
	nodes: GraphNode[];
	edges: Edge[];
	[member: string]: unknown;
};

export type Widget = {
	id: string;
	type: string;
	title: string;
	location: Location;
	data: Record<string, unknown>;
	tag?: string;
	[member: string]: unknown;
};

export type Canvas = {
	id: string;
	title: string;
	widgets: Map<string, Widget>;
	[member: string]: unknown;
};

export type ProjectDocument = {
	id: string;
	title: string;
	description: string;
	type: string;
	createdAt: string;
	updatedAt: string;
	isDeleted: boolean;
	scripts: Script[];
	canvases: Canvas[];
	settings: { public: boolean; [member: string]: unknown };
	[member: string]: unknown;
};

export function newProjectDocument(
	title: string,
	description: string,
	type: string,
	now: () => Date = () => new Date()
): ProjectDocument {
	return {
		id: projectIdentifier(title),
		title,
		description,
		type,
		createdAt: now().toISOString(),
		updatedAt: now().toISOString(),
		isDeleted: false,
		scripts: [],
		canvases: [{ id: randomId(), title: 'Mission Control', widgets: new Map() }],
		settings: { public: false }
	};
}

// A node placed below the script's last node; the first node of a script is its start node.
// A kind outside the table gets a Code node's data.
export function newNode(kind: string, previous: GraphNode | undefined): GraphNode {
	const own = NODE_KINDS[nodeKind(kind) ?? 'code'].added();
	const data: NodeData = { start: previous === undefined, label: 'New Node', end: false, ...own };
	// A node read from a file may have no position: it counts as standing at the origin.
	const held: unknown = previous?.position;
	const at = typeof held === 'object' && held !== null ? (held as Position) : { x: 0, y: 0 };
	return {
		id: randomId(),
		type: kind,
		position: previous ? { x: at.x, y: at.y + 100 } : { x: 0, y: 0 },
		parent: undefined,
		data
	};
}

export function newScript(): Script {
	return { id: randomId(), title: 'New Script', nodes: [], edges: [] };
}

export function newCanvas(): Canvas {
	return { id: randomId(), title: 'New Canvas', widgets: new Map() };
}

// A chart that the grid places by itself until its first drop (x and y 0 mean "not placed").
export function newWidget(): Widget {
	const id = randomId();
	return { id, type: 'chart', title: '', location: { x: 0, y: 0, width: 9, height: 11 }, data: {} };
}
