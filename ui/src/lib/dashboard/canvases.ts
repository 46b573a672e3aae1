// Which canvas is shown and where the arrows lead from it.
export const MAX_CANVASES = 5;

type Identified = { id: string };

export function canvasNavigation(canvases: readonly Identified[], activeId: string | undefined) {
	const found = canvases.findIndex((c) => c.id === activeId);
	const index = found < 0 ? 0 : found;
	return {
		index,
		previous: index > 0 ? canvases[index - 1].id : undefined,
		next: index + 1 < canvases.length ? canvases[index + 1].id : undefined
	};
}

// "+" is offered while another canvas still fits.
export const canAddCanvas = (count: number) => count < MAX_CANVASES;
