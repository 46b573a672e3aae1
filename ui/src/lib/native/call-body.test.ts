import { describe, expect, it } from 'vitest';
import { PIECE } from '$lib/text-pieces';
import { callBody } from './call-body';

const text = async (body: string | Blob) => (typeof body === 'string' ? body : await body.text());

describe('callBody', () => {
	const pair = '\ud83d\ude00';
	it.each([
		['a short call', { path: 'a', contents: 'x' }],
		['a long text with escapes', { path: 'a', contents: 'é"\\\n\t'.repeat(PIECE / 2), baseDir: 'AppLocalData' }],
		['a pair across a piece boundary', { contents: 'a'.repeat(PIECE - 1) + pair + 'b'.repeat(PIECE) }],
		['lone surrogates', { contents: '\ud800' + 'a'.repeat(PIECE) + '\udc00', skipped: undefined, n: 1 }],
		['a text of exactly two pieces', { contents: 'z'.repeat(2 * PIECE) }]
	])('gives the bytes of JSON.stringify for %s', async (_, payload) => {
		const message = { id: 7, cmd: 'plugin:fs|write_text_file', payload };
		const body = await callBody(message);
		const expected = JSON.stringify(message);
		expect(await text(body)).toBe(expected);
		if (body instanceof Blob) expect(body.size).toBe(new TextEncoder().encode(expected).length);
	});
});
