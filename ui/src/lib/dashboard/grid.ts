// Grid arithmetic of a dashboard canvas: 36 columns by 36 rows inside the canvas padding.
import type { Location } from '$lib/project/document';

export const GRID_COLUMNS = 36;
export const GRID_ROWS = 36;

// The canvas padding as drawn: viewport-width units at the sides, root-font units at the top
// and bottom; and each card's margin, in root-font units.
export const PADDING = { sideVw: 3, topRem: 4, bottomRem: 3.5 };
export const CARD_MARGIN_REM = 0.5;

// V: window inner width; R: root font size.
export type Screen = { V: number; R: number };

// R as the page has it; 16 px, the browsers' default, where the style gives no number.
export function rootFontSize(): number {
	return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

// Pixel size of one drawn cell from the main area's client size W x H. The browser lays the
// padding out unrounded, so the cells are measured the same way: drops then land on the cells
// that are drawn.
export function cellSize(W: number, H: number, { V, R }: Screen) {
	return {
		cellWidth: (W - (2 * PADDING.sideVw * V) / 100) / GRID_COLUMNS,
		cellHeight: (H - (PADDING.topRem + PADDING.bottomRem) * R) / GRID_ROWS
	};
}

export type Drop = {
	// The card's offsets within its canvas when the drag began (padding and card margin
	// included), and the drag offset at its end.
	L0: number;
	T0: number;
	dx: number;
	dy: number;
	cellWidth: number;
	cellHeight: number;
	width: number;
	height: number;
};

// The drawn cell under the dropped card's corner, so a card let go where it was keeps its cell;
// the lower clamp comes last so an oversized card starts at 1.
export function dropCell(drop: Drop, { V, R }: Screen): { column: number; row: number } {
	let column = Math.floor((drop.L0 + drop.dx - (PADDING.sideVw * V) / 100) / drop.cellWidth) + 1;
	let row = Math.floor((drop.T0 + drop.dy - PADDING.topRem * R) / drop.cellHeight) + 1;
	if (column + drop.width > GRID_COLUMNS) column = GRID_COLUMNS + 1 - drop.width;
	if (row + drop.height > GRID_ROWS) row = GRID_ROWS + 1 - drop.height;
	if (column < 1) column = 1;
	if (row < 1) row = 1;
	return { column, row };
}

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// Where a card is drawn, whatever its file holds: sizes within the grid (a missing or empty size
// takes a new widget's), starts that keep the card inside it, and 0 (placed by the grid) for a
// start that names no column or row.
export function drawnLocation(location: unknown): Location {
	const stored = (location !== null && typeof location === 'object' ? location : {}) as Partial<
		Record<keyof Location, unknown>
	>;
	const size = (value: unknown, fallback: number, most: number) =>
		isNumber(value) && value >= 1 ? Math.min(most, Math.floor(value)) : fallback;
	const start = (value: unknown, span: number, most: number) =>
		isNumber(value) && value >= 1 ? Math.min(Math.floor(value), most + 1 - span) : 0;
	const width = size(stored.width, 9, GRID_COLUMNS);
	const height = size(stored.height, 11, GRID_ROWS);
	return { x: start(stored.x, width, GRID_COLUMNS), y: start(stored.y, height, GRID_ROWS), width, height };
}

// CSS grid placement of a card: a start of 0 is left to the grid's own auto-placement, which
// takes the first free area of the card's size, row by row, after the last card it placed.
export function gridPlacement({ x, y, width, height }: Location) {
	return {
		gridColumn: x > 0 ? `${x} / span ${width}` : `auto / span ${width}`,
		gridRow: y > 0 ? `${y} / span ${height}` : `auto / span ${height}`
	};
}

// Where the grid puts each card of a canvas, given in map order: what the browser's own
// auto-placement (rows first, sparse) makes of the whole canvas. Taking every card's place from
// the whole canvas lets the cards be mounted in any order and in batches, each one at once at
// its final place. Cards with both starts keep them; a card with only a row goes to the first
// free area along that row, after any card placed that way in that row before; the rest follow
// one cursor from the top left, row by row.
export function placeCards(locations: readonly Location[]): Location[] {
	const rows: Uint8Array[] = [];
	const row = (y: number) => (rows[y] ??= new Uint8Array(GRID_COLUMNS + 1));
	const fits = (x: number, width: number) => x + width - 1 <= GRID_COLUMNS;
	const free = ({ x, y, width, height }: Location) => {
		for (let j = y; j < y + height; j++) for (let i = x; i < x + width; i++) if (row(j)[i]) return false;
		return true;
	};
	const take = ({ x, y, width, height }: Location) => {
		for (let j = y; j < y + height; j++) row(j).fill(1, x, x + width);
	};
	const placed: Location[] = locations.map((location) => ({ ...location }));
	for (const card of placed) if (card.x > 0 && card.y > 0) take(card);
	// A card bound to a row that has no room left for it would go to columns past the grid's
	// last, out of sight; it is placed like a card without starts instead.
	const rowCursors = new Map<number, number>();
	for (const card of placed) {
		if (card.x > 0 || card.y <= 0) continue;
		let x = rowCursors.get(card.y) ?? 1;
		while (fits(x, card.width) && !free({ ...card, x })) x++;
		if (!fits(x, card.width)) {
			card.y = 0;
			continue;
		}
		card.x = x;
		rowCursors.set(card.y, x + card.width);
		take(card);
	}
	let cursor = { x: 1, y: 1 };
	for (const card of placed) {
		if (card.y > 0) continue;
		if (card.x > 0) {
			if (card.x < cursor.x) cursor.y++;
			cursor.x = card.x;
			while (!free({ ...card, y: cursor.y })) cursor.y++;
		} else {
			for (;;) {
				while (fits(cursor.x, card.width) && !free({ ...card, x: cursor.x, y: cursor.y })) cursor.x++;
				if (fits(cursor.x, card.width)) break;
				cursor = { x: 1, y: cursor.y + 1 };
			}
			card.x = cursor.x;
		}
		card.y = cursor.y;
		take(card);
		cursor.x = card.x + card.width;
	}
	return placed;
}
