import { describe, expect, it } from 'vitest';
import { scrollIntoView, tabStripPlacement } from './tab-strip';

describe('tab strip placement', () => {
	it.each([
		[
			'centred on the window when it fits both ways',
			{ V: 1440, left: 140, right: 1100, natural: 300 },
			{ x: 570, width: 300 }
		],
		['pushed left of the controls', { V: 1080, left: 140, right: 700, natural: 500 }, { x: 200, width: 500 }],
		['pushed right of the wordmark', { V: 1080, left: 400, right: 1000, natural: 500 }, { x: 400, width: 500 }],
		['the whole room when too wide', { V: 800, left: 140, right: 470, natural: 900 }, { x: 140, width: 330 }],
		['no room', { V: 300, left: 140, right: 100, natural: 200 }, { x: 140, width: 0 }]
	])('%s', (_what, room, placement) => {
		const placed = tabStripPlacement(room);
		expect(placed).toEqual(placement);
		if (placed.width > 0) {
			expect(placed.x).toBeGreaterThanOrEqual(room.left);
			expect(placed.x + placed.width).toBeLessThanOrEqual(room.right);
		}
	});
});

describe('scrolling a tab into view', () => {
	it.each([
		['already shown', 50, 200, 60, 120, 50],
		['cut off at the left', 50, 200, 20, 80, 20],
		['cut off at the right', 0, 200, 180, 260, 60],
		['wider than the view: its start shown', 0, 100, 150, 300, 150]
	])('%s', (_what, scroll, view, start, end, expected) =>
		expect(scrollIntoView(scroll, view, start, end)).toBe(expected)
	);
});
