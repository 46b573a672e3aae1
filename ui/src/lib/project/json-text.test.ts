import { describe, expect, it } from 'vitest';
import { parseJsonText, toJsonText } from './json-text';
import { newProjectDocument } from './document';

describe('toJsonText', () => {
	it('writes what JSON.stringify writes with two spaces for plain documents', () => {
		const value = { a: [1, 'two', { three: null }], b: {}, c: [], d: { e: true, f: -1.5e-7 }, g: 'ünï ✦ 😀' };
		expect(toJsonText(value)).toBe(JSON.stringify(value, null, 2));
	});

	it('writes a Map as an object in insertion order, integer-like keys included', () => {
		const widgets = new Map<string, unknown>([
			['b', 1],
			['10', 2],
			['a', 3]
		]);
		expect(toJsonText({ widgets })).toBe('{\n  "widgets": {\n    "b": 1,\n    "10": 2,\n    "a": 3\n  }\n}');
		expect(toJsonText(new Map())).toBe('{}');
	});

	it('leaves out members without a value and keeps non-ASCII text unescaped', () => {
		expect(toJsonText({ parent: undefined, id: 'ß', data: { x: undefined } })).toBe(
			'{\n  "id": "ß",\n  "data": {}\n}'
		);
		expect(toJsonText([undefined])).toBe('[\n  null\n]');
	});

	it('writes a new project document with its ten members in order and no trailing line break', () => {
		const text = toJsonText(newProjectDocument('Polaris XII', '', 'robotic'));
		const members = [...text.matchAll(/^ {2}"(\w+)":/gm)].map((m) => m[1]);
		expect(members).toEqual([
			'id', 'title', 'description', 'type', 'createdAt', 'updatedAt', 'isDeleted', 'scripts', 'canvases', 'settings'
		]);
		expect(text.endsWith('}')).toBe(true);
		expect(text).toContain('"scripts": [],');
		expect(text).toContain('"widgets": {}');
	});
});

describe('parseJsonText', () => {
	it('drops a leading byte-order mark', () => {
		expect(parseJsonText('\uFEFF{"a":1}')).toEqual({ a: 1 });
	});
});
