import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import devServer from './dev-server.json';

export default defineConfig({
	plugins: [tailwindcss(), sveltekit()],
	server: { host: devServer.host, port: devServer.port, strictPort: true },
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node'
	}
});
