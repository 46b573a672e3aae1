import { afterEach, describe, expect, it, vi } from 'vitest';
import { cellSize, drawnLocation, dropCell, gridPlacement, placeCards, rootFontSize } from './grid';

// A 1000 px wide window with a 16 px root font: 3vw = 30 px, 4rem = 64 px.
const screen = { V: 1000, R: 16 };
const cell = { cellWidth: 25, cellHeight: 20 };

describe('root font size', () => {
	afterEach(() => vi.unstubAllGlobals());
	it.each([
		['20px', 20],
		['', 16],
		['medium', 16]
	])('a computed size of "%s" reads as %s px', (fontSize, px) => {
		vi.stubGlobal('document', { documentElement: {} });
		vi.stubGlobal('getComputedStyle', () => ({ fontSize }));
		expect(rootFontSize()).toBe(px);
	});
});

describe('cell size', () => {
	it('is the drawn cell: 3vw off each side and 7.5rem off the height, unrounded', () => {
		expect(cellSize(1080, 720, { V: 1080, R: 16 })).toEqual({
			cellWidth: (1080 - 64.8) / 36,
			cellHeight: (720 - 120) / 36
		});
	});
});

describe('drop cell', () => {
	// L0/T0 chosen so that the computed column/row before the clamps is the one named.
	const at = (column: number, row: number) => ({ L0: 30 + (column - 1) * 25 + 3, T0: 64 + (row - 1) * 20 + 3 });
	it.each([
		{ what: 'inside the grid', start: at(5, 7), width: 9, height: 11, cell: { column: 5, row: 7 } },
		{ what: 'column 30 with width 9', start: at(30, 2), width: 9, height: 11, cell: { column: 28, row: 2 } },
		{ what: 'row 0', start: at(3, 0), width: 9, height: 11, cell: { column: 3, row: 1 } },
		{ what: 'a negative row and column', start: at(-4, -2), width: 9, height: 11, cell: { column: 1, row: 1 } },
		{ what: 'the last row that fits', start: at(1, 26), width: 9, height: 11, cell: { column: 1, row: 26 } },
		{ what: 'one row too far down', start: at(1, 27), width: 9, height: 11, cell: { column: 1, row: 26 } },
		{
			what: 'a widget wider and taller than the grid',
			start: at(10, 10),
			width: 40,
			height: 50,
			cell: { column: 1, row: 1 }
		}
	])('$what', ({ start, width, height, cell: expected }) => {
		expect(dropCell({ ...start, dx: 0, dy: 0, ...cell, width, height }, screen)).toEqual({
			column: expected.column,
			row: expected.row
		});
	});
	it('adds the drag offset to the start offsets', () => {
		const drop = { L0: 33, T0: 67, dx: 100, dy: -1, ...cell, width: 9, height: 11 };
		// (33 + 100 - 30) / 25 = 4.12 -> 5; (67 - 1 - 64) / 20 = 0.1 -> 1
		expect(dropCell(drop, screen)).toEqual({ column: 5, row: 1 });
	});
});

// A card let go where it lies keeps its cell, at every column and row it can start at, on
// windows of several sizes: its offsets are those of the drawn grid, rounded to whole pixels as
// the browser reports them.
describe('drop in place', () => {
	const windows = [
		[800, 600],
		[1080, 720],
		[1366, 768],
		[1440, 900],
		[1920, 1080]
	];
	const sizes = [
		[9, 11],
		[1, 1],
		[36, 36]
	];
	it.each(windows.flatMap(([V, H]) => sizes.map(([width, height]) => ({ V, H, width, height }))))(
		'$V x $H, a $width x $height card',
		({ V, H, width, height }) => {
			const R = 16;
			const { cellWidth, cellHeight } = cellSize(V, H, { V, R });
			const margin = 0.5 * R;
			const moved: string[] = [];
			for (let x = 1; x + width <= 37; x++) {
				for (let y = 1; y + height <= 37; y++) {
					for (const round of [Math.floor, Math.round, Math.ceil]) {
						const L0 = round((3 * V) / 100 + (x - 1) * cellWidth + margin);
						const T0 = round(4 * R + (y - 1) * cellHeight + margin);
						const cell = dropCell({ L0, T0, dx: 0, dy: 0, cellWidth, cellHeight, width, height }, { V, R });
						if (cell.column !== x || cell.row !== y) moved.push(`${x},${y} -> ${cell.column},${cell.row}`);
					}
				}
			}
			expect(moved).toEqual([]);
		}
	);
});

describe('drawn location', () => {
	it.each([
		['a location inside the grid', { x: 3, y: 4, width: 9, height: 11 }, { x: 3, y: 4, width: 9, height: 11 }],
		['not placed', { x: 0, y: 0, width: 9, height: 11 }, { x: 0, y: 0, width: 9, height: 11 }],
		['a start past the last column', { x: 40, y: 30, width: 9, height: 11 }, { x: 28, y: 26, width: 9, height: 11 }],
		['wider and taller than the grid', { x: 5, y: 5, width: 100, height: 50 }, { x: 1, y: 1, width: 36, height: 36 }],
		['fractions', { x: 2.5, y: 3.7, width: 9.5, height: 11 }, { x: 2, y: 3, width: 9, height: 11 }],
		['no size', { x: 2, y: 2, width: 0, height: -3 }, { x: 2, y: 2, width: 9, height: 11 }],
		['negative or non-numeric starts', { x: -4, y: '7', width: 9, height: 11 }, { x: 0, y: 0, width: 9, height: 11 }],
		['no location', undefined, { x: 0, y: 0, width: 9, height: 11 }],
		['null', null, { x: 0, y: 0, width: 9, height: 11 }],
		['not finite', { x: Infinity, y: Number.NaN, width: Infinity, height: 11 }, { x: 0, y: 0, width: 9, height: 11 }]
	])('%s', (_what, location, drawn) => expect(drawnLocation(location)).toEqual(drawn));
});

describe('grid placement', () => {
	it.each([
		[
			{ x: 3, y: 4, width: 9, height: 11 },
			{ gridColumn: '3 / span 9', gridRow: '4 / span 11' }
		],
		[
			{ x: 0, y: 0, width: 9, height: 11 },
			{ gridColumn: 'auto / span 9', gridRow: 'auto / span 11' }
		],
		[
			{ x: 5, y: 0, width: 2, height: 3 },
			{ gridColumn: '5 / span 2', gridRow: 'auto / span 3' }
		],
		[
			{ x: 0, y: 6, width: 2, height: 3 },
			{ gridColumn: 'auto / span 2', gridRow: '6 / span 3' }
		]
	])('%o', (location, placement) => expect(gridPlacement(location)).toEqual(placement));
});

describe('card places', () => {
	const at = (x: number, y: number, width = 9, height = 11) => ({ x, y, width, height });
	it.each([
		[
			'unplaced cards fill the rows from the top left',
			[at(0, 0), at(0, 0), at(0, 0), at(0, 0), at(0, 0)],
			[at(1, 1), at(10, 1), at(19, 1), at(28, 1), at(1, 12)]
		],
		['placed cards first, wherever they come in the map', [at(0, 0), at(1, 1)], [at(10, 1), at(1, 1)]],
		[
			'an unplaced card goes round a placed one, and the next never back',
			[at(5, 1, 2, 2), at(0, 0, 6, 2), at(0, 0, 2, 2)],
			[at(5, 1, 2, 2), at(7, 1, 6, 2), at(13, 1, 2, 2)]
		],
		[
			'never back before the last unplaced card',
			[at(0, 0, 30, 2), at(0, 0, 10, 2), at(0, 0, 6, 2)],
			[at(1, 1, 30, 2), at(1, 3, 10, 2), at(11, 3, 6, 2)]
		],
		[
			'a row only: the first free column along it, after the last placed there',
			[at(1, 5, 9, 2), at(0, 5, 9, 2), at(0, 5, 9, 2), at(0, 0, 9, 2)],
			[at(1, 5, 9, 2), at(10, 5, 9, 2), at(19, 5, 9, 2), at(1, 1, 9, 2)]
		],
		[
			'a column only: down from the cursor to the first free row',
			[at(0, 0, 9, 4), at(3, 0, 9, 4), at(20, 0, 9, 4)],
			[at(1, 1, 9, 4), at(3, 5, 9, 4), at(20, 5, 9, 4)]
		],
		[
			'past the last row when the grid is full',
			[at(1, 1, 36, 36), at(0, 0, 9, 11)],
			[at(1, 1, 36, 36), at(1, 37, 9, 11)]
		]
	])('%s', (_what, locations, places) => expect(placeCards(locations)).toEqual(places));

	it('leaves the locations it is given as they are', () => {
		const locations = [at(0, 0)];
		placeCards(locations);
		expect(locations).toEqual([at(0, 0)]);
	});
});
