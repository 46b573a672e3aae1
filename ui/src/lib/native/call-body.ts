// The text of a page call: the call as JSON. A call whose payload holds a long text (a large
// file being written) sends that text as it is after the call's JSON line, whose "textAfter"
// names its member: escaped into the JSON it would be copied and escaped a second time (it is
// already a document's JSON text), and the native side would have to undo it. JSON.stringify
// writes no raw line break, so the first one ends the line. A text sent as it is goes as UTF-8,
// a lone surrogate as U+FFFD.

import { PIECE, textPieces } from '$lib/text-pieces';

export type CallMessage = { id: number; cmd: string; payload: unknown };

// Shorter texts travel inside the JSON: escaping them costs less than a second kind of body.
export const LONG_TEXT = 1 << 16;

// The call's JSON line and the long text to send after it, if its payload has one.
function withTextAfter(message: CallMessage): [string, string] | undefined {
	const payload = message.payload;
	if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return undefined;
	for (const [key, value] of Object.entries(payload)) {
		if (typeof value !== 'string' || value.length < LONG_TEXT) continue;
		const rest: Record<string, unknown> = { ...payload };
		delete rest[key];
		return [`${JSON.stringify({ ...message, payload: rest, textAfter: key })}\n`, value];
	}
	return undefined;
}

// For the window's message channel, which takes one string.
export function callText(message: CallMessage): string {
	const split = withTextAfter(message);
	if (!split) return JSON.stringify(message);
	const [line, text] = split;
	return line + (text.isWellFormed() ? text : text.toWellFormed());
}

// For an HTTP request: a long text is encoded a piece per task (a Blob encodes its strings as
// UTF-8), so that a large write never holds the page.
export async function callBody(message: CallMessage): Promise<string | Blob> {
	const split = withTextAfter(message);
	if (!split) return JSON.stringify(message);
	const [line, text] = split;
	const parts: Blob[] = [new Blob([line])];
	if (text.length <= PIECE) parts.push(new Blob([text]));
	else for await (const piece of textPieces(text)) parts.push(new Blob([piece]));
	return new Blob(parts);
}
