import { describe, expect, it } from 'vitest';
import { RunErrorGate, runErrorToast } from './run-errors';

describe('runErrorToast', () => {
	it.each([
		[
			'a refused start',
			{ kind: 'start', error: 'Error loading node graph: number overflow' },
			{ key: 'start', title: 'The run could not start', description: 'Error loading node graph: number overflow' }
		],
		[
			'a script that cannot run',
			{ kind: 'script', script: 'Bench', error: 'Cycle detected in node graph' },
			{ key: 'script\u0000Bench', title: 'Script "Bench" could not run', description: 'Cycle detected in node graph' }
		],
		[
			'a failed node',
			{ kind: 'node', script: 'Bench', node: 'Read sensor', node_id: 'n1', error: 'division by zero' },
			{
				key: 'node\u0000Bench\u0000n1',
				title: 'Node "Read sensor" failed in script "Bench"',
				description: 'division by zero'
			}
		],
		[
			'a node without label in a script without title',
			{ kind: 'node', script: '', node: '', node_id: 'n1', error: 'x' },
			{
				key: 'node\u0000Untitled script\u0000n1',
				title: 'Node "n1" failed in script "Untitled script"',
				description: 'x'
			}
		]
	])('shows %s', (_, payload, expected) => {
		expect(runErrorToast(payload)).toEqual(expected);
	});

	it.each([null, 'text', 3, {}, { kind: 'other', error: 'x' }])('ignores the payload %j', (payload) => {
		expect(runErrorToast(payload)).toBeUndefined();
	});
});

describe('RunErrorGate', () => {
	it('admits each key once per run', () => {
		const gate = new RunErrorGate();
		expect([gate.admit('a'), gate.admit('a'), gate.admit('b')]).toEqual([true, false, true]);
		gate.closed();
		gate.closed();
		expect(gate.admit('a')).toBe(false);
		gate.newRun();
		expect(gate.admit('a')).toBe(true);
	});

	it('keeps at most three open, the first ones, and admits again once one closes', () => {
		const gate = new RunErrorGate();
		expect(['a', 'b', 'c', 'd', 'e'].map((key) => gate.admit(key))).toEqual([true, true, true, false, false]);
		gate.newRun();
		expect(gate.admit('f')).toBe(false);
		gate.closed();
		expect([gate.admit('f'), gate.admit('g')]).toEqual([true, false]);
	});
});
