// The product executable, built with the shell's test page embedded, in a real X server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
	endProcesses,
	makeHome,
	startWindow,
	startXvfb,
	waitFor,
	windowIds,
	WINDOW_TITLE
} from '../support/harness.mjs';

// Each wait below gives up after a minute, so its own message comes before the test's limit.
const TIMEOUT = { timeout: 90000 };

describe('the Kelvo window', () => {
	let home, x, app;

	before(async () => {
		assert.ok(process.env.KELVO_TEST_WINDOW, 'KELVO_TEST_WINDOW names the executable');
		home = makeHome();
		x = await startXvfb('1600x1000x24');
		app = startWindow({
			executable: process.env.KELVO_TEST_WINDOW,
			env: home.env,
			display: x.display,
			args: ['--ignored-argument']
		});
	}, TIMEOUT);

	after(async () => {
		await endProcesses(app?.child, x?.xvfb);
		home?.remove();
	});

	const xdotool = (...args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8' }).trim();

	test('opens one window with the title and size of the configuration', TIMEOUT, async () => {
		const ids = await waitFor(
			() => {
				const shown = windowIds(x.display);
				return shown.length > 0 && shown;
			},
			'the window',
			60000
		);
		assert.equal(ids.length, 1, app.output);
		assert.equal(xdotool('getwindowname', ids[0]), WINDOW_TITLE);
		const geometry = xdotool('getwindowgeometry', '--shell', ids[0]);
		assert.match(geometry, /^WIDTH=1080$/m);
		assert.match(geometry, /^HEIGHT=720$/m);
	});

	test('a page call and an event round trip worked from inside the window', TIMEOUT, async () => {
		const check = join(home.dataDir, 'window-check.txt');
		const event = join(home.dataDir, 'window-event.txt');
		await waitFor(() => existsSync(check) && existsSync(event), 'the page to write its file', 60000);
		assert.equal(readFileSync(check, 'utf8'), 'written from the window \u2726');
		assert.equal(readFileSync(event, 'utf8'), '"stopped"');
	});

	test('the window shows the page, not a blank surface', TIMEOUT, async () => {
		const [id] = windowIds(x.display);
		const shot = join(home.root, 'window.png');
		// The page marks itself once the event came back; by then it has been painted.
		await waitFor(
			() => {
				execFileSync('import', ['-window', id, shot], { env: app.env });
				const colours = Number(execFileSync('identify', ['-format', '%k', shot], { encoding: 'utf8' }));
				return colours > 2;
			},
			'a painted window',
			60000
		);
		const deviation = Number(
			execFileSync('convert', [shot, '-colorspace', 'gray', '-format', '%[fx:standard_deviation]', 'info:'], {
				encoding: 'utf8'
			})
		);
		assert.ok(deviation > 0.01, `screenshot deviation ${deviation}`);
	});
});
