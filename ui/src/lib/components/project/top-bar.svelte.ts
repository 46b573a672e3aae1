// The room that the fixed controls of the top band take: the frame's wordmark at the left, the
// project's toggles and Save (with the frame's buttons beyond them) at the right. The canvas tab
// strip is laid out in what is left between them.
export const topBar = $state({
	// Right edge of the wordmark, from the window's left edge.
	left: 0,
	// Distance from the window's right edge to the left edge of the project's controls.
	right: 0
});
