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
	rectangularSelection,
	tooltips
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
	autocompletion,
	closeBrackets,
	closeBracketsKeymap,
	completionKeymap,
	completionStatus
} from '@codemirror/autocomplete';
import { indentOnInput } from '@codemirror/language';
import { python } from '@codemirror/lang-python';
import { pythonCompletions } from './completion';
import { pythonScheme } from './python-theme';
import { followIndentation } from './indentation';

// Escape with the completion list open closes only the list: the drawer around the editor listens
// for Escape on the document and must not see this one.
const escapeClosesOnlyTheList = EditorView.domEventObservers({
	keydown(event, view) {
		if (event.key === 'Escape' && completionStatus(view.state) !== null) event.stopPropagation();
	}
});

// Tooltips stay inside the part of `area` on the screen: the panel scrolls and cuts off whatever
// reaches past its edges, so a completion list there must open on the side that has room.
function spaceWithin(area: HTMLElement) {
	return tooltips({
		tooltipSpace: () => {
			const box = area.getBoundingClientRect();
			return {
				top: Math.max(box.top, 0),
				left: Math.max(box.left, 0),
				bottom: Math.min(box.bottom, innerHeight),
				right: Math.min(box.right, innerWidth)
			};
		}
	});
}

export type PythonEditorHandle = {
	setText(text: string): void;
	setWrapping(on: boolean): void;
	destroy(): void;
};

export function createPythonEditor(
	parent: HTMLElement,
	area: HTMLElement,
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
				autocompletion({ override: [...pythonCompletions] }),
				spaceWithin(area),
				indentOnInput(),
				followIndentation,
				python(),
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
