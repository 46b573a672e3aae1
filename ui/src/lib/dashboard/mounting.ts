// Cards are mounted a batch at a time, so that a canvas of many cards draws its first screenful
// at once and the page answers input between batches. A dashboard of no more than the first
// batch is mounted whole, as it stands.
export const FIRST_BATCH = 24;
// What one later batch may take of a frame's task; the browser's own drawing comes on top.
const BATCH_MS = 30;

// The cards mounted of each canvas after `size` more may be: the canvas on screen first, then the
// others in their order. What was mounted stays mounted (within the canvas's count).
export function growMounted(
	mounted: readonly number[],
	counts: readonly number[],
	shown: number,
	size: number
): number[] {
	const next = counts.map((count, i) => Math.min(count, mounted[i] ?? 0));
	let left = size;
	const order = [shown, ...counts.keys()].filter((i, k, all) => i >= 0 && i < counts.length && all.indexOf(i) === k);
	for (const i of order) {
		const more = Math.min(counts[i] - next[i], left);
		next[i] += more;
		left -= more;
	}
	return next;
}

// The cards of a canvas that are mounted: the first `count` in map order, and those the user
// added meanwhile, which show at once.
export function mountedCards<T extends { key: string }>(
	cards: readonly T[],
	count: number,
	added: ReadonlySet<string>
): T[] {
	if (count >= cards.length) return cards as T[];
	return cards.filter((card, j) => j < count || added.has(card.key));
}

// The next batch's size from how long the last one took: as many cards as fit in the batch's
// time at that pace, at most twice as many as before, and never none.
export function nextBatch(size: number, elapsedMs: number): number {
	const fitting = elapsedMs > 0 ? Math.floor((size * BATCH_MS) / elapsedMs) : 2 * size;
	return Math.max(1, Math.min(2 * size, fitting));
}
