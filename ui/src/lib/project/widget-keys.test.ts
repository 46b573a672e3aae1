import { describe, expect, it } from 'vitest';
import { widgetEntries } from './widget-keys';

const w = (id: unknown) => ({ id, type: 'chart' });

describe('widgets of a list', () => {
	it.each([
		['each under its own id', [w('a'), w('b')], ['a', 'b']],
		['one id twice: both by place', [w('a'), w('a'), w('b')], ['0', '1', 'b']],
		['ids that are no text, and entries that are no widget', [w(5), null, 'x', w('c')], ['0', '1', '2', 'c']],
		['a place that an id takes', [w('1'), w(7)], ['1', '1#1']],
		['empty', [], []]
	])('%s', (_what, list, keys) => {
		const entries = widgetEntries(list);
		expect(entries.map(([key]) => key)).toEqual(keys);
		expect(entries.map(([, widget]) => widget)).toEqual(list);
	});
});
