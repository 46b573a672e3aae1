import { jsonStringPieces, nextTask } from '$lib/text-pieces';

// JSON text of a project document: two-space indentation, members in their order, Maps written
// as objects in insertion order (a plain object would move integer-like keys to the front),
// members without a value left out.

type Json = unknown;

// The member order of an object read from a file, kept where the object's own order differs
// (integer-like names, which every object lists first). Enumerable, so spread copies keep it.
export const MEMBER_ORDER: unique symbol = Symbol('member order');
type Ordered = { [MEMBER_ORDER]?: string[] };

// The source text of each number of an object or list that a double does not give back
// (1e400, 12345678901234567890, -0, 1.0), by member name or index with the value it was read
// as. Written instead of the double while the value is unchanged. A list's texts hold only
// while it keeps the length it was read with, so a removal does not shift them onto others.
export const NUMBER_TEXT: unique symbol = Symbol('number text');
type NumberTexts = { length?: number; texts: Map<string, [number, string]> };
type WithNumbers = { [NUMBER_TEXT]?: NumberTexts };

function numberText(container: object, key: string, value: number): string | undefined {
	const kept = (container as WithNumbers)[NUMBER_TEXT];
	if (!kept || (kept.length !== undefined && kept.length !== (container as unknown[]).length)) {
		return undefined;
	}
	const entry = kept.texts.get(key);
	return entry && Object.is(entry[0], value) ? entry[1] : undefined;
}

// Long texts left for later: where in the output each goes.
type Later = [number, string][];

function writeMember(container: object, key: string, member: Json, indent: string, out: string[], later?: Later): void {
	const text = typeof member === 'number' ? numberText(container, key, member) : undefined;
	if (text !== undefined) out.push(text);
	else write(member, indent, out, later);
}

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

// A text this long is written on its own: indenting the lines around it would copy it again.
const LONG_TEXT = 1 << 16;

// Whether JSON.stringify writes value just as write() does, so that it may write it whole: plain
// objects and lists without holes, none with a kept member order or number texts, no bigint.
function isPlain(value: Json): boolean {
	if (typeof value === 'string') return value.length < LONG_TEXT;
	if (value === null || typeof value !== 'object') return typeof value !== 'bigint';
	if ((value as WithNumbers)[NUMBER_TEXT] !== undefined) return false;
	if (Array.isArray(value)) {
		for (let i = 0; i < value.length; i++) if (!(i in value) || !isPlain(value[i])) return false;
		return true;
	}
	const prototype = Object.getPrototypeOf(value);
	if (prototype !== Object.prototype && prototype !== null) return false;
	if ((value as Ordered)[MEMBER_ORDER] !== undefined) return false;
	const members = value as Record<string, Json>;
	if (typeof members.toJSON === 'function') return false;
	for (const key of Object.keys(members)) if (!isPlain(members[key])) return false;
	return true;
}

function write(value: Json, indent: string, out: string[], later?: Later): void {
	if (later && typeof value === 'string' && value.length >= LONG_TEXT) {
		later.push([out.length, value]);
		out.push('');
		return;
	}
	if (value === null || typeof value === 'number' || typeof value === 'boolean' || typeof value === 'string') {
		out.push(JSON.stringify(value) ?? 'null');
		return;
	}
	// Many times faster for the bulk of a document (its scripts); no string holds a line break.
	if (typeof value === 'object' && isPlain(value)) {
		const text = JSON.stringify(value, null, 2);
		out.push(indent === '' ? text : text.replaceAll('\n', '\n' + indent));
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
			else writeMember(value, String(index), element, inner, out, later);
		});
		out.push('\n', indent, ']');
		return;
	}
	const object = value as object;
	const entries: [string, Json][] =
		object instanceof Map ? [...object.entries()].map(([k, v]) => [String(k), v]) : orderedEntries(object);
	const present = entries.filter(([, v]) => !isOmitted(v));
	if (present.length === 0) {
		out.push('{}');
		return;
	}
	out.push('{');
	present.forEach(([key, member], index) => {
		out.push(index === 0 ? '\n' : ',\n', inner, JSON.stringify(key), ': ');
		writeMember(object, key, member, inner, out, later);
	});
	out.push('\n', indent, '}');
}

export function toJsonText(value: Json): string {
	const out: string[] = [];
	write(value, '', out);
	return out.join('');
}

// toJsonText's text, with everything but the long texts taken now (a text cannot change) and
// those escaped a piece per task, so that a document of megabytes never holds the page.
export async function toJsonTextInTasks(value: Json): Promise<string> {
	const out: string[] = [];
	const later: Later = [];
	write(value, '', out, later);
	if (later.length === 0) return out.join('');
	// The pieces go into the one join that makes the text, not into a join of their own.
	const parts: (string | string[])[] = out;
	for (const [at, text] of later) {
		const pieces: string[] = [];
		for await (const piece of jsonStringPieces(text)) pieces.push(piece);
		parts[at] = pieces;
	}
	await nextTask();
	return parts.flat().join('');
}

// An object with these members in this order, the last of a repeated name winning.
function orderedObject(entries: [string, Json][]): object {
	// fromEntries defines own members ("__proto__" included) as JSON.parse does.
	const object: Ordered = Object.fromEntries(entries);
	const order = [...new Set(entries.map(([key]) => key))];
	const own = Object.keys(object);
	if (order.some((key, index) => own[index] !== key)) {
		object[MEMBER_ORDER] = order;
	}
	return object;
}

// A copy of value with the member key first, set to member; the kept number texts go along.
export function withFirstMember(value: object, key: string, member: Json): object {
	const copy: WithNumbers = orderedObject([[key, member], ...orderedEntries(value).filter(([k]) => k !== key)]);
	const kept = (value as WithNumbers)[NUMBER_TEXT];
	if (kept) copy[NUMBER_TEXT] = kept;
	return copy;
}

// Builds the value of text that JSON.parse has accepted, keeping each object's member order.
class OrderedReader {
	private at = 0;
	// The source text of the number value() last read, where its double does not give it back.
	private numberText: string | undefined;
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

	private number(end: number): Json {
		const text = this.text.slice(this.at, end);
		const value = this.token(end);
		if (typeof value === 'number' && JSON.stringify(value) !== text) this.numberText = text;
		return value;
	}

	// value(), noting in texts under key the source text of a number that needs it.
	private member(texts: Map<string, [number, string]>, key: string): Json {
		this.numberText = undefined;
		const value = this.value();
		if (this.numberText !== undefined) texts.set(key, [value as number, this.numberText]);
		this.numberText = undefined;
		return value;
	}

	private static keepTexts(target: object, texts: Map<string, [number, string]>, length?: number): void {
		if (texts.size > 0) (target as WithNumbers)[NUMBER_TEXT] = { length, texts };
	}

	value(): Json {
		this.skipSpace();
		const c = this.text[this.at];
		if (c === '{') return this.object();
		if (c === '[') return this.array();
		if (c === '"') return this.token(this.stringEnd());
		let end = this.at;
		while (end < this.text.length && !',]} \t\n\r'.includes(this.text[end])) end++;
		return this.number(end);
	}

	private array(): Json[] {
		const list: Json[] = [];
		const texts = new Map<string, [number, string]>();
		this.at++;
		this.skipSpace();
		if (this.text[this.at] === ']') {
			this.at++;
			return list;
		}
		for (;;) {
			list.push(this.member(texts, String(list.length)));
			this.skipSpace();
			if (this.text[this.at++] === ']') break;
		}
		OrderedReader.keepTexts(list, texts, list.length);
		return list;
	}

	private object(): object {
		const entries: [string, Json][] = [];
		const texts = new Map<string, [number, string]>();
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
			texts.delete(key); // a repeated name takes the last value, as JSON.parse does
			entries.push([key, this.member(texts, key)]);
			this.skipSpace();
			if (this.text[this.at++] === '}') break;
		}
		const object = orderedObject(entries);
		OrderedReader.keepTexts(object, texts);
		return object;
	}
}

// The file service hands over decoded text; a byte-order mark left at its start is not JSON.
// Objects keep their member order (JSON.parse would move integer-like names to the front).
export function parseJsonText(text: string): unknown {
	const json = text.startsWith('\uFEFF') ? text.slice(1) : text;
	const value = JSON.parse(json); // refuses what is not JSON, with the reader's own message
	// Most files need neither: the reader, many times slower, then gives the same value.
	return needsReader(json) ? new OrderedReader(json).value() : value;
}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COLON = 0x3a;

const isDigit = (c: number) => c >= 0x30 && c <= 0x39;
const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
// Digits, '-', '+', '.', 'e' and 'E': what a number token holds.
const isNumberPart = (c: number) => isDigit(c) || c === 0x2d || c === 0x2b || c === 0x2e || c === 0x65 || c === 0x45;

// Whether JSON text (already accepted by JSON.parse) holds what only the reader keeps: a member
// name that JSON.parse may move to the front (digits only, or escaped, to be safe), or a number
// whose double does not give back its text.
function needsReader(text: string): boolean {
	const n = text.length;
	let i = 0;
	while (i < n) {
		const c = text.charCodeAt(i);
		if (c === QUOTE) {
			let end = text.indexOf('"', i + 1);
			for (;;) {
				let slashes = 0;
				while (text.charCodeAt(end - 1 - slashes) === BACKSLASH) slashes++;
				if (slashes % 2 === 0) break;
				end = text.indexOf('"', end + 1);
			}
			let next = end + 1;
			while (isSpace(text.charCodeAt(next))) next++;
			if (text.charCodeAt(next) === COLON) {
				const name = text.slice(i + 1, end);
				if (name.includes('\\') || /^[0-9]+$/.test(name)) return true;
			}
			i = end + 1;
		} else if (c === 0x2d || isDigit(c)) {
			let end = i + 1;
			while (end < n && isNumberPart(text.charCodeAt(end))) end++;
			const token = text.slice(i, end);
			if (String(Number(token)) !== token) return true;
			i = end;
		} else {
			i++;
		}
	}
	return false;
}
