// Script editor figures in headless Chromium against the loopback harness: a script of 300 nodes
// and 400 edges, time from navigation to the drawn canvas, frame intervals while panning and
// while dragging a node, and the size of the editor route's code.
//
//   KELVO_HARNESS=build/tests/e2e/ui/kelvo_ui_harness node bench/editor_bench.mjs
//
// Reads the front-end build in ui/build (and its manifest in ui/.svelte-kit) for the sizes.
// Besides wall-clock figures it prints the renderer main thread's CPU time (Chromium's
// Performance metrics in thread ticks), which a loaded machine changes far less.
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { Session, removeRoot, waitFor } from '../tests/e2e/support/harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const NODES = Number(process.env.BENCH_NODES ?? 300);
const EDGES = Number(process.env.BENCH_EDGES ?? 400);
const REPEAT = Number(process.env.BENCH_REPEAT ?? 7);

// A seeded generator keeps the graph the same from run to run.
function random(seed) {
	let state = seed >>> 0;
	return () => {
		state = (state * 1664525 + 1013904223) >>> 0;
		return state / 2 ** 32;
	};
}

function benchProject() {
	const next = random(7);
	const kinds = ['code', 'data', 'while'];
	const nodes = [];
	for (let i = 0; i < NODES; i++) {
		const type = kinds[i % 3];
		const data = { start: i === 0, label: `Node ${i}`, end: false };
		if (type === 'code') data.code = `def main():\n    return ${i}\n`;
		if (type === 'data') data.tag = `tag-${i}`;
		if (type === 'while') data.body = [];
		// As saved from the editor: the canvas's measured size is stored with each node.
		const position = { x: 150 + (i % 20) * 220, y: 100 + Math.floor(i / 20) * 120 };
		nodes.push({ id: `n${i}`, type, position, data, measured: { width: 160, height: 54 } });
	}
	const edges = [];
	const seen = new Set();
	const add = (s, t, handle) => {
		const id = `xy-edge__n${s}${handle ?? ''}-n${t}`;
		if (seen.has(id)) return;
		seen.add(id);
		edges.push({ source: `n${s}`, ...(handle ? { sourceHandle: handle } : {}), target: `n${t}`, id });
	};
	for (let i = 1; i < NODES; i++) add(i - 1, i, nodes[i - 1].type === 'while' ? 'bottom' : undefined);
	while (edges.length < EDGES) {
		const s = Math.floor(next() * NODES);
		const t = Math.floor(next() * NODES);
		if (s !== t && t !== 0) add(s, t, nodes[s].type === 'while' ? 'right' : undefined);
	}
	return {
		id: 'bench',
		title: 'Bench',
		description: '',
		type: 'robotic',
		createdAt: '2025-06-01T12:00:00.000Z',
		updatedAt: '2025-06-01T12:00:00.000Z',
		isDeleted: false,
		scripts: [{ id: 's1', title: 'Large', nodes, edges }],
		canvases: [{ id: 'c1', title: 'Mission Control', widgets: {} }],
		settings: { public: false }
	};
}

const quantile = (values, q) => {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (value) => `${value.toFixed(1)} ms`;

// Main-thread CPU time (ms) spent in script, style and layout, and in all, while `act` runs.
async function cpuTime(cdp, act) {
	const read = async () =>
		Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
	const before = await read();
	const result = await act();
	const after = await read();
	const delta = (name) => (after[name] - before[name]) * 1000;
	return {
		result,
		cpu: {
			script: delta('ScriptDuration'),
			style: delta('RecalcStyleDuration'),
			layout: delta('LayoutDuration'),
			thread: delta('ThreadTime')
		}
	};
}
const cpuLine = (samples) => {
	const median = (name) =>
		quantile(
			samples.map((s) => s[name]),
			0.5
		).toFixed(0);
	return `script ${median('script')} ms, style ${median('style')} ms, layout ${median('layout')} ms, main thread ${median('thread')} ms`;
};

// Follows a link inside the page and resolves when every card is measured and every edge drawn,
// one frame later (the frame that shows them).
async function timeNavigation(page, href) {
	return page.evaluate(
		async ({ href, nodes, edges }) => {
			const start = performance.now();
			const link = document.createElement('a');
			link.href = href;
			document.body.appendChild(link);
			link.click();
			link.remove();
			await new Promise((resolve) => {
				const check = () => {
					const cards = document.querySelectorAll('.svelte-flow__node');
					const drawn =
						cards.length > 0 &&
						[...cards].every((card) => card.style.visibility !== 'hidden') &&
						document.querySelectorAll('.svelte-flow__edge path').length > 0;
					if (drawn) resolve();
					else requestAnimationFrame(check);
				};
				check();
			});
			await new Promise((resolve) => requestAnimationFrame(() => resolve()));
			return performance.now() - start;
		},
		{ href, nodes: NODES, edges: EDGES }
	);
}

// Intervals between animation frames while `act` moves the mouse.
async function frameIntervals(page, act) {
	await page.evaluate(() => {
		window.__frames = [];
		window.__recording = true;
		const tick = (time) => {
			window.__frames.push(time);
			if (window.__recording) requestAnimationFrame(tick);
		};
		requestAnimationFrame(tick);
	});
	await act();
	const frames = await page.evaluate(() => {
		window.__recording = false;
		return window.__frames;
	});
	return frames.slice(1).map((time, i) => time - frames[i]);
}

async function mouseDrag(page, from, to, steps) {
	await page.mouse.move(from.x, from.y);
	await page.mouse.down();
	for (let i = 1; i <= steps; i++) {
		await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
	}
	await page.mouse.up();
}

function routeSizes() {
	const manifestPath = path.join(ROOT, 'ui/.svelte-kit/output/client/.vite/manifest.json');
	const buildDir = path.join(ROOT, 'ui/build');
	if (!existsSync(manifestPath)) return null;
	const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
	// Route nodes are named by number; the generated module of each names its component.
	const nodeOf = (component) =>
		Object.keys(manifest).find((k) => {
			if (!/generated\/client-optimized\/nodes\/\d+\.js$/.test(k)) return false;
			const source = path.join(ROOT, 'ui', k);
			return existsSync(source) && readFileSync(source, 'utf8').includes(component);
		});
	const key = nodeOf('editor/[[scriptID]]/+page.svelte');
	const closure = (start, follow) => {
		const files = new Set();
		const visit = (k) => {
			const entry = manifest[k];
			if (!entry || files.has(entry.file)) return;
			files.add(entry.file);
			for (const css of entry.css ?? []) files.add(css);
			for (const dep of entry.imports ?? []) visit(dep);
			if (follow) for (const dep of entry.dynamicImports ?? []) visit(dep);
		};
		for (const k of start) visit(k);
		return files;
	};
	// What the page needs before the editor route: the app's start, the root and project layouts.
	const startKeys = Object.keys(manifest).filter((k) => manifest[k].isEntry && !k.includes('/nodes/'));
	const shared = closure([...startKeys, nodeOf('routes/+layout.svelte'), nodeOf('[projectID]/+layout.svelte')], false);
	const measure = (files) => {
		let raw = 0;
		let brotli = 0;
		let gzip = 0;
		for (const file of files) {
			const bytes = readFileSync(path.join(buildDir, file));
			raw += bytes.length;
			brotli += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
			gzip += gzipSync(bytes, { level: 9 }).length;
		}
		return { files: [...files].length, raw, brotli, gzip };
	};
	const route = [...closure([key], false)].filter((f) => !shared.has(f));
	const all = [...closure([key], true)].filter((f) => !shared.has(f));
	const lazy = all.filter((f) => !route.includes(f));
	return { route: measure(route), lazy: measure(lazy), total: measure(all) };
}

const session = await Session.open();
try {
	const { page } = session;
	await waitFor(() => existsSync(session.file('settings.json')), 'the first-run setup');
	session.writeFile('projects/bench.kelvo.json', JSON.stringify(benchProject()));

	const cdp = await session.context.newCDPSession(page);
	await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
	const drawn = [];
	const drawnCpu = [];
	for (let i = 0; i < REPEAT; i++) {
		await session.reload();
		const { result, cpu } = await cpuTime(cdp, () => timeNavigation(page, '/project/bench/editor/s1'));
		drawn.push(result);
		drawnCpu.push(cpu);
	}
	const warm = [];
	const warmCpu = [];
	for (let i = 0; i < REPEAT; i++) {
		await session.navigate('/project/bench/editor');
		await page.getByText('No script selected').waitFor();
		const { result, cpu } = await cpuTime(cdp, () => timeNavigation(page, '/project/bench/editor/s1'));
		warm.push(result);
		warmCpu.push(cpu);
	}

	// Pan from empty background above the grid; drag a card in the middle of the window.
	// Animated edges repaint every frame even when nothing moves: the idle figure is the floor.
	// Main-thread CPU per frame: the time the page's own work takes, load aside.
	const perFrame = async (act) => {
		const { result, cpu } = await cpuTime(cdp, () => frameIntervals(page, act));
		return { intervals: result, cpu: cpu.thread / Math.max(1, result.length) };
	};
	const idleRun = await perFrame(() => page.waitForTimeout(3000));
	const idle = idleRun.intervals;
	const pan = [];
	const dragging = [];
	const panCpu = [];
	const dragCpu = [];
	for (let i = 0; i < 3; i++) {
		const panRun = await perFrame(() => mouseDrag(page, { x: 320, y: 90 }, { x: 700, y: 420 }, 120));
		pan.push(...panRun.intervals);
		panCpu.push(panRun.cpu);
		await mouseDrag(page, { x: 700, y: 420 }, { x: 320, y: 90 }, 10);
		// The card nearest the middle of the window.
		const from = await page.evaluate(() => {
			const centres = [...document.querySelectorAll('.svelte-flow__node')].map((card) => {
				const box = card.getBoundingClientRect();
				return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
			});
			const distance = (p) => Math.hypot(p.x - 540, p.y - 360);
			return centres.sort((a, b) => distance(a) - distance(b))[0];
		});
		const dragRun = await perFrame(() => mouseDrag(page, from, { x: from.x + 200, y: from.y + 150 }, 120));
		dragging.push(...dragRun.intervals);
		dragCpu.push(dragRun.cpu);
	}

	console.log(`nodes ${NODES}, edges ${EDGES}, repetitions ${REPEAT}`);
	console.log(
		`navigation to drawn canvas, page loaded fresh: median ${ms(quantile(drawn, 0.5))}, max ${ms(Math.max(...drawn))} (${drawn.map((v) => v.toFixed(0)).join(', ')})`
	);
	console.log(
		`navigation to drawn canvas, from the same editor: median ${ms(quantile(warm, 0.5))}, max ${ms(Math.max(...warm))}`
	);
	console.log(`  main-thread CPU, fresh (median): ${cpuLine(drawnCpu)}`);
	console.log(`  main-thread CPU, from the same editor (median): ${cpuLine(warmCpu)}`);
	console.log(
		`frame interval idle: median ${ms(quantile(idle, 0.5))}, p95 ${ms(quantile(idle, 0.95))} (${idle.length} frames); main-thread CPU ${ms(idleRun.cpu)} per frame`
	);
	console.log(
		`frame interval while panning: median ${ms(quantile(pan, 0.5))}, p95 ${ms(quantile(pan, 0.95))} (${pan.length} frames); main-thread CPU ${ms(quantile(panCpu, 0.5))} per frame`
	);
	console.log(
		`frame interval while dragging a node: median ${ms(quantile(dragging, 0.5))}, p95 ${ms(quantile(dragging, 0.95))} (${dragging.length} frames); main-thread CPU ${ms(quantile(dragCpu, 0.5))} per frame`
	);
	console.log(`machine: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
	await session.close();
	removeRoot(session.root);
}

const sizes = routeSizes();
if (sizes) {
	const line = (name, s) =>
		console.log(`${name}: ${s.files} files, ${s.raw} bytes, brotli-11 ${s.brotli}, gzip-9 ${s.gzip}`);
	line('editor route code (loaded with the page)', sizes.route);
	line('code editor (loaded when a Code drawer opens)', sizes.lazy);
	line('editor total', sizes.total);
	console.log(
		`reference editor module: 607684 bytes; editor total / reference = ${(sizes.total.raw / 607684).toFixed(3)}`
	);
} else {
	console.log(`no build manifest (${statSync(ROOT).isDirectory() ? 'run the front-end build first' : ''})`);
}
