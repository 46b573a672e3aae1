// Tab parts: Root (bind:value) and Content come from bits-ui as they are.
import { Tabs } from 'bits-ui';
import List from './TabsList.svelte';
import Trigger from './TabsTrigger.svelte';

export const Root = Tabs.Root;
export const Content = Tabs.Content;
export { List, Trigger };
