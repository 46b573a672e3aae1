// "/new" and "/profile" are answered by copies of the home shell: one document, so a reload on
// either route starts the same application as index.html.
import { copyFileSync, writeFileSync } from 'node:fs';

for (const name of ['new.html', 'profile.html']) {
	copyFileSync('build/index.html', `build/${name}`);
}

// The public environment module (empty: the interface reads no environment values), which the
// static build leaves out.
writeFileSync('build/_app/env.js', 'export const env={}');
