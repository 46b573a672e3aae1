import { describe, expect, it } from 'vitest';
import { CompletionContext, type CompletionResult } from '@codemirror/autocomplete';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { python } from '@codemirror/lang-python';
import { pythonCompletions } from './completion';

// The labels every source offers with the cursor at the end of `doc`, or null when none opens.
async function offered(doc: string, explicit = false): Promise<string[] | null> {
	const state = EditorState.create({ doc, extensions: [python()] });
	// A busy machine may leave the parse unfinished within its time slice; the editor would go on.
	ensureSyntaxTree(state, doc.length, 10000);
	const context = new CompletionContext(state, doc.length, explicit);
	const results = (await Promise.all(pythonCompletions.map((source) => source(context)))).filter(
		(result): result is CompletionResult => result !== null
	);
	return results.length === 0 ? null : results.flatMap((result) => result.options.map((option) => option.label));
}

describe('completion', () => {
	const scope = 'def main():\n    sensor10 = 5\n    ';

	it.each([
		['an integer', 'limit = 10'],
		['a single digit', 'limit = 1'],
		['a float', 'limit = 1.5'],
		['an exponent', 'limit = 1e3'],
		['a hexadecimal number', 'mask = 0x1f'],
		['an imaginary number', 'z = 3j'],
		['a number right after an operator', 'x = sensor10+10']
	])('never opens on %s, typed or asked for', async (_, line) => {
		expect(await offered(scope + line)).toBeNull();
		expect(await offered(scope + line, true)).toBeNull();
	});

	it.each([
		['a name in scope', 'limit = sen', 'sensor10'],
		['a name that holds digits', 'limit = sensor1', 'sensor10'],
		['a keyword', 'ret', 'return'],
		['a builtin', 'pri', 'print']
	])('still offers %s', async (_, line, label) => {
		expect(await offered(scope + line)).toContain(label);
	});
});
