import type { GraphNode } from '$lib/project/document';
import { handlesOf, nodeKind, type HandleSpec } from './node-kinds';

export type HandleLayout = HandleSpec & { x: number; y: number; width: number; height: number };

// The canvas's handles are 6 px squares centred on the card's edge.
const HANDLE = 6;

function handle({ type, id, position }: HandleSpec, width: number, height: number): HandleLayout {
	const x = position === 'right' ? width - HANDLE / 2 : width / 2 - HANDLE / 2;
	const y = position === 'top' ? -HANDLE / 2 : position === 'bottom' ? height - HANDLE / 2 : height / 2 - HANDLE / 2;
	return { type, ...(id === undefined ? {} : { id }), position, x, y, width: HANDLE, height: HANDLE };
}

// Where a card's handles sit, from the size the canvas measured and saved with the node; null
// for a node never measured or of another kind.
export function handleLayout(node: GraphNode): HandleLayout[] | null {
	const width = node.measured?.width;
	const height = node.measured?.height;
	const kind = nodeKind(node.type);
	if (!width || !height || !kind) return null;
	return handlesOf(kind, Boolean(node.data.start)).map((spec) => handle(spec, width, height));
}

// Hands the canvas each measured node's handles, so it need not draw every card once to measure
// it before drawing only what is inside the window. The member is not enumerable: the node is
// saved and copied exactly as before, and the canvas measures each card again when it draws it.
export function predictHandles<T extends GraphNode>(nodes: T[]): T[] {
	for (const node of nodes) {
		const handles = handleLayout(node);
		if (handles)
			Object.defineProperty(node, 'handles', { value: handles, enumerable: false, configurable: true, writable: true });
	}
	return nodes;
}
