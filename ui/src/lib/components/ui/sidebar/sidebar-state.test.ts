import { describe, expect, it } from 'vitest';
import { isFoldShortcut } from './sidebar-state.svelte';

const key = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
	key,
	ctrlKey: false,
	metaKey: false,
	shiftKey: false,
	altKey: false,
	...mods
});

describe('isFoldShortcut', () => {
	it.each([
		[key('b', { ctrlKey: true }), true],
		[key('B', { ctrlKey: true }), true],
		[key('b', { metaKey: true }), true],
		[key('b'), false],
		[key('b', { ctrlKey: true, shiftKey: true }), false],
		[key('b', { ctrlKey: true, altKey: true }), false],
		[key('n', { ctrlKey: true }), false]
	])('%o gives %s', (event, expected) => {
		expect(isFoldShortcut(event)).toBe(expected);
	});
});
