import { writable } from 'svelte/store';

export type SessionUser = {
	name: string;
	email: string;
	team: { logo: string; name: string };
};

// There is no sign-in: the frame sets this demo user at every start.
export const DEMO_USER: SessionUser = {
	name: 'Alex Morgan',
	email: 'alex.morgan@example.com',
	team: { logo: 'kelvo', name: 'Kelvo' }
};

export const sessionUser = writable<SessionUser | null>(null);

const AVATAR_SERVICE = 'https://api.dicebear.com/9.x/glass/svg';

export function avatarUrl(user: SessionUser | null): string {
	return `${AVATAR_SERVICE}?seed=${encodeURIComponent(user?.email ?? '')}`;
}
