import { tv } from 'tailwind-variants';

export const toggleVariants = tv({
	base: 'inline-flex h-7 cursor-pointer items-center justify-center gap-1.5 rounded-md px-2 text-sm whitespace-nowrap transition-all outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50 data-[pressed]:bg-background data-[pressed]:shadow-sm [&_svg]:pointer-events-none [&_svg]:shrink-0'
});
