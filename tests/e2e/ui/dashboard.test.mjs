// The dashboard against the harness and the real engine: canvases and tabs, widgets placed by
// the grid and by drops, the widget drawer's saves, live charts and the dark background.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { projectText, screenshotPath, sessionPerSuite, waitFor } from './support.mjs';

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

// Standard deviation of an empty stretch of the dashboard: 0 where the background is plain.
const patternSpread = (file) =>
	Number(execFileSync('convert', [file, '-crop', '400x300+300+200', '+repage', '-format', '%[fx:standard_deviation]', 'info:']).toString());

describe('dashboard', TIMEOUT, () => {
	let session;
	sessionPerSuite((s) => (session = s), { reloadEach: true });

	const page = () => session.page;
	const tabs = () => page().getByRole('tab');
	const cards = () => page().locator('[data-widget-card]');
	const saved = (id) => JSON.parse(session.readFile(`projects/${id}.kelvo.json`));
	const widgetsOf = (id) => Object.values(saved(id).canvases[0].widgets);

	async function openDashboard(id) {
		await session.navigate(`/project/${encodeURIComponent(id)}/`);
		await page().getByRole('button', { name: 'Add Widget' }).waitFor();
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
		const nodes = [codeNode('c', 'def main():\n    return 1\n'), dataNode('d1', 'volts'), dataNode('d2', ''), dataNode('d3', 'volts')];
		session.writeFile('projects/drawer.kelvo.json', dashboardProject('drawer', { nodes, widgets: { w1: chart('w1') } }));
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

	it('plots the run\'s values; two widgets on one tag show the same line', TIMEOUT, async () => {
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
