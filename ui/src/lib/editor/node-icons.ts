// The kinds' icons as plain markup, one string per kind, for the cards and the palette: hundreds
// of cards each mounting an icon component cost more than the rest of the card. Shapes from
// Lucide (ISC licence): braces, tag, iteration-cw.
function svg(shapes: string): string {
	return (
		'<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" ' +
		'stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" ' +
		`class="size-5" aria-hidden="true">${shapes}</svg>`
	);
}

export const codeIcon = svg(
	'<path d="M8 3H7a2 2 0 0 0-2 2v5a2 2 0 0 1-2 2 2 2 0 0 1 2 2v5c0 1.1.9 2 2 2h1"/>' +
		'<path d="M16 21h1a2 2 0 0 0 2-2v-5c0-1.1.9-2 2-2a2 2 0 0 1-2-2V5a2 2 0 0 0-2-2h-1"/>'
);
export const dataIcon = svg(
	'<path d="M12.586 2.586A2 2 0 0 0 11.172 2H4a2 2 0 0 0-2 2v7.172a2 2 0 0 0 .586 1.414l8.704 8.704a2.426 2.426 0 0 0 3.42 0l6.58-6.58a2.426 2.426 0 0 0 0-3.42z"/>' +
		'<circle cx="7.5" cy="7.5" r=".5" fill="currentColor"/>'
);
export const whileIcon = svg('<path d="M4 10a8 8 0 1 1 8 8H4"/><path d="m8 22-4-4 4-4"/>');
