// The dashboard under a long run: four chart widgets, each on its own tag, are fed 100,000
// values apiece through "record" events, then about 2 values a second each while the frames are
// timed. Heap use is taken after a full collection at several sizes.
//
//   node bench/dashboard/dashboard_bench.mjs <dashboard_bench_harness> [--values N] [--seconds S] [--shot FILE]
//                                            [--profile FILE]
//
// --profile writes a CPU profile of the page while the values are fed (a .cpuprofile for
// Chromium's DevTools).
//
// A frame's work is the time from its animation-frame callbacks to the first task after its
// rendering (style, layout, paint included); frame intervals show frames missed at the
// display rate.
import { existsSync, writeFileSync } from 'node:fs';
import { Session, makeRoot, projectText, removeRoot, waitFor } from '../../tests/e2e/support/harness.mjs';

const args = process.argv.slice(2);
const harness = args.find((a) => !a.startsWith('--'));
const option = (name, fallback) => {
	const i = args.indexOf(name);
	return i >= 0 ? Number(args[i + 1]) : fallback;
};
const VALUES = option('--values', 100000);
const SECONDS = option('--seconds', 20);
const SHOT = args.includes('--shot') ? args[args.indexOf('--shot') + 1] : undefined;
const PROFILE = args.includes('--profile') ? args[args.indexOf('--profile') + 1] : undefined;
const TAGS = ['t1', 't2', 't3', 't4'];
if (!harness)
	throw new Error('usage: dashboard_bench.mjs <dashboard_bench_harness> [--values N] [--seconds S] [--shot FILE]');

function benchProject() {
	const widgets = {};
	TAGS.forEach((tag, i) => {
		const location = { x: 1 + (i % 2) * 12, y: 1 + Math.floor(i / 2) * 12, width: 12, height: 12 };
		widgets[`w${i}`] = { id: `w${i}`, type: 'chart', title: tag, location, data: {}, tag };
	});
	return projectText('bench', { title: 'Bench', canvases: [{ id: 'c1', title: 'Mission Control', widgets }] });
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

const root = makeRoot();
let session;
try {
	session = await Session.open({ root, harness, viewport: { width: 1280, height: 800 }, keepConsole: false });
	const { page } = session;
	// The "record" events the page has received so far, counted as they come.
	let seen = 0;
	let records = 0;
	const received = () => {
		for (; seen < session.events.length; seen++) if (session.events[seen].event === 'record') records++;
		return records;
	};
	await waitFor(() => existsSync(session.file('settings.json')), 'the first-run setup');
	session.writeFile('projects/bench.kelvo.json', benchProject());
	await session.navigate('/project/bench/');
	await page.getByText('Waiting for data.').first().waitFor();

	const cdp = await session.context.newCDPSession(page);
	const heap = async () => {
		await cdp.send('HeapProfiler.collectGarbage');
		await cdp.send('HeapProfiler.collectGarbage');
		return (await cdp.send('Runtime.getHeapUsage')).usedSize;
	};
	const call = (cmd, payload) => session.call(cmd, payload);
	const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

	// The first values make the charts appear; the baseline is taken with them shown.
	await call('bench_record', { tags: TAGS, from: 0, count: 1 });
	await waitFor(() => received() >= TAGS.length, 'the first values');
	await page.locator('[data-chart] canvas').nth(3).waitFor({ state: 'attached' });
	await settle();
	const heaps = [[1, await heap()]];
	const marks = [VALUES / 4, VALUES / 2, VALUES];
	let sent = 1;
	const loadStart = Date.now();
	for (const mark of marks) {
		while (sent < mark) {
			const count = Math.min(5000, mark - sent);
			await call('bench_record', { tags: TAGS, from: sent, count });
			sent += count;
			await waitFor(() => received() >= sent * TAGS.length, `${sent} values a tag`, 600000);
		}
		await settle();
		heaps.push([mark, await heap()]);
	}
	const loadSeconds = (Date.now() - loadStart) / 1000;

	// Frames with the charts at rest, then while every chart takes about 2 values a second.
	const startFrames = () =>
		page.evaluate(() => {
			window.__work = [];
			window.__intervals = [];
			const after = new MessageChannel();
			let start = 0;
			let last = 0;
			after.port1.onmessage = () => window.__work.push(performance.now() - start);
			const tick = (now) => {
				start = performance.now();
				if (last) window.__intervals.push(now - last);
				last = now;
				after.port2.postMessage(0);
				window.__frameLoop = requestAnimationFrame(tick);
			};
			// Registered first, so each frame's clock starts before the page's own callbacks.
			window.__frameLoop = requestAnimationFrame(tick);
		});
	const stopFrames = () =>
		page.evaluate(() => {
			cancelAnimationFrame(window.__frameLoop);
			return { work: window.__work, intervals: window.__intervals };
		});
	await startFrames();
	await page.evaluate(() => new Promise((r) => setTimeout(r, 5000)));
	const idle = await stopFrames();
	if (PROFILE) {
		await cdp.send('Profiler.enable');
		await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
		await cdp.send('Profiler.start');
	}
	await startFrames();
	const rounds = SECONDS * 2;
	await call('bench_feed', { tags: TAGS, from: sent, count: rounds, interval_ms: 500 });
	await waitFor(() => received() >= (sent + rounds) * TAGS.length, 'the fed values', (SECONDS + 60) * 1000);
	await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
	const { work, intervals } = await stopFrames();
	if (PROFILE) writeFileSync(PROFILE, JSON.stringify((await cdp.send('Profiler.stop')).profile));
	sent += rounds;
	const heapAfterFeed = await heap();
	if (SHOT) await page.screenshot({ path: SHOT });

	const ms = (list) => {
		const sorted = [...list].sort((a, b) => a - b);
		const at = (p) => +percentile(sorted, p).toFixed(2);
		return { p50: at(50), p95: at(95), p99: at(99), max: +sorted.at(-1).toFixed(2) };
	};
	const perValue = (heaps.at(-1)[1] - heaps[0][1]) / ((heaps.at(-1)[0] - heaps[0][0]) * TAGS.length);
	const result = {
		charts: TAGS.length,
		valuesPerChart: sent,
		loadSeconds,
		idleFrameWorkMs: ms(idle.work),
		frames: work.length,
		frameWorkMs: ms(work),
		framesOver16ms: work.filter((f) => f > 16).length,
		frameIntervalMs: ms(intervals),
		intervalsOver25ms: intervals.filter((f) => f > 25).length,
		heapBytes: Object.fromEntries(heaps.map(([n, bytes]) => [n, bytes])),
		heapAfterFeed,
		bytesPerValue: +perValue.toFixed(1),
		bytesPerValueByStep: heaps
			.slice(1)
			.map(([n, bytes], i) => +((bytes - heaps[i][1]) / ((n - heaps[i][0]) * TAGS.length)).toFixed(1))
	};
	console.log(JSON.stringify(result, null, 2));
} finally {
	await session?.close();
	removeRoot(root);
}
