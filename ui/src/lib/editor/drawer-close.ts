import type { NodeData } from '$lib/project/document';

// What the drawer holds while it is open: copies of the node's fields, edited without touching
// the node until the drawer closes.
export type DrawerCopies = { label: string; start: boolean; code: string; tag: string };

// The keys each kind's drawer writes into the node's data when it closes, in whatever way.
// Only the Code drawer has a start switch; the others keep the flag as it was.
export function closingData(
	kind: string,
	copies: DrawerCopies,
	data: NodeData,
	body: readonly string[]
): Partial<NodeData> {
	switch (kind) {
		case 'code':
			return { label: copies.label, code: copies.code, start: copies.start };
		case 'while':
			return { label: copies.label, body: [...body], start: data.start };
		case 'data':
			return { label: copies.label, tag: copies.tag, start: data.start };
		default:
			return {};
	}
}

// Only a Data drawer writes the project file when it closes.
export function savesOnClose(kind: string): boolean {
	return kind === 'data';
}
