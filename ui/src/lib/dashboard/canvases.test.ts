import { describe, expect, it } from 'vitest';
import { canAddCanvas, canvasNavigation } from './canvases';

const list = (...ids: string[]) => ids.map((id) => ({ id }));

describe('canvas navigation', () => {
	it.each([
		['the only canvas', list('a'), 'a', { index: 0, previous: undefined, next: undefined }],
		['the first of three', list('a', 'b', 'c'), 'a', { index: 0, previous: undefined, next: 'b' }],
		['the middle one', list('a', 'b', 'c'), 'b', { index: 1, previous: 'a', next: 'c' }],
		['the last one', list('a', 'b', 'c'), 'c', { index: 2, previous: 'b', next: undefined }],
		['no canvas', list(), undefined, { index: 0, previous: undefined, next: undefined }]
	])('%s', (_what, canvases, active, expected) => expect(canvasNavigation(canvases, active)).toEqual(expected));

	it('offers "+" up to the fifth canvas', () => {
		expect([0, 1, 4, 5, 6].map(canAddCanvas)).toEqual([true, true, true, false, false]);
	});
});
