import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// "/", "/new" and "/profile" become copies of one empty shell document; every other
		// route (the project pages) is rendered in the page from the fallback shell.
		adapter: adapter({ pages: 'build', assets: 'build', fallback: 'fallback.html', strict: true }),
		// Relative asset paths, so the shell works under whatever origin the window serves it from.
		paths: { relative: true }
	}
};

export default config;
