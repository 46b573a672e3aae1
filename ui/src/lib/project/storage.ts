// The page's project files, all through the native file calls relative to the data directory.
import { get } from 'svelte/store';
import { toast } from 'svelte-sonner';
import { exists, mkdir, readDir, readTextFile, writeTextFile } from '$lib/native/client';
import { project, projects } from '$lib/stores/project';
import { isRefusedIdentifier, projectFilePath } from './identifier';
import { widgetEntries } from './widget-keys';
import { newProjectDocument, type Canvas, type ProjectDocument, type Widget } from './document';
import { orderedEntries, parseJsonText, toJsonText, toJsonTextInTasks, withFirstMember } from './json-text';

export const SETTINGS_TEXT = '{"theme":"system"}';

// A directory that is already there counts as made: the web view may have created the data
// directory before the first run.
async function ensureDirectory(path: string): Promise<void> {
	try {
		await mkdir(path);
	} catch (error) {
		if (!(await exists(path))) throw error;
	}
}

export async function firstRunSetup(): Promise<void> {
	if (await exists('settings.json')) return;
	await ensureDirectory('');
	await ensureDirectory('projects');
	await writeTextFile('settings.json', SETTINGS_TEXT);
}

function listedIdentifier(fileName: string): string {
	return fileName.replace('.kelvo.json', '');
}

export async function listProjects(): Promise<void> {
	const entries = await readDir('projects');
	const list: ProjectDocument[] = [];
	for (const entry of entries) {
		// One entry that is no project file (a folder, a damaged file) must not hide every other
		// project: it is left out and named on the console.
		let document: ProjectDocument;
		try {
			document = parseJsonText(await readTextFile(`projects/${entry.name}`)) as ProjectDocument;
		} catch (error) {
			console.error(`listProjects: skipped projects/${entry.name}:`, error);
			continue;
		}
		list.push({ ...document, id: listedIdentifier(entry.name) });
	}
	projects.set(list);
}

function reasonOf(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

// Identifiers whose creation is under way: a second press before the first write has landed
// finds the name taken, as it would once the file is there.
const creating = new Set<string>();

// Returns whether the file was written. A refused identifier writes nothing and says nothing; an
// existing project is never replaced. A failure is shown to the user, then passed on.
export async function createProject(title: string, description: string, type: string): Promise<boolean> {
	const document = newProjectDocument(title, description, type);
	const refused = (reason: string) => toast.error(`Could not create the project "${title}"`, { description: reason });
	if (isRefusedIdentifier(document.id)) {
		refused(`A project name must not contain "/", "\\", ":" or "..".`);
		return false;
	}
	const path = projectFilePath(document.id);
	if (creating.has(document.id)) {
		refused('A project of that name already exists.');
		return false;
	}
	creating.add(document.id);
	try {
		if (await exists(path)) {
			refused('A project of that name already exists.');
			return false;
		}
		await writeTextFile(path, toJsonText(document));
	} catch (error) {
		refused(reasonOf(error));
		throw error;
	} finally {
		creating.delete(document.id);
	}
	toast.success('Project created successfully!');
	return true;
}

function widgetsAsMap(canvas: Canvas): Map<string, Widget> {
	const widgets: unknown = canvas.widgets;
	if (widgets === null || typeof widgets !== 'object') {
		throw new Error(`canvas '${canvas.id}' has no widgets object`);
	}
	const entries = Array.isArray(widgets) ? widgetEntries(widgets) : orderedEntries(widgets);
	return new Map(entries as [string, Widget][]);
}

export async function loadProject(id: string): Promise<void> {
	const text = await readTextFile(projectFilePath(id));
	const document = parseJsonText(text) as ProjectDocument;
	if (document === null || typeof document !== 'object' || !Array.isArray(document.canvases)) {
		throw new Error(`project '${id}' has no list of canvases`);
	}
	const maps = document.canvases.map(widgetsAsMap);
	document.canvases.forEach((canvas, index) => (canvas.widgets = maps[index]));
	// The pages are drawn in a task of their own: a large file's reading and its drawing, one
	// after the other, would keep the page from answering for both.
	await new Promise((resolve) => setTimeout(resolve));
	project.set(namedAfterFile(document, id));
}

// The file the page opened is the project: saves and runs use its name, so a copy made by hand
// never writes over its original. A document without "id" gets it first, as a new one has it.
function namedAfterFile(document: ProjectDocument, id: string): ProjectDocument {
	if (Object.hasOwn(document, 'id')) {
		document.id = id;
		return document;
	}
	return withFirstMember(document, 'id', id) as ProjectDocument;
}

// Saves write in the order they were called, however long each text takes to make.
let textsInOrder: Promise<unknown> = Promise.resolve();

// The text is taken now: edits made while the write is pending belong to the next save.
// A failure is shown to the user, then passed on.
export async function saveProject(): Promise<void> {
	const document = get(project);
	if (!document) return;
	const text = toJsonTextInTasks(document);
	const ready = textsInOrder.then(() => text);
	textsInOrder = ready.catch(() => {});
	try {
		await writeTextFile(projectFilePath(document.id), await ready);
	} catch (error) {
		const name = typeof document.title === 'string' ? document.title : document.id;
		toast.error(`Could not save the project "${name}"`, { description: reasonOf(error) });
		throw error;
	}
}

// Operations that nobody waits for report their failure only to the console.
export function logFailure(operation: Promise<unknown>): void {
	operation.catch((error) => console.error(error));
}
