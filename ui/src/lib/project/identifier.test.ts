import { describe, expect, it } from 'vitest';
import { isRefusedIdentifier, projectFilePath, projectIdentifier } from './identifier';
import { randomId } from './random-id';

describe('projectIdentifier', () => {
	it.each([
		['Polaris XII', 'polaris-xii'],
		['  Deep   Space Probe ', '-deep-space-probe-'],
		['tab\there', 'tab-here'],
		['line\r\nbreak', 'line-break'],
		['no\u00a0break\u2003em\u3000ideographic\u2028sep', 'no-break-em-ideographic-sep'],
		['ÄÖÜ Straße', 'äöü-straße'],
		['bom\ufeffhere\u2029end\u000b\u000cx', 'bom-here-end-x'],
		['next\u0085line\u200bzero\u180emongolian', 'next\u0085line\u200bzero\u180emongolian'],
		['a.b_c#d?e%f', 'a.b_c#d?e%f']
	])('%j gives %j', (title, id) => {
		expect(projectIdentifier(title)).toBe(id);
	});

	it.each(['a/b', 'a\\b', 'c:d', '..', 'x..y'])('refuses %j', (id) => {
		expect(isRefusedIdentifier(id)).toBe(true);
		expect(() => projectFilePath(id)).toThrow();
	});

	it.each(['a.b', 'polaris-xii', '-x-', '.hidden'])('accepts %j', (id) => {
		expect(isRefusedIdentifier(id)).toBe(false);
		expect(projectFilePath(id)).toBe(`projects/${id}.kelvo.json`);
	});
});

describe('randomId', () => {
	it('keeps the base-36 digits after "0."', () => {
		expect(randomId(() => 0.5)).toBe('i');
		expect(randomId(() => 0.123456789)).toBe((0.123456789).toString(36).slice(2, 15));
	});

	it('is at most 13 lower-case base-36 characters', () => {
		for (let i = 0; i < 500; i++) expect(randomId()).toMatch(/^[0-9a-z]{0,13}$/);
	});
});
