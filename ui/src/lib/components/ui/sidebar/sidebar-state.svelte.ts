// The fold state shared by the side bars under one provider.
import { getContext, setContext } from 'svelte';

const KEY = Symbol('sidebar');

export const SIDEBAR_WIDTH = '16rem';

export type SidebarState = { readonly open: boolean; setOpen(open: boolean): void; toggle(): void };

// Ctrl+B folds and unfolds (Cmd+B on a Mac keyboard); Shift or Alt make it another shortcut.
export function isFoldShortcut(
	event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>
): boolean {
	return event.key.toLowerCase() === 'b' && (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey;
}

export function setSidebar(state: SidebarState): void {
	setContext(KEY, state);
}

export function useSidebar(): SidebarState {
	const state = getContext<SidebarState | undefined>(KEY);
	if (!state) throw new Error('a side bar needs a SidebarProvider around it');
	return state;
}
