// The whole road in the product window under Xvfb, by the interface alone: a new project, a
// script that measures in a loop built with clicks only, a chart widget on its tag, a run that
// the chart follows.
//
// The window offers no view of its page, so a twin of the interface runs beside it in headless
// Chromium against the harness, at the window's size: each step is done in the twin, and the
// same click, drag or typing is sent to the window at the place where the twin's element lies.
// The window's own progress is read from its data directory and its pixels.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
	dataDir,
	endProcesses,
	environment,
	makeRoot,
	removeRoot,
	screenshotPath,
	Session,
	startWindow,
	startXvfb,
	waitFor,
	windowIds
} from '../support/harness.mjs';

const TIMEOUT = { timeout: 600000 };
const SETUP = { timeout: 120000 };
const CODE = 'import random\ndef main(**parameters):\nreturn random.randint(1, 100)';

// The product window, driven through X: pointer and keys by xdotool, pixels by ImageMagick.
class Window {
	constructor(display) {
		this.env = { ...process.env, DISPLAY: display };
	}
	x(...args) {
		return execFileSync('xdotool', args, { env: this.env }).toString().trim();
	}
	find() {
		[this.id] = windowIds(this.env.DISPLAY);
		if (!this.id) return false;
		try {
			const shell = Object.fromEntries(
				this.x('getwindowgeometry', '--shell', this.id)
					.split('\n')
					.map((line) => line.split('='))
			);
			this.origin = { x: Number(shell.X), y: Number(shell.Y) };
			this.size = { width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
			return true;
		} catch {
			return false;
		}
	}
	pixels() {
		return execFileSync('import', ['-window', this.id, '-depth', '8', 'rgb:-'], {
			env: this.env,
			maxBuffer: 64 << 20
		});
	}
	save(file) {
		execFileSync('import', ['-window', this.id, file], { env: this.env });
	}
	// Until two pictures a moment apart are nearly the same: transitions and loading are over.
	// A blinking caret or an animated edge changes only a few hundred pixels.
	async settle() {
		let last = this.pixels();
		await waitFor(
			async () => {
				await new Promise((resolve) => setTimeout(resolve, 250));
				const now = this.pixels();
				let changed = 0;
				for (let i = 0; i < now.length; i += 3)
					if (now[i] !== last[i] || now[i + 1] !== last[i + 1] || now[i + 2] !== last[i + 2]) changed++;
				last = now;
				return changed < 1500;
			},
			'the window to settle',
			60000
		).catch((error) => {
			this.save(screenshotPath('road-unsettled.png'));
			throw error;
		});
	}
	move(point) {
		this.x(
			'mousemove',
			'--sync',
			String(Math.round(this.origin.x + point.x)),
			String(Math.round(this.origin.y + point.y))
		);
	}
	async click(point) {
		this.move(point);
		this.x('click', '1');
		await this.settle();
	}
	// A click that opens something large, such as a drawer: on a loaded machine the window can
	// look settled before it has begun to draw it, so wait for the change first.
	async clickToOpen(point) {
		const before = this.pixels();
		this.move(point);
		this.x('click', '1');
		await waitFor(
			() => {
				const now = this.pixels();
				let changed = 0;
				for (let i = 0; i < now.length; i += 3)
					if (now[i] !== before[i] || now[i + 1] !== before[i + 1] || now[i + 2] !== before[i + 2]) changed++;
				return changed > 20000;
			},
			'the window to open what was clicked',
			60000
		);
		await this.settle();
	}
	async drag(from, to) {
		this.move(from);
		this.x('mousedown', '1');
		for (let i = 1; i <= 8; i++)
			this.move({ x: from.x + ((to.x - from.x) * i) / 8, y: from.y + ((to.y - from.y) * i) / 8 });
		this.x('mouseup', '1');
		await this.settle();
	}
	async type(text) {
		for (const [i, line] of text.split('\n').entries()) {
			if (i > 0) this.x('key', 'Return');
			if (line) this.x('type', '--delay', '20', line);
		}
		await this.settle();
	}
	async key(name) {
		this.x('key', name);
		await this.settle();
	}
	// Pixels of a clearly saturated colour (the chart's line; the rest of the page is grey) in a box.
	colouredPixels(box) {
		const { width } = this.size;
		const pixels = this.pixels();
		let count = 0;
		for (let y = Math.round(box.y); y < box.y + box.height; y++) {
			for (let x = Math.round(box.x); x < box.x + box.width; x++) {
				const i = 3 * (y * width + x);
				const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
				if (Math.max(r, g, b) - Math.min(r, g, b) > 80) count++;
			}
		}
		return count;
	}
}

describe('the whole road in the window', () => {
	let twin, root, x, app, window;
	before(async () => {
		twin = await Session.open();
		root = makeRoot();
		x = await startXvfb();
	}, SETUP);
	after(async () => {
		await twin?.close();
		await endProcesses(app?.child, x?.xvfb);
		removeRoot(twin?.root);
		removeRoot(root);
	});

	const page = () => twin.page;
	const centre = async (locator) => {
		await locator.waitFor();
		const box = await locator.boundingBox();
		return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
	};
	// The same click in the twin and in the window.
	async function click(locator) {
		const point = await centre(locator);
		await locator.click();
		await window.click(point);
	}
	async function clickToOpen(locator) {
		const point = await centre(locator);
		await locator.click();
		await window.clickToOpen(point);
	}
	async function type(locator, text) {
		await click(locator);
		await page().keyboard.type(text);
		await window.type(text);
	}
	async function press(key, windowKey = key) {
		await page().keyboard.press(key);
		await window.key(windowKey);
	}
	async function drag(from, to) {
		const [a, b] = [await centre(from), await centre(to)];
		await page().mouse.move(a.x, a.y);
		await page().mouse.down();
		await page().mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 8 });
		await page().mouse.move(b.x, b.y, { steps: 8 });
		await page().mouse.up();
		await window.drag(a, b);
	}
	const fileIn = (dir) => path.join(dir, 'projects', 'road-test.kelvo.json');
	const projectIn = (dir) => (existsSync(fileIn(dir)) ? JSON.parse(readFileSync(fileIn(dir), 'utf8')) : null);

	it('builds a measuring script, charts its tag and follows a run', TIMEOUT, async () => {
		app = startWindow({ env: environment(root), display: x.display });
		window = new Window(x.display);
		await waitFor(() => window.find(), `the window (output: ${app.output})`, 90000);
		await waitFor(() => existsSync(path.join(dataDir(root), 'settings.json')), 'the first-run setup', 90000);
		await window.settle();
		await page().setViewportSize(window.size);

		// A new project, opened from its card on the home page.
		await click(page().getByText('New Project'));
		await type(page().getByLabel('What is the title of your project?'), 'Road Test');
		await click(page().getByRole('button', { name: 'Create Project' }));
		await waitFor(() => projectIn(dataDir(root)), 'the new project file in the window');
		await click(page().getByAltText('Kelvo'));
		await click(page().locator('[data-project-card]', { hasText: 'Road Test' }));
		await page().waitForURL('**/project/road-test/editor');

		// The script: a While node whose body is a Code node returning a number and a Data node.
		const scripts = page().getByRole('complementary', { name: 'Scripts' });
		await click(scripts.getByRole('button', { name: 'New Script' }));
		await click(scripts.getByRole('link', { name: 'New Script' }));
		await page().locator('.svelte-flow').waitFor();
		const palette = (name) => page().getByRole('complementary', { name: 'Control Flow' }).getByRole('button', { name });
		for (const kind of ['While', 'Code', 'Data']) await click(palette(kind));
		const card = (i) => page().locator('.svelte-flow__node').nth(i);
		await drag(
			card(0).locator('.svelte-flow__handle.source[data-handleid="right"]'),
			card(1).locator('.svelte-flow__handle.target')
		);
		await drag(card(1).locator('.svelte-flow__handle.source'), card(2).locator('.svelte-flow__handle.target'));
		const drawer = page().getByRole('dialog');

		await clickToOpen(card(1).locator('button'));
		await click(drawer.locator('.cm-content'));
		await press('Control+A', 'ctrl+a');
		await page().keyboard.type(CODE);
		await window.type(CODE);
		await press('Escape');
		// The window may still show the completion list, which takes one Escape of its own.
		await window.key('Escape');
		await drawer.waitFor({ state: 'detached' });

		await clickToOpen(card(2).locator('button'));
		await type(drawer.getByLabel('Tag'), 'temperature');
		await press('Escape');
		await drawer.waitFor({ state: 'detached' });
		// The loop's body is stored from its connections alone; its drawer is never opened.
		await click(page().getByRole('button', { name: 'Save' }));
		await waitFor(() => {
			const nodes = projectIn(dataDir(root))?.scripts?.[0]?.nodes ?? [];
			const [loop, code, data] = nodes;
			return (
				data?.data.tag === 'temperature' &&
				JSON.stringify(loop.data.body) === JSON.stringify([code.id, data.id]) &&
				code.parent === loop.id &&
				data.parent === loop.id
			);
		}, 'the script saved by the window');

		// The dashboard: a chart on "temperature".
		await click(page().getByRole('link', { name: 'Dashboard' }));
		await click(page().getByRole('button', { name: 'Add Widget' }));
		await click(page().getByRole('button', { name: 'Open widget' }));
		await click(drawer.getByRole('combobox', { name: 'Tag' }));
		await click(page().getByRole('option', { name: 'temperature' }));
		await click(drawer.getByRole('button', { name: 'Save' }));
		await waitFor(
			() => Object.values(projectIn(dataDir(root))?.canvases?.[0]?.widgets ?? {}).some((w) => w.tag === 'temperature'),
			'the widget saved by the window'
		);
		const cardBox = await page().locator('[data-widget-card]').boundingBox();
		const plot = { x: cardBox.x + 8, y: cardBox.y + 40, width: cardBox.width - 16, height: cardBox.height - 48 };
		assert.equal(window.colouredPixels(plot), 0, 'nothing drawn before the run');

		// Run: the line appears and changes as values come in; Stop ends the run.
		const toolbar = page().getByRole('toolbar', { name: 'Run' });
		await click(toolbar.getByRole('button', { name: 'Run' }));
		await waitFor(
			() => app.output.includes('Starting engine'),
			`the run in the window (output: ${app.output.slice(-2000)})`,
			60000
		);
		await waitFor(() => window.colouredPixels(plot) > 50, 'a drawn line in the window', 120000).catch((error) => {
			window.save(screenshotPath('road-no-line.png'));
			throw new Error(`${error.message}; window output: ${app.output.slice(-2000)}`);
		});
		const first = window.pixels();
		await waitFor(() => !window.pixels().equals(first) && window.colouredPixels(plot) > 50, 'the line to grow', 60000);
		window.save(screenshotPath('road-chart.png'));
		await click(toolbar.getByRole('button', { name: 'Stop' }));
		await waitFor(() => app.output.includes('[ZorvikEngine] Stopping engine'), 'the stop in the window');
		assert.equal(app.child.exitCode, null, 'the window is still open');
	});
});
