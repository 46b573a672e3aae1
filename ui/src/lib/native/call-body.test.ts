import { describe, expect, it } from 'vitest';
import { PIECE } from '$lib/text-pieces';
import { LONG_TEXT, callBody, callText, type CallMessage } from './call-body';

// The call as the native side reads a body: its JSON, or its JSON's first line with the text
// after it as the payload member that the line's "textAfter" names.
function readCall(body: string): { call: unknown; textAfter?: string } {
	const end = body.indexOf('\n');
	const line = end < 0 ? undefined : JSON.parse(body.slice(0, end));
	if (!line?.textAfter) return { call: JSON.parse(body) };
	const { textAfter, ...call } = line;
	call.payload[textAfter] = body.slice(end + 1);
	return { call, textAfter: body.slice(end + 1) };
}

const utf8 = (text: string) => new TextDecoder().decode(new TextEncoder().encode(text));

describe('callBody and callText', () => {
	const pair = '\ud83d\ude00';
	it.each([
		['a short call', { path: 'a', contents: 'x' }],
		['a text just too short to go after', { path: 'a', contents: '"'.repeat(LONG_TEXT - 1) }],
		['a long text with escapes', { path: 'a', contents: 'é"\\\n\t'.repeat(PIECE / 2), baseDir: 'AppLocalData' }],
		['a pair across a piece boundary', { contents: 'a'.repeat(PIECE - 1) + pair + 'b'.repeat(PIECE) }],
		['lone surrogates', { contents: '\ud800' + 'a'.repeat(PIECE) + '\udc00', skipped: undefined, n: 1 }],
		['a text of exactly two pieces', { contents: 'z'.repeat(2 * PIECE) }]
	])('send the call that JSON.stringify gives, a long text once and as it is, for %s', async (_, payload) => {
		const message: CallMessage = { id: 7, cmd: 'plugin:fs|write_text_file', payload };
		// What reaches the native side: UTF-8, where a lone surrogate is U+FFFD.
		const sent = { ...message, payload: { ...payload, contents: payload.contents.toWellFormed() } };
		const long = payload.contents.length >= LONG_TEXT;
		const body = await callBody(message);
		const bytes = typeof body === 'string' ? body : await body.text();
		for (const text of [bytes, utf8(callText(message))]) {
			const read = readCall(text);
			expect(read.call).toEqual(JSON.parse(JSON.stringify(sent)));
			expect(read.textAfter).toBe(long ? sent.payload.contents : undefined);
			if (!long) expect(text).toBe(JSON.stringify(message));
		}
	});
});
