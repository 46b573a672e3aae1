// Creating projects from the new-project page and listing them on the home page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { screenshotPath, sessionPerSuite, waitFor } from '../support/harness.mjs';

const TIMEOUT = { timeout: 120000 };
const MEMBERS = [
	'id',
	'title',
	'description',
	'type',
	'createdAt',
	'updatedAt',
	'isDeleted',
	'scripts',
	'canvases',
	'settings'
];

describe('new-project page and home page', () => {
	let session;
	sessionPerSuite((s) => (session = s), { reloadEach: true });

	const title = () => session.page.getByLabel('What is the title of your project?');
	const create = () => session.page.getByRole('button', { name: 'Create Project' });

	async function openNewPage() {
		await session.page.getByRole('link', { name: 'New Project' }).click();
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
		assert.deepEqual(
			document.canvases.map((c) => [c.title, c.widgets]),
			[['Mission Control', {}]]
		);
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

	it('writes nothing for a refused identifier and says why', TIMEOUT, async () => {
		const { page } = session;
		await openNewPage();
		for (const refused of ['a/b', 'c\\d', 'e:f', 'g..h']) {
			await title().fill(refused);
			assert.ok(await create().isEnabled());
			await create().click();
			await page.getByText(`Could not create the project "${refused}"`).waitFor();
		}
		assert.equal(await page.locator('[data-sonner-toast][data-type="success"]').count(), 0);
		assert.deepEqual(readdirSync(session.file('projects')), []);
	});

	it('never replaces an existing project, and shows why a creation failed', TIMEOUT, async () => {
		const { page } = session;
		const toasts = page.locator('[data-sonner-toast][data-type="error"]');
		await openNewPage();
		await title().fill('Deep  Space');
		await create().click();
		await page.getByText('Project created successfully!').waitFor();
		const first = session.readFile('projects/deep-space.kelvo.json');
		await page.getByRole('radio', { name: 'Electrical' }).click();
		await title().fill('DEEP SPACE');
		await create().click();
		await toasts.first().waitFor();
		const text = await toasts.first().innerText();
		assert.match(text, /Could not create the project "DEEP SPACE"/);
		assert.match(text, /A project of that name already exists\./);
		assert.equal(session.readFile('projects/deep-space.kelvo.json'), first);
		assert.deepEqual(readdirSync(session.file('projects')), ['deep-space.kelvo.json']);
		await page.waitForTimeout(600); // the toast's entry
		await page.screenshot({ path: screenshotPath('new-project-exists.png') });

		// Without the projects directory the write fails, and the system's reason is shown.
		rmSync(session.file('projects'), { recursive: true });
		try {
			await title().fill('Nowhere');
			await create().click();
			const failed = toasts.filter({ hasText: 'Could not create the project "Nowhere"' });
			await failed.waitFor();
			assert.match(await failed.innerText(), /failed to write file .*nowhere\.kelvo\.json: /);
			assert.equal(existsSync(session.file('projects')), false);
		} finally {
			mkdirSync(session.file('projects'));
		}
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

	it('keeps 24 projects reachable below the header, with round dots that wrap', TIMEOUT, async () => {
		const { page } = session;
		for (let n = 1; n <= 24; n++) {
			const id = `p${String(n).padStart(2, '0')}`;
			session.writeFile(
				`projects/${id}.kelvo.json`,
				JSON.stringify({ id, title: `Title ${id}`, createdAt: '2025-06-01T12:00:00.000Z' })
			);
		}
		try {
			for (const [width, height] of [
				[1280, 800],
				[800, 600]
			]) {
				await page.setViewportSize({ width, height });
				await session.reload();
				const cards = page.locator('[data-project-card]');
				await cards.nth(23).waitFor();
				await page.screenshot({ path: screenshotPath(`home-24-${width}x${height}.png`) });
				const header = await page.locator('nav').first().boundingBox();
				const heading = await page.getByRole('heading', { name: 'Welcome back' }).boundingBox();
				assert.ok(heading.y >= header.y + header.height, `heading below the header at ${width}x${height}`);
				// Every card can be brought into view, and then lies wholly below the heading's block
				// and above the footer, never under the header.
				const footer = await page.locator('footer').boundingBox();
				for (const index of [0, 11, 23]) {
					await cards.nth(index).scrollIntoViewIfNeeded();
					const box = await cards.nth(index).boundingBox();
					assert.ok(box.y >= heading.y + heading.height, `card ${index} below the heading at ${width}x${height}`);
					assert.ok(box.y + box.height <= footer.y + 1, `card ${index} above the footer at ${width}x${height}`);
				}
				const stillThere = await page.getByRole('heading', { name: 'Welcome back' }).boundingBox();
				assert.equal(stillThere.y, heading.y, 'the heading does not move when the cards scroll');
				const dots = await page
					.getByRole('button', { name: 'Select project' })
					.evaluateAll((all) => all.map((dot) => dot.getBoundingClientRect().toJSON()));
				assert.equal(dots.length, 24);
				for (const dot of dots)
					assert.ok(dot.width >= 9 && Math.abs(dot.width - dot.height) < 0.5, `a round dot at ${width}x${height}`);
				const rows = new Set(dots.map((dot) => Math.round(dot.y)));
				assert.ok(rows.size > 1, `the dots wrap at ${width}x${height}`);
				assert.ok(
					dots.every((dot) => dot.y >= footer.y && dot.y + dot.height <= footer.y + footer.height),
					'dots inside the footer'
				);
			}
		} finally {
			await page.setViewportSize({ width: 1080, height: 720 });
		}
	});
});
