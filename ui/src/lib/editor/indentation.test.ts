import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { indentLess, indentMore, insertNewlineAndIndent } from '@codemirror/commands';
import { python } from '@codemirror/lang-python';
import { DEFAULT_CODE } from './node-kinds';
import { followIndentation, indentUnitOf } from './indentation';

describe('indentUnitOf', () => {
	it.each([
		['the default code', DEFAULT_CODE, '\t'],
		['four spaces', 'def main():\n    return 1\n', '    '],
		['two spaces', 'def main():\n  return 1\n', '    '],
		['nothing indented yet', 'def main():\n', '    '],
		['an empty text', '', '    '],
		['blank lines before the first indented one', 'def main():\n   \n\n\tx = 1\n    y = 2', '\t'],
		['the first indented line decides', 'if a:\n    b\nif c:\n\td', '    '],
		['code pasted under the default comment', '\ndef main():\n\t# Enter your custom code here\n    x = 1\n', '    '],
		['a comment when no code is indented', 'x = 1\n    # later\n', '    '],
		['the first indented comment when no code is', '# a\n\t# b\n    # c\nx = 1', '\t'],
		['not a multi-line string', 'x = """\n\tinside\n"""\ndef main():\n    return x', '    '],
		['not a raw multi-line string', "x = r'''a\\'''\n\tinside\n'''\nif x:\n    y", '    '],
		['the line that opens a string', 'def f():\n\tdoc = """\n    text"""', '\t'],
		['not the line that closes a string', 'x = """\n    a"""\nif x:\n\ty', '\t'],
		['quotes in a comment open no string', "x = 1  # it's '''\n\ty = 2", '\t'],
		['a triple quote inside a short string opens none', `x = "'''"\nif x:\n\ty`, '\t'],
		['an escaped quote does not close a short string', `x = "a\\" '''"\nif x:\n\ty`, '\t']
	])('%s', (_, text, unit) => {
		expect(indentUnitOf(text)).toBe(unit);
	});
});

describe('the editor indents as the text does', () => {
	// Runs a command on a Python document with the cursor at `at` (or a selection from..to).
	function run(doc: string, command: typeof insertNewlineAndIndent, from: number, to = from): string {
		let state = EditorState.create({
			doc,
			selection: EditorSelection.range(from, to),
			extensions: [python(), followIndentation]
		});
		command({ state, dispatch: (tr) => (state = tr.state) });
		return state.doc.toString();
	}

	it("keeps the default code's tabs when the comment is replaced and Enter pressed", () => {
		const doc = '\ndef main():\n\tx = 6 * 7\n';
		expect(run(doc, insertNewlineAndIndent, doc.length - 1)).toBe('\ndef main():\n\tx = 6 * 7\n\t\n');
	});

	it('indents with spaces under the default comment once spaced code is pasted there', () => {
		const doc = '\ndef main():\n\t# Enter your custom code here\n    x = 1';
		expect(run(doc, insertNewlineAndIndent, doc.length)).toBe(`${doc}\n    `);
	});

	it.each([
		['Tab in a text of tabs', 'if a:\n\tb\nc', indentMore, '\tc'],
		['Tab in a text of spaces', 'if a:\n    b\nc', indentMore, '    c'],
		['Shift-Tab in a text of tabs', 'if a:\n\tb\n\t\tc', indentLess, '\tc']
	])('%s', (_, doc, command, last) => {
		expect(run(doc, command, doc.length).split('\n').at(-1)).toBe(last);
	});

	it('indents a new text of its own with four spaces', () => {
		expect(run('def main():', insertNewlineAndIndent, 11)).toBe('def main():\n    ');
	});
});
