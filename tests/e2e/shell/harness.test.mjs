// The page client against the loopback harness in headless Chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { launchBrowser, makeHome, startHarness } from '../support/harness.mjs';

const HARNESS = process.env.KELVO_HARNESS;

describe('the page client over the loopback harness', () => {
	let home, harness, browser, page;

	before(async () => {
		assert.ok(HARNESS, 'KELVO_HARNESS names the harness executable');
		home = makeHome();
		harness = await startHarness(HARNESS, home.env);
		browser = await launchBrowser(home.root);
		page = await browser.newPage();
		page.on('console', (m) => console.log(`[page] ${m.text()}`));
		await page.goto(harness.startUrl);
		assert.equal(page.url(), harness.base + '/');
		await page.waitForFunction(() => 'kelvoTest' in globalThis);
	});

	after(async () => {
		await browser?.close();
		harness?.stop();
		home?.remove();
	});

	test('every engine command is answered null', async () => {
		const answers = await page.evaluate(async () => {
			const t = globalThis.kelvoTest;
			return [
				await t.invoke('start_engine', { project: 'no-such-project' }),
				await t.invoke('pause_engine'),
				await t.invoke('continue_engine', { ignored: 1 }),
				await t.invoke('stop_engine')
			];
		});
		assert.deepEqual(answers, [null, null, null, null]);
	});

	test('other names and bad arguments are refused', async () => {
		const errors = await page.evaluate(async () => {
			const t = globalThis.kelvoTest;
			const refusal = (p) =>
				p.then(
					() => 'answered',
					(e) => e.message
				);
			return [
				await refusal(t.invoke('nope')),
				await refusal(t.invoke('Stop_engine')),
				await refusal(t.invoke('start_engine', { project: 3 }))
			];
		});
		assert.equal(errors[0], 'Command nope not found');
		assert.equal(errors[1], 'Command Stop_engine not found');
		assert.match(errors[2], /start_engine.*project|project.*start_engine/);
	});

	test('a file is written, listed and read back under the data directory', async () => {
		const result = await page.evaluate(async () => {
			const t = globalThis.kelvoTest;
			const before = await t.exists('settings.json');
			if (!(await t.exists(''))) await t.mkdir('');
			// A start names the projects directory before any page made it.
			if (!(await t.exists('projects'))) await t.mkdir('projects');
			await t.mkdir('notes');
			const again = await t.mkdir('notes').then(
				() => 'made',
				(e) => e.message
			);
			const orphan = await t.mkdir('missing/child').then(
				() => 'made',
				(e) => e.message
			);
			await t.writeTextFile('projects/a.kelvo.json', '\uFEFF{"title":"Polaris \u2726"}');
			await t.writeTextFile('settings.json', '{"theme":"system"}');
			return {
				before,
				again,
				orphan,
				after: await t.exists('settings.json'),
				entries: await t.readDir('projects'),
				text: await t.readTextFile('projects/a.kelvo.json')
			};
		});
		assert.equal(result.before, false);
		assert.match(result.again, /File exists/);
		assert.match(result.orphan, /No such file or directory/);
		assert.equal(result.after, true);
		assert.deepEqual(result.entries, [{ name: 'a.kelvo.json', isDirectory: false, isFile: true, isSymlink: false }]);
		assert.equal(result.text, '{"title":"Polaris \u2726"}', 'the byte-order mark is dropped');
		const onDisk = readFileSync(join(home.dataDir, 'projects', 'a.kelvo.json'));
		assert.equal(onDisk.toString('utf8'), '\uFEFF{"title":"Polaris \u2726"}');
	});

	test('malformed UTF-8 reads as U+FFFD', async () => {
		writeFileSync(join(home.dataDir, 'bad.txt'), Buffer.from([0x61, 0xff, 0x62, 0xc3]));
		const text = await page.evaluate(() => globalThis.kelvoTest.readTextFile('bad.txt'));
		assert.equal(text, 'a\uFFFDb\uFFFD');
	});

	test('a path outside the file-system scope is refused', async () => {
		const errors = await page.evaluate(async () => {
			const t = globalThis.kelvoTest;
			const refusal = (p) =>
				p.then(
					() => 'answered',
					(e) => e.message
				);
			return [
				await refusal(t.writeTextFile('../outside.txt', 'x')),
				await refusal(t.readDir('..')),
				await refusal(t.invoke('plugin:fs|write_text_file', { path: '/tmp/kelvo-outside.txt', contents: 'x' })),
				await refusal(t.invoke('plugin:fs|size', { path: 'settings.json', baseDir: 'AppLocalData' }))
			];
		});
		assert.match(errors[0], /^forbidden path: /);
		assert.match(errors[1], /^forbidden path: /);
		assert.match(errors[2], /^forbidden path: /);
		assert.match(errors[3], /plugin:fs\|size|fs\.size|size/);
		assert.equal(existsSync(join(home.dataHome, 'outside.txt')), false);
		assert.equal(existsSync('/tmp/kelvo-outside.txt'), false);
	});

	test('a run of a tiny project reaches the page as events', async () => {
		const project = {
			id: 'tiny',
			scripts: [
				{
					nodes: [
						{ id: 'c1', type: 'code', data: { label: 'Make', start: true, code: 'def main():\n    return 42\n' } },
						{ id: 'd1', type: 'data', data: { label: 'Out', tag: 'volts' } }
					],
					edges: [{ source: 'c1', target: 'd1', param: 'input' }]
				}
			]
		};
		await page.evaluate(
			async (text) => {
				const t = globalThis.kelvoTest;
				await t.listenAll();
				await t.writeTextFile('projects/tiny.kelvo.json', text);
				await t.invoke('start_engine', { project: 'tiny' });
			},
			JSON.stringify(project, null, 2)
		);
		await page.waitForFunction(
			() => globalThis.kelvoTest.seen.some((e) => e.event === 'engine_state' && e.payload === 'stopped'),
			null,
			{ timeout: 60000 }
		);
		const seen = await page.evaluate(() => globalThis.kelvoTest.seen);
		const states = seen.filter((e) => e.event === 'engine_state').map((e) => e.payload);
		assert.equal(states[0], 'running');
		assert.ok(states.includes('stopped'));
		const records = seen.filter((e) => e.event === 'record').map((e) => e.payload);
		assert.deepEqual(records, [{ tag: 'volts', value: 42 }]);
	});

	test('calls and the event socket without the token are refused, the engine untouched', async () => {
		const post = (headers) =>
			new Promise((resolve, reject) => {
				const body = JSON.stringify({ id: 1, cmd: 'start_engine', payload: { project: 'tiny' } });
				const req = request(harness.base + '/__kelvo/call', { method: 'POST', headers }, (res) => {
					res.resume();
					resolve(res.statusCode);
				});
				req.on('error', reject);
				req.end(body);
			});
		const cookies = await browser.cookies(harness.base);
		const token = cookies.find((c) => c.name === 'kelvo_token')?.value;
		assert.ok(token, 'the start URL set the token cookie');
		const origin = harness.base;
		assert.equal(await post({ Origin: origin }), 403, 'no token');
		assert.equal(await post({ Origin: origin, Cookie: 'kelvo_token=wrong' }), 403, 'wrong token');
		assert.equal(await post({ Origin: 'http://evil.example', Cookie: `kelvo_token=${token}` }), 403, 'other origin');
		assert.equal(await post({ Cookie: `kelvo_token=${token}` }), 403, 'no origin');
		assert.equal(await post({ Origin: origin, Host: 'localhost', Cookie: `kelvo_token=${token}` }), 403, 'other host');

		const upgrade = (headers) =>
			new Promise((resolve, reject) => {
				const req = request(harness.base + '/__kelvo/events', {
					headers: {
						Connection: 'Upgrade',
						Upgrade: 'websocket',
						'Sec-WebSocket-Version': '13',
						'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
						...headers
					}
				});
				req.on('response', (res) => {
					res.resume();
					resolve(res.statusCode);
				});
				req.on('upgrade', (res, socket) => {
					socket.destroy();
					resolve(res.statusCode);
				});
				req.on('error', reject);
				req.end();
			});
		assert.equal(await upgrade({ Origin: origin }), 403, 'event socket without token');
		assert.equal(await upgrade({ Origin: origin, Cookie: `kelvo_token=${token}` }), 101, 'event socket with token');

		// Had a refused start reached the engine, "running" would come before this stop's "stopped".
		await page.evaluate(async () => {
			const t = globalThis.kelvoTest;
			t.seen.length = 0;
			await t.invoke('stop_engine');
		});
		await page.waitForFunction(() => globalThis.kelvoTest.seen.length > 0, null, { timeout: 30000 });
		const states = await page.evaluate(() =>
			globalThis.kelvoTest.seen.filter((e) => e.event === 'engine_state').map((e) => e.payload)
		);
		assert.deepEqual(states, ['stopped']);
	});

	test('a request with its Host or Origin twice is refused, though it carries the token', async () => {
		const cookies = await browser.cookies(harness.base);
		const token = cookies.find((c) => c.name === 'kelvo_token')?.value;
		const { host } = new URL(harness.base);
		const origin = harness.base;
		const statusOf = (head, body = '') =>
			new Promise((resolve, reject) => {
				const socket = connect(Number(new URL(harness.base).port), '127.0.0.1', () => {
					socket.write(head.join('\r\n') + '\r\n\r\n' + body);
				});
				socket.setTimeout(10000, () => reject(new Error('no answer')));
				socket.once('data', (data) => {
					socket.destroy();
					resolve(Number(String(data).split(' ')[1]));
				});
				socket.on('error', reject);
			});
		const body = JSON.stringify({ id: 1, cmd: 'plugin:fs|exists', payload: { path: '', baseDir: 'AppLocalData' } });
		const call = (headers) =>
			statusOf(
				[
					'POST /__kelvo/call HTTP/1.1',
					...headers,
					`Cookie: kelvo_token=${token}`,
					'Content-Type: application/json',
					`Content-Length: ${Buffer.byteLength(body)}`
				],
				body
			);
		const upgrade = (headers) =>
			statusOf([
				'GET /__kelvo/events HTTP/1.1',
				...headers,
				`Cookie: kelvo_token=${token}`,
				'Connection: Upgrade',
				'Upgrade: websocket',
				'Sec-WebSocket-Version: 13',
				'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=='
			]);
		const own = [`Host: ${host}`, `Origin: ${origin}`];
		const cases = [
			['once each', own, 200, 101],
			['Host twice', [`Host: ${host}`, ...own], 403, 403],
			['a foreign Host, then ours', ['Host: evil.example', ...own], 403, 403],
			['ours, then a foreign Host', [...own, 'Host: evil.example'], 403, 403],
			['Origin twice', [...own, `Origin: ${origin}`], 403, 403],
			['a foreign Origin, then ours', ['Origin: http://evil.example', ...own], 403, 403],
			['ours, then a foreign Origin', [...own, 'Origin: http://evil.example'], 403, 403]
		];
		for (const [name, headers, callStatus, socketStatus] of cases) {
			assert.equal(await call(headers), callStatus, `call, ${name}`);
			assert.equal(await upgrade(headers), socketStatus, `event socket, ${name}`);
		}
	});
});

describe('the loopback harness under a small descriptor limit', () => {
	let home, harness;

	before(async () => {
		home = makeHome();
		harness = await startHarness('bash', home.env, ['-c', 'ulimit -n 64 && exec "$0"', HARNESS]);
	});

	after(() => {
		harness?.stop();
		home?.remove();
	});

	test('answers after many keep-alive connections that the client closed', async () => {
		const { port } = new URL(harness.base);
		const once = () =>
			new Promise((resolve, reject) => {
				const socket = connect(Number(port), '127.0.0.1', () => {
					socket.write(`GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: keep-alive\r\n\r\n`);
				});
				socket.setTimeout(5000, () => reject(new Error('no answer')));
				socket.once('data', (data) => {
					socket.destroy();
					resolve(String(data).split('\r\n')[0]);
				});
				socket.on('error', reject);
			});
		for (let i = 0; i < 100; i++) assert.match(await once(), /^HTTP\/1\.1 \d{3} /, `connection ${i}`);
	});
});
