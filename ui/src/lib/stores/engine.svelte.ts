// The page's view of the run: set when a button is pressed, then following every state the
// engine reports, so a Record during a run (old run "stopped", new run "running") ends running.
import { get } from 'svelte/store';
import { SvelteMap } from 'svelte/reactivity';
import { toast } from 'svelte-sonner';
import { invoke, listen } from '$lib/native/client';
import { project } from '$lib/stores/project';
import { RunErrorGate, runErrorToast } from './run-errors';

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
	// Values sit in plain arrays: a reactive proxy per value would cost many times the value
	// over a long run. Each tag's count is what readers track, so an append redraws only them.
	records = $state(new SvelteMap<string, unknown[]>());
	#counts = $state(new SvelteMap<string, number>());
	#errors = new RunErrorGate();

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
		listen<unknown>('run_error', (event) => {
			console.error('run_error:', event.payload);
			// A start refused before "running" sends no state: nothing runs, so the toolbar goes idle.
			if ((event.payload as { kind?: unknown } | null)?.kind === 'start') this.status = 'idle';
			this.showRunError(event.payload);
		}).catch((error) => console.error('run_error listener:', error));
	}

	showRunError(payload: unknown): void {
		const shown = runErrorToast(payload);
		if (!shown || !this.#errors.admit(shown.key)) return;
		let open = true;
		const closed = () => {
			if (open) this.#errors.closed();
			open = false;
		};
		toast.error(shown.title, { description: shown.description, onDismiss: closed, onAutoClose: closed });
	}

	start(): void {
		const open = get(project);
		if (!open) return;
		console.log(open);
		this.status = 'running';
		this.records = new SvelteMap();
		this.#counts = new SvelteMap();
		this.#errors.newRun();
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
		let list = this.records.get(packet.tag);
		if (!list) {
			list = [];
			this.records.set(packet.tag, list);
		}
		list.push(packet.value);
		this.#counts.set(packet.tag, list.length);
	}

	// The values recorded under a tag, for a view that redraws as they arrive.
	values(tag: string): readonly unknown[] | undefined {
		if (this.#counts.get(tag) === undefined) return undefined;
		return this.records.get(tag);
	}
}

export const engineStore = new EngineStore();
