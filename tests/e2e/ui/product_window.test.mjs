// The product executable under Xvfb: the real window opens the embedded interface on the home
// page, and its first-run setup writes settings.json into the data directory.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
	APP_ID,
	dataDir,
	endProcesses,
	environment,
	makeRoot,
	removeRoot,
	startWindow,
	startXvfb,
	waitFor,
	windowIds
} from '../support/harness.mjs';

const TIMEOUT = { timeout: 180000 };
const SETUP = { timeout: 60000 };

// The Kelvo window's picture: the standard deviation of its pixels (0 while it is blank or not
// shown) and the colour at its centre; nothing before the window is there.
function windowShot(display, file) {
	const env = { ...process.env, DISPLAY: display };
	const [id] = windowIds(display);
	if (!id) return undefined;
	try {
		execFileSync('import', ['-display', display, '-window', id, file], { env, stdio: 'ignore' });
		const [spread, centre] = execFileSync('convert', [
			file,
			'-format',
			'%[fx:standard_deviation] %[hex:p{540,360}]',
			'info:'
		])
			.toString()
			.split(' ');
		return { spread: Number(spread), centre: centre.slice(0, 6).toLowerCase() };
	} catch {
		return undefined;
	}
}

// GTK's own window grey, what a window shows that is not yet painted in the page's colours.
const GTK_GREY = 'f6f5f4';

// A colour's channels, each 0 to 255.
const channels = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));

describe('the Kelvo window', () => {
	let root, x, app;

	// Starts the window and gathers the colour at its centre from its first picture until the page
	// has drawn its content.
	async function startAndWatch() {
		app = startWindow({ env: environment(root), display: x.display });
		const shot = path.join(root, 'window.png');
		const centres = [];
		await waitFor(
			() => {
				const picture = windowShot(x.display, shot);
				if (picture && picture.centre !== '000000') centres.push(picture.centre);
				return picture && picture.spread > 0.02;
			},
			'a window that is not blank',
			90000
		);
		assert.ok(centres.length > 0);
		return { centres, shot };
	}

	const themeFile = () => path.join(root, 'cache', APP_ID, 'window-theme');
	const themeReported = () => existsSync(themeFile()) && readFileSync(themeFile(), 'utf8');
	before(async () => {
		root = makeRoot();
		x = await startXvfb();
	}, SETUP);
	after(async () => {
		await endProcesses(app?.child, x?.xvfb);
		removeRoot(root);
	});

	it(
		"opens on the home page in the page's colours from its first frame and runs the first-run setup",
		TIMEOUT,
		async () => {
			assert.ok(process.env.KELVO_EXECUTABLE, 'KELVO_EXECUTABLE names the product executable');
			// From the first picture on, the window shows the page's background, never GTK's grey.
			const { centres, shot } = await startAndWatch();
			assert.ok(!centres.includes(GTK_GREY), `window colours before the page: ${centres.join(', ')}`);

			const settings = path.join(dataDir(root), 'settings.json');
			await waitFor(() => existsSync(settings), `settings.json (window output: ${app.output})`, 90000);
			assert.equal(readFileSync(settings, 'utf8'), '{"theme":"system"}');
			assert.equal(app.child.exitCode, null, 'the window is still open');
			if (process.env.KELVO_WINDOW_SHOT) copyFileSync(shot, process.env.KELVO_WINDOW_SHOT);
		}
	);

	it("opens the next start in the stored dark mode's colour, though the system prefers light", TIMEOUT, async () => {
		await waitFor(() => themeReported() === 'system', 'the page reporting its theme mode', 90000);
		// Light, then dark: the theme button sits left of the avatar at the header's right end.
		const [id] = windowIds(x.display);
		for (const expected of ['light', 'dark']) {
			execFileSync('xdotool', ['mousemove', '--window', id, '978', '34', 'click', '1'], { env: app.env });
			await waitFor(() => themeReported() === expected, `the page reporting ${expected}`, 60000);
		}
		await app.stop();

		const { centres } = await startAndWatch();
		const light = centres.filter((hex) => channels(hex).some((c) => c > 0x40));
		assert.deepEqual(light, [], `window colours before the page: ${centres.join(', ')}`);
		assert.equal(themeReported(), 'dark');
	});
});

// The window's content is driven by the pointer (xdotool) at the places the 1080 x 720 layout puts
// things; each step is repeated until the project file or the picture shows that it took.
describe('the script editor in the Kelvo window', () => {
	let root, x, app;
	before(async () => {
		root = makeRoot();
		x = await startXvfb();
	}, SETUP);
	after(async () => {
		await endProcesses(app?.child, x?.xvfb);
		removeRoot(root);
	});

	it('adds a node and opens its drawer with the code editor', TIMEOUT, async () => {
		const projects = path.join(dataDir(root), 'projects');
		mkdirSync(projects, { recursive: true });
		const file = path.join(projects, 'win.kelvo.json');
		const script = { id: 's1', title: 'Window check', nodes: [], edges: [] };
		writeFileSync(
			file,
			JSON.stringify({
				id: 'win',
				title: 'Window project',
				description: '',
				type: 'robotic',
				createdAt: '2025-06-01T12:00:00.000Z',
				updatedAt: '2025-06-01T12:00:00.000Z',
				isDeleted: false,
				scripts: [script],
				canvases: [{ id: 'c1', title: 'Mission Control', widgets: {} }],
				settings: { public: false }
			})
		);
		app = startWindow({ env: environment(root), display: x.display });

		const shot = path.join(root, 'editor.png');
		await waitFor(
			() => (windowShot(x.display, shot)?.spread ?? 0) > 0.02,
			`the home page (window output: ${app.output})`,
			90000
		);
		const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display } }).toString();
		const [id] = windowIds(x.display);
		const click = (px, py) => xdo('mousemove', '--window', id, String(px), String(py), 'click', '1');
		const nodes = () => {
			try {
				return JSON.parse(readFileSync(file, 'utf8')).scripts[0].nodes.length;
			} catch {
				return 0;
			}
		};
		// Project card on the home page, the script row, the palette's Code, then Save.
		await waitFor(
			() => {
				click(210, 515);
				click(110, 116);
				click(892, 131);
				click(936, 30);
				return nodes() > 0;
			},
			'a node added and saved',
			90000
		);
		// Pan the canvas up so the card stays above the drawer, then open the drawer.
		xdo('mousemove', '--window', id, '700', '560', 'mousedown', '1');
		for (let y = 540; y >= 310; y -= 10) xdo('mousemove', '--window', id, '700', String(y));
		xdo('mouseup', '1');
		const spread = (crop) => {
			execFileSync('import', ['-display', x.display, '-window', id, shot], {
				env: { ...process.env, DISPLAY: x.display }
			});
			const args = [shot, '-crop', crop, '+repage', '-format', '%[fx:standard_deviation]', 'info:'];
			return Number(execFileSync('convert', args).toString());
		};
		const card = '160x54+460+83';
		await waitFor(() => spread(card) > 0.05, 'the card moved up', 30000);
		// The code area's text in the lower half: the drawer is up and the editor drawn. A click
		// that came before the canvas took the pan is given again.
		const editorShown = () => spread('260x60+180+465') > 0.08;
		for (let attempt = 0; ; attempt++) {
			click(540, 110);
			try {
				await waitFor(editorShown, 'the code editor in the drawer', 20000);
				break;
			} catch (error) {
				if (attempt === 2) throw error;
			}
		}
		assert.ok(spread('1080x720+0+0') > 0.05, 'the window is not blank');
		assert.ok(spread(card) > 0.02, 'the card shows above the drawer');
		if (process.env.KELVO_EDITOR_SHOT) copyFileSync(shot, process.env.KELVO_EDITOR_SHOT);
	});
});
