// A plain table, not a variants library: the button is on the first frame, and loading and
// setting up such a library cost more script time than the whole header. Conflicts between the
// parts (the small size's gap) are left to `cn`, which every caller that needs them goes through.
const BASE =
	'inline-flex shrink-0 cursor-pointer items-center justify-center gap-2 rounded-md text-sm font-medium whitespace-nowrap transition-all outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50 [&_svg]:pointer-events-none [&_svg]:shrink-0';

const VARIANTS = {
	default: 'bg-primary text-primary-foreground shadow-xs hover:bg-primary/90',
	outline: 'border bg-background shadow-xs hover:bg-accent hover:text-accent-foreground',
	secondary: 'bg-secondary text-secondary-foreground shadow-xs hover:bg-secondary/80',
	ghost: 'hover:bg-accent hover:text-accent-foreground',
	danger: 'bg-red-100 text-red-600 hover:bg-red-200 dark:bg-red-950 dark:text-red-300'
};

const SIZES = {
	default: 'h-9 px-4 py-2',
	sm: 'h-8 gap-1.5 px-3',
	lg: 'h-10 px-6',
	icon: 'size-9'
};

export type ButtonVariant = keyof typeof VARIANTS | undefined;
export type ButtonSize = keyof typeof SIZES | undefined;

export function buttonVariants({ variant, size }: { variant?: ButtonVariant; size?: ButtonSize } = {}): string {
	return `${BASE} ${VARIANTS[variant ?? 'default']} ${SIZES[size ?? 'default']}`;
}
