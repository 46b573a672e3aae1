// Tick values of a chart's sample-index axis: as many as the axis has room for without two
// labels touching, whatever the number of digits, and none whose label the edge of the chart
// would cut.

export type IndexAxis = {
	// Nice tick values for about `count` ticks (the scale's own choice; it may give more or fewer).
	ticks: (count: number) => number[];
	// Pixel position of a value along the axis.
	position: (value: number) => number;
	// The axis length in pixels.
	length: number;
	// Drawn width in pixels of a value's label.
	labelWidth: (value: number) => number;
	// The least free space between two labels.
	gap?: number;
	// How far before the axis's start and past its end a label may still reach (the plot's
	// padding); without them the labels are not held in.
	before?: number;
	after?: number;
};

const MOST_TICKS = 10;

function clear(values: number[], { position, labelWidth, gap = 8 }: IndexAxis): boolean {
	for (let i = 1; i < values.length; i++) {
		const room = Math.abs(position(values[i]) - position(values[i - 1]));
		if (room < (labelWidth(values[i]) + labelWidth(values[i - 1])) / 2 + gap) return false;
	}
	return true;
}

// Whether a value's label, centred on its tick, lies whole within the drawn area.
function inside(value: number, { position, labelWidth, length, before = Infinity, after = Infinity }: IndexAxis) {
	const at = position(value);
	const half = labelWidth(value) / 2;
	return at - half >= -before && at + half <= length + after;
}

// A tick between two samples would name none, so only whole values are kept.
export function indexTicks(axis: IndexAxis): number[] {
	const whole = (count: number) => axis.ticks(count).filter((v) => Number.isInteger(v) && inside(v, axis));
	const widest = Math.max(...whole(MOST_TICKS).map(axis.labelWidth), 0);
	const fit = Math.floor(axis.length / (widest + (axis.gap ?? 8)));
	for (let count = Math.min(MOST_TICKS, Math.max(1, fit)); count >= 1; count--) {
		const values = whole(count);
		if (clear(values, axis)) return values;
	}
	return whole(1).slice(0, 1);
}
