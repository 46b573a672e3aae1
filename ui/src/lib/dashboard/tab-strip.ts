// Where the canvas tab strip sits in the top band: centred on the window when the room that the
// frame's and the project's controls leave free allows it, pushed aside within that room when
// not, and as wide as the room (its tabs then scroll) when it does not fit at all.
export type TabStripRoom = {
	V: number; // window width
	left: number; // first free pixel column (after the wordmark)
	right: number; // end of the free room (where the project's controls begin)
	natural: number; // the strip's width with every tab shown
};

export function tabStripPlacement({ V, left, right, natural }: TabStripRoom): { x: number; width: number } {
	const room = Math.max(0, right - left);
	const width = Math.min(natural, room);
	const x = Math.min(Math.max(V / 2 - width / 2, left), right - width);
	return { x: Math.max(x, left), width };
}

// The scroll offset that brings [start, end) of the strip's content into a view of `view`
// pixels scrolled by `scroll`, moving as little as it can.
export function scrollIntoView(scroll: number, view: number, start: number, end: number): number {
	if (start < scroll) return start;
	if (end > scroll + view) return Math.min(start, end - view);
	return scroll;
}
