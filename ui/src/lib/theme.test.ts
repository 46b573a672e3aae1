import { describe, expect, it } from 'vitest';
import { nextThemeMode, resolveMode, themeIcon } from './theme.svelte';

describe('resolveMode', () => {
	it.each([
		// watched, stored, system, expected
		['dark', 'light', 'light', 'dark'],
		['light', 'dark', 'dark', 'light'],
		[undefined, 'dark', 'light', 'dark'],
		[undefined, 'light', 'dark', 'light'],
		[undefined, 'system', 'light', 'light'],
		[undefined, 'system', 'dark', 'dark'],
		[undefined, undefined, 'light', 'light'],
		[undefined, undefined, 'dark', 'dark'],
		[undefined, 'garbage', 'light', 'light'],
		// No window to ask (the page is being built): light.
		[undefined, 'system', undefined, 'light']
	] as const)('watched %s, stored %s, system %s: %s', (watched, stored, system, expected) => {
		expect(resolveMode(watched, stored, system)).toBe(expected);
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
