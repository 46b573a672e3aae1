// Menu parts: Root and Trigger come from bits-ui as they are.
import { DropdownMenu } from 'bits-ui';
import Content from './DropdownMenuContent.svelte';
import Item from './DropdownMenuItem.svelte';

export const Root = DropdownMenu.Root;
export const Trigger = DropdownMenu.Trigger;
export { Content, Item };
