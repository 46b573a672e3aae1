// JSON text of a project document: two-space indentation, members in their order, Maps written
// as objects in insertion order (a plain object would move integer-like keys to the front),
// members without a value left out.

type Json = unknown;

// The member order of an object read from a file, kept where the object's own order differs
// (integer-like names, which every object lists first). Enumerable, so spread copies keep it.
export const MEMBER_ORDER: unique symbol = Symbol('member order');
type Ordered = { [MEMBER_ORDER]?: string[] };

// The members of a plain object in their order: the order it was read in, where one was kept
// (members since removed left out, members since added after it), else its own order.
export function orderedEntries(value: object): [string, Json][] {
	const own = Object.entries(value);
	const order = (value as Ordered)[MEMBER_ORDER];
	if (!order) return own;
	const members = new Map(own);
	const entries: [string, Json][] = [];
	for (const key of order) {
		if (members.has(key)) entries.push([key, members.get(key)]);
		members.delete(key);
	}
	return entries.concat([...members]);
}

function isOmitted(value: Json): boolean {
	return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

function write(value: Json, indent: string, out: string[]): void {
	if (value === null || typeof value === 'number' || typeof value === 'boolean' || typeof value === 'string') {
		out.push(JSON.stringify(value) ?? 'null');
		return;
	}
	if (typeof value === 'bigint') {
		out.push(value.toString());
		return;
	}
	const inner = indent + '  ';
	if (Array.isArray(value)) {
		if (value.length === 0) {
			out.push('[]');
			return;
		}
		out.push('[');
		value.forEach((element, index) => {
			out.push(index === 0 ? '\n' : ',\n', inner);
			if (isOmitted(element)) out.push('null');
			else write(element, inner, out);
		});
		out.push('\n', indent, ']');
		return;
	}
	const entries: [string, Json][] =
		value instanceof Map
			? [...value.entries()].map(([k, v]) => [String(k), v])
			: orderedEntries(value as object);
	const present = entries.filter(([, v]) => !isOmitted(v));
	if (present.length === 0) {
		out.push('{}');
		return;
	}
	out.push('{');
	present.forEach(([key, member], index) => {
		out.push(index === 0 ? '\n' : ',\n', inner, JSON.stringify(key), ': ');
		write(member, inner, out);
	});
	out.push('\n', indent, '}');
}

export function toJsonText(value: Json): string {
	const out: string[] = [];
	write(value, '', out);
	return out.join('');
}

// Builds the value of text that JSON.parse has accepted, keeping each object's member order.
class OrderedReader {
	private at = 0;
	constructor(private readonly text: string) {}

	private skipSpace(): void {
		while (' \t\n\r'.includes(this.text[this.at] ?? 'x')) this.at++;
	}

	// The end of the string token starting at this.at (its opening quote).
	private stringEnd(): number {
		let i = this.at + 1;
		while (this.text[i] !== '"') i += this.text[i] === '\\' ? 2 : 1;
		return i + 1;
	}

	private token(end: number): Json {
		const value = JSON.parse(this.text.slice(this.at, end));
		this.at = end;
		return value;
	}

	value(): Json {
		this.skipSpace();
		const c = this.text[this.at];
		if (c === '{') return this.object();
		if (c === '[') return this.array();
		if (c === '"') return this.token(this.stringEnd());
		let end = this.at;
		while (end < this.text.length && !',]} \t\n\r'.includes(this.text[end])) end++;
		return this.token(end);
	}

	private array(): Json[] {
		const list: Json[] = [];
		this.at++;
		this.skipSpace();
		if (this.text[this.at] === ']') {
			this.at++;
			return list;
		}
		for (;;) {
			list.push(this.value());
			this.skipSpace();
			if (this.text[this.at++] === ']') return list;
		}
	}

	private object(): object {
		const entries: [string, Json][] = [];
		this.at++;
		this.skipSpace();
		if (this.text[this.at] === '}') {
			this.at++;
			return {};
		}
		for (;;) {
			this.skipSpace();
			const key = this.token(this.stringEnd()) as string;
			this.skipSpace();
			this.at++; // ':'
			entries.push([key, this.value()]);
			this.skipSpace();
			if (this.text[this.at++] === '}') break;
		}
		// fromEntries defines own members ("__proto__" included) as JSON.parse does.
		const object: Ordered = Object.fromEntries(entries);
		const order = [...new Set(entries.map(([key]) => key))];
		const own = Object.keys(object);
		if (order.some((key, index) => own[index] !== key)) {
			object[MEMBER_ORDER] = order;
		}
		return object;
	}
}

// The file service hands over decoded text; a byte-order mark left at its start is not JSON.
// Objects keep their member order (JSON.parse would move integer-like names to the front).
export function parseJsonText(text: string): unknown {
	const json = text.startsWith('\uFEFF') ? text.slice(1) : text;
	JSON.parse(json); // refuses what is not JSON, with the reader's own message
	return new OrderedReader(json).value();
}
