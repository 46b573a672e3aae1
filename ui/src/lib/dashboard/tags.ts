// The tags a widget can plot: every Data node's tag, in script and node order, as they stand.
import type { ProjectDocument } from '$lib/project/document';

export function tagList(open: ProjectDocument | null | undefined): string[] {
	if (!open) return [];
	const tags: string[] = [];
	for (const script of open.scripts ?? []) {
		for (const node of script.nodes ?? []) {
			if (node.type === 'data') tags.push(typeof node.data?.tag === 'string' ? node.data.tag : '');
		}
	}
	return tags;
}

// A card's state: no tag chosen, a tag with nothing recorded yet, or values to plot.
export type ChartState = 'no tag' | 'waiting' | 'chart';

export function chartState(tag: string | undefined, values: readonly unknown[] | undefined): ChartState {
	if (!tag) return 'no tag';
	return values && values.length > 0 ? 'chart' : 'waiting';
}
