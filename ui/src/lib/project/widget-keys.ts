// The key each widget of a canvas is stored under. The file keeps widgets in an object keyed by
// their identifiers; a list of them, as a hand-written file may hold, is read the same way: each
// entry under its own "id" where that is a text no other entry has, the rest under their place
// in the list (made unique should an identifier already take it).
export function widgetEntries(widgets: readonly unknown[]): [string, unknown][] {
	const idOf = (entry: unknown) =>
		entry !== null && typeof entry === 'object' ? (entry as { id?: unknown }).id : undefined;
	const seen = new Map<string, number>();
	for (const entry of widgets) {
		const id = idOf(entry);
		if (typeof id === 'string') seen.set(id, (seen.get(id) ?? 0) + 1);
	}
	const own = (entry: unknown) => {
		const id = idOf(entry);
		return typeof id === 'string' && seen.get(id) === 1 ? id : undefined;
	};
	const taken = new Set(widgets.map(own).filter((id) => id !== undefined));
	return widgets.map((entry, index) => {
		let key = own(entry);
		if (key === undefined) {
			key = String(index);
			for (let n = 1; taken.has(key); n++) key = `${index}#${n}`;
			taken.add(key);
		}
		return [key, entry];
	});
}
