import type { Reroute } from '@sveltejs/kit';

// The window opens the shell document by its file name; that address is the home page.
export const reroute: Reroute = ({ url }) => {
	if (url.pathname.endsWith('/index.html')) return url.pathname.slice(0, -'index.html'.length);
};
