import { completeFromList, ifNotIn, type CompletionContext, type CompletionSource } from '@codemirror/autocomplete';
import { globalCompletion, localCompletionSource } from '@codemirror/lang-python';

// The language's own sources bring the names in scope, builtins and snippets; the bare keywords
// come from here.
const KEYWORDS = [
	'False',
	'None',
	'True',
	'and',
	'as',
	'assert',
	'async',
	'await',
	'break',
	'class',
	'continue',
	'def',
	'del',
	'elif',
	'else',
	'except',
	'finally',
	'for',
	'from',
	'global',
	'if',
	'import',
	'in',
	'is',
	'lambda',
	'nonlocal',
	'not',
	'or',
	'pass',
	'raise',
	'return',
	'try',
	'while',
	'with',
	'yield'
].map((label) => ({ label, type: 'keyword' }));

const keywords = ifNotIn(['String', 'FormatString', 'Comment', 'PropertyName'], completeFromList(KEYWORDS));

// A word that starts with a digit is a number: a list opened on "10" would let Enter turn
// `limit = 10` into `limit = sensor10`.
export function onNumber(context: CompletionContext): boolean {
	const word = context.matchBefore(/[\w\xa1-\uffff]+$/);
	return word !== null && /^\p{Nd}/u.test(word.text);
}

function notOnNumbers(source: CompletionSource): CompletionSource {
	return (context) => (onNumber(context) ? null : source(context));
}

// Every source the code editor completes from; none of them opens on a number.
export const pythonCompletions: readonly CompletionSource[] = [localCompletionSource, globalCompletion, keywords].map(
	notOnNumbers
);
