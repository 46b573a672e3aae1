import { describe, expect, it } from 'vitest';
import { cellSize, dropCell, gridPlacement, rem, vw } from './grid';

// A 1000 px wide window with a 16 px root font: 4vw = 40 px, 4rem = 64 px.
const screen = { V: 1000, R: 16 };
const cell = { cellWidth: 25, cellHeight: 20 };

describe('screen units', () => {
	it.each([
		[8, 1080, 87], // 86.4 rounds up
		[4, 1000, 40],
		[3, 333, 10]
	])('%s vw of %s px is %s px', (n, V, px) => expect(vw(n, V)).toBe(px));
	it('rounds root-font units up', () => expect(rem(7, 15.5)).toBe(109));
});

describe('cell size', () => {
	it('takes 8vw off the width and 7rem off the height, unrounded', () => {
		expect(cellSize(1080, 720, { V: 1080, R: 16 })).toEqual({
			cellWidth: (1080 - 87) / 36,
			cellHeight: (720 - 112) / 36
		});
	});
});

describe('drop cell', () => {
	// L0/T0 chosen so that the computed column/row before the clamps is the one named.
	const at = (column: number, row: number) => ({ L0: 40 + (column - 1) * 25 + 3, T0: 64 + (row - 1) * 20 + 3 });
	it.each([
		{ what: 'inside the grid', start: at(5, 7), width: 9, height: 11, cell: { column: 5, row: 7 } },
		{ what: 'column 30 with width 9', start: at(30, 2), width: 9, height: 11, cell: { column: 28, row: 2 } },
		{ what: 'row 0', start: at(3, 0), width: 9, height: 11, cell: { column: 3, row: 1 } },
		{ what: 'a negative row and column', start: at(-4, -2), width: 9, height: 11, cell: { column: 1, row: 1 } },
		{ what: 'the last row that fits', start: at(1, 26), width: 9, height: 11, cell: { column: 1, row: 26 } },
		{ what: 'one row too far down', start: at(1, 27), width: 9, height: 11, cell: { column: 1, row: 26 } },
		{ what: 'a widget wider and taller than the grid', start: at(10, 10), width: 40, height: 50, cell: { column: 1, row: 1 } }
	])('$what', ({ start, width, height, cell: expected }) => {
		expect(dropCell({ ...start, dx: 0, dy: 0, ...cell, width, height }, screen)).toEqual({
			column: expected.column,
			row: expected.row
		});
	});
	it('adds the drag offset to the start offsets', () => {
		const drop = { L0: 43, T0: 67, dx: 100, dy: -1, ...cell, width: 9, height: 11 };
		// (43 + 100 - 40) / 25 = 4.12 -> 5; (67 - 1 - 64) / 20 = 0.1 -> 1
		expect(dropCell(drop, screen)).toEqual({ column: 5, row: 1 });
	});
});

describe('grid placement', () => {
	it.each([
		[{ x: 3, y: 4, width: 9, height: 11 }, { gridColumn: '3 / span 9', gridRow: '4 / span 11' }],
		[{ x: 0, y: 0, width: 9, height: 11 }, { gridColumn: 'auto / span 9', gridRow: 'auto / span 11' }],
		[{ x: 5, y: 0, width: 2, height: 3 }, { gridColumn: '5 / span 2', gridRow: 'auto / span 3' }],
		[{ x: 0, y: 6, width: 2, height: 3 }, { gridColumn: 'auto / span 2', gridRow: '6 / span 3' }]
	])('%o', (location, placement) => expect(gridPlacement(location)).toEqual(placement));
});
