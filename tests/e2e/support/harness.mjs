// Shared pieces of the browser tests: a temporary home, the loopback harness, headless Chromium.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { LISTENING_LINE, START_URL_LINE } from './harness_lines.mjs';

export const APP_ID = 'dev.kelvo.app';

// A temporary HOME and XDG_DATA_HOME. The engine's private interpreter is the machine's real
// python3 binary (the one on PATH may be a slow version-manager shim).
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'kelvo-e2e-'));
  const home = join(root, 'home');
  const dataHome = join(root, 'data');
  mkdirSync(join(home, '.zorvik_miniforge', 'bin'), { recursive: true });
  mkdirSync(dataHome, { recursive: true });
  const python = execFileSync('python3', ['-c', 'import sys;print(sys.executable)'], {
    encoding: 'utf8'
  }).trim();
  symlinkSync(python, join(home, '.zorvik_miniforge', 'bin', 'python3'));
  return {
    root,
    home,
    dataHome,
    dataDir: join(dataHome, APP_ID),
    env: { ...process.env, HOME: home, XDG_DATA_HOME: dataHome },
    remove() {
      rmSync(root, { recursive: true, force: true });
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

// Headless Chromium from Debian with a new, empty profile; no network beyond this machine.
export async function launchBrowser(root) {
  const profile = mkdtempSync(join(root, 'chromium-'));
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELVO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync'
    ]
  });
}
