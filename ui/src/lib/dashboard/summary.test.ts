import { describe, expect, it } from 'vitest';
import { BREAK, SeriesSummary, sampleValue } from './summary';

const series = (n: number, f: (i: number) => number) => Array.from({ length: n }, (_, i) => f(i));

describe('series summary', () => {
	it('draws every sample while they fit', () => {
		const values = series(10, (i) => i * i);
		const summary = new SeriesSummary(10);
		summary.update(values);
		expect(summary.points(values)).toEqual(values.map((y, x) => ({ x, y })));
	});

	// A value that gives no finite number is left out, short series and long alike; the samples
	// after it are still drawn.
	const odd = ['abc', { v: 1 }, null, Number.NaN, Infinity, '', '  ', 'Infinity', [5]];
	it.each(odd.map((value) => [value]))('leaves out %o and draws on after it', (value) => {
		const short = [3, value, 5, 7];
		const summary = new SeriesSummary(10);
		summary.update(short);
		expect(summary.points(short)).toEqual([
			{ x: 0, y: 3 },
			{ x: 2, y: 5 },
			{ x: 3, y: 7 }
		]);
		const long: unknown[] = series(1000, (i) => i % 10);
		long[0] = value;
		long[500] = value;
		long[999] = value;
		long[700] = 50;
		const bounded = new SeriesSummary(8);
		bounded.update(long);
		const points = bounded.points(long);
		expect(points[0]).toEqual({ x: 1, y: 1 });
		expect(points.at(-1)).toEqual({ x: 998, y: 8 });
		expect(points).toContainEqual({ x: 700, y: 50 });
		for (const p of points) expect(p.y).toBe(long[p.x]);
		expect(bounded.line(points).filter((p) => p === BREAK)).toHaveLength(1);
	});

	it.each([
		[23.5, 23.5],
		['23.5', 23.5],
		[' -4 ', -4],
		['1e3', 1000],
		[true, 1],
		[false, 0],
		[0, 0],
		['abc', undefined],
		['', undefined],
		[' ', undefined],
		['NaN', undefined],
		['-Infinity', undefined],
		['1e400', undefined],
		[null, undefined],
		[[2], undefined],
		[{ v: 2 }, undefined],
		[Infinity, undefined]
	])('reads %o as %o', (value, read) => expect(sampleValue(value)).toBe(read));

	it('draws numbers sent as text and booleans', () => {
		const values = [1, '2', 3, '4', true, false];
		const summary = new SeriesSummary(10);
		summary.update(values);
		expect(summary.points(values)).toEqual([1, 2, 3, 4, 1, 0].map((y, x) => ({ x, y })));
	});

	// The line is broken wherever a value was left out, and only there; a run of them is one break.
	const xs = (line: { x: number }[]) => line.map((p) => (p === BREAK ? '|' : p.x)).join(' ');
	it.each([
		['none left out', [1, 2, 3], '0 1 2'],
		['one in the middle', [1, 'x', 3, 4], '0 | 2 3'],
		['a run of them', [1, null, 'x', {}, 5], '0 | 4'],
		['at the ends: nothing to break', ['x', 1, 2, null], '1 2'],
		['every other one', [1, 'x', 2, 'x', 3], '0 | 2 | 4']
	])('breaks the line: %s', (_what, values, line) => {
		const summary = new SeriesSummary(10);
		summary.update(values);
		expect(xs(summary.line(summary.points(values)))).toBe(line);
	});

	it('breaks a summarised line where a value was left out, however it was appended', () => {
		const values: unknown[] = series(10_000, (i) => i % 100);
		values[4_321] = 'dropout';
		const whole = new SeriesSummary(16);
		whole.update(values);
		const line = whole.line(whole.points(values));
		const at = line.indexOf(BREAK);
		expect(line.filter((p) => p === BREAK)).toHaveLength(1);
		expect(line[at - 1].x).toBeLessThan(4_321);
		expect(line[at + 1].x).toBeGreaterThan(4_321);
		const growing: unknown[] = [];
		const grown = new SeriesSummary(16);
		for (let n = 0; n < values.length; n += 997) {
			growing.push(...values.slice(growing.length, n));
			grown.update(growing);
		}
		growing.push(...values.slice(growing.length));
		grown.update(growing);
		expect(grown.line(grown.points(growing))).toEqual(line);
	});

	it('keeps every peak, the first and the last sample, in index order, within bounds', () => {
		const values = series(100_003, (i) => Math.sin(i / 50));
		values[777] = 40;
		values[54_321] = -40;
		const summary = new SeriesSummary(300);
		summary.update(values);
		const points = summary.points(values);
		expect(points.length).toBeLessThanOrEqual(2 * 300 + 2);
		expect(points.map((p) => p.x)).toEqual([...points.map((p) => p.x)].sort((a, b) => a - b));
		expect(new Set(points.map((p) => p.x)).size).toBe(points.length);
		expect(points[0]).toEqual({ x: 0, y: values[0] });
		expect(points.at(-1)).toEqual({ x: 100_002, y: values[100_002] });
		expect(points).toContainEqual({ x: 777, y: 40 });
		expect(points).toContainEqual({ x: 54_321, y: -40 });
		for (const p of points) expect(p.y).toBe(values[p.x]);
	});

	it('gives the same points appended one by one as all at once', () => {
		const values = series(5_000, (i) => (i * 7919) % 1000);
		const whole = new SeriesSummary(64);
		whole.update(values);
		// One list that grows, as a run's list of values does.
		const growing: number[] = [];
		const grown = new SeriesSummary(64);
		for (let n = 0; n <= values.length; n += 1 + (n % 13)) {
			growing.push(...values.slice(growing.length, n));
			grown.update(growing);
		}
		growing.push(...values.slice(growing.length));
		grown.update(growing);
		expect(grown.points(values)).toEqual(whole.points(values));
		expect(grown.bucketSize).toBe(whole.bucketSize);
	});

	it('starts afresh when the series is shorter than before (a new run)', () => {
		const summary = new SeriesSummary(8);
		summary.update(series(1000, (i) => i));
		const next = [9, 8];
		summary.update(next);
		expect(summary.points(next)).toEqual([
			{ x: 0, y: 9 },
			{ x: 1, y: 8 }
		]);
	});

	// Another tag's list of the same length or longer is another series: what was taken in of the
	// first one must not be drawn for it.
	it.each([120, 121, 5000])('starts afresh on another list of %i values', (n) => {
		const summary = new SeriesSummary(32);
		summary.update(series(120, () => 1));
		const other = series(n, () => 2);
		other[61] = 99;
		summary.update(other);
		const points = summary.points(other);
		expect(points).toContainEqual({ x: 61, y: 99 });
		for (const p of points) expect(p.y).toBe(other[p.x]);
	});

	// A redraw after an append makes new points only for what the append changed.
	it.each([
		['while every sample fits', 100, 10, 90],
		['once summarised', 64, 5000, 4000]
	])('keeps the points it drew before %s', (_, limit, n, from) => {
		const values = series(n, (i) => (i * 7919) % 1000);
		const summary = new SeriesSummary(limit);
		const growing = values.slice(0, from);
		summary.update(growing);
		const before = summary.points(growing);
		growing.push(values[from]);
		summary.update(growing);
		const after = summary.points(growing);
		const kept = after.filter((p) => before.includes(p));
		expect(kept.length).toBeGreaterThanOrEqual(after.length - 3);
		const fresh = new SeriesSummary(limit);
		fresh.update(growing);
		expect(after).toEqual(fresh.points(growing));
	});

	it('skips values that are not numbers when summarising', () => {
		const values = series(64, (i) => (i % 2 ? Number.NaN : i));
		values[10] = 'text' as unknown as number;
		const summary = new SeriesSummary(4);
		summary.update(values);
		for (const p of summary.points(values).slice(1, -1))
			expect(typeof p.y === 'number' && !Number.isNaN(p.y)).toBe(true);
	});
});
