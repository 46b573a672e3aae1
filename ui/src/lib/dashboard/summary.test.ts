import { describe, expect, it } from 'vitest';
import { SeriesSummary } from './summary';

const series = (n: number, f: (i: number) => number) => Array.from({ length: n }, (_, i) => f(i));

describe('series summary', () => {
	it('draws every sample while they fit', () => {
		const values = [3, 'x', 5, null];
		const summary = new SeriesSummary(10);
		summary.update(values);
		expect(summary.points(values)).toEqual(values.map((y, x) => ({ x, y })));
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
		const grown = new SeriesSummary(64);
		for (let n = 0; n <= values.length; n += 1 + (n % 13)) grown.update(values.slice(0, n));
		grown.update(values);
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

	it('skips values that are not numbers when summarising', () => {
		const values = series(64, (i) => i % 2 ? Number.NaN : i);
		values[10] = 'text' as unknown as number;
		const summary = new SeriesSummary(4);
		summary.update(values);
		for (const p of summary.points(values).slice(1, -1)) expect(typeof p.y === 'number' && !Number.isNaN(p.y)).toBe(true);
	});
});
