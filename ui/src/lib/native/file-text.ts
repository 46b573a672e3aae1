// The file service sends a file's bytes as base64 text; the page reads them as UTF-8.

function base64Bytes(base64: string): Uint8Array {
	const fromBase64 = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;
	if (fromBase64) return fromBase64(base64);
	const binary = atob(base64);
	const bytes = new Uint8Array(binary.length);
	for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
	return bytes;
}

// Drops a leading byte-order mark; a malformed sequence becomes U+FFFD.
export function decodeFileText(base64: string): string {
	return new TextDecoder('utf-8').decode(base64Bytes(base64));
}
