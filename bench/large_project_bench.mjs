// Large projects in headless Chromium against the loopback harness: a script of 5,000 nodes in
// the editor, a canvas of 1,000 widgets on the dashboard, and a Save of a project that holds a
// 10 MB code string (ASCII, and with text beyond Latin-1). Each starts on a home page that has
// listed every project (the listing reads each file, and would compete with the scene). For an
// opening: the time from the click on the link to the drawn page, and from the arrival of the
// file in the page (the answer of the read that began after the click) to the drawn page; for a
// Save, from the click to the written file. For both, the longest task of the page's main thread
// after the click (how long it did not answer) and the end of its last long task (when it was
// idle again). The dashboard is drawn once its first cards are, and complete once all 1,000 are:
// it mounts them in batches.
//
//   node bench/large_project_bench.mjs [--repeat N] [--only scene,...] [--intercepted] <harness> [<harness> ...]
//
// The browser tests route every request through Playwright to keep the page off the network;
// that copies each request body through the DevTools protocol, which costs a 10 MB Save about
// a second that no user pays. Without --intercepted the route is dropped (the machine is offline).
//
// Several harness executables (builds of different versions) are run in turn, one repeat at a
// time, so a changing machine load falls on each alike; medians are printed per harness.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { loadavg } from 'node:os';
import { fileURLToPath } from 'node:url';
import { Session, removeRoot, waitFor } from '../tests/e2e/support/harness.mjs';

const NODES = 5000;
const WIDGETS = 1000;
const CODE_BYTES = 10 * 1000 * 1000;

function projectDocument(id, scripts, widgets) {
	return {
		id,
		title: `Bench ${id}`,
		description: '',
		type: 'robotic',
		createdAt: '2025-06-01T12:00:00.000Z',
		updatedAt: '2025-06-01T12:00:00.000Z',
		isDeleted: false,
		scripts,
		canvases: [{ id: 'c1', title: 'Mission Control', widgets }],
		settings: { public: false }
	};
}

// As the editor saves them: measured cards in rows, a chain of edges.
function nodesProject() {
	const nodes = [];
	const edges = [];
	for (let i = 0; i < NODES; i++) {
		const type = ['code', 'data', 'while'][i % 3];
		const data = { start: i === 0, label: `Node ${i}`, end: false };
		if (type === 'code') data.code = `def main():\n    return ${i}\n`;
		if (type === 'data') data.tag = `tag-${i}`;
		if (type === 'while') data.body = [];
		const position = { x: 150 + (i % 50) * 220, y: 100 + Math.floor(i / 50) * 120 };
		nodes.push({ id: `n${i}`, type, position, data, measured: { width: 160, height: 54 } });
		if (i > 0) edges.push({ source: `n${i - 1}`, target: `n${i}`, id: `xy-edge__n${i - 1}-n${i}` });
	}
	return projectDocument('nodes', [{ id: 's1', title: 'Large', nodes, edges }], {});
}

function widgetsProject() {
	const widgets = {};
	for (let i = 0; i < WIDGETS; i++) {
		const location = { x: 1 + (i % 6) * 6, y: 1 + (Math.floor(i / 6) % 6) * 6, width: 6, height: 6 };
		widgets[`w${i}`] = { id: `w${i}`, type: 'chart', title: `Widget ${i}`, location, data: {}, tag: `t${i}` };
	}
	return projectDocument('widgets', [], widgets);
}

// Python source as typed, ASCII only or with text beyond Latin-1 (which makes every JavaScript
// string that holds it two bytes a character, and its escaping slower).
function codeProject(id, line) {
	const code = line.repeat(Math.ceil(CODE_BYTES / line.length)).slice(0, CODE_BYTES);
	const node = {
		id: 'n0',
		type: 'code',
		position: { x: 0, y: 0 },
		data: { start: true, label: 'Big', end: false, code }
	};
	return projectDocument(id, [{ id: 's1', title: 'Big', nodes: [node], edges: [] }], {});
}
const ASCII_LINE = '    values.append(read_sensor("bus-1", channel=3))  # one sample\n';
const UNICODE_LINE = '    values.append(read_sensor("bus-1", channel=3))  # ✦ Messwert über Kanal 3\n';

const pretty = (value) => JSON.stringify(value, null, 2);
export const PROJECTS = {
	nodes: pretty(nodesProject()),
	widgets: pretty(widgetsProject()),
	ascii: pretty(codeProject('ascii', ASCII_LINE)),
	unicode: pretty(codeProject('unicode', UNICODE_LINE))
};

// Records the page's long tasks from now on.
async function watchTasks(page) {
	await page.evaluate(() => {
		globalThis.__tasks = [];
		new PerformanceObserver((list) => {
			for (const entry of list.getEntries()) globalThis.__tasks.push([entry.startTime, entry.duration]);
		}).observe({ type: 'longtask' });
	});
}

// Once the page has had no long task for a while: the longest task that ended after `from` (page
// time), counted from `from`, and the end of the last one (`from` itself when there was none).
async function tasksSince(page, from) {
	const QUIET = 500;
	const end = Date.now() + 60000;
	for (;;) {
		const idleFor = await page.evaluate(
			() => performance.now() - Math.max(0, ...globalThis.__tasks.map(([s, d]) => s + d))
		);
		if (idleFor >= QUIET || Date.now() > end) break;
		await page.waitForTimeout(QUIET - idleFor);
	}
	return page.evaluate((from) => {
		const after = globalThis.__tasks.filter(([start, d]) => start + d > from);
		return {
			task: Math.max(0, ...after.map(([start, d]) => start + d - Math.max(start, from))),
			lastTaskEnd: Math.max(from, ...after.map(([start, d]) => start + d))
		};
	}, from);
}

// The home page, shown anew, once it lists every project file: its listing reads each of them.
async function listed(session) {
	await session.reload();
	const count = readdirSync(session.file('projects')).length;
	await session.page.waitForFunction(
		(count) => document.querySelectorAll('[data-project-card]').length === count,
		count,
		{ timeout: 120000 }
	);
}

// Follows a link inside the page and waits until `drawn` holds, one frame later, and then until
// `complete` does. Returns the page times of the click, of the file's arrival (the answer of the
// largest call that began after the click), of the drawn frame and of the complete one.
async function openAndDraw(page, href, drawn, complete) {
	return page.evaluate(
		async ({ href, drawn, complete }) => {
			performance.clearResourceTimings();
			const link = Object.assign(document.createElement('a'), { href });
			document.body.appendChild(link);
			const clickedAt = performance.now();
			link.click();
			link.remove();
			const frameWhen = async (source) => {
				const holds = new Function(`return (${source})()`);
				await new Promise((resolve) => {
					const check = () => (holds() ? resolve() : requestAnimationFrame(check));
					check();
				});
				await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
				return performance.now();
			};
			const drawnAt = await frameWhen(drawn);
			const completeAt = await frameWhen(complete);
			const calls = performance
				.getEntriesByType('resource')
				.filter((e) => e.name.includes('/__kelvo/call') && e.startTime >= clickedAt);
			const read = calls.reduce((a, b) => (b.encodedBodySize > a.encodedBodySize ? b : a));
			return { clickedAt, arrival: read.responseEnd, drawnAt, completeAt };
		},
		{ href, drawn: drawn.toString(), complete: (complete ?? drawn).toString() }
	);
}

async function measureOpen(session, name, href, drawn, complete, ready) {
	session.writeFile(`projects/${name}.kelvo.json`, PROJECTS[name]);
	await listed(session);
	await watchTasks(session.page);
	await ready?.();
	const { clickedAt, arrival, drawnAt, completeAt } = await openAndDraw(session.page, href, drawn, complete);
	const { task, lastTaskEnd } = await tasksSince(session.page, clickedAt);
	const figures = { click: drawnAt - clickedAt, ms: drawnAt - arrival, task, idle: lastTaskEnd - clickedAt };
	return complete ? { ...figures, complete: completeAt - arrival } : figures;
}

async function measureSave(session, name, ready) {
	const file = session.file(`projects/${name}.kelvo.json`);
	session.writeFile(`projects/${name}.kelvo.json`, PROJECTS[name]);
	await listed(session);
	await session.navigate(`/project/${name}/`);
	await session.page.getByRole('button', { name: 'Add Widget' }).waitFor();
	const before = statSync(file).mtimeMs;
	await watchTasks(session.page);
	const save = session.page.getByRole('button', { name: 'Save' });
	await save.waitFor();
	await ready?.();
	const start = process.hrtime.bigint();
	const clickedAt = await save.evaluate((button) => {
		const at = performance.now();
		button.click();
		return at;
	});
	// Polled finely: the shared helper's 50 ms steps would blur the figure.
	while (statSync(file).mtimeMs === before) {
		if (Number(process.hrtime.bigint() - start) > 60e9) throw new Error('timed out waiting for the save');
		await new Promise((resolve) => setTimeout(resolve, 2));
	}
	const ms = Number(process.hrtime.bigint() - start) / 1e6;
	if (readFileSync(file, 'utf8') !== PROJECTS[name]) throw new Error('the save changed the file');
	const { task, lastTaskEnd } = await tasksSince(session.page, clickedAt);
	return { ms, task, idle: lastTaskEnd - clickedAt };
}

export const SCENES = {
	editor: (s, ready) =>
		measureOpen(
			s,
			'nodes',
			'/project/nodes/editor/s1',
			() => document.querySelectorAll('.svelte-flow__node').length > 0,
			undefined,
			ready
		),
	dashboard: (s, ready) =>
		measureOpen(
			s,
			'widgets',
			'/project/widgets/',
			() => document.querySelectorAll('[data-widget-card]').length > 0,
			() => document.querySelectorAll('[data-widget-card]').length === 1000,
			ready
		),
	'save ascii': (s, ready) => measureSave(s, 'ascii', ready),
	'save unicode': (s, ready) => measureSave(s, 'unicode', ready)
};

async function main() {
	const args = process.argv.slice(2);
	const repeatAt = args.indexOf('--repeat');
	const REPEAT = repeatAt >= 0 ? Number(args[repeatAt + 1]) : 5;
	const onlyAt = args.indexOf('--only');
	const only = onlyAt >= 0 ? args[onlyAt + 1].split(',') : Object.keys(SCENES);
	const harnesses = args.filter((a, i) => !a.startsWith('--') && i !== repeatAt + 1 && i !== onlyAt + 1);
	if (harnesses.length === 0)
		throw new Error('usage: large_project_bench.mjs [--repeat N] [--only scene,...] <harness> ...');
	const results = new Map(harnesses.map((h) => [h, Object.fromEntries(only.map((k) => [k, []]))]));
	const loads = [];
	for (let r = 0; r < REPEAT; r++) {
		for (const harness of harnesses) {
			if (!existsSync(harness)) throw new Error(`no harness at ${harness}`);
			process.env.KELVO_HARNESS = harness;
			const session = await Session.open();
			if (!args.includes('--intercepted')) await session.context.unrouteAll();
			try {
				await waitFor(() => existsSync(session.file('settings.json')), 'the first-run setup');
				for (const scene of only) results.get(harness)[scene].push(await SCENES[scene](session));
			} finally {
				await session.close();
				removeRoot(session.root);
			}
			loads.push(loadavg()[0]);
		}
	}

	const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
	console.log(
		`${REPEAT} runs each, alternating${args.includes('--intercepted') ? ', requests intercepted' : ''}; load average (1 min) ${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)}`
	);
	for (const [harness, scenes] of results) {
		console.log(harness);
		for (const [scene, runs] of Object.entries(scenes)) {
			const figures = (key) =>
				`median ${median(runs.map((r) => r[key])).toFixed(0)} ms (${runs.map((r) => r[key].toFixed(0)).join(', ')})`;
			const lines = scene.startsWith('save')
				? [['click to written file', 'ms']]
				: [
						['click to drawn page', 'click'],
						["file's arrival to drawn page", 'ms'],
						...(runs[0].complete !== undefined ? [["file's arrival to complete page", 'complete']] : [])
					];
			lines.push(['longest task after the click', 'task'], ['click to end of last long task', 'idle']);
			console.log(`  ${scene}`);
			for (const [what, key] of lines) console.log(`    ${what.padEnd(34)} ${figures(key)}`);
		}
	}
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
