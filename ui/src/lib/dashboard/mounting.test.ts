import { describe, expect, it } from 'vitest';
import { cardQuotas, nextBatch } from './mounting';

describe('card mounting', () => {
	it.each([
		['the first canvas fills first', [30, 10], 24, [24, 0]],
		['then the next ones, in order', [30, 10, 5], 35, [30, 5, 0]],
		['a budget beyond every card mounts all', [30, 10], Infinity, [30, 10]],
		['an empty canvas takes nothing', [0, 3], 2, [0, 2]]
	])('%s', (_what, counts, budget, quotas) => expect(cardQuotas(counts, budget)).toEqual(quotas));

	it.each([
		['a batch that took its time is kept', 10, 30, 10],
		['a slow batch shrinks to its pace', 40, 120, 10],
		['a fast batch at most doubles', 10, 1, 20],
		['a batch that took no measurable time doubles', 10, 0, 20],
		['a very slow one still mounts a card', 1, 500, 1]
	])('%s', (_what, size, elapsed, next) => expect(nextBatch(size, elapsed)).toBe(next));
});
