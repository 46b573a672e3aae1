import { useSvelteFlow } from '@xyflow/svelte';
import { page } from '$app/state';
import { closingData, savesOnClose, type DrawerCopies, type NodeKind } from '$lib/editor/node-kinds';
import type { NodeData } from '$lib/project/document';
import { deleteNode, startSave } from '$lib/project/mutations';
import { usePropagateState } from './editor-context';

// A node card's drawer: made on the first click only (hundreds of idle sheets would slow the
// canvas); closing it writes its copies into the node and gives the script the canvas's lists.
export function useNodeDrawer<K extends NodeKind>(kind: K, id: () => string) {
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
		close(copies: DrawerCopies[K], data: NodeData) {
			flow.updateNodeData(id(), closingData(kind, copies, data));
			propagateState();
			if (savesOnClose(kind)) startSave();
		},
		remove() {
			deleteNode(page.params.scriptID ?? '', id());
		}
	};
}
