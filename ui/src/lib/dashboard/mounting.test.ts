import { describe, expect, it } from 'vitest';
import { growMounted, mountedCards, nextBatch } from './mounting';

describe('card mounting', () => {
	it.each([
		['the canvas on screen fills first', [], [30, 10], 1, 24, [14, 10]],
		['then the others, in order', [], [30, 10, 5], 2, 35, [30, 0, 5]],
		['what is mounted stays, whichever canvas is shown', [30, 2, 0], [30, 10, 5], 2, 4, [30, 2, 4]],
		['a budget beyond every card mounts all', [], [30, 10], 0, Infinity, [30, 10]],
		['an empty canvas takes nothing', [], [0, 3], 0, 2, [0, 2]],
		['a canvas that lost cards keeps no more than it has', [9], [4], 0, 0, [4]],
		['a shown place past the last', [], [3, 3], 7, 4, [3, 1]]
	])('%s', (_what, mounted, counts, shown, size, next) =>
		expect(growMounted(mounted, counts, shown, size)).toEqual(next)
	);

	it('mounts the first cards and those added meanwhile', () => {
		const cards = ['a', 'b', 'c', 'd'].map((key) => ({ key }));
		expect(mountedCards(cards, 1, new Set(['d'])).map((c) => c.key)).toEqual(['a', 'd']);
		expect(mountedCards(cards, 9, new Set())).toBe(cards);
	});

	it.each([
		['a batch that took its time is kept', 10, 30, 10],
		['a slow batch shrinks to its pace', 40, 120, 10],
		['a fast batch at most doubles', 10, 1, 20],
		['a batch that took no measurable time doubles', 10, 0, 20],
		['a very slow one still mounts a card', 1, 500, 1]
	])('%s', (_what, size, elapsed, next) => expect(nextBatch(size, elapsed)).toBe(next));
});
