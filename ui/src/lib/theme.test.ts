import { describe, expect, it } from 'vitest';
import { nextThemeMode, resolveMode, themeIcon } from './theme.svelte';

describe('resolveMode', () => {
	it.each([
		// watched, stored, system light, expected
		['dark', 'light', true, 'dark'],
		['light', 'dark', false, 'light'],
		[undefined, 'dark', true, 'dark'],
		[undefined, 'light', false, 'light'],
		[undefined, 'system', true, 'light'],
		[undefined, 'system', false, 'dark'],
		[undefined, null, true, 'light'],
		[undefined, null, false, 'dark'],
		[undefined, 'garbage', true, 'light']
	] as const)('watched %s, stored %s, system light %s: %s', (watched, stored, light, expected) => {
		expect(resolveMode(watched, stored, light)).toBe(expected);
	});
});

describe('theme button cycle', () => {
	it('sets light, dark, system in turn and shows the mode just set', () => {
		const presses = [0, 1, 2, 3].map((counter) => [nextThemeMode(counter), themeIcon(counter + 1)]);
		expect(themeIcon(0)).toBe('sun-moon');
		expect(presses).toEqual([
			['light', 'sun'],
			['dark', 'moon'],
			['system', 'sun-moon'],
			['light', 'sun']
		]);
	});
});
