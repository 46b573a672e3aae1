import { beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from 'svelte-sonner';
import { fakeNative as native } from '$lib/testing/fake-native';
import { project } from '$lib/stores/project';
import type { ProjectDocument } from '$lib/project/document';
import { engineStore } from './engine.svelte';

vi.mock('$lib/native/client', async () => (await import('$lib/testing/fake-native')).fakeNative.client());
vi.mock('svelte-sonner', () => ({ toast: { error: vi.fn() } }));

const open = { id: 'rover', scripts: [] } as unknown as ProjectDocument;

beforeEach(() => {
	native.calls = [];
	engineStore.status = 'idle';
	project.set(open);
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.mocked(toast.error).mockClear();
});

describe('engineStore', () => {
	it('registers one listener per event when created', () => {
		expect(native.listeners.get('record')).toHaveLength(1);
		expect(native.listeners.get('engine_state')).toHaveLength(1);
		expect(native.listeners.get('run_error')).toHaveLength(1);
	});

	it('shows run errors as error toasts, once per node per run, three at a time', () => {
		const failed = (node_id: string) => ({ kind: 'node', script: 'S', node: `L${node_id}`, node_id, error: 'boom' });
		const closeAll = () => {
			for (const [, options] of vi.mocked(toast.error).mock.calls)
				(options as { onAutoClose?: () => void }).onAutoClose?.();
		};
		engineStore.start();
		native.emit('run_error', { kind: 'start', error: 'No usable Python interpreter found' });
		native.emit('run_error', failed('a'));
		native.emit('run_error', failed('a'));
		expect(vi.mocked(toast.error).mock.calls.map(([title, options]) => [title, options?.description])).toEqual([
			['The run could not start', 'No usable Python interpreter found'],
			['Node "La" failed in script "S"', 'boom']
		]);
		closeAll();
		vi.mocked(toast.error).mockClear();
		for (const id of ['b', 'c', 'd', 'e']) native.emit('run_error', failed(id));
		expect(vi.mocked(toast.error).mock.calls.map(([title]) => title)).toEqual([
			'Node "Lb" failed in script "S"',
			'Node "Lc" failed in script "S"',
			'Node "Ld" failed in script "S"'
		]);
		closeAll();
		vi.mocked(toast.error).mockClear();
		native.emit('run_error', failed('a'));
		expect(toast.error).not.toHaveBeenCalled();
		engineStore.start();
		native.emit('run_error', failed('a'));
		expect(toast.error).toHaveBeenCalledTimes(1);
		closeAll();
	});

	it('goes idle when a start is refused, and only then', () => {
		engineStore.start();
		native.emit('run_error', { kind: 'node', script: 'S', node: 'L', node_id: 'n', error: 'boom' });
		expect(engineStore.status).toBe('running');
		native.emit('run_error', { kind: 'start', error: 'No usable Python interpreter found' });
		expect(engineStore.status).toBe('idle');
	});

	it('issues each command after setting its status', () => {
		const seen: [string, string][] = [];
		const invoke = native.calls;
		engineStore.start();
		seen.push([invoke.at(-1)!.cmd, engineStore.status]);
		engineStore.pause();
		seen.push([invoke.at(-1)!.cmd, engineStore.status]);
		engineStore.continue();
		seen.push([invoke.at(-1)!.cmd, engineStore.status]);
		engineStore.stop();
		seen.push([invoke.at(-1)!.cmd, engineStore.status]);
		expect(seen).toEqual([
			['start_engine', 'running'],
			['pause_engine', 'paused'],
			['continue_engine', 'running'],
			['stop_engine', 'idle']
		]);
		expect(invoke.map((c) => c.args)).toEqual([{ project: 'rover' }, {}, {}, {}]);
	});

	it('does not start without an open project', () => {
		project.set(null);
		engineStore.start();
		expect(engineStore.status).toBe('idle');
		expect(native.calls).toEqual([]);
	});

	it('collects record values by tag; only a start clears them', () => {
		engineStore.start();
		native.emit('record', { tag: 't', value: 1 });
		native.emit('record', { tag: 'u', value: 'x' });
		native.emit('record', { tag: 't', value: { deep: [2] } });
		engineStore.pause();
		native.emit('record', { tag: 't', value: 3 });
		engineStore.continue();
		expect(Object.fromEntries(engineStore.records)).toEqual({ t: [1, { deep: [2] }, 3], u: ['x'] });
		engineStore.stop();
		expect(engineStore.records.get('t')).toHaveLength(3);
		expect(engineStore.values('t')).toBe(engineStore.records.get('t'));
		engineStore.start();
		expect(engineStore.records.size).toBe(0);
		expect(engineStore.values('t')).toBeUndefined();
	});

	it.each([
		['Record during a run', ['start', 'start'], ['stopped', 'running'], 'running'],
		['Pause before the start is reported', ['start', 'pause'], ['running', 'paused'], 'paused'],
		['Stop before the start is reported', ['start', 'stop'], ['running', 'stopped'], 'idle'],
		['a run that ends by itself', ['start'], ['running', 'stopped'], 'idle'],
		['an unknown state', ['start'], ['bogus'], 'running']
	] as const)('follows the engine after %s', (_, presses, events, final) => {
		for (const press of presses) engineStore[press]();
		for (const state of events) native.emit('engine_state', state);
		expect(engineStore.status).toBe(final);
	});
});
