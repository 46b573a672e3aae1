import { describe, expect, it } from 'vitest';
import type { GraphNode } from '$lib/project/document';
import { handleLayout, predictHandles } from './handle-bounds';

const card = (
	type: string,
	start = false,
	measured: GraphNode['measured'] | null = { width: 160, height: 54 }
): GraphNode => ({
	id: 'n',
	type,
	position: { x: 0, y: 0 },
	data: { start, label: 'New Node', end: false },
	...(measured ? { measured } : {})
});

describe('handleLayout', () => {
	const top = { type: 'target', position: 'top', x: 77, y: -3, width: 6, height: 6 };
	const bottom = { type: 'source', position: 'bottom', x: 77, y: 51, width: 6, height: 6 };
	it.each([
		{ name: 'code', node: card('code'), handles: [top, bottom] },
		{ name: 'a start node has no target', node: card('data', true), handles: [bottom] },
		{
			name: 'while names its two sources, right first as the card draws them',
			node: card('while'),
			handles: [
				top,
				{ type: 'source', id: 'right', position: 'right', x: 157, y: 24, width: 6, height: 6 },
				{ ...bottom, id: 'bottom' }
			]
		},
		{ name: 'never measured', node: card('code', false, null), handles: null },
		{ name: 'the plain default node', node: card('other'), handles: null }
	])('$name', ({ node, handles }) => {
		expect(handleLayout(node)).toEqual(handles);
	});
});

describe('predictHandles', () => {
	it('gives the canvas the handles without changing what is saved or copied', () => {
		const nodes = [card('code'), card('code', false, null)];
		const saved = JSON.stringify(nodes);
		const result = predictHandles(nodes);
		expect(result).toBe(nodes);
		expect((nodes[0] as { handles?: unknown }).handles).toHaveLength(2);
		expect('handles' in nodes[1]).toBe(false);
		expect(JSON.stringify(nodes)).toBe(saved);
		expect(Object.keys({ ...nodes[0] })).not.toContain('handles');
		// A second copy of the same objects replaces the prediction instead of failing.
		nodes[0].data.start = true;
		expect((predictHandles(nodes)[0] as { handles?: unknown[] }).handles).toHaveLength(1);
	});
});
