// The project layout: loading, Save, and the run toolbar driving the real engine.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, statSync } from 'node:fs';
import { projectText, screenshotPath, sessionPerSuite, waitFor } from '../support/harness.mjs';

const TIMEOUT = { timeout: 180000 };

function codeNode(id, code, start) {
	return { id, type: 'code', position: { x: 0, y: 0 }, data: { start, label: id, end: false, code } };
}
function dataNode(id, tag) {
	return { id, type: 'data', position: { x: 0, y: 100 }, data: { start: false, label: id, end: false, tag } };
}
function edge(source, target) {
	return { source, target, id: `${source}-${target}` };
}

// With a member the page does not know, so a save is visible on disk.
const runProject = (id, nodes, edges) =>
	projectText(id, {
		scripts: nodes ? [{ id: 's1', title: 'New Script', nodes, edges }] : [],
		canvases: [{ id: 'c1', title: 'Mission Control', widgets: { w2: { id: 'w2' }, w1: { id: 'w1' } } }],
		unknownMember: { kept: ['as', 'it', 'was'] }
	});

const pretty = (text) => JSON.stringify(JSON.parse(text), null, 2);

describe('project layout and run toolbar', () => {
	let session;
	sessionPerSuite((s) => (session = s));

	const toggle = (name) => session.page.getByRole('link', { name, exact: true });
	const button = (name) => session.page.getByRole('toolbar', { name: 'Run' }).getByRole('button', { name });

	async function toolbar() {
		const shown = async (name) => (await button(name).count()) === 1;
		// A button that goes while it is read (the engine's next state came) reads as disabled,
		// so a changing toolbar never matches and is read again.
		const enabled = async (name) =>
			(await shown(name)) &&
			(await button(name)
				.isEnabled({ timeout: 500 })
				.catch(() => false));
		return {
			record: await enabled('Record'),
			run: (await shown('Run')) ? ((await enabled('Run')) ? 'enabled' : 'disabled') : 'hidden',
			pause: (await shown('Pause')) ? ((await enabled('Pause')) ? 'enabled' : 'disabled') : 'hidden',
			stop: await enabled('Stop')
		};
	}

	const IDLE = { record: false, run: 'enabled', pause: 'hidden', stop: false };
	const RUNNING = { record: true, run: 'hidden', pause: 'enabled', stop: true };
	const PAUSED = { record: false, run: 'enabled', pause: 'hidden', stop: false };

	async function waitForToolbar(expected, what) {
		await waitFor(async () => JSON.stringify(await toolbar()) === JSON.stringify(expected), what);
	}

	// Opens a project from its home-page card, staying inside the page.
	async function open(id, { removeFirst = false } = {}) {
		await session.reload();
		const card = session.page.locator('[data-project-card]', { hasText: `Title ${id}` });
		await card.waitFor();
		if (removeFirst) rmSync(session.file(`projects/${id}.kelvo.json`));
		await card.click();
		await session.page.waitForURL(`**/project/${encodeURIComponent(id)}/editor`);
	}

	it('shows "Loading..." for a missing file, with every run control disabled', TIMEOUT, async () => {
		session.writeFile('projects/ghost.kelvo.json', runProject('ghost'));
		await open('ghost', { removeFirst: true });
		await session.page.getByText('Loading...').waitFor();
		await session.page.waitForTimeout(300);
		assert.ok(await session.page.getByText('Loading...').isVisible());
		assert.deepEqual(await toolbar(), { record: false, run: 'disabled', pause: 'hidden', stop: false });
	});

	it('saves the open document as read, keeping unknown members and widget order', TIMEOUT, async () => {
		const text = runProject('keep', [codeNode('a', 'def main():\n    return 1\n', true)], []);
		session.writeFile('projects/keep.kelvo.json', text);
		await open('keep');
		// Run is shown, disabled, while the file is still being read; enabled, the document is in.
		await waitForToolbar(IDLE, 'the idle toolbar');
		// Moving to the dashboard keeps the document in memory: the file is not read again.
		session.writeFile('projects/keep.kelvo.json', '{"changed": "on disk"}');
		await toggle('Dashboard').click();
		await session.page.waitForURL(/\/project\/keep\/?$/);
		await toggle('Dashboard').filter({ hasText: 'Dashboard' }).waitFor();
		// The dashboard's code loads on the way there; press Save once its page is up.
		await session.page.getByRole('button', { name: 'Add Widget' }).waitFor();
		await session.page.getByRole('button', { name: 'Save' }).click();
		await waitFor(() => session.readFile('projects/keep.kelvo.json') === pretty(text), 'the save');
		const saved = JSON.parse(session.readFile('projects/keep.kelvo.json'));
		assert.deepEqual(Object.keys(saved.canvases[0].widgets), ['w2', 'w1']);
		assert.deepEqual(saved.unknownMember, { kept: ['as', 'it', 'was'] });
	});

	it('saves and runs the file it opened: a copy made by hand, a document without "id"', TIMEOUT, async () => {
		const nodes = [codeNode('c', 'def main():\n    return 1\n', true)];
		const original = runProject('control', nodes, []);
		session.writeFile('projects/control.kelvo.json', original);
		const { id, ...withoutId } = JSON.parse(original);
		assert.equal(id, 'control');
		for (const [name, text] of [
			['copy', original],
			['noid', JSON.stringify(withoutId)]
		]) {
			session.writeFile(`projects/${name}.kelvo.json`, text);
			await session.page.goto(new URL(`/project/${name}/editor`, session.home).href);
			await waitForToolbar(IDLE, `the idle toolbar of ${name}`);
			await session.page.getByRole('button', { name: 'Save' }).click();
			const expected = pretty(JSON.stringify({ id: name, ...withoutId }));
			await waitFor(() => session.readFile(`projects/${name}.kelvo.json`) === expected, `the save of ${name}`);
			const starts = session.outputCount('Starting engine');
			await button('Run').click();
			await session.waitForOutput('Starting engine', starts + 1);
			await session.waitForOutput(`projects/${name}.kelvo.json\n`);
			await waitForToolbar(IDLE, `the end of the run of ${name}`);
			assert.equal(session.readFile('projects/control.kelvo.json'), original, name);
		}
	});

	it('writes numbers back with the text they were read with', TIMEOUT, async () => {
		const numbers = ['1e400', '12345678901234567890', '-0', '1.50'];
		const text = pretty(runProject('numbers', [codeNode('c', 'def main():\n    pass\n', true)], [])).replace(
			'"unknownMember": {',
			`"unknownMember": {\n    "numbers": [\n${numbers.map((n) => `      ${n}`).join(',\n')}\n    ],`
		);
		session.writeFile('projects/numbers.kelvo.json', text);
		await open('numbers');
		await waitForToolbar(IDLE, 'the loaded project');
		rmSync(session.file('projects/numbers.kelvo.json'));
		await session.page.getByRole('button', { name: 'Save' }).click();
		await waitFor(() => existsSync(session.file('projects/numbers.kelvo.json')), 'the save');
		assert.equal(session.readFile('projects/numbers.kelvo.json'), text);
	});

	it('shows a refused save as an error toast, from Save and from Run, which then starts nothing', TIMEOUT, async () => {
		session.writeFile(
			'projects/refused.kelvo.json',
			runProject('refused', [codeNode('c', 'def main():\n    pass\n', true)], [])
		);
		await open('refused');
		await waitForToolbar(IDLE, 'the idle toolbar');
		// A directory in the file's place refuses the write whoever runs the test.
		const file = session.file('projects/refused.kelvo.json');
		rmSync(file);
		mkdirSync(file);
		try {
			const toasts = session.page.locator('[data-sonner-toast][data-type="error"]');
			const starts = session.outputCount('Starting engine');
			await session.page.getByRole('button', { name: 'Save' }).click();
			await toasts.first().waitFor();
			const text = await toasts.first().innerText();
			assert.match(text, /Could not save the project "Title refused"/);
			assert.match(text, /failed to write file .*refused\.kelvo\.json: Is a directory/);
			await session.page.waitForTimeout(600); // the toast's entry
			await session.page.screenshot({ path: screenshotPath('run-save-refused.png') });
			await button('Run').click();
			await waitFor(async () => (await toasts.count()) === 2, 'the second toast');
			await session.page.waitForTimeout(300);
			assert.equal(session.outputCount('Starting engine'), starts);
			assert.deepEqual(await toolbar(), IDLE);
		} finally {
			rmSync(file, { recursive: true });
		}
	});

	it('shows a node that raises and a file the engine refuses as error toasts', TIMEOUT, async () => {
		const toasts = session.page.locator('[data-sonner-toast][data-type="error"]');
		const divide = codeNode('div', 'def main():\n    return 1 / 0\n', true);
		const raising = [
			{ ...divide, data: { ...divide.data, label: 'Divide' } },
			codeNode('ok', 'def main():\n    return 7\n', true),
			dataNode('d', 'seven')
		];
		session.writeFile('projects/raises.kelvo.json', runProject('raises', raising, [edge('ok', 'd')]));
		await open('raises');
		await waitForToolbar(IDLE, 'the idle toolbar');
		await button('Run').click();
		await toasts.first().waitFor();
		const text = await toasts.first().innerText();
		assert.match(text, /Node "Divide" failed in script "New Script"/);
		assert.match(text, /division by zero/);
		// The failure stops nothing: the other start node still records, and the run ends as before.
		await waitFor(
			() => session.console.some((m) => m.values.some((v) => v?.tag === 'seven' && v?.value === 7)),
			'the record of the node that did not fail'
		);
		await waitForToolbar(IDLE, 'the toolbar back at Run');
		assert.equal(await toasts.count(), 1);
		await session.page.waitForTimeout(600); // the toast's entry
		await session.page.screenshot({ path: screenshotPath('run-node-failed.png') });

		// The page writes 1e400 back as it read it; the engine's reader refuses it.
		const beyond = pretty(runProject('beyond', [codeNode('c', 'def main():\n    pass\n', true)], [])).replace(
			'"unknownMember": {',
			'"unknownMember": {\n    "huge": 1e400,'
		);
		session.writeFile('projects/beyond.kelvo.json', beyond);
		await open('beyond');
		await waitForToolbar(IDLE, 'the idle toolbar');
		const refused = session.page.locator('[data-sonner-toast][data-type="error"]', {
			hasText: 'The run could not start'
		});
		await button('Run').click();
		await refused.waitFor();
		assert.match(await refused.innerText(), /Error loading node graph: number overflow parsing '1e400'/);
		await waitForToolbar(IDLE, 'the toolbar back at Run');
		await session.page.waitForTimeout(600);
		await session.page.screenshot({ path: screenshotPath('run-start-refused.png') });
	});

	it('renders a project page loaded as a document, as a reload does', TIMEOUT, async () => {
		session.writeFile(
			'projects/deep.kelvo.json',
			runProject('deep', [codeNode('a', 'def main():\n    pass\n', true)], [])
		);
		for (const route of ['/project/deep/editor', '/project/deep/editor/s1', '/project/deep/']) {
			await session.page.goto(new URL(route, session.home).href);
			await waitForToolbar(IDLE, `the toolbar at ${route}`);
			assert.ok(await session.page.getByRole('link', { name: 'Dashboard' }).isVisible(), route);
		}
		await session.page.reload();
		await waitForToolbar(IDLE, 'the toolbar after a reload');
	});

	it('disables Run for a project without scripts', TIMEOUT, async () => {
		session.writeFile('projects/empty.kelvo.json', runProject('empty'));
		await open('empty');
		await session.page.getByRole('button', { name: 'Save' }).waitFor();
		await waitForToolbar({ record: false, run: 'disabled', pause: 'hidden', stop: false }, 'the idle toolbar');
	});

	it('saves, runs the engine, collects records and returns to Run when the run ends', TIMEOUT, async () => {
		const text = runProject(
			'answer',
			[codeNode('c', 'def main():\n    return 42\n', true), dataNode('d', 'answer')],
			[edge('c', 'd')]
		);
		session.writeFile('projects/answer.kelvo.json', text);
		await open('answer');
		await waitForToolbar(IDLE, 'the idle toolbar');
		const starts = session.outputCount('Starting engine');
		await button('Run').click();
		await session.waitForOutput('Starting engine', starts + 1);
		assert.equal(session.readFile('projects/answer.kelvo.json'), pretty(text), 'saved before the start');
		await waitFor(
			() => session.console.some((m) => m.values.some((v) => v?.tag === 'answer' && v?.value === 42)),
			'the record in the console'
		);
		await waitForToolbar(IDLE, 'the toolbar back at Run');
	});

	it('pauses, continues and stops the run with the toolbar of each state', TIMEOUT, async () => {
		// Long enough that the run cannot end by itself before Stop, however slow the machine:
		// a run that ended early left Stop disabled and the click waiting for ever.
		const slow = 'import time\ndef main():\n    time.sleep(60)\n    return 1\n';
		const nodes = [codeNode('a', slow, true), dataNode('b', 'p'), codeNode('c', slow, false), dataNode('d', 'p')];
		const edges = [edge('a', 'b'), edge('b', 'c'), edge('c', 'd')];
		session.writeFile('projects/slow.kelvo.json', runProject('slow', nodes, edges));
		await open('slow');
		await waitForToolbar(IDLE, 'the idle toolbar');
		const count = (text) => session.outputCount(text);
		const strip = session.page.getByRole('toolbar', { name: 'Run' });
		const widths = [(await strip.boundingBox()).width];
		const runs = count('[ZorvikEngine] Running graph from');
		const starts = count('Starting engine');
		// The toolbar follows every state the engine reports: each press waits until the page has
		// heard the state of the one before, or a late report would undo it.
		const state = (payload) => session.eventCount('engine_state', payload);
		const runnings = state('running');

		await button('Run').click();
		await waitForToolbar(RUNNING, 'the running toolbar');
		widths.push((await strip.boundingBox()).width);
		// "Starting engine" comes before the interpreter is found and the run state is set: a
		// pause sent in between was overwritten by the start, and the run went on unpaused.
		await session.waitForOutput('[ZorvikEngine] Running graph from', runs + 1);
		await session.waitForEvent('engine_state', 'running', runnings + 1);

		const pauses = count('[ZorvikEngine] Pausing engine');
		const paused = state('paused');
		await button('Pause').click();
		assert.deepEqual(await toolbar(), PAUSED);
		widths.push((await strip.boundingBox()).width);
		await session.waitForOutput('[ZorvikEngine] Pausing engine', pauses + 1);
		await session.waitForEvent('engine_state', 'paused', paused + 1);

		// Run while paused saves and continues the same run.
		const continues = count('[ZorvikEngine] Continuing engine');
		session.writeFile('projects/slow.kelvo.json', '{}');
		await button('Run').click();
		await waitForToolbar(RUNNING, 'the running toolbar after continue');
		await session.waitForOutput('[ZorvikEngine] Continuing engine', continues + 1);
		await session.waitForEvent('engine_state', 'running', runnings + 2);
		assert.equal(JSON.parse(session.readFile('projects/slow.kelvo.json')).id, 'slow');
		assert.equal(count('Starting engine'), starts + 1);

		const stops = count('[ZorvikEngine] Stopping engine');
		await button('Stop').click();
		assert.deepEqual(await toolbar(), IDLE);
		await session.waitForOutput('[ZorvikEngine] Stopping engine', stops + 1);
		// The Run and Pause slot keeps its width, so the strip does not jump between states.
		assert.deepEqual(widths, [widths[0], widths[0], widths[0]]);
		await session.page.screenshot({ path: screenshotPath('run-toolbar-paused-stopped.png') });
	});

	it('presses each page toggle exactly while its page is current, also after a click on it', TIMEOUT, async () => {
		session.writeFile('projects/pages.kelvo.json', runProject('pages'));
		await open('pages');
		await button('Run').waitFor();
		const look = async (name) => {
			const link = toggle(name);
			const [current, pressed, shadow] = await link.evaluate((a) => [
				a.getAttribute('aria-current'),
				a.hasAttribute('data-pressed'),
				getComputedStyle(a).boxShadow
			]);
			return current === 'page' && pressed && shadow !== 'none';
		};
		const steps = [
			['Editor', /\/editor$/, true, false], // a click on the current page's own toggle
			['Dashboard', /\/pages\/?$/, false, true],
			['Dashboard', /\/pages\/?$/, false, true],
			['Editor', /\/editor$/, true, false]
		];
		for (const [name, url, editor, dashboard] of steps) {
			await toggle(name).click();
			await session.page.waitForURL(url);
			await session.page.waitForTimeout(300); // let a toggle that flips itself do so
			assert.deepEqual([await look('Editor'), await look('Dashboard')], [editor, dashboard], `after ${name}`);
		}
		await session.page.screenshot({
			path: screenshotPath('toggles-editor.png'),
			clip: { x: 600, y: 0, width: 480, height: 60 }
		});
		await session.navigate('/project/pages/logs');
		await session.page.waitForURL(/\/logs$/);
		assert.deepEqual([await look('Editor'), await look('Dashboard')], [false, false], 'on the logs page');
	});

	it('restarts from the saved file on Record, without saving, and Stop ends the new run', TIMEOUT, async () => {
		const sleep = (seconds, value) => `import time\ndef main():\n    time.sleep(${seconds})\n    return ${value}\n`;
		const saved = runProject('record', [codeNode('a', sleep(30, 1), true), dataNode('b', 'r')], [edge('a', 'b')]);
		session.writeFile('projects/record.kelvo.json', saved);
		await open('record');
		await waitForToolbar(IDLE, 'the idle toolbar');
		const starts = session.outputCount('Starting engine');
		await button('Run').click();
		await session.waitForOutput('Starting engine', starts + 1);
		// Only the run that Record starts reads this version: its record marks the new run.
		const nodes = [codeNode('a', sleep(0, 7), true), dataNode('b', 'r'), codeNode('c', sleep(60, 0), false)];
		session.writeFile('projects/record.kelvo.json', runProject('record', nodes, [edge('a', 'b'), edge('b', 'c')]));
		const savedAt = statSync(session.file('projects/record.kelvo.json')).mtimeMs;
		await button('Record').click();
		await session.waitForOutput('Starting engine', starts + 2);
		assert.equal(statSync(session.file('projects/record.kelvo.json')).mtimeMs, savedAt, 'Record does not save');
		await waitFor(
			() => session.console.some((m) => m.values.some((v) => v?.tag === 'r' && v?.value === 7)),
			"the new run's record"
		);
		// The ended run's "stopped" came before the new run's "running": the toolbar shows the run.
		await waitForToolbar(RUNNING, 'the running toolbar of the new run');
		const stops = session.outputCount('[ZorvikEngine] Stopping engine');
		await button('Stop').click();
		assert.deepEqual(await toolbar(), IDLE);
		await session.waitForOutput('[ZorvikEngine] Stopping engine', stops + 1);
		await session.page.waitForTimeout(300);
		assert.deepEqual(await toolbar(), IDLE);
	});
});
