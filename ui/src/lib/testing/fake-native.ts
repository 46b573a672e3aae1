// An in-memory data directory and command log standing in for the native side in logic tests.
import type { DirEntry, NativeEvent } from '$lib/native/client';

export class FakeNative {
	files = new Map<string, string>();
	dirs = new Set<string>();
	calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
	listeners = new Map<string, ((event: NativeEvent<unknown>) => void)[]>();
	failWrites = false;

	reset(): void {
		this.files.clear();
		this.dirs.clear();
		this.calls = [];
		this.failWrites = false;
	}

	private parent(path: string): string {
		const slash = path.lastIndexOf('/');
		return slash < 0 ? '' : path.slice(0, slash);
	}

	private hasDir(path: string): boolean {
		return this.dirs.has(path);
	}

	emit(event: string, payload: unknown): void {
		for (const handler of this.listeners.get(event) ?? []) handler({ event, id: 0, payload });
	}

	client() {
		return {
			invoke: async (cmd: string, args?: Record<string, unknown>) => {
				this.calls.push({ cmd, args });
				return null;
			},
			listen: async <T>(event: string, handler: (event: NativeEvent<T>) => void) => {
				const list = this.listeners.get(event) ?? [];
				list.push(handler as (event: NativeEvent<unknown>) => void);
				this.listeners.set(event, list);
				return async () => {};
			},
			exists: async (path: string) => this.files.has(path) || this.hasDir(path),
			mkdir: async (path: string) => {
				if (this.files.has(path) || this.hasDir(path)) throw new Error(`File exists: ${path}`);
				if (path !== '' && !this.hasDir(this.parent(path))) throw new Error(`No such directory: ${path}`);
				this.dirs.add(path);
			},
			readDir: async (path: string): Promise<DirEntry[]> => {
				if (!this.hasDir(path)) throw new Error(`No such directory: ${path}`);
				const prefix = path === '' ? '' : `${path}/`;
				const inside = (name: string) =>
					name.startsWith(prefix) && name !== path && !name.slice(prefix.length).includes('/');
				const entry = (name: string, isDirectory: boolean) => ({
					name: name.slice(prefix.length),
					isDirectory,
					isFile: !isDirectory,
					isSymlink: false
				});
				return [
					...[...this.files.keys()].filter(inside).map((name) => entry(name, false)),
					...[...this.dirs].filter(inside).map((name) => entry(name, true))
				];
			},
			readTextFile: async (path: string) => {
				const text = this.files.get(path);
				if (text === undefined) throw new Error(`No such file: ${path}`);
				return text;
			},
			writeTextFile: async (path: string, contents: string) => {
				if (this.failWrites) throw new Error('write refused');
				if (!this.hasDir(this.parent(path))) throw new Error(`No such directory: ${path}`);
				this.files.set(path, contents);
			}
		};
	}
}
export const fakeNative = new FakeNative();
