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

// Pre-order depth-first walk from the first node behind the loop's "right" handle.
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

// Smallest number first.
class Ranks {
	private heap: number[] = [];
	push(rank: number): void {
		const heap = this.heap;
		let i = heap.push(rank) - 1;
		while (i > 0) {
			const up = (i - 1) >> 1;
			if (heap[up] <= rank) break;
			heap[i] = heap[up];
			i = up;
		}
		heap[i] = rank;
	}
	pop(): number | undefined {
		const heap = this.heap;
		const top = heap[0];
		const last = heap.pop();
		if (heap.length === 0 || last === undefined) return top;
		let i = 0;
		for (;;) {
			let child = 2 * i + 1;
			if (child >= heap.length) break;
			if (child + 1 < heap.length && heap[child + 1] < heap[child]) child++;
			if (heap[child] >= last) break;
			heap[i] = heap[child];
			i = child;
		}
		heap[i] = last;
		return top;
	}
}

// The loop runs its body in list order, so a node must come after every body node that feeds
// it: a join reached first along one branch waits for the other. Otherwise the walk's order
// stands, and so it stands wholly where it already runs each node after its inputs. A cycle
// inside the body is entered at its first node in walk order.
function inRunningOrder(walk: readonly string[], next: Successors): string[] {
	const rank = new Map(walk.map((id, i) => [id, i]));
	const waiting = new Array<number>(walk.length).fill(0);
	for (const id of walk) {
		for (const target of next.get(id) ?? []) {
			const r = rank.get(target);
			if (r !== undefined) waiting[r]++;
		}
	}
	const ready = new Ranks();
	waiting.forEach((count, r) => count === 0 && ready.push(r));
	const done = new Array<boolean>(walk.length).fill(false);
	const order: string[] = [];
	let first = 0;
	while (order.length < walk.length) {
		let r = ready.pop();
		if (r === undefined) {
			while (done[first]) first++;
			r = first;
		}
		if (done[r]) continue;
		done[r] = true;
		order.push(walk[r]);
		for (const target of next.get(walk[r]) ?? []) {
			const t = rank.get(target);
			if (t !== undefined && !done[t] && --waiting[t] === 0) ready.push(t);
		}
	}
	return order;
}

// The nodes a loop runs, in running order: everything reached from the first node behind its
// "right" handle, following every outgoing edge whatever its handle. The loop itself is never
// part of its own body, so an edge leading back to it closes the loop instead of nesting it in
// itself.
export function whileBody(whileId: string, edges: readonly Link[]): string[] {
	const next = successorsOf(edges);
	return inRunningOrder(walkBody(whileId, edges, next), next);
}

type Loops = {
	// Each loop's body, only nodes of the canvas in it, and only those it is the innermost loop of.
	bodies: Map<string, string[]>;
	// The While whose body holds each node: the innermost one, that is the one with the smallest
	// body (a loop inside another's body holds less than that one), the smaller id where two
	// bodies of one size hold it, so the answer never depends on the order of the node list.
	// Nodes that no body holds are not in the map.
	parents: Map<string, string>;
};

export function loopsOf(nodes: readonly { id: string; type?: string }[], edges: readonly Link[]): Loops {
	const next = successorsOf(edges);
	const present = new Set(nodes.map((node) => node.id));
	const bodies = new Map<string, string[]>();
	const holder = new Map<string, { loop: string; size: number }>();
	for (const node of nodes) {
		if (node.type !== 'while' || bodies.has(node.id)) continue;
		const walk = walkBody(node.id, edges, next);
		bodies.set(
			node.id,
			inRunningOrder(walk, next).filter((id) => present.has(id))
		);
		for (const id of walk) {
			const held = holder.get(id);
			if (!held || walk.length < held.size || (walk.length === held.size && node.id < held.loop)) {
				holder.set(id, { loop: node.id, size: walk.length });
			}
		}
	}
	const parents = new Map([...holder].map(([id, { loop }]) => [id, loop]));
	// A node runs in its innermost loop only: an outer loop's body holds the inner loop, which
	// runs it, and would otherwise run it a second time in the same pass.
	for (const [loop, body] of bodies)
		bodies.set(
			loop,
			body.filter((id) => parents.get(id) === loop)
		);
	return { bodies, parents };
}

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function sameBody(stored: unknown, body: readonly string[]): boolean {
	if (stored === undefined || stored === null) return body.length === 0;
	return Array.isArray(stored) && stored.length === body.length && stored.every((id, i) => id === body[i]);
}

// The node list with every While's "body" and every "parent" as the canvas's edges give them:
// the engine runs a marked node only inside its loop, and a loop runs only its stored body.
// Changed nodes are copies, the rest stay as they are, and the list itself is returned when
// nothing changed. A mark that no body gives is taken away: the engine would never run that node
// at the top level.
export function withLoopBodies<T extends GraphNode>(nodes: T[], edges: readonly Link[]): T[] {
	const { bodies, parents } = loopsOf(nodes, edges);
	let changed = false;
	const updated = nodes.map((node) => {
		let result = node;
		const parent = parents.get(node.id);
		if (parent !== undefined) {
			if (node.parent !== parent) result = { ...node, parent };
		} else if (node.parent) {
			const { parent: _, ...rest } = node;
			result = rest as T;
		}
		const body = node.type === 'while' ? bodies.get(node.id) : undefined;
		const data: unknown = node.data;
		if (body && !sameBody(isObject(data) ? data.body : undefined, body)) {
			result = { ...result, data: { ...(isObject(data) ? data : {}), body } };
		}
		if (result !== node) changed = true;
		return result;
	});
	return changed ? updated : nodes;
}
