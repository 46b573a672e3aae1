import { describe, expect, it } from 'vitest';
import { uniqueKeys } from './keys';

describe('unique keys', () => {
	it.each([
		['distinct identifiers as they are', ['a', 'b'], ['a', 'b']],
		['a repeated one numbered', ['a', 'a', 'b', 'a'], ['a', 'a#1', 'b', 'a#2']],
		['a number that an identifier already takes', ['a', 'a#1', 'a'], ['a', 'a#1', 'a#2']],
		['missing and non-text identifiers', [undefined, undefined, 5, '5'], ['#undefined', '#undefined#1', '#5', '5']]
	])('%s', (_what, ids, keys) => expect(uniqueKeys(ids)).toEqual(keys));
});
