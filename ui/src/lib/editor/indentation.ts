import { indentUnit } from '@codemirror/language';

// The code editor indents as the text already does: Python refuses a block indented with a tab on
// one line and spaces on the next, and the default code indents with a tab.
export const SPACES = '    ';

// A tab when the first indented line of the text starts with one; four spaces otherwise, also for
// a text that indents nothing yet.
export function indentUnitOf(text: string): string {
	const indented = /^[ \t]*[^\s]/gm;
	for (let match = indented.exec(text); match; match = indented.exec(text)) {
		if (match[0][0] === '\t') return '\t';
		if (match[0][0] === ' ') return SPACES;
	}
	return SPACES;
}

// The editor's indentation unit, taken again from the text after every change.
export const followIndentation = indentUnit.compute(['doc'], (state) => indentUnitOf(state.doc.toString()));
