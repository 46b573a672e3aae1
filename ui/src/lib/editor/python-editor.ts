// Everything of the code editor that is loaded only when a Code drawer first shows it.
import { EditorState, Compartment } from '@codemirror/state';
import {
	EditorView,
	crosshairCursor,
	drawSelection,
	highlightActiveLine,
	highlightActiveLineGutter,
	highlightSpecialChars,
	keymap,
	lineNumbers,
	rectangularSelection
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
	autocompletion,
	closeBrackets,
	closeBracketsKeymap,
	completeFromList,
	completionKeymap,
	completionStatus,
	ifNotIn
} from '@codemirror/autocomplete';
import { indentOnInput } from '@codemirror/language';
import { python, pythonLanguage } from '@codemirror/lang-python';
import { pythonScheme } from './python-theme';
import { followIndentation } from './indentation';

// The language's own list brings builtins and snippets; the bare keywords come from here.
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

const keywordCompletion = pythonLanguage.data.of({
	autocomplete: ifNotIn(['String', 'FormatString', 'Comment', 'PropertyName'], completeFromList(KEYWORDS))
});

// Escape with the completion list open closes only the list: the drawer around the editor listens
// for Escape on the document and must not see this one.
const escapeClosesOnlyTheList = EditorView.domEventObservers({
	keydown(event, view) {
		if (event.key === 'Escape' && completionStatus(view.state) !== null) event.stopPropagation();
	}
});

export type PythonEditorHandle = {
	setText(text: string): void;
	setWrapping(on: boolean): void;
	destroy(): void;
};

export function createPythonEditor(
	parent: HTMLElement,
	text: string,
	dark: boolean,
	onText: (text: string) => void
): PythonEditorHandle {
	const wrapping = new Compartment();
	const view = new EditorView({
		parent,
		state: EditorState.create({
			doc: text,
			extensions: [
				lineNumbers(),
				highlightActiveLineGutter(),
				highlightActiveLine(),
				highlightSpecialChars(),
				history(),
				drawSelection(),
				EditorState.allowMultipleSelections.of(true),
				rectangularSelection(),
				crosshairCursor(),
				closeBrackets(),
				autocompletion(),
				indentOnInput(),
				followIndentation,
				python(),
				keywordCompletion,
				escapeClosesOnlyTheList,
				pythonScheme(dark),
				wrapping.of([]),
				keymap.of([...closeBracketsKeymap, ...completionKeymap, ...historyKeymap, indentWithTab, ...defaultKeymap]),
				EditorView.updateListener.of((update) => {
					if (update.docChanged) onText(update.state.doc.toString());
				})
			]
		})
	});
	return {
		setText(next) {
			if (view.state.doc.toString() === next) return;
			view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: next } });
		},
		setWrapping(on) {
			view.dispatch({ effects: wrapping.reconfigure(on ? EditorView.lineWrapping : []) });
		},
		destroy() {
			view.destroy();
		}
	};
}
