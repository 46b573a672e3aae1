// Creating projects from the new-project page and listing them on the home page.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { Session, removeRoot, waitFor } from './support.mjs';

const TIMEOUT = { timeout: 120000 };
const MEMBERS = ['id', 'title', 'description', 'type', 'createdAt', 'updatedAt', 'isDeleted', 'scripts', 'canvases', 'settings'];

describe('new-project page and home page', TIMEOUT, () => {
	let session;
	before(async () => {
		session = await Session.open();
		await waitFor(() => existsSync(session.file('settings.json')), 'the first-run setup');
	});
	after(async () => {
		await session.close();
		removeRoot(session.root);
	});
	beforeEach(async () => {
		for (const name of readdirSync(session.file('projects'))) rmSync(session.file(`projects/${name}`));
		await session.reload();
	});

	const title = () => session.page.getByLabel('What is the title of your project?');
	const create = () => session.page.getByRole('button', { name: 'Create Project' });

	async function openNewPage() {
		await session.page.getByRole('button', { name: 'New Project' }).click();
		await session.page.getByText('Project Type').waitFor();
	}

	it('writes the project file, raises the toast, stays on the page and lists a card', TIMEOUT, async () => {
		const { page } = session;
		await openNewPage();
		await page.getByRole('radio', { name: 'Aerospace' }).click();
		await title().fill('Polaris XII');
		await page.getByPlaceholder('This project is for ...').fill('Déjà vu ✦');
		await create().click();
		await page.getByText('Project created successfully!').waitFor();
		assert.equal(new URL(page.url()).pathname, '/new');
		assert.equal(await title().inputValue(), 'Polaris XII');

		const text = session.readFile('projects/polaris-xii.kelvo.json');
		const document = JSON.parse(text);
		assert.deepEqual(Object.keys(document), MEMBERS);
		assert.equal(text, JSON.stringify(document, null, 2));
		assert.equal(document.type, 'aerospace');
		assert.equal(document.description, 'Déjà vu ✦');
		assert.ok(text.includes('Déjà vu ✦'), 'non-ASCII text is written as it is');
		assert.deepEqual(document.canvases.map((c) => [c.title, c.widgets]), [['Mission Control', {}]]);
		assert.match(document.canvases[0].id, /^[0-9a-z]{1,13}$/);

		await page.getByRole('link', { name: 'Kelvo' }).click();
		const card = page.locator('[data-project-card]');
		await card.first().waitFor();
		assert.equal(await card.count(), 1);
		assert.match(await card.innerText(), /Polaris XII/);
		assert.equal(new URL(await card.evaluate((a) => a.href)).pathname, '/project/polaris-xii/editor');
		assert.equal(await page.getByRole('button', { name: 'Select project' }).count(), 1);
		assert.ok(await page.getByRole('button', { name: 'Previous project' }).isDisabled());
		assert.ok(await page.getByRole('button', { name: 'Next project' }).isDisabled());
	});

	it('enables "Create Project" above two UTF-16 code units and submits on Enter', TIMEOUT, async () => {
		const { page } = session;
		await openNewPage();
		for (const [typed, enabled] of [
			['ab', false],
			['abc', true],
			['  a', true],
			['😀', false],
			['😀a', true]
		]) {
			await title().fill(typed);
			assert.equal(await create().isEnabled(), enabled, `title ${JSON.stringify(typed)}`);
		}
		await title().fill('ab');
		await title().press('Enter');
		await page.waitForTimeout(300);
		assert.deepEqual(readdirSync(session.file('projects')), []);
		await title().fill('Enter Key');
		await title().press('Enter');
		await page.getByText('Project created successfully!').waitFor();
		assert.equal(JSON.parse(session.readFile('projects/enter-key.kelvo.json')).type, 'robotic');
	});

	it('writes nothing and shows no toast for a refused identifier', TIMEOUT, async () => {
		const { page } = session;
		await openNewPage();
		for (const refused of ['a/b', 'c\\d', 'e:f', 'g..h']) {
			await title().fill(refused);
			assert.ok(await create().isEnabled());
			await create().click();
		}
		await page.waitForTimeout(500);
		assert.equal(await page.getByText('Project created successfully!').count(), 0);
		assert.deepEqual(readdirSync(session.file('projects')), []);
	});

	it('replaces the file of an existing identifier', TIMEOUT, async () => {
		const { page } = session;
		await openNewPage();
		await title().fill('Deep  Space');
		await create().click();
		await page.getByText('Project created successfully!').waitFor();
		await page.getByRole('radio', { name: 'Electrical' }).click();
		await title().fill('DEEP SPACE');
		await create().click();
		await waitFor(() => JSON.parse(session.readFile('projects/deep-space.kelvo.json')).title === 'DEEP SPACE', 'the replacement');
		assert.equal(JSON.parse(session.readFile('projects/deep-space.kelvo.json')).type, 'electrical');
		assert.deepEqual(readdirSync(session.file('projects')), ['deep-space.kelvo.json']);
	});

	it('lists three projects with three dots and only the right arrow enabled', TIMEOUT, async () => {
		const { page } = session;
		for (const name of ['a#1', 'b?2', 'c%3']) {
			session.writeFile(
				`projects/${name}.kelvo.json`,
				JSON.stringify({ id: name, title: `Title ${name}`, createdAt: '2025-06-01T12:00:00.000Z' })
			);
		}
		await session.reload();
		await page.locator('[data-project-card]').nth(2).waitFor();
		assert.equal(await page.getByRole('button', { name: 'Select project' }).count(), 3);
		assert.ok(await page.getByRole('button', { name: 'Previous project' }).isDisabled());
		assert.ok(await page.getByRole('button', { name: 'Next project' }).isEnabled());
		const card = page.locator('[data-project-card]', { hasText: 'Title b?2' });
		assert.equal(new URL(await card.evaluate((a) => a.href)).pathname, '/project/b%3F2/editor');
		await card.click();
		await page.getByRole('button', { name: 'Run' }).waitFor();
		assert.equal(new URL(page.url()).pathname, '/project/b%3F2/editor');
	});
});
