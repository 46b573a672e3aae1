// What a chart draws of a long series: every sample while they fit the plot's width, then the
// lowest and highest sample of each run of consecutive samples, so the drawn line keeps every
// peak while its length stays bounded. Appending costs the new samples only; the series itself
// is read, never copied or trimmed. A value that reads as a finite number is a sample (numeric
// text and booleans as the chart has always drawn them); any other value is left out in both
// cases, and the line is broken where it was, so a dropout never looks like a reading.

// A class, not a plain object: reactive state leaves such values as they are instead of
// wrapping every point of every redraw.
export class Point {
	x: number;
	y: number;
	constructor(x: number, y: number) {
		this.x = x;
		this.y = y;
	}
}

// The number a recorded value reads as, or undefined when it gives no finite number. Blank text
// is no reading, though the language would take it for 0.
export function sampleValue(value: unknown): number | undefined {
	if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
	if (typeof value === 'boolean') return value ? 1 : 0;
	if (typeof value === 'string' && value.trim() !== '') {
		const read = Number(value);
		return Number.isFinite(read) ? read : undefined;
	}
	return undefined;
}

// Stands in the drawn line where it is broken.
export const BREAK: Point = Object.freeze(new Point(Number.NaN, Number.NaN));
export const isDrawn = (point: Point) => point !== BREAK;

export class SeriesSummary {
	readonly limit: number;
	#series: readonly unknown[] | undefined; // the list taken in so far
	#size = 1; // samples per bucket, a power of two
	#count = 0; // values taken in so far
	#first = -1; // index of the first sample, -1 before there is one
	#last = -1;
	#minAt: number[] = [];
	#min: number[] = [];
	#maxAt: number[] = [];
	#max: number[] = [];
	// Runs of values that are no sample, as [start, end) pairs one after the other, in order.
	#gaps: number[] = [];
	// The points drawn last, in sample order: a sample drawn again keeps its point, so a redraw
	// allocates only for the samples that are new to the picture.
	#drawn: Point[] = [];

	// limit: the most buckets kept, about one per pixel column of the plot.
	constructor(limit: number) {
		this.limit = Math.max(2, Math.floor(limit));
	}

	get count(): number {
		return this.#count;
	}

	get bucketSize(): number {
		return this.#size;
	}

	// Takes in values[count ...]. Another list (another tag, a new run) or a shorter one starts
	// afresh: only appending keeps what was taken in.
	update(values: readonly unknown[]): void {
		if (values !== this.#series || values.length < this.#count) this.#reset();
		this.#series = values;
		for (let i = this.#count; i < values.length; i++) this.#add(i, values[i]);
		this.#count = values.length;
	}

	// The points to draw, in sample order: x is the sample index.
	points(values: readonly unknown[]): Point[] {
		const n = Math.min(this.#count, values.length);
		const out: Point[] = [];
		const drawn = this.#drawn;
		let j = 0;
		const push = (i: number) => {
			while (j < drawn.length && drawn[j].x < i) j++;
			const y = sampleValue(values[i]) as number;
			const known = drawn[j];
			out.push(known !== undefined && known.x === i && known.y === y ? known : new Point(i, y));
		};
		if (this.#size === 1) {
			for (let i = 0; i < n; i++) if (sampleValue(values[i]) !== undefined) push(i);
		} else {
			const next = (i: number) => {
				if (out.length === 0 || out[out.length - 1].x < i) push(i);
			};
			if (this.#first >= 0) next(this.#first);
			for (let b = 0; b < this.#min.length; b++) {
				const lo = this.#minAt[b];
				const hi = this.#maxAt[b];
				if (lo < 0) continue; // no sample in this bucket
				next(Math.min(lo, hi));
				next(Math.max(lo, hi));
			}
			if (this.#last >= 0) next(this.#last);
		}
		this.#drawn = out;
		return out;
	}

	// Whether a value between index a and index b (both excluded) was left out.
	gapBetween(a: number, b: number): boolean {
		const gaps = this.#gaps;
		// The last run that starts before b; earlier runs end before it does.
		let lo = 0;
		let hi = gaps.length / 2;
		while (lo < hi) {
			const mid = (lo + hi) >> 1;
			if (gaps[2 * mid] < b) lo = mid + 1;
			else hi = mid;
		}
		return lo > 0 && gaps[2 * lo - 1] > a + 1;
	}

	// The line through the points, with BREAK wherever a value between two of them was left out.
	line(points: readonly Point[]): Point[] {
		if (this.#gaps.length === 0) return points as Point[];
		const out: Point[] = [];
		for (let k = 0; k < points.length; k++) {
			if (k > 0 && this.gapBetween(points[k - 1].x, points[k].x)) out.push(BREAK);
			out.push(points[k]);
		}
		return out;
	}

	#reset(): void {
		this.#size = 1;
		this.#count = 0;
		this.#first = -1;
		this.#last = -1;
		this.#minAt = [];
		this.#min = [];
		this.#maxAt = [];
		this.#max = [];
		this.#gaps = [];
		this.#drawn = [];
	}

	#add(index: number, read: unknown): void {
		let b = Math.floor(index / this.#size);
		if (b === this.#min.length) {
			if (b === this.limit) {
				this.#halve();
				b = Math.floor(index / this.#size);
			}
			if (b === this.#min.length) {
				this.#minAt.push(-1);
				this.#min.push(Infinity);
				this.#maxAt.push(-1);
				this.#max.push(-Infinity);
			}
		}
		const value = sampleValue(read);
		if (value === undefined) {
			const gaps = this.#gaps;
			if (gaps.length > 0 && gaps[gaps.length - 1] === index) gaps[gaps.length - 1] = index + 1;
			else gaps.push(index, index + 1);
			return;
		}
		if (this.#first < 0) this.#first = index;
		this.#last = index;
		if (this.#minAt[b] < 0 || value < this.#min[b]) {
			this.#min[b] = value;
			this.#minAt[b] = index;
		}
		if (this.#maxAt[b] < 0 || value > this.#max[b]) {
			this.#max[b] = value;
			this.#maxAt[b] = index;
		}
	}

	// Joins neighbouring buckets pairwise, doubling the samples each one covers.
	#halve(): void {
		const n = this.#min.length;
		let k = 0;
		for (let b = 0; b < n; b += 2, k++) {
			let minAt = this.#minAt[b];
			let min = this.#min[b];
			let maxAt = this.#maxAt[b];
			let max = this.#max[b];
			if (b + 1 < n) {
				if (this.#minAt[b + 1] >= 0 && (minAt < 0 || this.#min[b + 1] < min)) {
					min = this.#min[b + 1];
					minAt = this.#minAt[b + 1];
				}
				if (this.#maxAt[b + 1] >= 0 && (maxAt < 0 || this.#max[b + 1] > max)) {
					max = this.#max[b + 1];
					maxAt = this.#maxAt[b + 1];
				}
			}
			this.#minAt[k] = minAt;
			this.#min[k] = min;
			this.#maxAt[k] = maxAt;
			this.#max[k] = max;
		}
		this.#minAt.length = this.#min.length = this.#maxAt.length = this.#max.length = k;
		this.#size *= 2;
	}
}
