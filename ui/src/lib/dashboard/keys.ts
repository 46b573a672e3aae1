// Keys for a keyed list from identifiers that a file may repeat or leave out: each one unique,
// and the identifier itself where it is a text that no earlier entry took.
export function uniqueKeys(ids: readonly unknown[]): string[] {
	const used = new Set<string>();
	return ids.map((id) => {
		const base = typeof id === 'string' ? id : `#${String(id)}`;
		let key = base;
		for (let n = 1; used.has(key); n++) key = `${base}#${n}`;
		used.add(key);
		return key;
	});
}
