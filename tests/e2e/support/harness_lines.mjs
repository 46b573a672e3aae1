// The two lines the harness announces itself with, from the file its build reads too.
import { readFileSync } from 'node:fs';

const lines = JSON.parse(
	readFileSync(new URL('../../../src/shell/backends/harness_lines.json', import.meta.url), 'utf8')
);
const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A whole line that gives the harness's address, then one that gives its start URL.
export const LISTENING_LINE = new RegExp(`^${literal(lines.listening)}(\\S+)$`);
export const START_URL_LINE = new RegExp(`^${literal(lines.startUrl)}(\\S+)$`);
// The start URL anywhere in the harness's output.
export const START_URL = new RegExp(`${literal(lines.startUrl)}(\\S+)`);
