import { EditorView } from '@codemirror/view';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';
import type { Extension } from '@codemirror/state';

type Scheme = {
	background: string;
	text: string;
	caret: string;
	selection: string;
	gutterBackground: string;
	gutterText: string;
	currentLine: string;
	// The current line over the text: see-through, so that a selection drawn behind the text
	// stays visible on the cursor's line.
	currentLineText: string;
};

const DARK: Scheme = {
	background: '#2d2f3f',
	text: '#f8f8f2',
	caret: '#f8f8f0',
	selection: '#44475a',
	gutterBackground: '#282a36',
	gutterText: 'rgb(144, 145, 148)',
	currentLine: '#44475a',
	currentLineText: '#44475a'
};

const LIGHT: Scheme = {
	background: '#FFFFFF',
	text: '#4D4D4C',
	caret: '#AEAFAD',
	selection: '#D6D6D6',
	gutterBackground: '#FFFFFF',
	gutterText: '#4D4D4C80',
	currentLine: '#EFEFEF',
	// #EFEFEF on the white background.
	currentLineText: 'rgba(0, 0, 0, 0.0627)'
};

const darkHighlight = HighlightStyle.define([
	{ tag: t.comment, color: '#6272a4' },
	{ tag: [t.string, t.special(t.brace)], color: '#f1fa8c' },
	{ tag: [t.number, t.self, t.bool, t.null], color: '#bd93f9' },
	{ tag: [t.keyword, t.operator], color: '#ff79c6' },
	{ tag: [t.definitionKeyword, t.typeName], color: '#8be9fd' },
	{ tag: t.definition(t.typeName), color: '#f8f8f2' },
	{
		tag: [t.className, t.definition(t.propertyName), t.function(t.variableName), t.attributeName],
		color: '#50fa7b'
	}
]);

const lightHighlight = HighlightStyle.define([
	{ tag: t.comment, color: '#8E908C' },
	{ tag: [t.variableName, t.self, t.propertyName, t.attributeName, t.regexp], color: '#C82829' },
	{ tag: [t.number, t.bool, t.null], color: '#F5871F' },
	{ tag: [t.className, t.typeName, t.definition(t.typeName)], color: '#C99E00' },
	{ tag: [t.string, t.special(t.brace)], color: '#718C00' },
	{ tag: t.operator, color: '#3E999F' },
	{ tag: [t.definition(t.propertyName), t.function(t.variableName)], color: '#4271AE' },
	{ tag: t.keyword, color: '#8959A8' },
	{ tag: t.derefOperator, color: '#4D4D4C' }
]);

function schemeTheme(scheme: Scheme, dark: boolean): Extension {
	return EditorView.theme(
		{
			'&': { backgroundColor: scheme.background, color: scheme.text },
			'&.cm-focused': { outline: 'none' },
			'.cm-content': { caretColor: scheme.caret },
			'.cm-cursor, .cm-dropCursor': { borderLeftColor: scheme.caret },
			'&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
				{ backgroundColor: scheme.selection },
			// The page's own selection colours white text; selected code keeps its colours.
			'.cm-content::selection': { color: scheme.text },
			'.cm-content ::selection': { color: 'inherit' },
			'.cm-gutters': {
				backgroundColor: scheme.gutterBackground,
				color: scheme.gutterText,
				border: 'none',
				userSelect: 'none'
			},
			'.cm-activeLine': { backgroundColor: scheme.currentLineText },
			'.cm-activeLineGutter': { backgroundColor: scheme.currentLine }
		},
		{ dark }
	);
}

// Chosen once when an editor is made; a later change of the page's mode does not repaint it.
export function pythonScheme(dark: boolean): Extension {
	return dark
		? [schemeTheme(DARK, true), syntaxHighlighting(darkHighlight)]
		: [schemeTheme(LIGHT, false), syntaxHighlighting(lightHighlight)];
}
