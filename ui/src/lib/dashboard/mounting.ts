// Cards are mounted a batch at a time, so that a canvas of many cards draws its first screenful
// at once and the page answers input between batches. A dashboard of no more than the first
// batch is mounted whole, as it stands.
export const FIRST_BATCH = 24;
// What one later batch may take of a frame's task; the browser's own drawing comes on top.
const BATCH_MS = 30;

// How many cards of each canvas are mounted while `budget` cards may be: canvases in order, so
// the first, where each visit starts, fills first.
export function cardQuotas(counts: readonly number[], budget: number): number[] {
	let left = budget;
	return counts.map((count) => {
		const quota = Math.min(count, Math.max(0, left));
		left -= quota;
		return quota;
	});
}

// The next batch's size from how long the last one took: as many cards as fit in the batch's
// time at that pace, at most twice as many as before, and never none.
export function nextBatch(size: number, elapsedMs: number): number {
	const fitting = elapsedMs > 0 ? Math.floor((size * BATCH_MS) / elapsedMs) : 2 * size;
	return Math.max(1, Math.min(2 * size, fitting));
}
