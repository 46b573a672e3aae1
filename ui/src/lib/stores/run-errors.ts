// What the page shows of the engine's "run_error" event: a run that could not start, a script
// that could not run, a node that failed. One toast per thing per run, and never more than the
// toast area shows at once: a cascade of failures leaves its first ones in view.

export type RunErrorToast = { key: string; title: string; description: string };

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// The toast for one event's payload, or nothing for a payload this page does not know.
export function runErrorToast(payload: unknown): RunErrorToast | undefined {
	if (payload === null || typeof payload !== 'object') return undefined;
	const event = payload as Record<string, unknown>;
	const error = text(event.error);
	const script = text(event.script) || 'Untitled script';
	switch (event.kind) {
		case 'start':
			return { key: 'start', title: 'The run could not start', description: error };
		case 'script':
			return { key: `script\u0000${script}`, title: `Script "${script}" could not run`, description: error };
		case 'node': {
			const id = text(event.node_id);
			const node = text(event.node) || id;
			return {
				key: `node\u0000${script}\u0000${id}`,
				title: `Node "${node}" failed in script "${script}"`,
				description: error
			};
		}
		default:
			return undefined;
	}
}

// Decides which run errors become toasts.
export class RunErrorGate {
	#shown = new Set<string>();
	#open = 0;

	constructor(readonly limit = 3) {}

	// A new run: what the last one showed may be shown again.
	newRun(): void {
		this.#shown.clear();
	}

	// Whether the toast may be raised now; if so, it counts as open until closed() is called.
	admit(key: string): boolean {
		if (this.#shown.has(key) || this.#open >= this.limit) return false;
		this.#shown.add(key);
		this.#open++;
		return true;
	}

	closed(): void {
		if (this.#open > 0) this.#open--;
	}
}
