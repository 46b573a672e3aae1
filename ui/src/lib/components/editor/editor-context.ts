import { getContext, setContext } from 'svelte';

// The page hands the cards and their drawers the one way to give the script the canvas's lists.
const KEY = 'propagateState';

export function setPropagateState(propagate: () => void): void {
	setContext(KEY, propagate);
}

export function usePropagateState(): () => void {
	return getContext<() => void>(KEY) ?? (() => {});
}
