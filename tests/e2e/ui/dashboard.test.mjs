// The dashboard against the harness and the real engine: canvases and tabs, widgets placed by
// the grid and by drops, the widget drawer's saves, live charts and the dark background.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { projectText, screenshotPath, sessionPerSuite, waitFor } from '../support/harness.mjs';

const TIMEOUT = { timeout: 180000 };

function codeNode(id, code, start = true) {
	return { id, type: 'code', position: { x: 0, y: 0 }, data: { start, label: id, end: false, code } };
}
function dataNode(id, tag) {
	return { id, type: 'data', position: { x: 0, y: 100 }, data: { start: false, label: id, end: false, tag } };
}
function chart(id, tag, location = { x: 0, y: 0, width: 9, height: 11 }) {
	return { id, type: 'chart', title: '', location, data: {}, ...(tag === undefined ? {} : { tag }) };
}

const dashboardProject = (id, { nodes = [], edges = [], widgets = {} } = {}) =>
	projectText(id, {
		scripts: nodes.length ? [{ id: 's1', title: 'New Script', nodes, edges }] : [],
		canvases: [{ id: 'c1', title: 'Mission Control', widgets }]
	});

// Run in the page: a chart's picture, its canvas layers laid over each other in their order.
function chartPicture(chart) {
	const layers = [...chart.querySelectorAll('canvas.lc-layout-canvas')];
	const picture = document.createElement('canvas');
	picture.width = layers[0].width;
	picture.height = layers[0].height;
	const context = picture.getContext('2d');
	for (const layer of layers) context.drawImage(layer, 0, 0);
	return picture;
}

// Run in the page: each chart of a tag, as a picture, with the number of its pixels in the
// line's colour (alpha above 0 and channels spread by more than 80, which the grey axis is not)
// over the whole picture and in named parts, given as fractions [x0, x1, y0, y1] of it.
function chartPictures({ tag, parts = {} }) {
	return [...document.querySelectorAll(`[data-chart="${tag}"]`)].map((chart) => {
		const canvas = window.__chartPicture(chart);
		const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
		const counts = { drawn: 0 };
		const boxes = Object.entries(parts).map(([name, [x0, x1, y0, y1]]) => {
			counts[name] = 0;
			return [name, x0 * canvas.width, x1 * canvas.width, y0 * canvas.height, y1 * canvas.height];
		});
		for (let i = 0; i < data.length; i += 4) {
			const [r, g, b, a] = data.subarray(i, i + 4);
			if (!(a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 80)) continue;
			counts.drawn++;
			const x = (i / 4) % canvas.width;
			const y = Math.floor(i / 4 / canvas.width);
			for (const [name, bx0, bx1, by0, by1] of boxes) if (x >= bx0 && x < bx1 && y >= by0 && y < by1) counts[name]++;
		}
		return { url: canvas.toDataURL(), ...counts };
	});
}

// Standard deviation of an empty stretch of the dashboard: 0 where the background is plain.
const patternSpread = (file) =>
	Number(
		execFileSync('convert', [
			file,
			'-crop',
			'400x300+300+200',
			'+repage',
			'-format',
			'%[fx:standard_deviation]',
			'info:'
		]).toString()
	);

describe('dashboard', () => {
	let session;
	sessionPerSuite((s) => (session = s), { reloadEach: true });

	const page = () => session.page;
	// The picture of a chart, for the functions that run in the page.
	const withPictures = () => page().evaluate(`window.__chartPicture = ${chartPicture.toString()}`);
	const tabs = () => page().getByRole('tab');
	const cards = () => page().locator('[data-widget-card]');
	const saved = (id) => JSON.parse(session.readFile(`projects/${id}.kelvo.json`));
	const widgetsOf = (id) => Object.values(saved(id).canvases[0].widgets);

	async function openDashboard(id, timeout) {
		await session.navigate(`/project/${encodeURIComponent(id)}/`);
		await page().getByRole('button', { name: 'Add Widget' }).waitFor({ timeout });
	}

	// Checks that go on after one fails, so that a case shows every fault it finds.
	function problems() {
		const found = [];
		return {
			check: (ok, what) => ok || found.push(what),
			async step(what, action) {
				try {
					await action();
				} catch (error) {
					found.push(`${what}: ${error.message.split('\n')[0]}`);
				}
			},
			none: () => assert.deepEqual(found, [])
		};
	}

	// Waits until the project file's content satisfies check; the file is written without waiting.
	async function waitForFile(id, check, what) {
		await waitFor(() => {
			try {
				return check(saved(id));
			} catch {
				return false;
			}
		}, what);
	}

	it('shows a new project with one tab, an empty grid and both arrows disabled', TIMEOUT, async () => {
		await session.navigate('/new');
		await page().getByLabel('What is the title of your project?').fill('Fresh Rover');
		await page().getByRole('button', { name: 'Create Project' }).click();
		await page().getByText('Project created successfully!').waitFor();
		await openDashboard('fresh-rover');
		assert.deepEqual(await tabs().allInnerTexts(), ['Mission Control']);
		assert.equal(await tabs().first().getAttribute('aria-selected'), 'true');
		assert.equal(await cards().count(), 0);
		assert.ok(await page().getByRole('button', { name: 'Previous canvas' }).isDisabled());
		assert.ok(await page().getByRole('button', { name: 'Next canvas' }).isDisabled());
	});

	it('adds canvases up to five, keeps the selection, and has them back after Save and reload', TIMEOUT, async () => {
		session.writeFile('projects/tabs.kelvo.json', dashboardProject('tabs'));
		await openDashboard('tabs');
		const plus = page().getByRole('button', { name: 'Add canvas' });
		for (let i = 0; i < 4; i++) await plus.click();
		await waitFor(async () => (await tabs().count()) === 5, 'five tabs');
		assert.equal(await plus.count(), 0, '"+" is gone at five canvases');
		assert.deepEqual(await tabs().allInnerTexts(), ['Mission Control', ...Array(4).fill('New Canvas')]);
		assert.equal(await tabs().first().getAttribute('aria-selected'), 'true');
		assert.equal(saved('tabs').canvases.length, 1, 'adding a canvas writes nothing');
		// The arrows walk the canvases; the right one stops at the last.
		const next = page().getByRole('button', { name: 'Next canvas' });
		for (let i = 0; i < 4; i++) await next.click();
		assert.equal(await tabs().last().getAttribute('aria-selected'), 'true');
		assert.ok(await next.isDisabled());

		await page().getByRole('button', { name: 'Save' }).click();
		await waitForFile('tabs', (doc) => doc.canvases.length === 5, 'the five canvases saved');
		const titles = saved('tabs').canvases.map((c) => [c.title, c.widgets]);
		assert.deepEqual(titles, [['Mission Control', {}], ...Array(4).fill(['New Canvas', {}])]);
		await session.reload();
		await openDashboard('tabs');
		await waitFor(async () => (await tabs().count()) === 5, 'five tabs after reloading');
		assert.equal(await tabs().first().getAttribute('aria-selected'), 'true', 'a visit starts on the first');
	});

	it('places new widgets in the first free area; a drop writes the location', TIMEOUT, async () => {
		session.writeFile('projects/grid.kelvo.json', dashboardProject('grid'));
		await openDashboard('grid');
		await page().getByRole('button', { name: 'Add Widget' }).click();
		await page().getByRole('button', { name: 'Add Widget' }).click();
		await waitFor(async () => (await cards().count()) === 2, 'two cards');
		const [first, second] = [await cards().nth(0).boundingBox(), await cards().nth(1).boundingBox()];
		const { width: V, height: Hwin } = page().viewportSize();
		const column = (V - 2 * 0.03 * V) / 36;
		const row = (Hwin - 7.5 * 16) / 36;
		const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 2, `${what}: ${a} vs ${b}`);
		near(first.x, 0.03 * V + 8, 'first card at column 1');
		near(first.y, 64 + 8, 'first card at row 1');
		near(first.width, 9 * column - 16, 'nine columns wide');
		near(first.height, 11 * row - 16, 'eleven rows high');
		near(second.x, first.x + 9 * column, 'second card beside the first');
		near(second.y, first.y, 'second card on the same rows');
		for (const card of [cards().nth(0), cards().nth(1)]) {
			assert.equal(await card.locator('[data-widget-title]').innerText(), 'Enter a title ...');
			await card.getByText('No tag selected').waitFor();
		}
		assert.equal(Object.keys(saved('grid').canvases[0].widgets).length, 0, 'adding a widget writes nothing');

		// Grabbed by its header and let go at (toX, toY), or moved by (dx, dy) when relative.
		const drag = async (card, toX, toY, relative = false) => {
			const box = await card.boundingBox();
			const x = box.x + box.width / 2;
			const y = box.y + 12;
			const [endX, endY] = relative ? [x + toX, y + toY] : [toX, toY];
			await page().mouse.move(x, y);
			await page().mouse.down();
			await page().mouse.move((x + endX) / 2, (y + endY) / 2, { steps: 5 });
			await page().mouse.move(endX, endY, { steps: 5 });
			await page().mouse.up();
		};
		// Let go at the far corner: clamped so the card still fits the grid.
		await drag(cards().nth(1), V - 4, Hwin - 4);
		await waitForFile('grid', (doc) => Object.keys(doc.canvases[0].widgets).length === 2, 'the drop saved');
		const [placedFirst, placedSecond] = widgetsOf('grid');
		assert.deepEqual(placedSecond.location, { x: 28, y: 26, width: 9, height: 11 });
		assert.equal(placedSecond.title, '');
		assert.ok(!('tag' in placedSecond), 'a tag never chosen is not written');
		assert.deepEqual(placedFirst.location, { x: 0, y: 0, width: 9, height: 11 }, 'saved with the rest');

		// Moved by whole cells from its place; the card snaps to the cell under the drop.
		await drag(cards().nth(1), -10.5 * column, -5.5 * row, true);
		await waitForFile('grid', (doc) => Object.values(doc.canvases[0].widgets)[1].location.x !== 28, 'the second drop');
		const moved = widgetsOf('grid')[1].location;
		assert.ok(Math.abs(moved.x - 18) <= 1 && Math.abs(moved.y - 21) <= 1, JSON.stringify(moved));
		const box = await cards().nth(1).boundingBox();
		near(box.x, 0.03 * V + (moved.x - 1) * column + 8, 'the card at its new column');

		// At the top left corner: the lower clamp puts it at the first cell.
		await drag(cards().nth(1), 4, 4);
		await waitForFile('grid', (doc) => Object.values(doc.canvases[0].widgets)[1].location.x === 1, 'the third drop');
		assert.deepEqual(widgetsOf('grid')[1].location, { x: 1, y: 1, width: 9, height: 11 });
	});

	it('saves when the drawer closes unchanged; without Data nodes the tag list is empty', TIMEOUT, async () => {
		session.writeFile('projects/plain.kelvo.json', dashboardProject('plain', { widgets: { w1: chart('w1') } }));
		await openDashboard('plain');
		await page().getByRole('button', { name: 'Open widget' }).click();
		const dialog = page().getByRole('dialog');
		await dialog.getByText('Widget', { exact: true }).waitFor();
		await dialog.getByText('No tags found. Please create a script with a data node.').waitFor();
		assert.equal(await dialog.getByPlaceholder('Voltage, Acceleration, etc ...').inputValue(), '');
		await dialog.getByRole('combobox', { name: 'Tag' }).click();
		await page().getByRole('listbox').waitFor();
		assert.equal(await page().getByRole('option').count(), 0, 'the list opens on nothing');
		await page().keyboard.press('Escape');
		await page().getByRole('listbox').waitFor({ state: 'detached' });
		const before = session.readFile('projects/plain.kelvo.json');
		await dialog.getByRole('button', { name: 'Save' }).click();
		await dialog.waitFor({ state: 'detached' });
		await waitFor(() => session.readFile('projects/plain.kelvo.json') !== before, 'the save on closing');
		const [widget] = widgetsOf('plain');
		assert.deepEqual(widget, chart('w1'), 'the same widget, still without "tag"');
	});

	it('titles and tags a widget in the drawer; Delete removes it', TIMEOUT, async () => {
		const nodes = [
			codeNode('c', 'def main():\n    return 1\n'),
			dataNode('d1', 'volts'),
			dataNode('d2', ''),
			dataNode('d3', 'volts')
		];
		session.writeFile(
			'projects/drawer.kelvo.json',
			dashboardProject('drawer', { nodes, widgets: { w1: chart('w1') } })
		);
		await openDashboard('drawer');
		await page().getByRole('button', { name: 'Open widget' }).click();
		const dialog = page().getByRole('dialog');
		await dialog.getByPlaceholder('Voltage, Acceleration, etc ...').fill('Battery');
		await dialog.getByRole('combobox', { name: 'Tag' }).click();
		assert.deepEqual(await page().getByRole('option').allInnerTexts(), ['volts', '', 'volts']);
		await page().getByRole('option').first().click();
		// The card follows the working tag at once; its title only once saved.
		await cards().first().getByText('Waiting for data.').waitFor();
		await cards().first().getByText('Try running your project.').waitFor();
		assert.equal(await cards().first().locator('[data-widget-title]').innerText(), 'Enter a title ...');
		await page().keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		await waitForFile('drawer', (doc) => doc.canvases[0].widgets.w1.tag === 'volts', 'the drawer saved');
		assert.deepEqual(saved('drawer').canvases[0].widgets.w1, { ...chart('w1'), title: 'Battery', tag: 'volts' });
		assert.equal(await cards().first().locator('[data-widget-title]').innerText(), 'Battery');

		await page().getByRole('button', { name: 'Open widget' }).click();
		await dialog.getByRole('button', { name: 'Delete' }).click();
		await waitForFile('drawer', (doc) => Object.keys(doc.canvases[0].widgets).length === 0, 'the widget deleted');
		assert.equal(await cards().count(), 0);
	});

	it("plots the run's values; two widgets on one tag show the same line", TIMEOUT, async () => {
		// Three values in one run: each Code node follows the Data node before it.
		const code = 'import random\ndef main(input=None):\n    return random.random() * 100\n';
		const nodes = [1, 2, 3].flatMap((i) => [codeNode(`c${i}`, code, i === 1), dataNode(`d${i}`, 'temp')]);
		const chain = nodes.map((n) => n.id);
		const edges = chain.slice(1).map((target, i) => ({ source: chain[i], target, id: `e${i}` }));
		const widgets = {
			a: chart('a', 'temp', { x: 1, y: 1, width: 9, height: 11 }),
			b: chart('b', 'temp', { x: 12, y: 1, width: 9, height: 11 })
		};
		session.writeFile('projects/live.kelvo.json', dashboardProject('live', { nodes, edges, widgets }));
		await openDashboard('live');
		await cards().first().getByText('Waiting for data.').waitFor();
		await page().getByRole('toolbar', { name: 'Run' }).getByRole('button', { name: 'Run' }).click();
		// The two canvases, as pictures, and how many of their pixels are the line's colour (the
		// axis is grey).
		const pictures = () =>
			page().evaluate(() =>
				[...document.querySelectorAll('[data-chart="temp"]')].map((chart) => {
					const canvas = chart.querySelector('canvas');
					const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
					let drawn = 0;
					for (let i = 0; i < data.length; i += 4) {
						const [r, g, b, a] = data.subarray(i, i + 4);
						if (a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 80) drawn++;
					}
					return { url: canvas.toDataURL(), drawn };
				})
			);
		await waitFor(async () => {
			const [a, b] = await pictures();
			return a && b && a.drawn > 30 && a.url === b.url;
		}, 'two equal drawn charts');
	});

	// "record" events of the test's own, sent over the page's event socket as the harness would
	// send them: the socket is routed through the test, and the page's listener is named by the
	// handler number of its listen call.
	let feed;
	async function feeder() {
		if (feed) return feed;
		const state = {};
		page().on('request', (request) => {
			if (!request.url().endsWith('/__kelvo/call')) return;
			try {
				const body = JSON.parse(request.postData() ?? '');
				if (body.cmd === 'plugin:event|listen' && body.payload?.event === 'record')
					state.handler = body.payload.handler;
			} catch {
				// Not a call of the page's.
			}
		});
		await page().routeWebSocket(/\/__kelvo\/events$/, (socket) => {
			socket.connectToServer();
			state.socket = socket;
			state.handler = undefined;
		});
		feed = async (tag, values) => {
			await waitFor(() => state.socket && state.handler, 'the page listening to "record"');
			for (const value of values) {
				state.socket.send(JSON.stringify({ event: 'record', id: 0, handler: state.handler, payload: { tag, value } }));
			}
		};
		return feed;
	}

	// The pictures of a tag's charts once they have stopped changing.
	async function restingPictures(tag, parts, what) {
		let last;
		return waitFor(async () => {
			await page().waitForTimeout(300);
			await withPictures();
			const now = await page().evaluate(chartPictures, { tag, parts });
			const same = last && now.length === last.length && now.every((p, i) => p.url === last[i].url);
			last = now;
			return same && now.length > 0 && now;
		}, what);
	}

	async function pickTag(card, option) {
		await card.getByRole('button', { name: 'Open widget' }).click();
		const dialog = page().getByRole('dialog');
		await dialog.getByRole('combobox', { name: 'Tag' }).click();
		await page().getByRole('option', { name: option, exact: true }).first().click();
		await page().keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	}

	it(
		"draws each tag's own line: after a change of tag, past values that are no numbers, and a lone value as a dot",
		TIMEOUT,
		async () => {
			const send = await feeder();
			const nodes = ['flat', 'spike', 'odd', 'lone', 'long'].map((tag, i) => dataNode(`d${i}`, tag));
			const widgets = {
				a: chart('a', 'flat', { x: 1, y: 1, width: 9, height: 11 }),
				twin: chart('twin', 'spike', { x: 1, y: 13, width: 9, height: 11 }),
				odd: chart('odd', 'odd', { x: 12, y: 1, width: 9, height: 11 }),
				lone: chart('lone', 'lone', { x: 23, y: 1, width: 9, height: 11 }),
				long: chart('long', 'long', { x: 12, y: 13, width: 9, height: 11 })
			};
			session.writeFile('projects/lines.kelvo.json', dashboardProject('lines', { nodes, widgets }));
			await openDashboard('lines');
			const flat = Array(200).fill(1);
			const spike = [...flat];
			spike[151] = 100;
			await send('flat', flat);
			await send('spike', spike);
			await send('odd', [1, 5, 'abc', 9, { v: 2 }, 2, 7, 4]);
			await send('lone', [5]);
			await send(
				'long',
				Array.from({ length: 1500 }, (_, i) => i % 7)
			);

			const { check, step, none } = problems();
			// The line goes on past "abc" and the object, to the last value at the right end.
			await step('odd values', async () => {
				const [odd] = await restingPictures('odd', { right: [0.8, 1, 0, 1] }, 'the chart of odd values');
				check(odd.right > 3, `the line's right end: ${odd.right} pixels`);
			});
			await step('one value', async () => {
				const [lone] = await restingPictures('lone', {}, 'the chart of one value');
				check(lone.drawn >= 8, `a dot: ${lone.drawn} pixels`);
			});

			// Switched to another tag of as many values, the card draws what a card on that tag draws.
			await step('another tag', async () => {
				await pickTag(cards().first(), 'spike');
				await withPictures();
				await waitFor(
					async () => {
						const [first, second] = await page().evaluate(chartPictures, { tag: 'spike' });
						return first && second && first.drawn > 30 && first.url === second.url;
					},
					'the switched chart drawing the spike like its twin',
					10000
				);
			});

			// Tick labels of four digits stay apart. Each is drawn with a halo in the card's colour, so
			// along the label rows of the axis band a label is a run of painted columns; between two
			// runs lies at least most of a digit's width.
			await step('tick labels', async () => {
				await withPictures();
				const gaps = await page().evaluate(() => {
					const canvas = window.__chartPicture(document.querySelector('[data-chart="long"]'));
					const band = Math.ceil(1.75 * 16);
					const top = canvas.height - Math.ceil(band * 0.65);
					const { data, width } = canvas.getContext('2d').getImageData(0, top, canvas.width, canvas.height - top);
					const painted = Array(width).fill(false);
					for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted[((i - 3) / 4) % width] = true;
					const columns = painted.flatMap((p, x) => (p ? [x] : []));
					return columns
						.slice(1)
						.map((x, i) => x - columns[i] - 1)
						.filter((gap) => gap > 0);
				});
				check(gaps.length >= 1, 'at least two tick labels');
				check(Math.min(...gaps) >= 5, `tick labels apart: gaps ${gaps}`);
			});

			await page().screenshot({ path: screenshotPath('dashboard-lines.png') });

			// The tooltip's swatch is a dot.
			await step('tooltip', async () => {
				const box = await page().locator('[data-chart="lone"]').boundingBox();
				await page().mouse.move(box.x + box.width / 2, box.y + box.height / 2);
				const swatch = page().locator('.lc-tooltip-root span').first();
				await swatch.waitFor({ timeout: 5000 });
				const [radius, side] = await swatch.evaluate((el) => [
					parseFloat(getComputedStyle(el).borderTopLeftRadius),
					el.getBoundingClientRect().width
				]);
				check(radius >= side / 2, `the swatch a dot: corner ${radius} of ${side}`);
				await page().mouse.move(1, 400);
			});
			none();
		}
	);

	it('draws every chart in the theme switched to, idle, live and new alike', TIMEOUT, async () => {
		const send = await feeder();
		const nodes = ['live', 'idle'].map((tag, i) => dataNode(`d${i}`, tag));
		const widgets = {
			live: chart('live', 'live', { x: 1, y: 1, width: 9, height: 11 }),
			idle: chart('idle', 'idle', { x: 12, y: 1, width: 9, height: 11 }),
			later: chart('later', undefined, { x: 23, y: 1, width: 9, height: 11 })
		};
		const wave = (n, k) => Array.from({ length: n }, (_, i) => Math.round(50 + 40 * Math.sin(i / k)));
		const pictures = async (name) => {
			const live = (await restingPictures('live', {}, 'the live chart'))[0].url;
			const idle = (await restingPictures('idle', {}, 'the idle charts')).map((p) => p.url);
			await page().screenshot({ path: screenshotPath(`dashboard-theme-${name}.png`) });
			// Compared by digest: a picture's text is too long to show.
			const digest = (url) => createHash('sha256').update(url).digest('hex').slice(0, 16);
			return { live: digest(live), idle: idle.map(digest) };
		};
		try {
			session.writeFile('projects/theme.kelvo.json', dashboardProject('theme', { nodes, widgets }));
			await openDashboard('theme');
			await send('live', wave(40, 5));
			await send('idle', wave(30, 3));
			const light = await pictures('light');

			// The first press sets light, the second dark; then the live chart takes another value
			// and the third card is given a tag, so its chart is made after the switch.
			const themeButton = page().getByRole('button', { name: 'Change Theme' });
			await themeButton.click();
			await themeButton.click();
			await waitFor(() => page().evaluate(() => document.documentElement.classList.contains('dark')), 'dark mode');
			await send('live', [90]);
			await pickTag(cards().nth(2), 'idle');
			const switched = await pictures('switched');
			assert.notEqual(switched.live, light.live, 'the live chart redrawn');

			// The same charts drawn by a page that started dark.
			await session.reload();
			await openDashboard('theme');
			await send('live', [...wave(40, 5), 90]);
			await send('idle', wave(30, 3));
			const fresh = await pictures('fresh');
			assert.equal(switched.live, fresh.live, 'the live chart');
			assert.equal(switched.idle.length, 2);
			assert.deepEqual(switched.idle, fresh.idle, 'the idle chart and the one made after the switch');
		} finally {
			await page().evaluate(() => localStorage.clear());
			await session.reload();
		}
	});

	it('shows in the tag list the tag a widget has, or "Select a Tag" when it has none', TIMEOUT, async () => {
		const cases = [
			{ what: 'a tag no Data node has any more', nodes: [dataNode('d1', 'volts')], tag: 'gone', shown: 'gone' },
			{
				what: 'no tag, with a Data node of an empty tag',
				nodes: [dataNode('d1', '')],
				tag: undefined,
				shown: 'Select a Tag'
			}
		];
		for (const [i, { what, nodes, tag, shown }] of cases.entries()) {
			// Identifiers of their own: the page keeps a card that it finds again under its key.
			const widget = chart(`w-${i}`, tag);
			session.writeFile(
				`projects/list-${i}.kelvo.json`,
				dashboardProject(`list-${i}`, { nodes, widgets: { [widget.id]: widget } })
			);
			await openDashboard(`list-${i}`);
			await page().getByRole('button', { name: 'Open widget' }).click();
			const dialog = page().getByRole('dialog');
			const list = dialog.getByRole('combobox', { name: 'Tag' });
			assert.equal((await list.innerText()).trim(), shown, what);
			await list.click();
			await page().getByRole('listbox').waitFor();
			const checked = await page()
				.getByRole('option')
				.evaluateAll((options) => options.filter((o) => o.getAttribute('aria-selected') === 'true').length);
			assert.equal(checked, 0, `${what}: no entry checked`);
			await page().keyboard.press('Escape');
			await page().getByRole('listbox').waitFor({ state: 'detached' });
			await page().keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
		}
	});

	it('keeps a card in its cell when it is let go where it lies', TIMEOUT, async () => {
		const places = [
			{ x: 4, y: 1 },
			{ x: 14, y: 13 },
			{ x: 28, y: 26 },
			{ x: 1, y: 24 }
		];
		const widgets = Object.fromEntries(
			places.map((p, i) => [`w${i}`, chart(`w${i}`, undefined, { ...p, width: 9, height: 11 })])
		);
		try {
			for (const [width, height] of [
				[1080, 720],
				[800, 600]
			]) {
				await page().setViewportSize({ width, height });
				const id = `in-place-${width}`;
				session.writeFile(`projects/${id}.kelvo.json`, dashboardProject(id, { widgets }));
				await openDashboard(id);
				for (let i = 0; i < places.length; i++) {
					for (let drop = 0; drop < 3; drop++) {
						const box = await cards().nth(i).boundingBox();
						const [x, y] = [box.x + box.width / 2, box.y + 12];
						const written = page().waitForResponse(
							(r) => r.url().endsWith('/__kelvo/call') && r.request().postData()?.includes('write_text_file')
						);
						await page().mouse.move(x, y);
						await page().mouse.down();
						await page().mouse.move(x + 6, y + 6, { steps: 3 });
						await page().mouse.move(x, y, { steps: 3 });
						await page().mouse.up();
						await written;
						assert.deepEqual(
							saved(id).canvases[0].widgets[`w${i}`].location,
							{ ...places[i], width: 9, height: 11 },
							`${width} px, card ${i}, drop ${drop + 1}`
						);
					}
				}
			}
		} finally {
			await page().setViewportSize({ width: 1080, height: 720 });
		}
	});

	it(
		'keeps the canvas tabs clear of the project bar at every width; they scroll with the selected one in view',
		TIMEOUT,
		async () => {
			const canvasList = (project, n) =>
				Array.from({ length: n }, (_, i) => ({
					id: `${project}-${i}`,
					title: i === 0 ? 'Mission Control' : 'New Canvas',
					widgets: {}
				}));
			try {
				for (const width of [800, 1080, 1440]) {
					for (const count of [1, 3, 5, 8]) {
						await page().setViewportSize({ width, height: 720 });
						const id = `tabs-${width}-${count}`;
						session.writeFile(`projects/${id}.kelvo.json`, projectText(id, { canvases: canvasList(id, count) }));
						await openDashboard(id);
						await waitFor(async () => (await tabs().count()) === count, `${count} tabs`);
						// To the last canvas: its tab must come into view.
						for (let i = 1; i < count; i++) await page().getByRole('button', { name: 'Next canvas' }).click();
						await page().waitForTimeout(800);
						const what = `${width} px, ${count} canvases`;
						const layout = await page().evaluate(() => {
							const box = (el) => {
								if (!el) return null;
								const { left, right, top, bottom } = el.getBoundingClientRect();
								return { left, right, top, bottom };
							};
							// What shows of the tabs: the box that clips them, or the list itself.
							const list = document.querySelector('[role="tablist"]');
							const scroller = list.closest('[data-tab-scroller]') ?? list;
							const controls = ['Editor', 'Dashboard', 'Save', 'Change Theme'].map((name) => {
								const el = document.querySelector(`[aria-label="${name}"]`);
								const b = box(el);
								const hit = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
								return { name, box: b, reachable: el.contains(hit) };
							});
							return {
								strip: box(scroller),
								selected: box(scroller.querySelector('[data-state="active"]')),
								plus: box(document.querySelector('[aria-label="Add canvas"]')),
								wordmark: box(document.querySelector('img[alt="Kelvo"]')),
								controls
							};
						});
						await page().screenshot({ path: screenshotPath(`dashboard-tabs-${width}-${count}.png`) });
						const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
						for (const { name, box, reachable } of layout.controls) {
							assert.ok(reachable, `${what}: ${name} takes its own clicks`);
							assert.ok(apart(layout.strip, box), `${what}: the tabs clear of ${name}`);
							if (layout.plus) assert.ok(apart(layout.plus, box), `${what}: "+" clear of ${name}`);
						}
						assert.ok(apart(layout.strip, layout.wordmark), `${what}: the tabs clear of the wordmark`);
						assert.ok(
							layout.selected.left >= layout.strip.left - 0.5 && layout.selected.right <= layout.strip.right + 0.5,
							`${what}: the selected tab in view`
						);
						assert.equal(layout.plus !== null, count <= 4, `${what}: "+" while another canvas fits`);
						if (width === 1440 && count === 1) {
							const middle = (layout.selected.left + layout.selected.right) / 2;
							assert.ok(Math.abs(middle - width / 2) <= 2, `${what}: centred (${middle})`);
						}
					}
				}
			} finally {
				await page().setViewportSize({ width: 1080, height: 720 });
			}
		}
	);

	// Values as a Code node may return them: numbers as text and booleans are drawn; a value that
	// gives no number is left out and breaks the line there; nothing drawable, no made-up axis.
	it('draws numbers sent as text and booleans, breaks the line at a dropout, makes up no axis', TIMEOUT, async () => {
		const send = await feeder();
		const tags = ['text', 'mixed', 'gap', 'none'];
		const widgets = Object.fromEntries(
			tags.map((tag, i) => [
				tag,
				chart(tag, tag, { x: 1 + 12 * (i % 3), y: 1 + 12 * Math.floor(i / 3), width: 9, height: 11 })
			])
		);
		const nodes = tags.map((tag, i) => dataNode(`d${i}`, tag));
		session.writeFile('projects/readings.kelvo.json', dashboardProject('readings', { nodes, widgets }));
		await openDashboard('readings');
		await send('text', ['23.5']);
		await send('mixed', [1, '2', 3, '4', true, false, '6']);
		await send('gap', [...Array(20).fill(5), 'dropout', ...Array(20).fill(5)]);
		await send('none', ['abc', null, { v: 1 }]);
		const { check, step, none } = problems();
		// Fractions of the plot: the padding is 1.25rem left, 0.75rem right of a card 9 columns wide.
		await step('a number sent as text', async () => {
			const [text] = await restingPictures('text', {}, 'the chart of "23.5"');
			check(text.drawn >= 8, `a dot for "23.5": ${text.drawn} pixels`);
		});
		await step('text and booleans', async () => {
			const [mixed] = await restingPictures('mixed', { right: [0.8, 1, 0, 1] }, 'the chart of mixed values');
			check(mixed.right > 3, `the line reaches its right end: ${mixed.right} pixels`);
			// The point at the right end is the last value, "6".
			const box = await page().locator('[data-chart="mixed"]').boundingBox();
			await page().mouse.move(box.x + box.width - 0.75 * 16 - 2, box.y + box.height / 2);
			const tip = page().locator('.lc-tooltip-root');
			await tip.waitFor({ timeout: 5000 });
			const text = await tip.innerText();
			check(/Values\s*6$/.test(text.trim()), `the last point "6", shown as ${JSON.stringify(text)}`);
			await page().mouse.move(1, 400);
		});
		await step('a dropout', async () => {
			// The line is flat: along its row, the middle of the plot has no line pixel at the dropout.
			await withPictures();
			const columns = await page().evaluate(() => {
				const canvas = window.__chartPicture(document.querySelector('[data-chart="gap"]'));
				const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
				const drawn = Array(width).fill(false);
				for (let i = 0; i < data.length; i += 4) {
					const [r, g, b, a] = data.subarray(i, i + 4);
					if (a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 80) drawn[(i / 4) % width] = true;
				}
				return { drawn, width, height };
			});
			const middle = columns.drawn.slice(Math.floor(columns.width * 0.4), Math.ceil(columns.width * 0.6));
			check(
				middle.some((d) => d),
				'the line on both sides of the dropout'
			);
			check(
				middle.some((d) => !d),
				'a break in the line at the dropout'
			);
		});
		await step('nothing drawable', async () => {
			await withPictures();
			const painted = await page().evaluate(() => {
				const canvas = window.__chartPicture(document.querySelector('[data-chart="none"]'));
				const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
				let n = 0;
				for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
				return n;
			});
			check(painted === 0, `no axis and no tick for values that give no number: ${painted} pixels`);
		});
		await page().screenshot({ path: screenshotPath('dashboard-readings.png') });
		none();
	});

	// With five digits or more the last tick label is wider than the room right of the plot; it is
	// left out or kept inside, never cut by the card's edge.
	it('never cuts the last tick label at the edge of the card', TIMEOUT, async () => {
		const send = await feeder();
		const counts = [10_100, 1_010];
		const nodes = counts.map((n, i) => dataNode(`d${i}`, `n${n}`));
		const widgets = Object.fromEntries(
			counts.map((n, i) => [`w${n}`, chart(`w${n}`, `n${n}`, { x: 1 + 10 * i, y: 1, width: 9, height: 11 })])
		);
		session.writeFile('projects/edge.kelvo.json', dashboardProject('edge', { nodes, widgets }));
		await openDashboard('edge');
		for (const n of counts)
			await send(
				`n${n}`,
				Array.from({ length: n }, (_, i) => i % 10)
			);
		const { check, step, none } = problems();
		for (const n of counts)
			await step(`${n} values`, async () => {
				await restingPictures(`n${n}`, {}, `the chart of ${n} values`);
				await withPictures();
				// Painted columns along the label rows of the axis band, the labels' halo included.
				const { last, width, runs } = await page().evaluate((tag) => {
					const canvas = window.__chartPicture(document.querySelector(`[data-chart="${tag}"]`));
					const band = Math.ceil(1.75 * 16);
					const top = canvas.height - Math.ceil(band * 0.65);
					const { data, width } = canvas.getContext('2d').getImageData(0, top, canvas.width, canvas.height - top);
					const painted = Array(width).fill(false);
					for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted[((i - 3) / 4) % width] = true;
					const runs = painted.filter((p, x) => p && !painted[x - 1]).length;
					return { last: painted.lastIndexOf(true), width, runs };
				}, `n${n}`);
				check(runs >= 2, `${n} values: at least two tick labels (${runs})`);
				check(last < width - 1, `${n} values: the last label ends at ${last} of ${width} pixels`);
			});
		await page().screenshot({ path: screenshotPath('dashboard-tick-edge.png') });
		none();
	});

	// A widget stored under a key that is not its "id": a drag, the drawer's title and Delete each
	// reach the widget the user sees, by that key.
	it('saves every edit under the key a widget is stored under', TIMEOUT, async () => {
		const at = (x, y) => ({ x, y, width: 9, height: 11 });
		const widgets = {
			first: chart('same', undefined, at(1, 1)),
			second: chart('same', undefined, at(12, 1)),
			edited: chart('other', undefined, at(23, 1))
		};
		session.writeFile('projects/keys.kelvo.json', dashboardProject('keys', { widgets }));
		await openDashboard('keys');
		const { check, step, none } = problems();
		const card = (n) => cards().nth(n);
		await step('a drag', async () => {
			const box = await card(1).boundingBox();
			const handle = card(1).locator('[data-widget-title]');
			await handle.hover();
			await page().mouse.down();
			await page().mouse.move(box.x + 20, box.y + box.height / 2 + 200, { steps: 8 });
			await page().mouse.up();
			await waitForFile(
				'keys',
				(doc) => doc.canvases[0].widgets.second.location.y > 1,
				'the drop saved under "second"'
			);
			const doc = saved('keys');
			check(doc.canvases[0].widgets.first.location.y === 1, 'the other widget with the id stays');
			check(Object.keys(doc.canvases[0].widgets).join() === 'first,second,edited', 'no entry added');
		});
		await step('a title', async () => {
			await card(2).getByRole('button', { name: 'Open widget' }).click();
			const dialog = page().getByRole('dialog');
			await dialog.getByPlaceholder('Voltage, Acceleration, etc ...').fill('Edited');
			await page().keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
			await waitForFile(
				'keys',
				(doc) => doc.canvases[0].widgets.edited.title === 'Edited',
				'the title saved under "edited"'
			);
			check((await card(2).locator('[data-widget-title]').innerText()) === 'Edited', 'the card shows its title');
		});
		await step('Delete, then the drawer of another card still saves', async () => {
			await card(0).getByRole('button', { name: 'Open widget' }).click();
			await page().getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
			await waitForFile('keys', (doc) => !('first' in doc.canvases[0].widgets), '"first" deleted');
			await waitFor(async () => (await cards().count()) === 2, 'two cards left');
			check(Object.keys(saved('keys').canvases[0].widgets).join() === 'second,edited', 'the others kept');
			await card(0).getByRole('button', { name: 'Open widget' }).click();
			const dialog = page().getByRole('dialog');
			await dialog.getByPlaceholder('Voltage, Acceleration, etc ...').fill('Kept');
			await page().keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
			await waitForFile('keys', (doc) => doc.canvases[0].widgets.second.title === 'Kept', 'the next drawer saved');
		});
		none();
	});

	it('shows, selects and edits each of two canvases that share an id', TIMEOUT, async () => {
		const canvases = [
			{ id: 'twin', title: 'Left', widgets: { a: chart('a') } },
			{ id: 'twin', title: 'Right', widgets: { b: chart('b', undefined, { x: 20, y: 20, width: 9, height: 11 }) } }
		];
		session.writeFile('projects/twins.kelvo.json', projectText('twins', { canvases }));
		await openDashboard('twins');
		const selected = () => page().locator('[role="tab"][data-state="active"]').allInnerTexts();
		assert.deepEqual(await selected(), ['Left']);
		await tabs().nth(1).click();
		await waitFor(async () => (await selected()).join() === 'Right', 'only the second tab selected');
		const shown = page().locator('section[data-canvas]:not([inert])');
		await waitFor(async () => (await shown.getAttribute('aria-label')) === 'Right', 'the second canvas shown');
		await page().getByRole('button', { name: 'Add Widget' }).click();
		await waitFor(async () => (await shown.locator('[data-widget-card]').count()) === 2, 'the widget added to it');
		await page().getByRole('button', { name: 'Previous canvas' }).click();
		await waitFor(async () => (await selected()).join() === 'Left', 'back to the first');
		await page().getByRole('button', { name: 'Save' }).click();
		await waitForFile(
			'twins',
			(doc) => Object.keys(doc.canvases[1].widgets).length === 2 && Object.keys(doc.canvases[0].widgets).join() === 'a',
			'the new widget saved in the second canvas'
		);
	});

	// Cards of a large dashboard come in batches; each appears at its final place, and the canvas
	// on screen is filled before the others.
	it('mounts the canvas on screen first, each card at its final place', TIMEOUT, async () => {
		const many = (prefix, n, location) =>
			Object.fromEntries(
				Array.from({ length: n }, (_, i) => [`${prefix}${i}`, chart(`${prefix}${i}`, undefined, location(i))])
			);
		// Unplaced cards first in the map, then cards with places where the unplaced ones would go.
		const first = {
			...many('u', 120, () => ({ x: 0, y: 0, width: 2, height: 2 })),
			...many('p', 18, (i) => ({ x: 1 + 2 * i, y: 1, width: 2, height: 2 })),
			...many('z', 700, () => ({ x: 0, y: 0, width: 1, height: 1 }))
		};
		const second = many('s', 3, (i) => ({ x: 1 + 10 * i, y: 3, width: 9, height: 11 }));
		const canvases = [
			{ id: 'c1', title: 'Mission Control', widgets: first },
			{ id: 'c2', title: 'Second', widgets: second }
		];
		session.writeFile('projects/large.kelvo.json', projectText('large', { canvases }));
		// Each card's box when first drawn, against its canvas.
		await page().evaluate(() => {
			window.__firstBoxes = new Map();
			const seen = (card) => {
				if (window.__firstBoxes.has(card)) return;
				const box = card.getBoundingClientRect();
				const area = card.parentElement.getBoundingClientRect();
				window.__firstBoxes.set(card, [box.left - area.left, box.top - area.top]);
			};
			new MutationObserver((changes) => {
				for (const change of changes)
					for (const node of change.addedNodes)
						if (node instanceof HTMLElement)
							for (const card of node.matches?.('[data-widget-card]')
								? [node]
								: (node.querySelectorAll?.('[data-widget-card]') ?? []))
								seen(card);
			}).observe(document.body, { childList: true, subtree: true });
		});
		// A slower processor while the tab is pressed, so that the first canvas is still coming in.
		const cdp = await page().context().newCDPSession(page());
		await cdp.send('Emulation.setCPUThrottlingRate', { rate: 8 });
		let firstCount;
		try {
			await session.navigate('/project/large/');
			await tabs().nth(1).click();
			const second2 = page().locator('section[data-canvas="c2"] [data-widget-card]');
			await waitFor(async () => (await second2.count()) === 3, 'the second canvas filled');
			firstCount = await page().locator('section[data-canvas="c1"] [data-widget-card]').count();
		} finally {
			await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
		}
		assert.ok(firstCount < 838, `the shown canvas filled before the other (${firstCount} of its 838 cards in)`);
		await waitFor(
			async () => (await page().locator('section[data-canvas="c1"] [data-widget-card]').count()) === 838,
			'every card mounted'
		);
		const moved = await page().evaluate(() =>
			[...window.__firstBoxes].flatMap(([card, [x, y]]) => {
				const box = card.getBoundingClientRect();
				const area = card.parentElement.getBoundingClientRect();
				const [nx, ny] = [box.left - area.left, box.top - area.top];
				return Math.abs(nx - x) > 1 || Math.abs(ny - y) > 1
					? [`${card.getAttribute('aria-label')} ${x},${y} -> ${nx},${ny}`]
					: [];
			})
		);
		assert.deepEqual(moved.slice(0, 5), [], `${moved.length} cards moved after they were drawn`);
	});

	it('raises toasts above the run toolbar, at 800 px as at 1080 px', TIMEOUT, async () => {
		session.writeFile('projects/toasts.kelvo.json', dashboardProject('toasts'));
		const { check, none } = problems();
		try {
			for (const [width, height] of [
				[800, 600],
				[1080, 720],
				[560, 600]
			]) {
				await page().setViewportSize({ width, height });
				await openDashboard('toasts');
				await page().getByRole('button', { name: 'Change Theme' }).click();
				const toast = page().locator('[data-sonner-toast][data-visible="true"]').first();
				await toast.waitFor();
				await page().waitForFunction(() => {
					const t = document.querySelector('[data-sonner-toast][data-mounted="true"]');
					return (t && getComputedStyle(t).transform === 'none') || (t && !t.getAnimations().length);
				});
				const box = await toast.boundingBox();
				const bar = await page().getByRole('toolbar', { name: 'Run' }).boundingBox();
				const overlaps =
					box.x < bar.x + bar.width &&
					bar.x < box.x + box.width &&
					box.y < bar.y + bar.height &&
					bar.y < box.y + box.height;
				check(!overlaps, `${width} px: the toast ${JSON.stringify(box)} lies over the toolbar ${JSON.stringify(bar)}`);
				check(box.y + box.height <= height && box.x + box.width <= width, `${width} px: the toast inside the window`);
				await page().screenshot({ path: screenshotPath(`dashboard-toast-${width}.png`) });
				await toast.waitFor({ state: 'detached', timeout: 15000 });
			}
		} finally {
			await page().setViewportSize({ width: 1080, height: 720 });
		}
		none();
	});

	it('shows what it can of project files it cannot show whole, and keeps their values as read', TIMEOUT, async () => {
		const canvas = (widgets, id = 'c1', title = 'Mission Control') => ({ id, title, widgets });
		const at = (x, y, width, height) => ({ x, y, width, height });
		const cases = [
			{ what: 'a widget entry of null', canvases: [canvas({ w1: chart('w1'), w2: null })], tabs: 1, cards: 1 },
			{
				what: 'two widgets with one id',
				canvases: [canvas({ k1: chart('same'), k2: chart('same') })],
				tabs: 1,
				cards: 2
			},
			{
				what: 'two canvases with one id',
				canvases: [canvas({ w1: chart('w1') }), canvas({ w2: chart('w2') }, 'c1', 'Twin')],
				tabs: 2,
				cards: 1
			},
			{
				what: 'widgets as a list',
				canvases: [canvas([chart('w1'), chart('w2')])],
				tabs: 1,
				cards: 2,
				written: (doc) => assert.deepEqual(doc.canvases[0].widgets, { w1: chart('w1'), w2: chart('w2') })
			},
			{
				what: 'places outside the grid',
				canvases: [
					canvas({
						plain: chart('plain', undefined, at(1, 1, 9, 11)),
						far: chart('far', undefined, at(40, 1, 9, 11)),
						wide: chart('wide', undefined, at(1, 13, 100, 11)),
						half: chart('half', undefined, at(2.5, 25, 9, 11))
					})
				],
				tabs: 1,
				cards: 4
			},
			{
				what: 'no size, no location',
				canvases: [
					canvas({
						zero: chart('zero', undefined, at(1, 1, 0, 11)),
						none: { id: 'none', type: 'chart', title: '', data: {} }
					})
				],
				tabs: 1,
				cards: 2
			}
		];
		const errors = [];
		page().on('pageerror', (error) => errors.push(error.message));
		const { check, step, none } = problems();
		const { width: V, height: Hwin } = page().viewportSize();
		const column = (V - 2 * 0.03 * V) / 36;
		for (const [i, { what, canvases, tabs: tabCount, cards: cardCount, written }] of cases.entries())
			await step(what, async () => {
				const id = `odd-${i}`;
				const text = projectText(id, { canvases });
				session.writeFile(`projects/${id}.kelvo.json`, text);
				await openDashboard(id, 5000);
				await waitFor(async () => (await tabs().count()) === tabCount, `${what}: ${tabCount} tabs`);
				const shown = page().locator('section[data-canvas]:not([inert]) [data-widget-card]');
				await waitFor(async () => (await shown.count()) === cardCount, `${what}: ${cardCount} cards`);
				for (const box of await shown.evaluateAll((all) => all.map((c) => c.getBoundingClientRect().toJSON()))) {
					check(box.width >= 3 * column && box.height >= 40, `${what}: a card to see, ${JSON.stringify(box)}`);
					check(
						box.left >= 0 && box.right <= V + 0.5 && box.top >= 0 && box.bottom <= Hwin + 0.5,
						`${what}: inside the window`
					);
				}
				if (what === 'places outside the grid') {
					const plain = await shown.first().boundingBox();
					check(Math.abs(plain.width - (9 * column - 16)) <= 2, `${what}: cards keep their width (${plain.width})`);
				}
				// Saved untouched, the file holds what it held.
				const write = page().waitForResponse(
					(r) => r.url().endsWith('/__kelvo/call') && r.request().postData()?.includes('write_text_file')
				);
				await page().getByRole('button', { name: 'Save' }).click();
				await write;
				await page().screenshot({ path: screenshotPath(`dashboard-odd-${i}.png`) });
				if (written) written(saved(id));
				else assert.deepEqual(saved(id), JSON.parse(text), `${what}: written back as read`);
			});
		check(errors.length === 0, `page errors: ${errors}`);
		none();
	});

	it('asks for the dark pattern in dark mode and gets a picture', TIMEOUT, async () => {
		session.writeFile('projects/dark.kelvo.json', dashboardProject('dark'));
		await page().emulateMedia({ colorScheme: 'dark' });
		try {
			const picture = page().waitForResponse((r) => new URL(r.url()).pathname === '/assets/pattern-dark.png');
			await openDashboard('dark');
			const response = await picture;
			assert.equal(response.status(), 200);
			assert.equal(response.headers()['content-type'], 'image/png');
			const bytes = await response.body();
			assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')]);
			// The pattern must show on the empty canvas, not only be fetched.
			const shot = screenshotPath('dashboard-dark.png');
			await waitFor(async () => {
				await page().screenshot({ path: shot });
				return patternSpread(shot) > 0.002;
			}, 'the dark pattern drawn behind the empty canvas');
		} finally {
			await page().emulateMedia({ colorScheme: 'light' });
		}
	});
});
