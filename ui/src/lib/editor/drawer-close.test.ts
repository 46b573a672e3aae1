import { describe, expect, it } from 'vitest';
import { closingData, savesOnClose, type DrawerCopies } from './drawer-close';

const copies: DrawerCopies = { label: 'Typed', start: true, code: 'def main():\n\treturn 1\n', tag: 'volts' };
const data = { start: false, label: 'New Node', end: false, code: 'old', tag: 'old', body: ['old'] };

describe('closingData', () => {
	it.each([
		{ kind: 'code', written: { label: 'Typed', code: copies.code, start: true }, saves: false },
		{ kind: 'while', written: { label: 'Typed', body: ['A', 'B'], start: false }, saves: false },
		{ kind: 'data', written: { label: 'Typed', tag: 'volts', start: false }, saves: true },
		{ kind: 'switch', written: {}, saves: false }
	])('a $kind drawer writes exactly its keys', ({ kind, written, saves }) => {
		const body = ['A', 'B'];
		const patch = closingData(kind, copies, data, body);
		expect(patch).toEqual(written);
		expect(savesOnClose(kind)).toBe(saves);
		if (patch.body) expect(patch.body).not.toBe(body);
	});
});
