// Bottom-sheet parts: Root (bind:open, onOpenChange fires however the sheet was closed),
// Trigger, Close, Title and Description come from vaul-svelte as they are.
import { Drawer } from 'vaul-svelte';
import Content from './DrawerContent.svelte';

export const Root = Drawer.Root;
export const Trigger = Drawer.Trigger;
export const Close = Drawer.Close;
export const Title = Drawer.Title;
export const Description = Drawer.Description;
export { Content };
