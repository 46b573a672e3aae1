// Identifier of canvases, widgets, scripts and nodes: the base-36 digits of a random number.
export function randomId(random: () => number = Math.random): string {
	return random().toString(36).substring(2, 15);
}
