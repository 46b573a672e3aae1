import { describe, expect, it } from 'vitest';
import { cn } from '$lib/utils';
import { buttonVariants } from './button-variants';

describe('buttonVariants', () => {
	it.each([
		[{}, ['bg-primary', 'h-9', 'px-4', 'gap-2'], []],
		[{ variant: 'ghost', size: 'icon' }, ['hover:bg-accent', 'size-9', 'rounded-md'], ['bg-primary', 'h-9']],
		// The small size's gap wins over the base's once the classes go through cn.
		[{ variant: 'outline', size: 'sm' }, ['border', 'h-8', 'gap-1.5', 'px-3'], ['gap-2', 'px-4']]
	] as const)('%o', (options, present, absent) => {
		const classes = cn(buttonVariants(options)).split(' ');
		for (const name of present) expect(classes).toContain(name);
		for (const name of absent) expect(classes).not.toContain(name);
	});

	it('lets the caller override through cn', () => {
		const classes = cn(buttonVariants({ variant: 'ghost', size: 'icon' }), 'rounded-full').split(' ');
		expect(classes).toContain('rounded-full');
		expect(classes).not.toContain('rounded-md');
	});
});
