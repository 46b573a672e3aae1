// The body of a page call to the loopback harness. A long text member (a large file being
// written) is escaped and encoded a piece per task, so that a large write never holds the page;
// the bytes are those of JSON.stringify(message).

export type CallMessage = { id: number; cmd: string; payload: unknown };

export const PIECE = 1 << 20;

// A message to ourselves runs as the next task without the delay of a nested timer.
function nextTask(): Promise<void> {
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
const isLongText = (value: unknown) => typeof value === 'string' && value.length > PIECE;

// A JSON string's text in pieces: the opening quote with the first, the closing one with the last.
async function pushText(text: string, parts: BlobPart[]): Promise<void> {
	for (let at = 0; at < text.length; ) {
		await nextTask();
		let end = Math.min(at + PIECE, text.length);
		if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1))) end++; // a pair stays whole
		const piece = JSON.stringify(text.slice(at, end));
		parts.push(new Blob([piece.slice(at === 0 ? 0 : 1, end === text.length ? undefined : -1)]));
		at = end;
	}
}

export async function callBody(message: CallMessage): Promise<string | Blob> {
	const payload = message.payload;
	if (payload === null || typeof payload !== 'object' || !Object.values(payload).some(isLongText)) {
		return JSON.stringify(message);
	}
	const parts: BlobPart[] = [`{"id":${JSON.stringify(message.id)},"cmd":${JSON.stringify(message.cmd)},"payload":{`];
	let separator = '';
	for (const [key, value] of Object.entries(payload)) {
		const long = isLongText(value);
		const text = long ? '' : JSON.stringify(value);
		if (text === undefined) continue; // left out, as JSON.stringify does
		parts.push(`${separator}${JSON.stringify(key)}:`);
		separator = ',';
		if (long) await pushText(value as string, parts);
		else parts.push(text);
	}
	parts.push('}}');
	return new Blob(parts);
}
