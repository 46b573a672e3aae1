// The page's view of the run: set when a button is pressed, then following every state the
// engine reports, so a Record during a run (old run "stopped", new run "running") ends running.
import { get } from 'svelte/store';
import { SvelteMap } from 'svelte/reactivity';
import { invoke, listen } from '$lib/native/client';
import { project } from '$lib/stores/project';

export type RunStatus = 'idle' | 'running' | 'paused';
export type DataPacket = { tag: string; value: unknown };

const ENGINE_STATES: Record<string, RunStatus | undefined> = {
	running: 'running',
	paused: 'paused',
	stopped: 'idle'
};

function issue(command: string, args: Record<string, unknown> = {}): void {
	invoke(command, args).catch((error) => console.error(`${command}:`, error));
}

export class EngineStore {
	status = $state<RunStatus>('idle');
	records = $state(new SvelteMap<string, unknown[]>());

	constructor() {
		// Registered once for the page's life; the removal handles are deliberately dropped.
		listen<DataPacket>('record', (event) => {
			console.log(event.payload);
			this.recordPacket(event.payload);
		}).catch((error) => console.error('record listener:', error));
		listen<string>('engine_state', (event) => {
			const status = ENGINE_STATES[event.payload];
			if (status) this.status = status;
		}).catch((error) => console.error('engine_state listener:', error));
	}

	start(): void {
		const open = get(project);
		if (!open) return;
		console.log(open);
		this.status = 'running';
		this.records = new SvelteMap();
		issue('start_engine', { project: open.id });
	}

	continue(): void {
		this.status = 'running';
		issue('continue_engine');
	}

	pause(): void {
		this.status = 'paused';
		issue('pause_engine');
	}

	stop(): void {
		this.status = 'idle';
		issue('stop_engine');
	}

	recordPacket(packet: DataPacket): void {
		const existing = this.records.get(packet.tag);
		if (existing) {
			existing.push(packet.value);
			return;
		}
		// Each tag's list is reactive on its own, so an append redraws only its readers.
		const list = $state<unknown[]>([packet.value]);
		this.records.set(packet.tag, list);
	}
}

export const engineStore = new EngineStore();
