// The body of a page call to the loopback harness. A long text member (a large file being
// written) is escaped and encoded a piece per task, so that a large write never holds the page;
// the bytes are those of JSON.stringify(message).

import { PIECE, jsonStringPieces } from '$lib/text-pieces';

export type CallMessage = { id: number; cmd: string; payload: unknown };

const isLongText = (value: unknown) => typeof value === 'string' && value.length > PIECE;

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
		if (long) for await (const piece of jsonStringPieces(value as string)) parts.push(new Blob([piece]));
		else parts.push(text);
	}
	parts.push('}}');
	return new Blob(parts);
}
