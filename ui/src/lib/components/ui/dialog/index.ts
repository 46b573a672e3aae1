// Dialog parts: Root (bind:open), Trigger and Close come from bits-ui as they are.
import { Dialog } from 'bits-ui';
import Content from './DialogContent.svelte';
import Title from './DialogTitle.svelte';
import Description from './DialogDescription.svelte';

export const Root = Dialog.Root;
export const Trigger = Dialog.Trigger;
export const Close = Dialog.Close;
export { Content, Title, Description };
