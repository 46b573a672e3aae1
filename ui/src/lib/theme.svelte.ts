// The one reader of the effective mode ("light" or "dark") for every part of the page, and the
// one writer of the theme mode (the theme button).
import { mode, modeStorageKey, setMode } from 'mode-watcher';

export type ThemeMode = 'light' | 'dark' | 'system';
export type EffectiveMode = 'light' | 'dark';

// Until the switcher has read its state, answer as it will: the stored mode, else the system's.
export function resolveMode(
	watched: EffectiveMode | undefined,
	stored: string | null,
	systemPrefersLight: boolean
): EffectiveMode {
	if (watched) return watched;
	if (stored === 'light' || stored === 'dark') return stored;
	return systemPrefersLight ? 'light' : 'dark';
}

function startingMode(): { stored: string | null; systemPrefersLight: boolean } {
	if (typeof window === 'undefined') return { stored: null, systemPrefersLight: true };
	let stored: string | null = null;
	try {
		stored = window.localStorage.getItem(modeStorageKey.current);
	} catch {
		// Storage can be refused; the system preference still answers.
	}
	const systemPrefersLight = window.matchMedia?.('(prefers-color-scheme: light)').matches ?? true;
	return { stored, systemPrefersLight };
}

const start = startingMode();

export const effectiveMode = {
	get current(): EffectiveMode {
		return resolveMode(mode.current, start.stored, start.systemPrefersLight);
	}
};

// What the theme button sets next and the icon it shows, both from the frame's counter.
const CYCLE = ['light', 'dark', 'system'] as const;
const ICONS = ['sun-moon', 'sun', 'moon'] as const;

export function nextThemeMode(counter: number): ThemeMode {
	return CYCLE[counter % 3];
}

export function themeIcon(counter: number): (typeof ICONS)[number] {
	return ICONS[counter % 3];
}

export function setThemeMode(next: ThemeMode): void {
	setMode(next);
}
