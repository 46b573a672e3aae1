// JSON text of a project document: two-space indentation, members in their order, Maps written
// as objects in insertion order (a plain object would move integer-like keys to the front),
// members without a value left out.

type Json = unknown;

function isOmitted(value: Json): boolean {
	return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

function write(value: Json, indent: string, out: string[]): void {
	if (value === null || typeof value === 'number' || typeof value === 'boolean' || typeof value === 'string') {
		out.push(JSON.stringify(value) ?? 'null');
		return;
	}
	if (typeof value === 'bigint') {
		out.push(value.toString());
		return;
	}
	const inner = indent + '  ';
	if (Array.isArray(value)) {
		if (value.length === 0) {
			out.push('[]');
			return;
		}
		out.push('[');
		value.forEach((element, index) => {
			out.push(index === 0 ? '\n' : ',\n', inner);
			if (isOmitted(element)) out.push('null');
			else write(element, inner, out);
		});
		out.push('\n', indent, ']');
		return;
	}
	const entries: [string, Json][] =
		value instanceof Map
			? [...value.entries()].map(([k, v]) => [String(k), v])
			: Object.entries(value as Record<string, Json>);
	const present = entries.filter(([, v]) => !isOmitted(v));
	if (present.length === 0) {
		out.push('{}');
		return;
	}
	out.push('{');
	present.forEach(([key, member], index) => {
		out.push(index === 0 ? '\n' : ',\n', inner, JSON.stringify(key), ': ');
		write(member, inner, out);
	});
	out.push('\n', indent, '}');
}

export function toJsonText(value: Json): string {
	const out: string[] = [];
	write(value, '', out);
	return out.join('');
}

// The file service hands over decoded text; a byte-order mark left at its start is not JSON.
export function parseJsonText(text: string): unknown {
	return JSON.parse(text.startsWith('\uFEFF') ? text.slice(1) : text);
}
