// "/new" and "/profile" are answered by copies of the home shell: one document, so a reload on
// either route starts the same application as index.html.
import { copyFileSync } from 'node:fs';

for (const name of ['new.html', 'profile.html']) {
	copyFileSync('build/index.html', `build/${name}`);
}
