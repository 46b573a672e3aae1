import { describe, expect, it } from 'vitest';
import { closingData, savesOnClose, type DrawerCopies, type NodeKind } from './node-kinds';

const copies = {
	code: { label: 'Typed', code: 'def main():\n\treturn 1\n', start: true },
	data: { label: 'Typed', tag: 'volts' },
	while: { label: 'Typed', body: ['A', 'B'] }
} satisfies DrawerCopies;
const data = { start: false, label: 'New Node', end: false, code: 'old', tag: 'old', body: ['old'] };

describe('closingData', () => {
	it.each([
		{ kind: 'code', written: { label: 'Typed', code: copies.code.code, start: true }, saves: false },
		{ kind: 'while', written: { label: 'Typed', body: ['A', 'B'], start: false }, saves: false },
		{ kind: 'data', written: { label: 'Typed', tag: 'volts', start: false }, saves: true },
		{ kind: 'switch', written: {}, saves: false }
	])('a $kind drawer writes exactly its keys', ({ kind, written, saves }) => {
		const own = copies[kind as NodeKind];
		const patch = closingData(kind as NodeKind, own, data);
		expect(patch).toEqual(written);
		expect(savesOnClose(kind as NodeKind)).toBe(saves);
		if (patch.body) expect(patch.body).not.toBe(copies.while.body);
	});
});
