// Which canvas is shown and where the arrows lead from it. Canvases are told apart by their
// place in the list: a file may give two of them one identifier.
export const MAX_CANVASES = 5;

export function canvasNavigation(count: number, active: number) {
	const index = Math.max(0, Math.min(Math.floor(active) || 0, count - 1));
	return {
		index,
		previous: index > 0 ? index - 1 : undefined,
		next: index + 1 < count ? index + 1 : undefined
	};
}

// "+" is offered while another canvas still fits.
export const canAddCanvas = (count: number) => count < MAX_CANVASES;
