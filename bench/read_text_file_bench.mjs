// Reads a 50 MB file through the page client over the loopback harness in headless Chromium:
// the time of readTextFile in the page and the peak resident memory of the harness and of all
// Chromium processes, sampled every 20 ms from /proc.
//   node bench/read_text_file_bench.mjs <harness executable> [megabytes]
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, makeHome, startHarness } from '../tests/e2e/support/harness.mjs';

const [executable, megabytes = '50'] = process.argv.slice(2);
const size = Number(megabytes) * 1000 * 1000;

function rssKiB(pid) {
	try {
		const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
		return line ? Number(line[1]) : 0;
	} catch {
		return 0;
	}
}
function chromiumPids() {
	return readdirSync('/proc')
		.filter((d) => /^\d+$/.test(d))
		.filter((d) => {
			try {
				return readFileSync(`/proc/${d}/cmdline`, 'utf8').includes('chromium-');
			} catch {
				return false;
			}
		});
}

const home = makeHome();
mkdirSync(home.dataDir, { recursive: true });
const line = '{"id":"n","type":"code","data":{"code":"def main():\\n    return 1\\n"}},\n';
writeFileSync(join(home.dataDir, 'big.txt'), line.repeat(Math.ceil(size / line.length)).slice(0, size));
const harness = await startHarness(executable, home.env);
const browser = await launchBrowser(home.root);
const page = await browser.newPage();
await page.goto(harness.startUrl);
await page.waitForFunction(() => 'kelvoTest' in globalThis);

const pids = chromiumPids();
const base = { harness: rssKiB(harness.child.pid), chromium: pids.reduce((a, p) => a + rssKiB(p), 0) };
const peak = { ...base };
const sampler = setInterval(() => {
	peak.harness = Math.max(peak.harness, rssKiB(harness.child.pid));
	peak.chromium = Math.max(
		peak.chromium,
		chromiumPids().reduce((a, p) => a + rssKiB(p), 0)
	);
}, 20);
const result = await page.evaluate(async () => {
	const start = performance.now();
	const text = await globalThis.kelvoTest.readTextFile('big.txt');
	return { ms: performance.now() - start, length: text.length };
});
clearInterval(sampler);
console.log(
	`${executable}: ${megabytes} MB read in ${(result.ms / 1000).toFixed(2)} s (${result.length} chars); ` +
		`peak RSS harness ${(peak.harness / 1024).toFixed(0)} MiB (idle ${(base.harness / 1024).toFixed(0)}), ` +
		`Chromium ${(peak.chromium / 1024).toFixed(0)} MiB (idle ${(base.chromium / 1024).toFixed(0)})`
);
await browser.close();
harness.stop();
home.remove();
