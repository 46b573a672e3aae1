import { describe, expect, it } from 'vitest';
import { decodeFileText } from './file-text';

const base64 = (bytes: number[]) => Buffer.from(bytes).toString('base64');

describe('decodeFileText', () => {
	it.each([
		['plain text', [0x7b, 0x7d], '{}'],
		['a leading byte-order mark is dropped', [0xef, 0xbb, 0xbf, 0x61], 'a'],
		['a later U+FEFF stays', [0x61, 0xef, 0xbb, 0xbf], 'a\ufeff'],
		['a malformed sequence becomes U+FFFD', [0x61, 0xff, 0x62], 'a\ufffdb'],
		['a truncated sequence at the end too', [0x61, 0xe2, 0x9c], 'a\ufffd'],
		['non-ASCII survives', [0xe2, 0x9c, 0xa6], '\u2726'],
		['an empty file', [], '']
	])('%s', (_name, bytes, text) => {
		expect(decodeFileText(base64(bytes))).toBe(text);
	});
});
