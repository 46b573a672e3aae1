// The script editor through the real interface, harness and engine: sidebar, palette, canvas,
// cards, drawers and the code editor, checked against what reaches the project file.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { Session, projectText, removeRoot, screenshotPath, waitFor } from '../support/harness.mjs';

const TIMEOUT = { timeout: 240000 };
const HOOK_TIMEOUT = { timeout: 60000 };
const CENTRE = { x: 540, y: 360 }; // canvas point (0, 0) in the 1080 x 720 viewport at zoom 1
const RIGHT = '.svelte-flow__handle.source[data-handleid="right"]';

const emptyScript = (id = 's1', title = 'First') => ({ id, title, nodes: [], edges: [] });
const codeNode = (id, y, code = 'x = 1\n', extra = {}) => ({
	id,
	type: 'code',
	position: { x: 0, y },
	data: { start: y === 0, label: id, end: false, code },
	...extra
});
// The members that only the canvas reads; written as they stand, compared by nothing.
const withoutViewFields = (nodes) => nodes.map(({ measured, selected, dragging, ...node }) => node);

describe('script editor', () => {
	let session, page;
	// Every file the page writes, in the order the calls went out.
	let writes = [];
	// Errors thrown in the page, cleared with the files before each test.
	let errors = [];
	before(async () => {
		session = await Session.open();
		page = session.page;
		page.on('pageerror', (error) => errors.push(error.message));
		await waitFor(() => existsSync(session.file('settings.json')), 'the first-run setup');
		page.on('request', (request) => {
			const body = request.postData();
			if (request.url().endsWith('/__kelvo/call') && body?.includes('write_text_file')) writes.push(body);
		});
	}, HOOK_TIMEOUT);
	after(async () => {
		await session.close();
		removeRoot(session.root);
	}, HOOK_TIMEOUT);
	beforeEach(async () => {
		for (const name of readdirSync(session.file('projects'))) rmSync(session.file(`projects/${name}`));
		writes = [];
		errors = [];
	}, HOOK_TIMEOUT);

	const fileOf = (id) => `projects/${id}.kelvo.json`;
	const palette = (name) => page.getByRole('complementary', { name: 'Control Flow' }).getByRole('button', { name });
	const scriptsBar = () => page.getByRole('complementary', { name: 'Scripts' });
	const cards = () => page.locator('.svelte-flow__node');
	const card = (index) => cards().nth(index);
	const drawer = () => page.getByRole('dialog');

	async function openEditor(id, scripts, scriptId) {
		session.writeFile(fileOf(id), projectText(id, { scripts }));
		await session.reload();
		await session.navigate(`/project/${id}/editor${scriptId ? `/${scriptId}` : ''}`);
		await scriptsBar().getByText('Scripts').waitFor();
		if (scriptId) await page.locator('.svelte-flow').waitFor();
	}

	// Saves through the layout's button and returns the document as written.
	async function save(id) {
		session.writeFile(fileOf(id), '{}');
		await page.getByRole('button', { name: 'Save' }).click();
		return waitFor(() => {
			const text = session.readFile(fileOf(id));
			return text === '{}' ? null : JSON.parse(text);
		}, 'the save');
	}

	async function addNodes(...kinds) {
		for (const kind of kinds) {
			const count = await cards().count();
			await palette(kind).click();
			await waitFor(async () => (await cards().count()) === count + 1, `the ${kind} card`);
		}
	}

	async function centreOf(locator) {
		const box = await locator.boundingBox();
		return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
	}

	// Drags with the mouse in small steps, as a hand would. The canvas starts moving a node at
	// the first step past its threshold and counts from there, so that step (0, 2) is added to
	// the end point: the node then moves by exactly to - from.
	async function drag(from, to) {
		await page.mouse.move(from.x, from.y);
		await page.mouse.down();
		await page.mouse.move(from.x, from.y + 2);
		await page.mouse.move(from.x + (to.x - from.x) / 2, from.y + 2 + (to.y - from.y) / 2, { steps: 8 });
		await page.mouse.move(to.x, to.y + 2, { steps: 8 });
		await page.mouse.up();
	}

	async function connect(source, target, handle = '.svelte-flow__handle.source') {
		const edges = await page.locator('.svelte-flow__edge').count();
		await drag(await centreOf(source.locator(handle)), await centreOf(target.locator('.svelte-flow__handle.target')));
		return edges;
	}

	async function openDrawer(index) {
		await card(index).locator('button').click();
		await drawer().waitFor();
	}

	// Lets the page finish what a key press started.
	async function settle() {
		await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
	}

	async function closeDrawer() {
		await drawer().getByRole('button', { name: 'Close' }).click();
		await drawer().waitFor({ state: 'detached' });
	}

	it('shows "No script selected" and a disabled palette; a new script is gone after reload', TIMEOUT, async () => {
		await openEditor('plain', [emptyScript()]);
		await page.getByText('No script selected').waitFor();
		for (const name of ['Code', 'Data', 'While']) assert.equal(await palette(name).isDisabled(), true, name);
		// Ctrl+B folds both side bars and unfolds them again.
		const states = async () =>
			Promise.all(
				['Scripts', 'Control Flow'].map((name) =>
					page.getByRole('complementary', { name, includeHidden: true }).getAttribute('data-state')
				)
			);
		await page.keyboard.press('Control+B');
		await waitFor(async () => (await states()).every((state) => state === 'collapsed'), 'the folded bars');
		await page.keyboard.press('Control+B');
		await waitFor(async () => (await states()).every((state) => state === 'expanded'), 'the unfolded bars');
		await scriptsBar().getByRole('button', { name: 'New Script' }).click();
		const rows = scriptsBar().getByRole('link');
		await waitFor(async () => (await rows.count()) === 2, 'the new script row');
		assert.deepEqual(await rows.allTextContents(), ['First', 'New Script']);
		assert.equal(writes.length, 0, '"+" does not save');

		await rows.nth(1).click();
		await page.locator('.svelte-flow').waitFor();
		assert.equal(await palette('Code').isEnabled(), true);
		assert.equal(await rows.nth(1).getAttribute('aria-current'), 'page');

		// An id that names no script leaves the centre empty and the palette disabled.
		await session.navigate('/project/plain/editor/nothing');
		await waitFor(async () => (await page.locator('.svelte-flow').count()) === 0, 'the canvas to go');
		assert.equal(await page.getByText('No script selected').count(), 0);
		assert.equal(await palette('Data').isDisabled(), true);

		await openEditor('plain', [emptyScript()]);
		assert.deepEqual(await scriptsBar().getByRole('link').allTextContents(), ['First']);
	});

	it('renames and deletes scripts from the row menu, saving each time', TIMEOUT, async () => {
		await openEditor('rows', [emptyScript('s1', 'First'), emptyScript('s2', 'Second')]);
		const menu = (index) => scriptsBar().getByRole('button', { name: 'Script actions' }).nth(index);
		await menu(1).click();
		await page.getByRole('menuitem', { name: 'Rename' }).click();
		const dialog = page.getByRole('dialog', { name: 'Rename Script' });
		const title = dialog.getByLabel('Title');
		assert.equal(await title.inputValue(), 'Second');
		await title.fill('  ');
		assert.equal(await dialog.getByRole('button', { name: 'Save' }).isDisabled(), true);
		await title.fill('Battery soak');
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		assert.deepEqual(await scriptsBar().getByRole('link').allTextContents(), ['First', 'Second']);

		await menu(1).click();
		await page.getByRole('menuitem', { name: 'Rename' }).click();
		await title.fill('Battery soak');
		await dialog.getByRole('button', { name: 'Save' }).click();
		await dialog.waitFor({ state: 'detached' });
		await waitFor(() => session.readFile(fileOf('rows')).includes('Battery soak'), 'the renamed file');
		assert.deepEqual(await scriptsBar().getByRole('link').allTextContents(), ['First', 'Battery soak']);

		await menu(0).click();
		await page.getByRole('menuitem', { name: 'Delete' }).click();
		await waitFor(() => JSON.parse(session.readFile(fileOf('rows'))).scripts.length === 1, 'the deletion saved');
		assert.deepEqual(
			JSON.parse(session.readFile(fileOf('rows'))).scripts.map((s) => s.title),
			['Battery soak']
		);
	});

	it('places nodes, names edges as the canvas does and keeps one edge per pair of handles', TIMEOUT, async () => {
		await openEditor('place', [emptyScript()], 's1');
		await addNodes('Code', 'Data');
		assert.equal(await card(0).locator('.svelte-flow__handle.target').count(), 0, 'a start node has no target');
		assert.equal(await card(1).locator('.svelte-flow__handle.target').count(), 1);
		const first = await centreOf(card(0));
		assert.ok(Math.abs(first.x - CENTRE.x) < 1 && Math.abs(first.y - CENTRE.y) < 1, JSON.stringify(first));

		// The last node dragged to (40, 300): the next one goes 100 below it.
		const second = await centreOf(card(1));
		await drag(second, { x: second.x + 40, y: second.y + 200 });
		// Pan the background up: the canvas draws only the cards inside the window.
		await drag({ x: 700, y: 600 }, { x: 700, y: 300 });
		await addNodes('While');
		let saved = (await save('place')).scripts[0];
		const [code, data, loop] = saved.nodes;
		assert.deepEqual(
			saved.nodes.map((n) => [n.type, n.position, n.data.start]),
			[
				['code', { x: 0, y: 0 }, true],
				['data', { x: 40, y: 300 }, false],
				['while', { x: 40, y: 400 }, false]
			]
		);
		assert.deepEqual(code.data, {
			start: true,
			label: 'New Node',
			end: false,
			code: '\ndef main():\n\t# Enter your custom code here\n'
		});
		assert.deepEqual(loop.data, { start: false, label: 'New Node', end: false, body: [] });

		const before = await connect(card(0), card(1));
		await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === before + 1, 'the edge');
		await connect(card(0), card(1));
		await connect(card(2), card(1), '.svelte-flow__handle.source[data-handleid="right"]');
		await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === 2, 'the While edge');
		saved = (await save('place')).scripts[0];
		assert.deepEqual(
			saved.edges.map(({ selected, ...edge }) => edge),
			[
				{ source: code.id, target: data.id, id: `xy-edge__${code.id}-${data.id}` },
				{ source: loop.id, sourceHandle: 'right', target: data.id, id: `xy-edge__${loop.id}right-${data.id}` }
			]
		);
		assert.ok(saved.edges.every((edge) => !('param' in edge)));
		// The body node is marked and the stored body follows at once, without the While drawer.
		assert.equal(saved.nodes[1].parent, loop.id);
		assert.deepEqual(saved.nodes[2].data.body, [data.id]);
		await openDrawer(2);
		await closeDrawer();
		saved = (await save('place')).scripts[0];
		assert.deepEqual(saved.nodes[2].data.body, [data.id]);
	});

	it('deletes a node and its edges from its drawer', TIMEOUT, async () => {
		await openEditor('remove', [emptyScript()], 's1');
		await addNodes('Code', 'Data', 'Data');
		await connect(card(0), card(1));
		await connect(card(1), card(2));
		await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === 2, 'two edges');
		await openDrawer(1);
		await drawer().getByRole('button', { name: 'Delete' }).click();
		await waitFor(async () => (await cards().count()) === 2, 'the card to go');
		await drawer().waitFor({ state: 'detached' });
		assert.equal(await page.locator('.svelte-flow__edge').count(), 0);
		const saved = (await save('remove')).scripts[0];
		assert.equal(saved.nodes.length, 2);
		assert.deepEqual(saved.edges, []);
	});

	it('writes the file when a Data drawer closes, not when a Code drawer does', TIMEOUT, async () => {
		await openEditor('close', [emptyScript()], 's1');
		await addNodes('Code', 'Data');
		await openDrawer(0);
		await drawer().getByPlaceholder('Install packages, read sensors, etc ...').fill('Read the probe');
		await closeDrawer();
		await waitFor(async () => (await card(0).textContent()).includes('Read the probe'), 'the new label');

		await openDrawer(1);
		const form = drawer();
		assert.equal(await form.getByRole('link', { name: 'Dashboard' }).getAttribute('href'), '/project/close/');
		assert.equal(await form.getByLabel('Delimiter').inputValue(), '1000');
		await form.getByLabel('Delimiter').fill('250');
		await form.getByText('Record every 250ms.').waitFor();
		await form.getByLabel('Tag').fill('probe');
		for (const field of await form.locator('input').all()) {
			assert.equal(await field.getAttribute('spellcheck'), 'false');
			assert.equal(await field.getAttribute('autocomplete'), 'off');
		}
		await page.keyboard.press('Escape');
		await form.waitFor({ state: 'detached' });
		await waitFor(() => writes.length === 1, "the Data drawer's save");
		const saved = JSON.parse(session.readFile(fileOf('close'))).scripts[0];
		assert.equal(saved.nodes[0].data.label, 'Read the probe', 'the Code close reached the store');
		assert.deepEqual(saved.nodes[1].data, { start: false, label: 'New Node', end: false, tag: 'probe' });
		assert.ok(!JSON.stringify(saved).includes('250'), 'the delimiter is never stored');
		assert.equal(writes.length, 1, 'only the Data close wrote');
	});

	it('shows "Initializing editor..." only until the code editor exists, in the mode\'s scheme', TIMEOUT, async () => {
		const node = (id, code, start) => ({
			id,
			type: 'code',
			position: { x: 0, y: start ? 0 : 100 },
			data: { start, label: id, end: false, code }
		});
		const other = {
			id: 'o',
			type: 'switch',
			position: { x: 0, y: -100 },
			data: { start: false, label: 'Plain', end: false }
		};
		const nodes = [node('a', '', true), node('b', 'x = 1\n', false), other];
		await openEditor('blank', [{ id: 's1', title: 'S', nodes, edges: [] }], 's1');
		await cards().nth(2).waitFor();
		// A kind the editor does not make is drawn as the canvas's plain node with its label.
		assert.equal((await cards().nth(2).textContent()).trim(), 'Plain');
		assert.equal(await cards().nth(2).locator('button').count(), 0);
		await page.evaluate(() => {
			window.__initializingSeen = false;
			new MutationObserver(() => {
				if (document.body.textContent.includes('Initializing editor...')) window.__initializingSeen = true;
			}).observe(document.body, { childList: true, subtree: true, characterData: true });
		});
		await openDrawer(0);
		await drawer().locator('.cm-editor').waitFor();
		assert.equal(await page.evaluate(() => window.__initializingSeen), true);
		assert.equal(await drawer().getByText('Initializing editor...').count(), 0);
		const background = () =>
			drawer()
				.locator('.cm-editor')
				.evaluate((e) => getComputedStyle(e).backgroundColor);
		assert.equal(await background(), 'rgb(255, 255, 255)');
		await closeDrawer();

		await page.emulateMedia({ colorScheme: 'dark' });
		await waitFor(async () => (await page.locator('.svelte-flow.dark').count()) === 1, 'the dark canvas');
		await openDrawer(1);
		await drawer().locator('.cm-editor').waitFor();
		assert.equal(await drawer().getByText('Initializing editor...').count(), 0, 'code is there at once');
		assert.equal(await background(), 'rgb(45, 47, 63)');
		// Turning Start on hides the card's target handle at once, before the drawer closes.
		assert.equal(await card(1).locator('.svelte-flow__handle.target').count(), 1);
		await drawer().getByRole('switch').click();
		await waitFor(
			async () => (await card(1).locator('.svelte-flow__handle.target').count()) === 0,
			'the hidden handle'
		);
		await closeDrawer();
		const saved = (await save('blank')).scripts[0];
		assert.deepEqual(saved.nodes[1].data, { start: true, label: 'b', end: false, code: 'x = 1\n' });
		await page.emulateMedia({ colorScheme: 'light' });
	});

	it('builds Code → Data from the interface alone, saves, runs and records', TIMEOUT, async () => {
		await openEditor('road', []);
		await scriptsBar().getByRole('button', { name: 'New Script' }).click();
		await scriptsBar().getByRole('link', { name: 'New Script' }).click();
		await page.locator('.svelte-flow').waitFor();
		await addNodes('Code', 'Data');
		await connect(card(0), card(1));
		await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === 1, 'the edge');

		await openDrawer(0);
		const content = drawer().locator('.cm-content');
		await content.click();
		await page.keyboard.press('Control+A');
		await page.keyboard.type('def main():\n');
		await page.keyboard.type('return 6 * 7');
		await closeDrawer();
		await openDrawer(1);
		await drawer().getByLabel('Tag').fill('answer');
		await closeDrawer();

		const saved = (await save('road')).scripts[0];
		assert.equal(saved.nodes[0].data.code, 'def main():\n    return 6 * 7');
		const starts = session.outputCount('Starting engine');
		await page.getByRole('toolbar', { name: 'Run' }).getByRole('button', { name: 'Run' }).click();
		await session.waitForOutput('Starting engine', starts + 1);
		await waitFor(
			() => session.console.some((m) => m.values.some((v) => v?.tag === 'answer' && v?.value === 42)),
			'the record from the run'
		);
	});

	it("the delete key acts on the canvas's selection only while the canvas has the focus", TIMEOUT, async () => {
		await openEditor(
			'keys',
			[{ id: 's1', title: 'S', nodes: [codeNode('a', 0), codeNode('b', 100)], edges: [] }],
			's1'
		);
		await cards().nth(1).waitFor();
		await openDrawer(1);
		await drawer().locator('.cm-content').click();
		await page.keyboard.press('Control+End');
		await page.keyboard.type('y = 2');
		// From the drawer's own controls, and from anything while a drawer, dialog or menu is open.
		for (const control of [drawer().getByRole('switch'), drawer().getByRole('button', { name: 'Wrap lines' })]) {
			await control.click();
			await page.keyboard.press('Backspace');
			await settle();
			assert.equal(await cards().count(), 2);
		}
		await page.evaluate(() => document.activeElement?.blur());
		await page.keyboard.press('Backspace');
		await settle();
		assert.equal(await cards().count(), 2, 'nothing focused while the drawer is open');
		await closeDrawer();
		await scriptsBar().getByRole('button', { name: 'Script actions' }).click();
		await page.getByRole('menuitem', { name: 'Rename' }).waitFor();
		await page.keyboard.press('Backspace');
		await settle();
		await page.keyboard.press('Escape');
		assert.equal(await cards().count(), 2, 'from the script menu');
		assert.equal((await save('keys')).scripts[0].nodes[1].data.code, 'x = 1\ny = 2');
		// The canvas's own delete: the card, selected by its click, goes once the canvas has the focus.
		await openDrawer(1);
		await closeDrawer();
		await page.keyboard.press('Backspace');
		await waitFor(async () => (await cards().count()) === 1, 'the selected card to go');
		// And a card selected with a box drawn on the background.
		const box = await card(0).boundingBox();
		await page.keyboard.down('Shift');
		await drag({ x: box.x - 30, y: box.y - 30 }, { x: box.x + box.width + 30, y: box.y + box.height + 30 });
		await page.keyboard.up('Shift');
		await page.keyboard.press('Backspace');
		await waitFor(async () => (await cards().count()) === 0, 'the boxed card to go');
	});

	it('indents as the code does, so typing into the default code gives code Python reads', TIMEOUT, async () => {
		await openEditor('indent', [emptyScript()], 's1');
		await addNodes('Code');
		await openDrawer(0);
		const comment = drawer().locator('.cm-line', { hasText: '# Enter your custom code here' });
		await comment.click();
		await page.keyboard.press('End');
		await page.keyboard.press('Shift+Home');
		await page.keyboard.type('x = 6 * 7\nif x:\n');
		await page.keyboard.type('y = x');
		await page.keyboard.press('Enter');
		await page.keyboard.press('Shift+Tab');
		await page.keyboard.type('return x');
		await closeDrawer();
		const code = (await save('indent')).scripts[0].nodes[0].data.code;
		assert.equal(code, '\ndef main():\n\tx = 6 * 7\n\tif x:\n\t\ty = x\n\treturn x\n');
		execFileSync('python3', ['-c', 'import sys; compile(sys.argv[1], "node", "exec")', code]);
	});

	it('keeps parent marks and While bodies true to the canvas when nodes go', TIMEOUT, async () => {
		const loop = {
			id: 'w',
			type: 'while',
			position: { x: 0, y: 100 },
			data: { start: false, label: 'w', end: false, body: ['a', 'b'] }
		};
		const nodes = [
			codeNode('s', 0),
			loop,
			codeNode('a', 200, 'x = 1\n', { parent: 'w' }),
			codeNode('b', 300, 'x = 1\n', { parent: 'w' })
		];
		const edges = [
			{ source: 's', target: 'w', id: 'xy-edge__s-w' },
			{ source: 'w', sourceHandle: 'right', target: 'a', id: 'xy-edge__wright-a' },
			{ source: 'a', target: 'b', id: 'xy-edge__a-b' }
		];
		await openEditor('loops', [{ id: 's1', title: 'S', nodes, edges }], 's1');
		await cards().nth(3).waitFor();
		// A body node deleted from its drawer leaves the stored body.
		await openDrawer(3);
		await drawer().getByRole('button', { name: 'Delete' }).click();
		await waitFor(async () => (await cards().count()) === 3, 'the body node to go');
		let saved = (await save('loops')).scripts[0];
		assert.deepEqual(
			saved.nodes.map((n) => [n.id, n.parent, n.data.body]),
			[
				['s', undefined, undefined],
				['w', undefined, ['a']],
				['a', 'w', undefined]
			]
		);
		// The loop deleted with Backspace: its former body, connected elsewhere, is its own again.
		await openDrawer(1);
		await closeDrawer();
		await page.keyboard.press('Backspace');
		await waitFor(async () => (await cards().count()) === 2, 'the loop to go');
		await connect(card(0), card(1));
		await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === 1, 'the new edge');
		saved = (await save('loops')).scripts[0];
		assert.deepEqual(
			saved.nodes.map((n) => [n.id, n.parent]),
			[
				['s', undefined],
				['a', undefined]
			]
		);
		assert.deepEqual(
			saved.edges.map((e) => e.id),
			['xy-edge__s-a']
		);
	});

	it(
		'runs a While loop built with the palette and connections alone, and follows each change of it',
		TIMEOUT,
		async () => {
			await openEditor('loop', [emptyScript()], 's1');
			await addNodes('While', 'Code', 'Data');
			await connect(card(0), card(1), RIGHT);
			await connect(card(1), card(2));
			await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === 2, 'the two edges');
			// A fraction counts as false: the loop makes one pass.
			await openDrawer(1);
			await drawer().locator('.cm-content').click();
			await page.keyboard.press('Control+A');
			await page.keyboard.type('def main():\n');
			await page.keyboard.type('return 7.5');
			await closeDrawer();
			await openDrawer(2);
			await drawer().getByLabel('Tag').fill('pass');
			await closeDrawer();
			let saved = (await save('loop')).scripts[0];
			const [loop, code, data] = saved.nodes;
			assert.deepEqual(
				saved.nodes.map((n) => [n.parent, n.data.body]),
				[
					[undefined, [code.id, data.id]],
					[loop.id, undefined],
					[loop.id, undefined]
				]
			);
			const starts = session.outputCount('Starting engine');
			await page.getByRole('toolbar', { name: 'Run' }).getByRole('button', { name: 'Run' }).click();
			await session.waitForOutput('Starting engine', starts + 1);
			await waitFor(
				() => session.console.some((m) => m.values.some((v) => v?.tag === 'pass' && v?.value === 7.5)),
				'the record from the body'
			);
			// A node appended to the body joins it at once.
			await addNodes('Data');
			await connect(card(2), card(3));
			await waitFor(async () => (await page.locator('.svelte-flow__edge').count()) === 3, 'the third edge');
			saved = (await save('loop')).scripts[0];
			assert.deepEqual(saved.nodes[0].data.body, [code.id, data.id, saved.nodes[3].id]);
			assert.equal(saved.nodes[3].parent, loop.id);
		}
	);

	it('writes back an opened file as it was, and sets its loops right at the next change', TIMEOUT, async () => {
		const loop = {
			id: 'w',
			type: 'while',
			position: { x: 0, y: 100 },
			data: { start: false, label: 'w', end: false, body: [] }
		};
		const nodes = [codeNode('s', 0), loop, codeNode('a', 200), codeNode('b', 300, 'x = 1\n', { parent: 'gone' })];
		const edges = [
			{ source: 's', target: 'w', id: 'xy-edge__s-w' },
			{ source: 'w', sourceHandle: 'right', target: 'a', id: 'xy-edge__wright-a' }
		];
		await openEditor('stale', [{ id: 's1', title: 'S', nodes, edges }], 's1');
		const text = JSON.stringify(
			JSON.parse(projectText('stale', { scripts: [{ id: 's1', title: 'S', nodes, edges }] })),
			null,
			2
		);
		await cards().nth(3).waitFor();
		await save('stale');
		assert.equal(session.readFile(fileOf('stale')), text);
		await drag(await centreOf(card(3)), { x: CENTRE.x + 200, y: CENTRE.y + 300 });
		const saved = (await save('stale')).scripts[0];
		assert.deepEqual(
			saved.nodes.map((n) => [n.id, n.parent, n.data.body]),
			[
				['s', undefined, undefined],
				['w', undefined, ['a']],
				['a', 'w', undefined],
				['b', undefined, undefined]
			]
		);
	});

	it('takes a card deleted with Backspace out of the script at once', TIMEOUT, async () => {
		const edges = [
			{ source: 'a', target: 'b', id: 'xy-edge__a-b' },
			{ source: 'b', target: 'c', id: 'xy-edge__b-c' }
		];
		const nodes = [codeNode('a', 0), codeNode('b', 100), codeNode('c', 200)];
		await openEditor('backspace', [{ id: 's1', title: 'S', nodes, edges }], 's1');
		await cards().nth(2).waitFor();
		await openDrawer(1);
		await closeDrawer();
		await page.keyboard.press('Backspace');
		await waitFor(async () => (await cards().count()) === 2, 'the card to go');
		const saved = (await save('backspace')).scripts[0];
		assert.deepEqual(
			saved.nodes.map((n) => n.id),
			['a', 'c']
		);
		assert.deepEqual(saved.edges, []);
		const labels = () => page.locator('[data-node-label]').allTextContents();
		await addNodes('Code');
		assert.deepEqual(await labels(), ['a', 'c', 'New Node'], 'after a palette button');
		await scriptsBar().getByRole('button', { name: 'New Script' }).click();
		await waitFor(async () => (await scriptsBar().getByRole('link').count()) === 2, 'the new script');
		await scriptsBar().getByRole('button', { name: 'Script actions' }).first().click();
		await page.getByRole('menuitem', { name: 'Rename' }).click();
		const dialog = page.getByRole('dialog', { name: 'Rename Script' });
		await dialog.getByLabel('Title').fill('Renamed');
		await dialog.getByRole('button', { name: 'Save' }).click();
		await dialog.waitFor({ state: 'detached' });
		await waitFor(() => session.readFile(fileOf('backspace')).includes('Renamed'), 'the renamed file');
		assert.deepEqual(await labels(), ['a', 'c', 'New Node'], 'after "+" and a rename');
		const renamed = JSON.parse(session.readFile(fileOf('backspace'))).scripts[0];
		assert.deepEqual(renamed.nodes.map((n) => n.id).slice(0, 2), ['a', 'c']);
		assert.equal(renamed.nodes.length, 3);
	});

	it('adds a node after one that has no position below the origin', TIMEOUT, async () => {
		const nodes = [codeNode('a', 0), { id: 'n', type: 'while', data: { start: false, label: 'W' } }];
		await openEditor('unplaced', [{ id: 's1', title: 'S', nodes, edges: [] }], 's1');
		await cards().nth(1).waitFor();
		await addNodes('Data');
		assert.deepEqual(errors, []);
		const saved = (await save('unplaced')).scripts[0];
		assert.deepEqual(saved.nodes[2].position, { x: 0, y: 100 });
		assert.equal('position' in saved.nodes[1], false);
	});

	it('shows and edits nodes that lack members, writing back only what the user changed', TIMEOUT, async () => {
		const cases = [
			{
				name: 'a label',
				nodes: [
					{ id: 'n', type: 'code', position: { x: 0, y: 0 }, data: { start: true, end: false, code: 'x = 1\n' } }
				],
				labels: ['']
			},
			{
				name: 'a start flag',
				nodes: [{ id: 'n', type: 'code', position: { x: 0, y: 0 }, data: { label: 'L', code: 'x = 1\n' } }],
				labels: ['L']
			},
			{
				name: 'data',
				nodes: [codeNode('a', 0), { id: 'n', type: 'data', position: { x: 0, y: 100 } }],
				labels: ['a', '']
			},
			{ name: 'nodes', script: { id: 's1', title: 'S', edges: [] }, labels: [] },
			{ name: 'edges', script: { id: 's1', title: 'S', nodes: [codeNode('n', 0)] }, labels: ['n'] },
			{
				name: 'a position',
				nodes: [codeNode('a', 0), { id: 'n', type: 'while', data: { start: false, label: 'W' } }],
				labels: ['a', 'W']
			}
		];
		for (const { name, nodes, script = { id: 's1', title: 'S', nodes, edges: [] }, labels } of cases) {
			await openEditor('gaps', [script], 's1');
			await waitFor(async () => (await cards().count()) === labels.length, `${name}: the cards`);
			assert.deepEqual(await page.locator('[data-node-label]').allTextContents(), labels, name);
			if (labels.length > 0) {
				await openDrawer(labels.length - 1);
				await closeDrawer();
			}
			const stored = (await save('gaps')).scripts[0];
			if (stored.nodes) stored.nodes = withoutViewFields(stored.nodes);
			assert.deepEqual(stored, script, name);
			assert.deepEqual(errors, [], name);
		}
		// What the user does change is written, and only that.
		await openDrawer(1);
		await drawer().getByPlaceholder('Install packages, read sensors, etc ...').fill('Loop');
		await closeDrawer();
		await drag(await centreOf(card(1)), { x: CENTRE.x + 200, y: CENTRE.y + 300 });
		const [, moved] = withoutViewFields((await save('gaps')).scripts[0].nodes);
		assert.deepEqual(moved, {
			id: 'n',
			type: 'while',
			data: { start: false, label: 'Loop' },
			position: { x: 200, y: 300 }
		});
	});

	it('Escape and Ctrl+B typed in the code editor stay there, and selected code stays readable', TIMEOUT, async () => {
		await openEditor(
			'typing',
			[
				{ id: 's1', title: 'S', nodes: [codeNode('a', 0, 'def main():\n    value = 1\n    return value\n')], edges: [] }
			],
			's1'
		);
		await openDrawer(0);
		await drawer().locator('.cm-content').click();
		await page.keyboard.press('Control+End');
		await page.keyboard.type('    ret');
		const list = page.locator('.cm-tooltip-autocomplete');
		await list.waitFor();
		await page.keyboard.press('Escape');
		await list.waitFor({ state: 'detached' });
		const top = async () => (await drawer().boundingBox())?.y;
		const standing = await top();
		await settle();
		await settle();
		assert.equal(await top(), standing, 'the drawer stays open');
		const states = () =>
			Promise.all(
				['Scripts', 'Control Flow'].map((name) =>
					page.getByRole('complementary', { name, includeHidden: true }).getAttribute('data-state')
				)
			);
		for (const field of [
			drawer().getByPlaceholder('Install packages, read sensors, etc ...'),
			drawer().locator('.cm-content')
		]) {
			await field.focus();
			await page.keyboard.press('Control+B');
			await settle();
			assert.deepEqual(await states(), ['expanded', 'expanded']);
		}
		await drawer().locator('.cm-content').focus();
		await page.keyboard.press('Control+A');
		const selectedColour = await drawer()
			.locator('.cm-line span')
			.first()
			.evaluate((span) => getComputedStyle(span, '::selection').color);
		assert.notEqual(selectedColour, 'rgb(255, 255, 255)');
		await drawer()
			.locator('[data-code-area]')
			.screenshot({ path: screenshotPath('editor-selection-light.png') });
		await page.keyboard.press('Escape');
		await drawer().waitFor({ state: 'detached' });
	});

	it(
		'never completes a number, and shows the whole completion list at the bottom of the code panel',
		TIMEOUT,
		async () => {
			const lines = Array.from({ length: 30 }, (_, i) => `    value${i} = ${i}\n`).join('');
			await openEditor(
				'complete',
				[
					{
						id: 's1',
						title: 'S',
						nodes: [codeNode('a', 0, 'def main():\n    sensor10 = 5\n'), codeNode('b', 100, `def main():\n${lines}`)],
						edges: []
					}
				],
				's1'
			);
			await cards().nth(1).waitFor();
			const list = page.locator('.cm-tooltip-autocomplete');
			await openDrawer(0);
			await drawer().locator('.cm-content').click();
			await page.keyboard.press('Control+End');
			// The list would open a moment after typing; none may, typed or asked for with Ctrl-Space.
			const noList = async (what) => {
				await list.waitFor({ timeout: 1500 }).catch(() => {});
				assert.equal(await list.count(), 0, what);
			};
			await page.keyboard.type('    limit = 10');
			await noList('no list on a typed number');
			await page.keyboard.press('Control+Space');
			await noList('no list on a number asked for');
			await page.keyboard.press('Enter');
			await page.keyboard.type('return limit');
			await closeDrawer();
			let saved = (await save('complete')).scripts[0];
			assert.equal(saved.nodes[0].data.code, 'def main():\n    sensor10 = 5\n    limit = 10\n    return limit');

			// The last line of a panel that scrolls lies on its bottom edge; a short list fits below it
			// in the window, not in the panel.
			await openDrawer(1);
			await drawer().locator('.cm-content').click();
			await page.keyboard.press('Control+End');
			await page.keyboard.type('    value29');
			await list.waitFor();
			await settle();
			const area = await drawer().locator('[data-code-area]').boundingBox();
			const shown = await list.boundingBox();
			await drawer().screenshot({ path: screenshotPath('editor-completion-bottom.png') });
			assert.ok(
				shown.height > 15 && shown.y >= area.y - 0.5 && shown.y + shown.height <= area.y + area.height + 0.5,
				`list ${JSON.stringify(shown)} inside the panel ${JSON.stringify(area)}`
			);
			await page.keyboard.press('Escape');
			await list.waitFor({ state: 'detached' });
			await closeDrawer();
		}
	);

	it('indents code pasted under the default comment as that code does', TIMEOUT, async () => {
		await openEditor('pasted', [emptyScript()], 's1');
		await addNodes('Code');
		await openDrawer(0);
		await drawer().locator('.cm-content').click();
		await page.keyboard.press('Control+End');
		await page.keyboard.insertText('    x = 6 * 7');
		await page.keyboard.press('Enter');
		await page.keyboard.type('return x');
		await closeDrawer();
		const code = (await save('pasted')).scripts[0].nodes[0].data.code;
		assert.equal(code, '\ndef main():\n\t# Enter your custom code here\n    x = 6 * 7\n    return x');
		execFileSync('python3', ['-c', 'import sys; compile(sys.argv[1], "node", "exec")', code]);
	});

	it("keeps the label field's height in a drawer full of code, whose code panel scrolls instead", TIMEOUT, async () => {
		try {
			for (const { width, height, count } of [
				{ width: 1080, height: 720, count: 40 },
				{ width: 800, height: 600, count: 20 }
			]) {
				await page.setViewportSize({ width, height });
				const code = `def main():\n${Array.from({ length: count - 1 }, (_, i) => `    v${i} = ${i}\n`).join('')}`;
				await openEditor('tall', [{ id: 's1', title: 'S', nodes: [codeNode('a', 0, code)], edges: [] }], 's1');
				await openDrawer(0);
				await drawer().locator('.cm-editor').waitFor();
				await settle();
				const label = await drawer().getByPlaceholder('Install packages, read sensors, etc ...').boundingBox();
				const scroll = await drawer()
					.locator('[data-code-area]')
					.evaluate((e) => [e.scrollHeight, e.clientHeight]);
				await drawer().screenshot({ path: screenshotPath(`editor-tall-code-${width}x${height}.png`) });
				assert.equal(label.height, 36, `the label field at ${width} x ${height}`);
				assert.ok(scroll[0] > scroll[1], `the code panel scrolls at ${width} x ${height}: ${scroll}`);
				await closeDrawer();
			}
		} finally {
			await page.setViewportSize({ width: 1080, height: 720 });
		}
	});

	it("draws every kind but its own three as the canvas's plain node", TIMEOUT, async () => {
		const kinds = ['group', 'input', 'output', 'switch'];
		const nodes = kinds.map((type, i) => ({
			id: type,
			type,
			position: { x: 0, y: i * 100 },
			data: { start: false, label: `${type} node`, end: false }
		}));
		await openEditor('kinds', [{ id: 's1', title: 'S', nodes, edges: [] }], 's1');
		await cards().nth(3).waitFor();
		const looks = [];
		for (const [i, type] of kinds.entries()) {
			const node = card(i);
			assert.equal((await node.textContent()).trim(), `${type} node`);
			assert.deepEqual(
				[
					await node.locator('.svelte-flow__handle.target').count(),
					await node.locator('.svelte-flow__handle.source').count()
				],
				[1, 1],
				type
			);
			looks.push(
				await node.evaluate((e) =>
					['width', 'border', 'backgroundColor', 'padding'].map((p) => getComputedStyle(e)[p]).join(' ')
				)
			);
		}
		assert.equal(new Set(looks).size, 1, looks.join('\n'));
		assert.match(looks[0], /^150px 1px solid/);
		await page.locator('.svelte-flow').screenshot({ path: screenshotPath('editor-plain-nodes.png') });
	});
});
