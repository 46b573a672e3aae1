export { default as Provider } from './SidebarProvider.svelte';
export { default as Sidebar } from './Sidebar.svelte';
export { SIDEBAR_WIDTH, isFoldShortcut, useSidebar, type SidebarState } from './sidebar-state.svelte';
