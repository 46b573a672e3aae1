// How much of the window's bottom edge a fixed bar takes (the project's run toolbar), so that
// toasts rise above it instead of lying over its buttons.
export const toastRoom = $state({ bottom: 0 });
