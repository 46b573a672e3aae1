import { indentUnit } from '@codemirror/language';

// The code editor indents as the text already does: Python refuses a block indented with a tab on
// one line and spaces on the next, and the default code indents with a tab.
export const SPACES = '    ';

type Line = { kind: 'code' | 'comment' | 'blank' | 'string'; indent: string };

// Each line's kind, reading strings as Python does: a line that starts inside a triple-quoted
// string is part of it, and quotes within a comment or within another string open nothing.
function* linesOf(text: string): Generator<Line> {
	let open = ''; // the triple quote of a string still open at the end of the previous line
	for (const line of text.split('\n')) {
		let at = 0;
		let kind: Line['kind'];
		let indent = '';
		if (open) kind = 'string';
		else {
			indent = /^[ \t]*/.exec(line)![0];
			at = indent.length;
			const rest = line.slice(at).trim();
			kind = rest === '' ? 'blank' : rest.startsWith('#') ? 'comment' : 'code';
		}
		while (at < line.length) {
			if (open) {
				const close = closingQuote(line, at, open);
				if (close < 0) break;
				open = '';
				at = close;
				continue;
			}
			const char = line[at];
			if (char === '#') break;
			if (char !== '"' && char !== "'") {
				at++;
				continue;
			}
			if (line.startsWith(char.repeat(3), at)) {
				open = char.repeat(3);
				at += 3;
			} else {
				const close = closingQuote(line, at + 1, char);
				at = close < 0 ? line.length : close;
			}
		}
		yield { kind, indent };
	}
}

// Where the string closed by `quote` ends on this line, after `from`; -1 when it goes on.
function closingQuote(line: string, from: number, quote: string): number {
	for (let at = from; at < line.length; at++) {
		if (line[at] === '\\') at++;
		else if (line.startsWith(quote, at)) return at + quote.length;
	}
	return -1;
}

function unitOf(indent: string): string {
	return indent[0] === '\t' ? '\t' : SPACES;
}

// A tab when the first indented line of code starts with one; four spaces otherwise, also for a
// text that indents nothing yet. Comments decide only when no line of code is indented: the
// default code's comment is indented with a tab, and code pasted under it may not be.
export function indentUnitOf(text: string): string {
	let comment: string | undefined;
	for (const { kind, indent } of linesOf(text)) {
		if (indent === '') continue;
		if (kind === 'code') return unitOf(indent);
		if (kind === 'comment') comment ??= unitOf(indent);
	}
	return comment ?? SPACES;
}

// The editor's indentation unit, taken again from the text after every change.
export const followIndentation = indentUnit.compute(['doc'], (state) => indentUnitOf(state.doc.toString()));
