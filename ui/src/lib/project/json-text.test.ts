import { describe, expect, it } from 'vitest';
import { MEMBER_ORDER, parseJsonText, toJsonText, toJsonTextInTasks } from './json-text';
import { PIECE } from '$lib/text-pieces';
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
		expect(toJsonText({ parent: undefined, id: 'ß', data: { x: undefined } })).toBe('{\n  "id": "ß",\n  "data": {}\n}');
		expect(toJsonText([undefined])).toBe('[\n  null\n]');
	});

	it.each([
		['an object with toJSON', { a: [{ d: new Date(0) }] }, '{"a":[{"d":{}}]}'],
		['a boxed number', { a: [Object(1)] }, '{"a":[{}]}'],
		['a list with a hole', { a: [1, , 3] }, '{"a":[1,3]}'],
		[
			'a Map deep inside',
			{
				a: [
					{
						m: new Map([
							['2', 1],
							['1', 2]
						])
					}
				]
			},
			'{"a":[{"m":{"2":1,"1":2}}]}'
		],
		['a bigint deep inside', { a: [{ b: 10n ** 20n }] }, '{"a":[{"b":100000000000000000000}]}']
	])('writes %s member by member, as JSON.stringify would not', (_, value, compact) => {
		expect(toJsonText(value).replace(/\n */g, '').replaceAll('": ', '":')).toBe(compact);
	});

	it('writes a new project document with its ten members in order and no trailing line break', () => {
		const text = toJsonText(newProjectDocument('Polaris XII', '', 'robotic'));
		const members = [...text.matchAll(/^ {2}"(\w+)":/gm)].map((m) => m[1]);
		expect(members).toEqual([
			'id',
			'title',
			'description',
			'type',
			'createdAt',
			'updatedAt',
			'isDeleted',
			'scripts',
			'canvases',
			'settings'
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

	it.each([
		'{"b": {"10": 1, "a": [true, false, null], "2": {}}, "1": []}',
		'[1, -0.5e+3, "x\\"y\\\\", "\\u00e9\\ud83d\\ude00", {"9": 0, "8": 1}, [[]]]',
		' \t\n{ "__proto__" : {"x": 1}, "k": "\\/" }\r\n',
		'{"a": 1, "7": 2, "a": 3}',
		'"text"',
		'12'
	])('gives the values JSON.parse gives for %j', (text) => {
		const value = parseJsonText(text);
		expect(structuredClone(value)).toStrictEqual(JSON.parse(text));
		expect(Object.getPrototypeOf((value as object) ?? {})).toBe(Object.getPrototypeOf(JSON.parse(text) ?? {}));
	});

	it.each(['', '{"a":}', '{"a": 1,}', '[1 2]', 'nul', '{"a": 1} x'])('refuses %j as JSON.parse does', (text) => {
		expect(() => parseJsonText(text)).toThrow(SyntaxError);
	});

	it("keeps every object's member order through a load and a save", () => {
		const text = [
			'{',
			'  "id": "x",',
			'  "30": {',
			'    "b": 1,',
			'    "2": 2,',
			'    "a": {',
			'      "9": true,',
			'      "1": false',
			'    }',
			'  },',
			'  "list": [',
			'    {',
			'      "z": 0,',
			'      "0": 1',
			'    }',
			'  ]',
			'}'
		].join('\n');
		expect(toJsonText(parseJsonText(text))).toBe(text);
	});

	it('writes members added after loading after the kept ones, and leaves out removed ones', () => {
		const value = parseJsonText('{"b": 1, "5": 2, "a": 3}') as Record<string, unknown>;
		delete value.b;
		value['1'] = 4;
		value.c = 5;
		const copy = { ...value, d: 6 };
		expect(toJsonText(copy)).toBe('{\n  "5": 2,\n  "a": 3,\n  "1": 4,\n  "c": 5,\n  "d": 6\n}');
	});

	it.each([
		['an escaped digit name', String.raw`{"a": 1, "\u0031": 2}`, '{"a":1,"1":2}'],
		[
			'a digit name after a string that ends in a backslash',
			String.raw`{"s": "\\", "9": 0}`,
			String.raw`{"s":"\\","9":0}`
		],
		['a number deep in a list', '{"a": [1, {"b": -0}]}', '{"a":[1,{"b":-0}]}'],
		[
			'a number after a string of escaped quotes',
			String.raw`{"s": "\":1,\"7\":", "n": -0}`,
			String.raw`{"s":"\":1,\"7\":","n":-0}`
		]
	])('finds %s', (_, text, compact) => {
		expect(toJsonText(parseJsonText(text)).replace(/\n */g, '').replaceAll('": ', '":')).toBe(compact);
	});

	it("keeps no order record where the object's own order is the read one", () => {
		const value = parseJsonText('{"1": 0, "a": {"b": 1}}') as Record<string | symbol, unknown>;
		expect(value[MEMBER_ORDER]).toBeUndefined();
		expect(Object.getOwnPropertySymbols(value.a)).toEqual([]);
	});
});

describe('numbers through a load and a save', () => {
	it.each(['1e400', '-1e400', '12345678901234567890', '-0', '1.0', '1E2', '0.10', '2.5e-400'])(
		'writes %s back as it was read while unchanged',
		(number) => {
			const text = `{\n  "n": ${number},\n  "list": [\n    ${number},\n    2\n  ],\n  "deep": {\n    "x": ${number}\n  }\n}`;
			const value = parseJsonText(text) as { n: number; list: number[]; deep: object };
			expect(toJsonText(value)).toBe(text);
			expect(toJsonText({ ...value, deep: { ...value.deep } })).toBe(text); // copies keep them
		}
	);

	it('writes a changed number as its double', () => {
		const value = parseJsonText('{"a": -0, "b": 12345678901234567890, "c": 1e400, "list": [1e400, 2]}') as {
			a: number;
			b: number;
			c: number;
			list: number[];
		};
		value.a = 0;
		value.b = 7;
		value.c = 1;
		value.list.shift(); // the kept text belonged to the removed element
		expect(JSON.parse(toJsonText(value))).toEqual({ a: 0, b: 7, c: 1, list: [2] });
	});

	it('keeps no record for numbers that their double gives back', () => {
		const value = parseJsonText('{"a": 1, "b": [-2.5, 1e+21, 0]}') as Record<string, object>;
		expect(Object.getOwnPropertySymbols(value)).toEqual([]);
		expect(Object.getOwnPropertySymbols(value.b)).toEqual([]);
	});
});

describe('toJsonTextInTasks', () => {
	it("gives toJsonText's text of the value as it was when called", async () => {
		// Escapes up to the end of the first piece; then a pair that starts the second piece, and in
		// long.slice(1) spans the two.
		const long = 'é"\n'.repeat(PIECE / 2).slice(0, PIECE) + '\ud83d\ude00' + 'x'.repeat(16);
		const value = { a: long, list: [{ code: long.slice(1) }, 1e400], m: new Map([['2', long]]) };
		const expected = toJsonText(value);
		const text = toJsonTextInTasks(value);
		value.a = 'changed';
		value.list.pop();
		expect(await text).toBe(expected);
	});
});
