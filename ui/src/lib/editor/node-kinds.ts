import type { NodeData } from '$lib/project/document';
import { codeIcon, dataIcon, whileIcon } from './node-icons';

// Everything the interface knows of a node kind, in one table: what a new node holds, what a
// node read from a file is taken to hold where it lacks a member, how its card and drawer look,
// where its handles sit and what its drawer writes when it closes.
export type NodeKind = 'code' | 'data' | 'while';

export const DEFAULT_CODE = '\ndef main():\n\t# Enter your custom code here\n';

export type HandleSide = 'top' | 'right' | 'bottom';
export type HandleSpec = { type: 'source' | 'target'; id?: string; position: HandleSide };

// Every kind takes its input at the top, except on a start node.
export const TARGET_HANDLE: HandleSpec = { type: 'target', position: 'top' };

// What each kind's drawer holds while it is open: copies of the node's fields, edited without
// touching the node until the drawer closes.
export type DrawerCopies = {
	code: { label: string; code: string; start: boolean };
	data: { label: string; tag: string };
	while: { label: string; body: readonly string[] };
};

type KindSpec<K extends NodeKind> = {
	paletteLabel: string;
	// Markup of the icon, made once per kind.
	icon: string;
	caption: string;
	tint: string;
	title: string;
	description: string;
	sources: readonly HandleSpec[];
	// The kind's own data member as a new node holds it, and as the engine reads a node lacking it.
	added: () => Partial<NodeData>;
	absent: () => Partial<NodeData>;
	// The keys the drawer writes into the node's data when it closes, in whatever way. Only the
	// Code drawer has a start switch; the others keep the flag as it was.
	closing: (copies: DrawerCopies[K], data: NodeData) => Partial<NodeData>;
	savesOnClose: boolean;
};

export const NODE_KINDS: { readonly [K in NodeKind]: KindSpec<K> } = {
	code: {
		paletteLabel: 'Code',
		icon: codeIcon,
		caption: 'Python',
		tint: 'bg-sky-500/15 text-sky-600 dark:text-sky-400',
		title: 'Code Node',
		description: 'Custom execution code for your hardware.',
		sources: [{ type: 'source', position: 'bottom' }],
		added: () => ({ code: DEFAULT_CODE }),
		absent: () => ({ code: '' }),
		closing: (copies) => ({ label: copies.label, code: copies.code, start: copies.start }),
		savesOnClose: false
	},
	data: {
		paletteLabel: 'Data',
		icon: dataIcon,
		caption: 'Data',
		tint: 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400',
		title: 'Data Node',
		description: 'Record data passing through this node. Export to CSV when ready.',
		sources: [{ type: 'source', position: 'bottom' }],
		added: () => ({ tag: '' }),
		absent: () => ({ tag: '' }),
		closing: (copies, data) => ({ label: copies.label, tag: copies.tag, start: data.start }),
		// Only a Data drawer writes the project file when it closes.
		savesOnClose: true
	},
	while: {
		paletteLabel: 'While',
		icon: whileIcon,
		caption: 'While',
		tint: 'bg-amber-500/15 text-amber-600 dark:text-amber-400',
		title: 'While Node',
		description: 'Loops as long as the final node always outputs true',
		// The loop's body leaves on the right, what follows the loop at the bottom.
		sources: [
			{ type: 'source', id: 'right', position: 'right' },
			{ type: 'source', id: 'bottom', position: 'bottom' }
		],
		added: () => ({ body: [] }),
		absent: () => ({ body: [] }),
		closing: (copies, data) => ({ label: copies.label, body: [...copies.body], start: data.start }),
		savesOnClose: false
	}
};

// In the table's order, which is the palette's.
export const KIND_NAMES = Object.keys(NODE_KINDS) as readonly NodeKind[];

// The kind a node's "type" names, or nothing for every other type.
export function nodeKind(type: unknown): NodeKind | undefined {
	return KIND_NAMES.find((kind) => kind === type);
}

// A card's handles in the order it draws them.
export function handlesOf(kind: NodeKind, start: boolean): HandleSpec[] {
	return [...(start ? [] : [TARGET_HANDLE]), ...NODE_KINDS[kind].sources];
}

export function closingData<K extends NodeKind>(kind: K, copies: DrawerCopies[K], data: NodeData): Partial<NodeData> {
	// A kind outside the table writes nothing.
	return NODE_KINDS[kind]?.closing(copies, data) ?? {};
}

export function savesOnClose(kind: NodeKind): boolean {
	return NODE_KINDS[kind]?.savesOnClose ?? false;
}
