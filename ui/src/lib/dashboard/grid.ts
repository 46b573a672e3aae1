// Grid arithmetic of a dashboard canvas: 36 columns by 36 rows inside the canvas padding.
import type { Location } from '$lib/project/document';

export const GRID_COLUMNS = 36;
export const GRID_ROWS = 36;

// Screen units, rounded up to a whole pixel. V: window inner width; R: root font size.
export const vw = (n: number, V: number): number => Math.ceil((n * V) / 100);
export const rem = (n: number, R: number): number => Math.ceil(n * R);

export type Screen = { V: number; R: number };

// Pixel size of one cell from the main area's client size W x H.
export function cellSize(W: number, H: number, { V, R }: Screen) {
	return {
		cellWidth: (W - vw(8, V)) / GRID_COLUMNS,
		cellHeight: (H - rem(7, R)) / GRID_ROWS
	};
}

export type Drop = {
	// The card's offsets within its canvas when the drag began, and the drag offset at its end.
	L0: number;
	T0: number;
	dx: number;
	dy: number;
	cellWidth: number;
	cellHeight: number;
	width: number;
	height: number;
};

// The start cell under a dropped card; the lower clamp comes last so an oversized card starts at 1.
export function dropCell(drop: Drop, { V, R }: Screen): { column: number; row: number } {
	let column = Math.floor((drop.L0 + drop.dx - vw(4, V)) / drop.cellWidth) + 1;
	let row = Math.floor((drop.T0 + drop.dy - rem(4, R)) / drop.cellHeight) + 1;
	if (column + drop.width > GRID_COLUMNS) column = GRID_COLUMNS + 1 - drop.width;
	if (row + drop.height > GRID_ROWS) row = GRID_ROWS + 1 - drop.height;
	if (column < 1) column = 1;
	if (row < 1) row = 1;
	return { column, row };
}

// CSS grid placement of a card: a start of 0 is left to the grid's own auto-placement, which
// takes the first free area of the card's size, row by row, after the last card it placed.
export function gridPlacement({ x, y, width, height }: Location) {
	return {
		gridColumn: x > 0 ? `${x} / span ${width}` : `auto / span ${width}`,
		gridRow: y > 0 ? `${y} / span ${height}` : `auto / span ${height}`
	};
}
