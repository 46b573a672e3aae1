import { describe, expect, it } from 'vitest';
import { canAddCanvas, canvasNavigation } from './canvases';

describe('canvas navigation', () => {
	it.each([
		['the only canvas', 1, 0, { index: 0, previous: undefined, next: undefined }],
		['the first of three', 3, 0, { index: 0, previous: undefined, next: 1 }],
		['the middle one', 3, 1, { index: 1, previous: 0, next: 2 }],
		['the last one', 3, 2, { index: 2, previous: 1, next: undefined }],
		['a place past the last', 2, 4, { index: 1, previous: 0, next: undefined }],
		['no canvas', 0, 0, { index: 0, previous: undefined, next: undefined }]
	])('%s', (_what, count, active, expected) => expect(canvasNavigation(count, active)).toEqual(expected));

	it('offers "+" up to the fifth canvas', () => {
		expect([0, 1, 4, 5, 6].map(canAddCanvas)).toEqual([true, true, true, false, false]);
	});
});
