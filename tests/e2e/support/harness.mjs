// Shared pieces of the browser tests and benches: a temporary home with the engine's private
// interpreter, the loopback harness (serving the embedded interface or a test page over the real
// engine), headless Chromium, and the real window under a private X server.
import { after, before, beforeEach } from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import {
	existsSync,
	mkdirSync,
	mkdtempSync,
	readFileSync,
	readdirSync,
	rmSync,
	symlinkSync,
	writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { LISTENING_LINE, START_URL, START_URL_LINE } from './harness_lines.mjs';

export const APP_ID = 'dev.kelvo.app';

// A temporary root with HOME in home/ and XDG_DATA_HOME in xdg/. The engine's private
// interpreter is the machine's real python3 binary (the one on PATH may be a slow shim).
export function makeRoot() {
	const root = mkdtempSync(path.join(tmpdir(), 'kelvo-e2e-'));
	mkdirSync(path.join(root, 'xdg'));
	const bin = path.join(root, 'home', '.zorvik_miniforge', 'bin');
	mkdirSync(bin, { recursive: true });
	const python = execFileSync('python3', ['-c', 'import sys; print(sys.executable)']).toString().trim();
	symlinkSync(python, path.join(bin, 'python3'));
	return root;
}

export function dataDir(root) {
	return path.join(root, 'xdg', APP_ID);
}

// The environment of the interface's suites: every XDG directory inside the root.
export function environment(root) {
	return {
		...process.env,
		XDG_DATA_HOME: path.join(root, 'xdg'),
		XDG_CONFIG_HOME: path.join(root, 'config'),
		XDG_CACHE_HOME: path.join(root, 'cache'),
		XDG_STATE_HOME: path.join(root, 'state'),
		HOME: path.join(root, 'home')
	};
}

export function removeRoot(root) {
	if (root && existsSync(root)) rmSync(root, { recursive: true, force: true });
}

// A root as one record, for the shell's suites: only HOME and XDG_DATA_HOME are moved.
export function makeHome() {
	const root = makeRoot();
	const home = path.join(root, 'home');
	const dataHome = path.join(root, 'xdg');
	return {
		root,
		home,
		dataHome,
		dataDir: dataDir(root),
		env: { ...process.env, HOME: home, XDG_DATA_HOME: dataHome },
		remove() {
			removeRoot(root);
		}
	};
}

// Starts the harness executable; resolves once it has printed its address and start URL.
export function startHarness(executable, env, args = []) {
	const child = spawn(executable, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
	const log = [];
	child.stderr.on('data', (d) => log.push(String(d)));
	return new Promise((resolve, reject) => {
		const lines = createInterface({ input: child.stdout });
		let base;
		lines.on('line', (line) => {
			log.push(line + '\n');
			const listening = LISTENING_LINE.exec(line);
			if (listening) base = listening[1].replace(/\/$/, '');
			const start = START_URL_LINE.exec(line);
			if (start && base) {
				resolve({
					child,
					base,
					startUrl: start[1],
					log,
					stop() {
						child.kill('SIGTERM');
					}
				});
			}
		});
		child.on('exit', (code) => reject(new Error(`harness ended (${code}): ${log.join('')}`)));
		child.on('error', reject);
	});
}

const CHROMIUM_FLAGS = [
	'--headless',
	'--no-sandbox',
	'--disable-gpu',
	'--disable-quic',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync'
];

// Headless Chromium from Debian with its profile in `profile`; `options` go to Playwright.
export function launchChromium(profile, options = {}) {
	return chromium.launchPersistentContext(profile, {
		executablePath: process.env.KELVO_CHROMIUM || '/usr/bin/chromium',
		headless: true,
		args: CHROMIUM_FLAGS,
		...options
	});
}

// Headless Chromium with a new, empty profile inside the root.
export function launchBrowser(root) {
	return launchChromium(mkdtempSync(path.join(root, 'chromium-')));
}

export async function waitFor(check, what, timeout = 30000) {
	const end = Date.now() + timeout;
	for (;;) {
		const value = await check();
		if (value) return value;
		if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

let browserCount = 0;

export class Session {
	// root: a directory from makeRoot(); several sessions may use one in turn. harness: the harness
	// executable; viewport: the page's size in CSS pixels. keepConsole false leaves the page's console
	// unread, for a bench: the page logs every value it receives, and reading each back slows it.
	constructor({
		root = makeRoot(),
		harness = process.env.KELVO_HARNESS,
		viewport = { width: 1080, height: 720 },
		keepConsole = true
	} = {}) {
		this.root = root;
		this.harness = harness;
		this.viewport = viewport;
		this.keepConsole = keepConsole;
		this.output = '';
		this.console = [];
	}

	// A harness over the root's data, and Chromium on its home page.
	static async open(options = {}) {
		const session = new Session(options);
		await session.start();
		return session;
	}

	get dataDir() {
		return dataDir(this.root);
	}

	file(relative) {
		return path.join(this.dataDir, relative);
	}

	readFile(relative) {
		return readFileSync(this.file(relative), 'utf8');
	}

	writeFile(relative, text) {
		writeFileSync(this.file(relative), text);
	}

	async start() {
		if (!this.harness) throw new Error('KELVO_HARNESS names no harness executable');
		this.process = spawn(this.harness, [], { env: environment(this.root), stdio: ['ignore', 'pipe', 'pipe'] });
		this.exited = new Promise((resolve) => this.process.on('exit', resolve));
		this.process.stdout.on('data', (chunk) => (this.output += chunk));
		this.process.stderr.on('data', (chunk) => (this.output += chunk));
		const startUrl = await waitFor(() => this.output.match(START_URL)?.[1], 'the harness to listen');

		const profile = path.join(this.root, `browser-${++browserCount}`);
		this.context = await launchChromium(profile, { colorScheme: 'light', viewport: this.viewport });
		// Tests stay on this machine: the page's web-font and avatar requests never leave it.
		await this.context.route(
			(url) => url.hostname !== '127.0.0.1',
			(route) => route.abort()
		);
		this.page = this.context.pages()[0] ?? (await this.context.newPage());
		// Every event the harness delivers to the page, in arrival order.
		this.events = [];
		this.page.on('websocket', (socket) =>
			socket.on('framereceived', ({ payload }) => {
				try {
					const message = JSON.parse(String(payload));
					if (typeof message.event === 'string') this.events.push(message);
				} catch {
					// Not an event message.
				}
			})
		);
		if (this.keepConsole)
			this.page.on('console', async (message) => {
				const entry = { type: message.type(), text: message.text(), values: [] };
				this.console.push(entry);
				try {
					entry.values = await Promise.all(message.args().map((arg) => arg.jsonValue()));
				} catch {
					// The page may have gone on before the values were read.
				}
			});
		await this.page.goto(startUrl);
		await this.page.getByText('Welcome back').waitFor();
		this.home = this.page.url();
	}

	// Waits until the harness's output (engine log lines included) holds the text n times.
	async waitForOutput(text, count = 1, timeout = 60000) {
		await waitFor(() => this.output.split(text).length - 1 >= count, `"${text}" x${count}`, timeout);
	}

	eventCount(event, payload) {
		return this.events.filter((m) => m.event === event && m.payload === payload).length;
	}

	// Waits until the page has received the event with that payload n times in all.
	async waitForEvent(event, payload, count) {
		await waitFor(() => this.eventCount(event, payload) >= count, `"${event}" "${payload}" x${count}`, 60000);
	}

	outputCount(text) {
		return this.output.split(text).length - 1;
	}

	// Loads the document again on the home page: a fresh page state, no toasts left.
	async reload() {
		await this.page.goto(this.home);
		await this.page.getByText('Welcome back').waitFor();
	}

	// In-page navigation: the router follows a link without loading the document again.
	async navigate(href) {
		await this.page.evaluate((target) => {
			const link = document.createElement('a');
			link.href = target;
			link.textContent = 'test navigation';
			document.body.querySelector('div').appendChild(link);
			link.click();
			link.remove();
		}, href);
	}

	// A page call as the page makes it, from the page; resolves with its value, throws its error.
	async call(cmd, payload) {
		return this.page.evaluate(
			async ({ cmd, payload }) => {
				const response = await fetch('/__kelvo/call', {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify({ id: 1, cmd, payload })
				});
				const answer = await response.json();
				if (!answer.ok) throw new Error(answer.error);
				return answer.value;
			},
			{ cmd, payload }
		);
	}

	async close() {
		await this.context?.close().catch(() => {});
		if (this.process && this.process.exitCode === null) {
			this.process.kill('SIGTERM');
			const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
			await this.exited;
			clearTimeout(timer);
		}
	}
}

// A project file as the page writes it, compactly, with fixed dates; members override the
// defaults (no scripts, one empty "Mission Control" canvas) and may add their own after them.
export function projectText(id, members = {}) {
	return JSON.stringify({
		id,
		title: `Title ${id}`,
		description: '',
		type: 'robotic',
		createdAt: '2025-06-01T12:00:00.000Z',
		updatedAt: '2025-06-01T12:00:00.000Z',
		isDeleted: false,
		scripts: [],
		canvases: [{ id: 'c1', title: 'Mission Control', widgets: {} }],
		settings: { public: false },
		...members
	});
}

// Ends each child process that still runs, and waits until it has.
export async function endProcesses(...children) {
	for (const child of children) {
		if (child && child.exitCode === null) {
			child.kill('SIGTERM');
			await new Promise((resolve) => child.once('exit', resolve));
		}
	}
}

// Screenshots of visual checks go to one directory, kept after the run for a look.
export function screenshotPath(name) {
	const dir = process.env.KELVO_SCREENSHOTS || path.join(tmpdir(), 'kelvo-ui-screenshots');
	mkdirSync(dir, { recursive: true });
	return path.join(dir, name);
}

// One harness session for a suite, past its first-run setup, with projects/ emptied before each
// test (and the page reloaded too, when asked). `use` receives the session once it is open.
export function sessionPerSuite(use, { reloadEach = false } = {}) {
	let session;
	const limit = { timeout: 60000 };
	before(async () => {
		session = await Session.open();
		await waitFor(() => existsSync(session.file('settings.json')), 'the first-run setup');
		use(session);
	}, limit);
	after(async () => {
		await session.close();
		removeRoot(session.root);
	}, limit);
	beforeEach(async () => {
		for (const name of readdirSync(session.file('projects'))) rmSync(session.file(`projects/${name}`));
		if (reloadEach) await session.reload();
	}, limit);
}

export const WINDOW_TITLE = 'Kelvo \u2726 Automated Hardware Testing';

// A private X server on the first free display.
export function startXvfb(screen = '1280x800x24') {
	return new Promise((resolve, reject) => {
		const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', screen, '-nolisten', 'tcp'], {
			stdio: ['ignore', 'pipe', 'ignore']
		});
		let out = '';
		xvfb.stdout.on('data', (chunk) => {
			out += chunk;
			const match = out.match(/^(\d+)\n/);
			if (match) resolve({ xvfb, display: `:${match[1]}` });
		});
		xvfb.on('error', reject);
		xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
	});
}

// The real window: the executable on the X display with the environment given (a root's), the
// page's requests that would leave the machine sent to a closed local port. Its output is kept
// for failure messages; stop() ends it and waits until it has.
export function startWindow({ executable = process.env.KELVO_EXECUTABLE, env, display, args = [] }) {
	if (!executable) throw new Error('no window executable named');
	const closed = 'http://127.0.0.1:9';
	const windowEnv = {
		...env,
		DISPLAY: display,
		http_proxy: closed,
		https_proxy: closed,
		all_proxy: closed,
		no_proxy: '127.0.0.1,localhost'
	};
	delete windowEnv.WAYLAND_DISPLAY;
	const child = spawn(executable, args, { env: windowEnv, stdio: ['ignore', 'pipe', 'pipe'] });
	const window = {
		child,
		env: windowEnv,
		output: '',
		async stop() {
			await endProcesses(child);
		}
	};
	child.stdout.on('data', (chunk) => (window.output += chunk));
	child.stderr.on('data', (chunk) => (window.output += chunk));
	return window;
}

// The X ids of the shown windows with the product's title; none while there is no such window.
export function windowIds(display) {
	try {
		const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${WINDOW_TITLE}$`], {
			env: { ...process.env, DISPLAY: display }
		});
		return ids.toString().split('\n').filter(Boolean);
	} catch {
		return [];
	}
}
