// The project identifier names the project file and the project the engine runs.

// JavaScript's own white space and line terminators: U+FEFF counts, U+0085 (NEL) does not.
const WHITE_SPACE_RUN = /\s+/g;

export function projectIdentifier(title: string): string {
	return title.toLowerCase().replace(WHITE_SPACE_RUN, '-');
}

// An identifier that could leave the projects directory, or name a drive, never becomes a path.
export function isRefusedIdentifier(id: string): boolean {
	return id.includes('/') || id.includes('\\') || id.includes(':') || id.includes('..');
}

export function projectFilePath(id: string): string {
	if (isRefusedIdentifier(id)) {
		throw new Error(`refused project identifier '${id}'`);
	}
	return `projects/${id}.kelvo.json`;
}
