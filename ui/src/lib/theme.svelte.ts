// The one reader of the effective mode ("light" or "dark") for every part of the page, and the
// one writer of the theme mode (the theme button).
import { mode, setMode, systemPrefersMode, userPrefersMode } from 'mode-watcher';

export type ThemeMode = 'light' | 'dark' | 'system';
export type EffectiveMode = 'light' | 'dark';

// Until the switcher has read its state, answer as it will: the stored mode, else the system's.
export function resolveMode(
	watched: EffectiveMode | undefined,
	stored: string | undefined,
	system: EffectiveMode | undefined
): EffectiveMode {
	if (watched) return watched;
	if (stored === 'light' || stored === 'dark') return stored;
	return system ?? 'light';
}

// The switcher asks the system only once its effects have run; ask now, so that what is drawn
// before then already agrees.
systemPrefersMode.query();

export const effectiveMode = {
	get current(): EffectiveMode {
		return resolveMode(mode.current, userPrefersMode.current, systemPrefersMode.current);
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

type ThemeReport = { postMessage(mode: ThemeMode): void };

export function setThemeMode(next: ThemeMode): void {
	setMode(next);
	// The window's colour before the page has drawn at the next start (see app.html).
	const webkit = (globalThis as unknown as { webkit?: { messageHandlers?: Record<string, ThemeReport> } }).webkit;
	webkit?.messageHandlers?.['kelvo-theme']?.postMessage(next);
}
