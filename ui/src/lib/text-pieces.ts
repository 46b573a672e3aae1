// Long texts handled a piece per task, so that escaping or encoding megabytes never holds the page.

export const PIECE = 1 << 20;

// A message to ourselves runs as the next task without the delay of a nested timer.
export function nextTask(): Promise<void> {
	return new Promise((resolve) => {
		const channel = new MessageChannel();
		channel.port1.onmessage = () => {
			channel.port1.close();
			resolve();
		};
		channel.port2.postMessage(null);
	});
}

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;

// Slices that join to text, of PIECE characters but where a pair would be split, each given in a
// task of its own.
export async function* textPieces(text: string): AsyncGenerator<string> {
	for (let at = 0; at < text.length;) {
		await nextTask();
		let end = Math.min(at + PIECE, text.length);
		if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1))) end++; // a pair stays whole
		yield text.slice(at, end);
		at = end;
	}
}

// Pieces that join to JSON.stringify(text), each made in a task of its own.
export async function* jsonStringPieces(text: string): AsyncGenerator<string> {
	let first = true;
	let at = 0;
	for await (const slice of textPieces(text)) {
		at += slice.length;
		const piece = JSON.stringify(slice);
		yield piece.slice(first ? 0 : 1, at === text.length ? undefined : -1);
		first = false;
	}
}
