// Placeholder until the native client is built: the page's calls to the native side.
export type NativeEvent<T> = { event: string; id: number; payload: T };
export type DirEntry = { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean };

const notConnected = () => Promise.reject(new Error('native client not built yet'));

export function invoke<T = unknown>(_cmd: string, _args?: Record<string, unknown>): Promise<T> {
	return notConnected();
}
export function listen<T>(
	_event: string,
	_handler: (event: NativeEvent<T>) => void
): Promise<() => Promise<void>> {
	return notConnected();
}
// File calls, always relative to the local application-data directory ("" is the directory itself).
export function exists(_path: string): Promise<boolean> {
	return notConnected();
}
export function mkdir(_path: string): Promise<void> {
	return notConnected();
}
export function readDir(_path: string): Promise<DirEntry[]> {
	return notConnected();
}
export function readTextFile(_path: string): Promise<string> {
	return notConnected();
}
export function writeTextFile(_path: string, _contents: string): Promise<void> {
	return notConnected();
}
