import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { toast } from 'svelte-sonner';
import { fakeNative as fs } from '$lib/testing/fake-native';
import { project, projects } from '$lib/stores/project';
import type { ProjectDocument } from './document';
import { createProject, firstRunSetup, listProjects, loadProject, saveProject } from './storage';

vi.mock('$lib/native/client', async () => (await import('$lib/testing/fake-native')).fakeNative.client());
vi.mock('svelte-sonner', () => ({ toast: { success: vi.fn(), error: vi.fn() } }));

function dataDirectory() {
	fs.dirs.add('');
	fs.dirs.add('projects');
}

beforeEach(() => {
	fs.reset();
	project.set(null);
	projects.set([]);
	vi.mocked(toast.success).mockClear();
	vi.mocked(toast.error).mockClear();
});

describe('firstRunSetup', () => {
	it('makes the directories and the settings file, then does nothing on the next start', async () => {
		await firstRunSetup();
		expect(fs.dirs).toEqual(new Set(['', 'projects']));
		expect(fs.files.get('settings.json')).toBe('{"theme":"system"}');
		fs.files.set('settings.json', 'kept');
		await firstRunSetup();
		expect(fs.files.get('settings.json')).toBe('kept');
	});

	it('treats a data directory made beforehand as made', async () => {
		fs.dirs.add('');
		await firstRunSetup();
		expect(fs.dirs.has('projects')).toBe(true);
		expect(fs.files.has('settings.json')).toBe(true);
	});

	it('does nothing when settings.json is there, even without projects', async () => {
		fs.dirs.add('');
		fs.files.set('settings.json', '{"theme":"system"}');
		await firstRunSetup();
		expect(fs.dirs.has('projects')).toBe(false);
		await expect(listProjects()).rejects.toThrow();
	});

	it('stops at a failing step', async () => {
		fs.failWrites = true;
		await expect(firstRunSetup()).rejects.toThrow();
		expect(fs.files.has('settings.json')).toBe(false);
	});
});

describe('listProjects', () => {
	it('lists every entry in order with the identifier taken from its file name', async () => {
		dataDirectory();
		const doc = (id: string, title: string) => JSON.stringify({ id, title, createdAt: '2025-01-01T00:00:00.000Z' });
		fs.files.set('projects/x.kelvo.json', doc('renamed-from', 'X'));
		fs.files.set('projects/rover.json', doc('rover', 'Rover'));
		fs.files.set('projects/a.kelvo.json.kelvo.json', doc('a', 'A'));
		await listProjects();
		expect(get(projects).map((p) => [p.id, p.title])).toEqual([
			['x', 'X'],
			['rover.json', 'Rover'],
			['a.kelvo.json', 'A']
		]);
		expect(Object.keys(get(projects)[0])).toEqual(['id', 'title', 'createdAt']);
	});

	it('leaves out an entry that cannot be read or is not JSON, and lists the others', async () => {
		dataDirectory();
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		fs.files.set('projects/a.kelvo.json', '{"id":"a","title":"A"}');
		fs.files.set('projects/notes.txt', 'not json');
		fs.dirs.add('projects/backup');
		fs.files.set('projects/b.kelvo.json', '{"id":"b","title":"B"}');
		await listProjects();
		expect(get(projects).map((p) => p.id)).toEqual(['a', 'b']);
		expect(error).toHaveBeenCalledTimes(2);
		error.mockRestore();
	});
});

describe('createProject', () => {
	it('writes the new document under its identifier and raises the toast', async () => {
		dataDirectory();
		expect(await createProject('Polaris XII', 'About it', 'aerospace')).toBe(true);
		const written = JSON.parse(fs.files.get('projects/polaris-xii.kelvo.json')!);
		expect(written).toMatchObject({
			id: 'polaris-xii',
			title: 'Polaris XII',
			description: 'About it',
			type: 'aerospace',
			isDeleted: false,
			scripts: [],
			settings: { public: false }
		});
		expect(written.canvases).toHaveLength(1);
		expect(written.canvases[0]).toMatchObject({ title: 'Mission Control', widgets: {} });
		expect(written.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
		expect(written.updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
		expect(Date.parse(written.updatedAt)).toBeGreaterThanOrEqual(Date.parse(written.createdAt));
		expect(toast.success).toHaveBeenCalledWith('Project created successfully!');
		expect(get(projects)).toEqual([]);
		expect(get(project)).toBeNull();
	});

	it.each(['a/b c', 'back\\slash', 'drive:x', 'up..dir'])(
		'writes nothing for the title %j and says why',
		async (title) => {
			dataDirectory();
			expect(await createProject(title, '', 'robotic')).toBe(false);
			expect(fs.files.size).toBe(0);
			expect(toast.success).not.toHaveBeenCalled();
			expect(toast.error).toHaveBeenCalledWith(`Could not create the project "${title}"`, {
				description: 'A project name must not contain "/", "\\", ":" or "..".'
			});
		}
	);

	it('never replaces an existing project: it writes nothing and shows an error toast', async () => {
		dataDirectory();
		fs.dirs.add('projects/taken.kelvo.json');
		expect(await createProject('Rover', 'first', 'robotic')).toBe(true);
		for (const title of ['ROVER', 'Taken']) {
			expect(await createProject(title, 'second', 'electrical')).toBe(false);
			expect(toast.error).toHaveBeenLastCalledWith(`Could not create the project "${title}"`, {
				description: 'A project of that name already exists.'
			});
		}
		expect(JSON.parse(fs.files.get('projects/rover.kelvo.json')!).description).toBe('first');
		expect(toast.success).toHaveBeenCalledTimes(1);
	});

	it('creates a name once when two creations of it overlap', async () => {
		dataDirectory();
		const results = await Promise.all([createProject('Twin', 'a', 'robotic'), createProject('twin', 'b', 'robotic')]);
		expect(results).toEqual([true, false]);
		expect(JSON.parse(fs.files.get('projects/twin.kelvo.json')!).description).toBe('a');
		expect(toast.error).toHaveBeenCalledTimes(1);
	});

	it('shows a failed write as an error toast with its reason', async () => {
		fs.dirs.add('');
		await expect(createProject('Rover', '', 'robotic')).rejects.toThrow('No such directory: projects/rover.kelvo.json');
		expect(toast.success).not.toHaveBeenCalled();
		expect(toast.error).toHaveBeenCalledWith('Could not create the project "Rover"', {
			description: 'No such directory: projects/rover.kelvo.json'
		});
	});
});

const STORED = `{
  "id": "x",
  "title": "X",
  "extra": {
    "kept": [
      1,
      2
    ]
  },
  "updatedAt": "2025-01-01T00:00:00.000Z",
  "scripts": [
    {
      "id": "s1",
      "title": "New Script",
      "nodes": [
        {
          "id": "n1",
          "type": "code",
          "position": {
            "x": 40,
            "y": 250
          },
          "data": {
            "start": true,
            "label": "New Node",
            "end": false,
            "code": "print(1)"
          },
          "measured": {
            "width": 150,
            "height": 40
          }
        }
      ],
      "edges": []
    }
  ],
  "canvases": [
    {
      "id": "c1",
      "title": "Mission Control",
      "widgets": {
        "b": {
          "id": "b",
          "type": "chart",
          "title": "",
          "location": {
            "x": 0,
            "y": 0,
            "width": 9,
            "height": 11
          },
          "data": {}
        },
        "a": {
          "id": "a",
          "type": "chart",
          "title": "A",
          "location": {
            "x": 1,
            "y": 2,
            "width": 3,
            "height": 4
          },
          "data": {},
          "tag": "t"
        }
      }
    }
  ],
  "settings": {
    "public": false
  }
}`;

async function openStored(): Promise<ProjectDocument> {
	dataDirectory();
	fs.files.set('projects/x.kelvo.json', STORED);
	await loadProject('x');
	return get(project)!;
}

describe('loadProject and saveProject', () => {
	it('reads widgets into ordered maps and writes the document back byte for byte', async () => {
		const doc = await openStored();
		expect([...doc.canvases[0].widgets.keys()]).toEqual(['b', 'a']);
		fs.files.delete('projects/x.kelvo.json');
		await saveProject();
		expect(fs.files.get('projects/x.kelvo.json')).toBe(STORED);
	});

	it('keeps integer-like member names where the file has them, on load and on save', async () => {
		const text = STORED.replace('"b": {', '"20": {')
			.replace('"a": {', '"3": {')
			.replace('  "title": "X",', '  "10": {\n    "z": 1,\n    "5": 2\n  },\n  "title": "X",');
		expect(text).toContain('"10"');
		dataDirectory();
		fs.files.set('projects/x.kelvo.json', text);
		await loadProject('x');
		expect([...get(project)!.canvases[0].widgets.keys()]).toEqual(['20', '3']);
		await saveProject();
		expect(fs.files.get('projects/x.kelvo.json')).toBe(text);
	});

	it('saves a copy made by hand to the copy, with its "id" set to the file\'s name', async () => {
		dataDirectory();
		fs.files.set('projects/x.kelvo.json', STORED);
		fs.files.set('projects/y.kelvo.json', STORED);
		await loadProject('y');
		expect(get(project)!.id).toBe('y');
		await saveProject();
		expect(fs.files.get('projects/x.kelvo.json')).toBe(STORED);
		expect(fs.files.get('projects/y.kelvo.json')).toBe(STORED.replace('"id": "x"', '"id": "y"'));
	});

	it('gives a document without "id" the file\'s name as its first member', async () => {
		dataDirectory();
		fs.files.set('projects/y.kelvo.json', '{"7": 1, "title": "Y", "n": 1e400, "canvases": []}');
		await loadProject('y');
		await saveProject();
		expect(fs.files.get('projects/y.kelvo.json')).toBe(
			'{\n  "id": "y",\n  "7": 1,\n  "title": "Y",\n  "n": 1e400,\n  "canvases": []\n}'
		);
	});

	it.each([
		['a missing file', null],
		['text that is not JSON', '{'],
		['no canvases', '{"id":"x"}'],
		['a canvas without widgets', '{"id":"x","canvases":[{"id":"c"}]}']
	])('keeps the open project for %s', async (_, text) => {
		const before = await openStored();
		if (text !== null) fs.files.set('projects/z.kelvo.json', text);
		await expect(loadProject('z')).rejects.toThrow();
		expect(get(project)).toBe(before);
	});

	it('refuses identifiers that could leave the projects directory', async () => {
		dataDirectory();
		fs.files.set('settings.json', '{"id":"x","canvases":[]}');
		await expect(loadProject('../settings.json')).rejects.toThrow();
		expect(get(project)).toBeNull();
	});

	it('writes nothing without an open project', async () => {
		dataDirectory();
		await saveProject();
		expect(fs.files.size).toBe(0);
	});

	it('takes the text when called and never touches "updatedAt"', async () => {
		const doc = await openStored();
		const saving = saveProject();
		doc.title = 'changed while pending';
		await saving;
		expect(JSON.parse(fs.files.get('projects/x.kelvo.json')!).title).toBe('X');
		expect(doc.updatedAt).toBe('2025-01-01T00:00:00.000Z');
	});

	it('writes saves in the order they were called, a long text first', async () => {
		const doc = await openStored();
		doc.title = 'x'.repeat(1 << 21);
		const first = saveProject();
		doc.title = 'later';
		await Promise.all([first, saveProject()]);
		expect(JSON.parse(fs.files.get('projects/x.kelvo.json')!).title).toBe('later');
	});

	it('fails when the write fails, leaving the file as it was, and tells the user why', async () => {
		await openStored();
		fs.failWrites = true;
		await expect(saveProject()).rejects.toThrow();
		expect(fs.files.get('projects/x.kelvo.json')).toBe(STORED);
		expect(toast.error).toHaveBeenCalledExactlyOnceWith('Could not save the project "X"', {
			description: 'write refused'
		});
	});
});
