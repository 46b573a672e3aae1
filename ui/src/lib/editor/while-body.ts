import type { Edge, GraphNode } from '$lib/project/document';

type Link = Pick<Edge, 'source' | 'target'> & { sourceHandle?: string | null };

// Pre-order depth-first walk from the first node behind the loop's "right" handle. Every
// outgoing edge is followed whatever its handle; the loop itself is never part of its own body,
// so an edge leading back to it closes the loop instead of nesting it in itself.
export function whileBody(whileId: string, edges: readonly Link[]): string[] {
	const entry = edges.find((edge) => edge.source === whileId && edge.sourceHandle === 'right');
	if (!entry) return [];
	const next = new Map<string, string[]>();
	for (const edge of edges) {
		const targets = next.get(edge.source);
		if (targets) targets.push(edge.target);
		else next.set(edge.source, [edge.target]);
	}
	const visited = new Set<string>([whileId]);
	const body: string[] = [];
	const stack = [entry.target];
	while (stack.length > 0) {
		const id = stack.pop() as string;
		if (visited.has(id)) continue;
		visited.add(id);
		body.push(id);
		const targets = next.get(id) ?? [];
		for (let i = targets.length - 1; i >= 0; i--) stack.push(targets[i]);
	}
	return body;
}

// Marks the body's nodes as this loop's, in place, and takes the mark back from nodes that have
// left the body: a stale mark would keep the engine from ever running them at the top level.
// Returns whether any node changed.
export function markParents(whileId: string, body: readonly string[], nodes: readonly GraphNode[]): boolean {
	const inBody = new Set(body);
	let changed = false;
	for (const node of nodes) {
		if (inBody.has(node.id)) {
			if (node.parent !== whileId) {
				node.parent = whileId;
				changed = true;
			}
		} else if (node.parent === whileId) {
			delete node.parent;
			changed = true;
		}
	}
	return changed;
}

// Follows every loop of the canvas: a loop's marks are set again whenever its body differs from
// what it was when last seen, never when the loop is first seen (loading a script changes
// nothing).
export class ParentMarks {
	#seen = new Map<string, string>();

	update(nodes: readonly GraphNode[], edges: readonly Link[]): void {
		for (const node of nodes) {
			if (node.type !== 'while') continue;
			const body = whileBody(node.id, edges);
			const key = body.join('\n');
			const last = this.#seen.get(node.id);
			this.#seen.set(node.id, key);
			if (last !== undefined && last !== key) markParents(node.id, body, nodes);
		}
	}
}
