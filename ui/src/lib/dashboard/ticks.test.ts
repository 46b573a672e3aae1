import { describe, expect, it } from 'vitest';
import { indexTicks } from './ticks';

// Round steps of 1, 2 or 5 times a power of ten over [0, last], as a chart scale gives them.
function niceTicks(last: number) {
	return (count: number) => {
		if (last === 0) return [0];
		const raw = last / count;
		const power = 10 ** Math.floor(Math.log10(raw));
		const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw * 0.7) ?? 10 * power;
		const out: number[] = [];
		for (let v = 0; v <= last + 1e-9; v += step) out.push(Math.round(v / step) * step);
		return out;
	};
}

// Labels about 6 px a digit, as 10 px digits are drawn.
const labelWidth = (value: number) => String(value).length * 6;

describe('index axis ticks', () => {
	const cases = [150, 240, 400, 700, 1300].flatMap((length) =>
		[1, 2, 10, 999, 1000, 4321, 100_000, 1_234_567].map((samples) => ({ length, samples }))
	);
	it.each(cases)('$samples samples on $length px: labels never touch', ({ length, samples }) => {
		const last = samples - 1;
		const position = (v: number) => (last === 0 ? 0 : (v / last) * length);
		const values = indexTicks({ ticks: niceTicks(last), position, length, labelWidth });
		expect(values.length).toBeGreaterThan(0);
		for (const v of values) expect(Number.isInteger(v)).toBe(true);
		for (let i = 1; i < values.length; i++) {
			const room = position(values[i]) - position(values[i - 1]);
			expect(room).toBeGreaterThanOrEqual((labelWidth(values[i]) + labelWidth(values[i - 1])) / 2 + 8);
		}
		// Room for three of the widest labels gives at least two ticks.
		if (last > 0 && length >= 3 * (labelWidth(last) + 8)) expect(values.length).toBeGreaterThan(1);
	});

	// A label centred on the last tick can reach past the plot's end by more than the padding
	// there: such a tick is left out, never drawn cut.
	it.each([
		[101_000, 280],
		[100_001, 300],
		[1_001, 150],
		[99_999, 1300],
		[1, 150]
	])('%i samples on %i px: every label lies inside the card', (samples, length) => {
		const last = samples - 1;
		const position = (v: number) => (last === 0 ? length / 2 : (v / last) * length);
		const [before, after] = [20, 12];
		const values = indexTicks({ ticks: niceTicks(last), position, length, labelWidth, before, after });
		expect(values.length).toBeGreaterThan(0);
		for (const v of values) {
			expect(position(v) - labelWidth(v) / 2).toBeGreaterThanOrEqual(-before);
			expect(position(v) + labelWidth(v) / 2).toBeLessThanOrEqual(length + after);
		}
	});

	it('names no tick where no label fits', () => {
		const values = indexTicks({
			ticks: () => [0, 1_000_000],
			position: (v) => (v / 1_000_000) * 10,
			length: 10,
			labelWidth,
			before: 2,
			after: 2
		});
		expect(values).toEqual([]);
	});
});
