// What the run toolbar's buttons do. Only the toolbar's enabling rules guard them.
import { get } from 'svelte/store';
import { project } from '$lib/stores/project';
import { engineStore } from '$lib/stores/engine.svelte';
import { saveProject } from './storage';

// Saves, then starts or continues. The status is read only after the save: a "stopped" event
// or another click may have come in meanwhile, so of two quick clicks only the first starts.
// A failed save issues nothing.
export async function runAction(): Promise<void> {
	if (!get(project)) return;
	try {
		await saveProject();
	} catch (error) {
		console.error(error);
		return;
	}
	if (engineStore.status === 'idle') engineStore.start();
	else if (engineStore.status === 'paused') engineStore.continue();
}

export function pauseAction(): void {
	if (get(project)) engineStore.pause();
}

export function stopAction(): void {
	if (get(project)) engineStore.stop();
}

// Record restarts from the file as last saved: no save.
export function recordAction(): void {
	engineStore.start();
}
