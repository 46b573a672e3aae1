import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeNative as native } from '$lib/testing/fake-native';
import { project } from '$lib/stores/project';
import { engineStore } from '$lib/stores/engine.svelte';
import type { ProjectDocument } from './document';
import { pauseAction, runAction, stopAction } from './run-actions';

vi.mock('$lib/native/client', async () => (await import('$lib/testing/fake-native')).fakeNative.client());

const FILE = 'projects/rover.kelvo.json';
const open = () => ({ id: 'rover', scripts: [{ id: 's' }], canvases: [] }) as unknown as ProjectDocument;
const commands = () => native.calls.filter((c) => c.cmd.endsWith('_engine')).map((c) => c.cmd);

beforeEach(() => {
	native.reset();
	native.dirs.add('');
	native.dirs.add('projects');
	engineStore.status = 'idle';
	project.set(open());
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('runAction', () => {
	it('writes the file before start_engine, with the project id', async () => {
		const done = runAction();
		expect(commands()).toEqual([]); // nothing before the save has finished
		await done;
		expect(native.files.has(FILE)).toBe(true);
		expect(native.calls.at(-1)).toEqual({ cmd: 'start_engine', args: { project: 'rover' } });
		expect(engineStore.status).toBe('running');
	});

	it.each([
		['idle', 'start_engine', 'running'],
		['paused', 'continue_engine', 'running'],
		['running', undefined, 'running']
	] as const)('from %s issues %s', async (from, command, to) => {
		engineStore.status = from;
		await runAction();
		expect(commands()).toEqual(command ? [command] : []);
		expect(engineStore.status).toBe(to);
	});

	it('reads the status after the save: a stop during the save makes Run start anew', async () => {
		engineStore.status = 'paused';
		const done = runAction();
		native.emit('engine_state', 'stopped');
		await done;
		expect(commands()).toEqual(['start_engine']);
	});

	it('issues start_engine once for a double click', async () => {
		await Promise.all([runAction(), runAction()]);
		expect(commands()).toEqual(['start_engine']);
	});

	it('issues nothing when the save fails, or without an open project', async () => {
		native.failWrites = true;
		await runAction();
		native.failWrites = false;
		project.set(null);
		await runAction();
		pauseAction();
		stopAction();
		expect(commands()).toEqual([]);
		expect(engineStore.status).toBe('idle');
	});
});
