import { useSvelteFlow } from '@xyflow/svelte';
import { page } from '$app/state';
import { closingData, savesOnClose, type DrawerCopies } from '$lib/editor/drawer-close';
import type { NodeData, NodeKind } from '$lib/project/document';
import { deleteNode, startSave } from '$lib/project/mutations';
import { usePropagateState } from './editor-context';

// A node card's drawer: made on the first click only (hundreds of idle sheets would slow the
// canvas); closing it writes its copies into the node and gives the script the canvas's lists.
export function useNodeDrawer(kind: NodeKind, id: () => string) {
	const flow = useSvelteFlow();
	const propagateState = usePropagateState();
	let open = $state(false);
	let opened = $state(false);
	return {
		get open() {
			return open;
		},
		set open(value: boolean) {
			open = value;
		},
		get opened() {
			return opened;
		},
		show() {
			opened = open = true;
		},
		close(copies: DrawerCopies, data: NodeData, body: readonly string[] = []) {
			flow.updateNodeData(id(), closingData(kind, copies, data, body));
			propagateState();
			if (savesOnClose(kind)) startSave();
		},
		remove() {
			deleteNode(page.params.scriptID ?? '', id());
		}
	};
}
