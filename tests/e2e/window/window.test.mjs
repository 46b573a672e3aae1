// The product executable, built with the shell's test page embedded, in a real X server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { makeHome } from '../support/harness.mjs';

const EXECUTABLE = process.env.KELVO_TEST_WINDOW;
const TITLE = 'Kelvo \u2726 Automated Hardware Testing';

async function until(what, check, timeoutMs = 60000) {
	const end = Date.now() + timeoutMs;
	for (;;) {
		const value = check();
		if (value) return value;
		if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
		await new Promise((r) => setTimeout(r, 100));
	}
}

// Xvfb picks a free display and tells us its number.
function startXvfb() {
	const child = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
		stdio: ['ignore', 'pipe', 'ignore']
	});
	return new Promise((resolve, reject) => {
		createInterface({ input: child.stdout }).once('line', (line) => resolve({ child, display: `:${line.trim()}` }));
		child.on('error', reject);
		child.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
	});
}

describe('the Kelvo window', () => {
	let home,
		xvfb,
		app,
		env,
		output = '';

	before(async () => {
		assert.ok(EXECUTABLE, 'KELVO_TEST_WINDOW names the executable');
		home = makeHome();
		xvfb = await startXvfb();
		env = { ...home.env, DISPLAY: xvfb.display };
		delete env.WAYLAND_DISPLAY;
		app = spawn(EXECUTABLE, ['--ignored-argument'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
		app.stdout.on('data', (d) => (output += d));
		app.stderr.on('data', (d) => (output += d));
	});

	after(() => {
		app?.kill('SIGKILL');
		xvfb?.child.kill('SIGTERM');
		home?.remove();
	});

	const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();

	test('opens one window with the title and size of the configuration', async () => {
		const ids = await until('the window', () => {
			try {
				return xdotool('search', '--onlyvisible', '--name', `^${TITLE}$`).split('\n').filter(Boolean);
			} catch {
				return null;
			}
		});
		assert.equal(ids.length, 1, output);
		assert.equal(xdotool('getwindowname', ids[0]), TITLE);
		const geometry = xdotool('getwindowgeometry', '--shell', ids[0]);
		assert.match(geometry, /^WIDTH=1080$/m);
		assert.match(geometry, /^HEIGHT=720$/m);
	});

	test('a page call and an event round trip worked from inside the window', async () => {
		const check = join(home.dataDir, 'window-check.txt');
		const event = join(home.dataDir, 'window-event.txt');
		await until('the page to write its file', () => existsSync(check) && existsSync(event));
		assert.equal(readFileSync(check, 'utf8'), 'written from the window \u2726');
		assert.equal(readFileSync(event, 'utf8'), '"stopped"');
	});

	test('the window shows the page, not a blank surface', async () => {
		const id = xdotool('search', '--onlyvisible', '--name', `^${TITLE}$`).split('\n')[0];
		const shot = join(home.root, 'window.png');
		// The page marks itself once the event came back; by then it has been painted.
		await until('a painted window', () => {
			execFileSync('import', ['-window', id, shot], { env });
			const colours = Number(execFileSync('identify', ['-format', '%k', shot], { encoding: 'utf8' }));
			return colours > 2;
		});
		const deviation = Number(
			execFileSync('convert', [shot, '-colorspace', 'gray', '-format', '%[fx:standard_deviation]', 'info:'], {
				encoding: 'utf8'
			})
		);
		assert.ok(deviation > 0.01, `screenshot deviation ${deviation}`);
	});
});
