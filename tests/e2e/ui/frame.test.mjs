// The frame around every page: first-run setup, theme button, error page, profile and sign-out.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { Session, dataDir, makeRoot, removeRoot, screenshotPath, waitFor } from '../support/harness.mjs';

const TIMEOUT = { timeout: 120000 };

describe('first-run setup', () => {
	let root;
	before(() => (root = makeRoot()));
	after(() => removeRoot(root));

	it('makes settings.json and projects/, and a second start changes nothing', TIMEOUT, async () => {
		let session = await Session.open({ root });
		try {
			await waitFor(() => {
				try {
					return session.readFile('settings.json') === '{"theme":"system"}';
				} catch {
					return false;
				}
			}, 'settings.json');
			assert.ok(statSync(session.file('projects')).isDirectory());
		} finally {
			await session.close();
		}
		const before = statSync(`${dataDir(root)}/settings.json`);
		const entries = readdirSync(dataDir(root)).sort();
		session = await Session.open({ root });
		try {
			await session.page.getByText('No projects found').waitFor();
			await session.page.waitForTimeout(500);
			const again = statSync(`${dataDir(root)}/settings.json`);
			assert.equal(again.mtimeMs, before.mtimeMs);
			assert.equal(again.ino, before.ino);
			assert.deepEqual(readdirSync(dataDir(root)).sort(), entries);
		} finally {
			await session.close();
		}
	});

	it('completes when the data directory is already there', TIMEOUT, async () => {
		const other = makeRoot();
		mkdirSync(dataDir(other));
		const session = await Session.open({ root: other });
		try {
			await waitFor(() => {
				try {
					return session.readFile('settings.json') === '{"theme":"system"}';
				} catch {
					return false;
				}
			}, 'settings.json');
			assert.ok(statSync(session.file('projects')).isDirectory());
		} finally {
			await session.close();
			removeRoot(other);
		}
	});
});

describe('the frame', () => {
	let session;
	before(async () => (session = await Session.open()), TIMEOUT);
	after(async () => {
		await session.close();
		removeRoot(session.root);
	});

	const themeButton = () => session.page.getByRole('button', { name: 'Change Theme' });
	const icon = async () => themeButton().locator('svg').getAttribute('data-icon');
	const isDark = () => session.page.evaluate(() => document.documentElement.classList.contains('dark'));
	const wordmark = () => session.page.getByRole('img', { name: 'Kelvo' }).getAttribute('src');

	it('cycles light, dark and system with toasts, and restores the mode after a reload', TIMEOUT, async () => {
		const { page } = session;
		assert.equal(await icon(), 'sun-moon');
		assert.equal(await isDark(), false);
		const presses = [
			['light', 'sun', false, 'black'],
			['dark', 'moon', true, 'white'],
			['system', 'sun-moon', false, 'black']
		];
		for (const [mode, shown, dark, wordmarkColour] of presses) {
			await themeButton().click();
			await page.getByText(`Theme has been changed to ${mode}`).waitFor();
			assert.equal(await icon(), shown, `icon after ${mode}`);
			assert.equal(await isDark(), dark, `dark class after ${mode}`);
			assert.match(await wordmark(), new RegExp(`kelvo-wordmark-${wordmarkColour}\\.svg$`));
		}
		// At most three toasts are visible at once.
		await themeButton().click();
		await page.getByText('Theme has been changed to light').nth(1).waitFor();
		assert.ok((await page.locator('[data-sonner-toast][data-visible="true"]').count()) <= 3);

		await themeButton().click(); // dark
		await page.reload();
		await page.getByText('Welcome back').waitFor();
		assert.equal(await isDark(), true);
		assert.equal(await icon(), 'sun-moon');
		await themeButton().click();
		await page.getByText('Theme has been changed to light').waitFor();
		assert.equal(await isDark(), false);
	});

	it('shows 404 "Not Found" for a path that matches no route', TIMEOUT, async () => {
		const { page } = session;
		const home = page.url();
		// One segment and several: a deep path must not load the shell's scripts relative to it.
		for (const route of ['/no-such-page', '/no/such', '/project/x/editor/y/z']) {
			session.console.length = 0;
			await page.goto(new URL(route, home).href);
			await page.getByRole('heading', { name: '404' }).waitFor();
			await page.getByText('Not Found').waitFor();
			assert.ok(
				session.console.some((m) => m.type === 'error' && /Not found/i.test(m.text)),
				route
			);
		}
		await page.goto(home);
		await page.getByText('Welcome back').waitFor();
	});

	it("paints the stored mode's background before any style sheet or script has loaded", TIMEOUT, async () => {
		const { page } = session;
		const held = (route) => route.abort();
		await page.route('**/_app/**', held);
		try {
			for (const [stored, dark, background] of [
				['dark', true, 'oklch(0.16 0.01 260)'],
				['light', false, 'oklch(0.99 0.002 250)'],
				['system', false, 'oklch(0.99 0.002 250)']
			]) {
				await page.evaluate((mode) => localStorage.setItem('mode-watcher-mode', mode), stored);
				await page.reload();
				const root = await page.evaluate(() => ({
					dark: document.documentElement.classList.contains('dark'),
					background: getComputedStyle(document.documentElement).backgroundColor
				}));
				assert.deepEqual(root, { dark, background }, stored);
			}
		} finally {
			await page.unroute('**/_app/**', held);
			await session.reload();
		}
	});

	it('serves the empty public environment module', TIMEOUT, async () => {
		const answer = await session.page.evaluate(async () => {
			const response = await fetch('/_app/env.js');
			return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
		});
		assert.deepEqual(answer, { status: 200, type: 'text/javascript', text: 'export const env={}' });
	});

	it("shows the home page at the shell document's own address, as the window opens it", TIMEOUT, async () => {
		const { page } = session;
		await page.goto(new URL('/index.html', session.home).href);
		await page.getByText('Welcome back').waitFor();
		assert.equal(await page.getByRole('heading', { name: '404' }).count(), 0);
		await session.reload();
	});

	it('shows the demo user on the profile page and signs out', TIMEOUT, async () => {
		const { page } = session;
		await page.getByRole('link', { name: 'Profile' }).click();
		await page.getByRole('button', { name: 'Sign Out' }).waitFor();
		assert.match(await page.locator('main').innerText(), /@example\.com/);
		assert.match(await page.locator('main').innerText(), /Kelvo/);
		await page.getByRole('button', { name: 'Sign Out' }).click();
		await page.getByText('Welcome back').waitFor();
		assert.equal(new URL(page.url()).pathname, '/');
		await page.locator('[data-icon="user-round"]').waitFor();
		assert.equal(new URL(await page.getByRole('link', { name: 'Profile' }).evaluate((a) => a.href)).pathname, '/');
		await session.navigate('/profile');
		await page.waitForURL('**/profile');
		assert.equal((await page.locator('main').innerText()).trim(), '');
	});

	it('lines the header up, rings the round avatar round and draws the team circle in dark mode', TIMEOUT, async () => {
		const { page } = session;
		await session.reload();
		const avatar = page.getByRole('link', { name: 'Profile' });
		await page.locator('nav [data-icon="user-round"]').waitFor({ state: 'detached' }); // signed in
		const centre = async (locator) => {
			const box = await locator.boundingBox();
			return box.y + box.height / 2;
		};
		const middle = await centre(themeButton());
		assert.ok(Math.abs((await centre(avatar)) - middle) < 0.5, 'avatar level with the theme button');
		assert.ok(Math.abs((await centre(page.getByRole('img', { name: 'Kelvo' }))) - middle) < 0.5, 'wordmark level');

		await themeButton().focus();
		await page.keyboard.press('Tab');
		const ring = await page.evaluate(() => {
			const focused = document.activeElement;
			const style = getComputedStyle(focused);
			return {
				label: focused.getAttribute('aria-label'),
				outline: style.outlineStyle,
				radius: parseFloat(style.borderTopLeftRadius),
				width: focused.getBoundingClientRect().width,
				shadow: style.boxShadow
			};
		});
		const box = await avatar.boundingBox();
		await page.screenshot({
			path: screenshotPath('avatar-focus.png'),
			clip: { x: box.x - 12, y: box.y - 12, width: box.width + 24, height: box.height + 24 }
		});
		assert.equal(ring.label, 'Profile', 'the avatar link itself takes the focus');
		assert.equal(ring.outline, 'none', 'no square outline');
		assert.ok(ring.radius >= ring.width / 2, 'a round element');
		assert.notEqual(ring.shadow, 'none', 'the ring drawn around its round edge');

		try {
			await themeButton().click(); // light
			await themeButton().click(); // dark
			await avatar.click();
			const circle = page.locator('[data-team-circle]');
			await circle.waitFor();
			assert.equal(await isDark(), true);
			await page.screenshot({ path: screenshotPath('profile-dark.png') });
			const [border, borderColour, fill, pageFill] = await circle.evaluate((el) => [
				parseFloat(getComputedStyle(el).borderTopWidth),
				getComputedStyle(el).borderTopColor,
				getComputedStyle(el).backgroundColor,
				getComputedStyle(document.documentElement).backgroundColor
			]);
			assert.ok(border >= 1, 'a border of its own');
			assert.notEqual(borderColour, 'rgba(0, 0, 0, 0)');
			assert.notEqual(fill, pageFill, 'a fill that stands off the page');
		} finally {
			await page.evaluate(() => localStorage.removeItem('mode-watcher-mode'));
			await session.reload();
		}
	});
});
