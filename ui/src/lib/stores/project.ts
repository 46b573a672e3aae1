import { writable } from 'svelte/store';
import type { ProjectDocument } from '$lib/project/document';

// The open project's working copy; never emptied once a project has been loaded.
export const project = writable<ProjectDocument | null>(null);

// The home page's list: one copy per project file, "id" taken from the file name.
export const projects = writable<ProjectDocument[]>([]);
