import type { Edge, GraphNode } from '$lib/project/document';

type Link = Pick<Edge, 'source' | 'target'> & { sourceHandle?: string | null };

type Successors = Map<string, string[]>;

// Each node's edge targets, in the order of the edge list.
function successorsOf(edges: readonly Link[]): Successors {
	const next: Successors = new Map();
	for (const edge of edges) {
		const targets = next.get(edge.source);
		if (targets) targets.push(edge.target);
		else next.set(edge.source, [edge.target]);
	}
	return next;
}

function walkBody(whileId: string, edges: readonly Link[], next: Successors): string[] {
	const entry = edges.find((edge) => edge.source === whileId && edge.sourceHandle === 'right');
	if (!entry) return [];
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

// Pre-order depth-first walk from the first node behind the loop's "right" handle. Every
// outgoing edge is followed whatever its handle; the loop itself is never part of its own body,
// so an edge leading back to it closes the loop instead of nesting it in itself.
export function whileBody(whileId: string, edges: readonly Link[]): string[] {
	return walkBody(whileId, edges, successorsOf(edges));
}

// The While whose body holds each node: the innermost one, that is the one with the smallest
// body (a loop inside another's body holds less than that one), the smaller id where two bodies
// of one size hold it, so the answer never depends on the order of the node list. Nodes that no
// body holds are not in the map.
export function parentMarks(
	nodes: readonly Pick<GraphNode, 'id' | 'type'>[],
	edges: readonly Link[]
): Map<string, string> {
	const next = successorsOf(edges);
	const holder = new Map<string, { loop: string; size: number }>();
	const walked = new Set<string>();
	for (const node of nodes) {
		if (node.type !== 'while' || walked.has(node.id)) continue;
		walked.add(node.id);
		const body = walkBody(node.id, edges, next);
		for (const id of body) {
			const held = holder.get(id);
			if (!held || body.length < held.size || (body.length === held.size && node.id < held.loop)) {
				holder.set(id, { loop: node.id, size: body.length });
			}
		}
	}
	return new Map([...holder].map(([id, { loop }]) => [id, loop]));
}

// The node list with every "parent" as the canvas's loops give it: changed nodes are copies, the
// rest stay as they are, and the list itself is returned when nothing changed. A mark that no
// body gives is taken away: the engine would never run that node at the top level.
export function withParentMarks<T extends GraphNode>(nodes: T[], edges: readonly Link[]): T[] {
	const marks = parentMarks(nodes, edges);
	let changed = false;
	const marked = nodes.map((node) => {
		const parent = marks.get(node.id);
		if (parent !== undefined) {
			if (node.parent === parent) return node;
			changed = true;
			return { ...node, parent };
		}
		if (!node.parent) return node;
		changed = true;
		const { parent: _, ...rest } = node;
		return rest as T;
	});
	return changed ? marked : nodes;
}

// The node list without the given nodes in any While's stored body; loops that named none of
// them stay as they are.
export function withoutInBodies<T extends GraphNode>(nodes: T[], gone: ReadonlySet<string>): T[] {
	return nodes.map((node) => {
		const body = node.data?.body;
		if (node.type !== 'while' || !Array.isArray(body) || !body.some((id) => gone.has(id))) return node;
		return { ...node, data: { ...node.data, body: body.filter((id) => !gone.has(id)) } };
	});
}
