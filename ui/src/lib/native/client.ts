// The page's calls to the native side: commands, event listeners and the five file calls.
// Works the same in the Kelvo window (WebKit message handler) and in the loopback harness used
// by browser tests (HTTP calls, events over a WebSocket).
import { LONG_TEXT, callBody, callText } from './call-body';
import { decodeFileText } from './file-text';

export type NativeEvent<T> = { event: string; id: number; payload: T };
export type DirEntry = { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean };

type Answer = { id: unknown; ok: boolean; value?: unknown; error?: string };
type EventMessage = { event: string; id: number; handler: number; payload: unknown };
type MessageChannel = { postMessage(message: string): Promise<unknown> };

const CALL_PATH = '/__kelvo/call';
const EVENTS_PATH = '/__kelvo/events';
const PAGE_HEADER = 'X-Kelvo-Page';
// Every file call of the page is relative to the local application-data directory.
const LOCAL_DATA = { baseDir: 'AppLocalData' };

const handlers = new Map<number, (event: NativeEvent<unknown>) => void>();
let nextCall = 1;
let nextHandler = 1;

function dispatch(message: EventMessage): void {
	const handler = handlers.get(message.handler);
	if (handler) handler({ event: message.event, id: message.id, payload: message.payload });
}

function windowChannel(): MessageChannel | undefined {
	const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, MessageChannel> } }).webkit;
	return webkit?.messageHandlers?.kelvo;
}

// In the window, native code delivers events by calling this page's own dispatcher.
function installWindowDispatcher(): void {
	const page = globalThis as { __kelvo_dispatch?: (message: EventMessage) => void };
	if (!page.__kelvo_dispatch) page.__kelvo_dispatch = dispatch;
}

// The harness's event socket; its id lets listen calls name this page.
let socketPage: Promise<string> | undefined;

function eventSocket(): Promise<string> {
	if (socketPage) return socketPage;
	socketPage = new Promise<string>((resolve, reject) => {
		const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
		const socket = new WebSocket(`${scheme}//${location.host}${EVENTS_PATH}`);
		let greeted = false;
		socket.onmessage = (e: MessageEvent) => {
			const message = JSON.parse(String(e.data));
			if (!greeted && typeof message.hello === 'string') {
				greeted = true;
				resolve(message.hello);
				return;
			}
			dispatch(message as EventMessage);
		};
		const fail = () => {
			socketPage = undefined;
			if (!greeted) reject(new Error('the event socket was refused or closed'));
		};
		socket.onerror = fail;
		socket.onclose = fail;
	});
	return socketPage;
}

// Calls go out in the order they were made, however long each body takes to make.
let bodiesInOrder: Promise<unknown> = Promise.resolve();

async function send(cmd: string, payload: unknown, withEvents: boolean): Promise<unknown> {
	const message = { id: nextCall++, cmd, payload };
	let answer: Answer;
	const channel = windowChannel();
	if (channel) {
		installWindowDispatcher();
		answer = JSON.parse(String(await channel.postMessage(callText(message))));
	} else {
		const made = bodiesInOrder.then(() => callBody(message));
		bodiesInOrder = made.catch(() => {});
		const headers: Record<string, string> = { 'Content-Type': 'application/json' };
		if (withEvents) headers[PAGE_HEADER] = await eventSocket();
		const response = await fetch(CALL_PATH, {
			method: 'POST',
			headers,
			body: await made,
			credentials: 'same-origin'
		});
		if (!response.ok) throw new Error(`native call refused: HTTP ${response.status}`);
		answer = (await response.json()) as Answer;
	}
	if (!answer.ok) throw new Error(answer.error ?? 'native call failed');
	return answer.value;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
	return send(cmd, args ?? {}, false) as Promise<T>;
}

export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<() => Promise<void>> {
	const id = nextHandler++;
	handlers.set(id, handler as (event: NativeEvent<unknown>) => void);
	let eventId: number;
	try {
		eventId = (await send('plugin:event|listen', { event, handler: id }, true)) as number;
	} catch (e) {
		handlers.delete(id);
		throw e;
	}
	return async () => {
		handlers.delete(id);
		await send('plugin:event|unlisten', { event, eventId }, true);
	};
}

// File calls, always relative to the local application-data directory ("" is the directory itself).
export function exists(path: string): Promise<boolean> {
	return invoke<boolean>('plugin:fs|exists', { path, ...LOCAL_DATA });
}
export async function mkdir(path: string): Promise<void> {
	await invoke('plugin:fs|mkdir', { path, ...LOCAL_DATA });
}
export function readDir(path: string): Promise<DirEntry[]> {
	return invoke<DirEntry[]>('plugin:fs|read_dir', { path, ...LOCAL_DATA });
}
export async function readTextFile(path: string): Promise<string> {
	const bytes = await invoke<string>('plugin:fs|read_text_file', { path, ...LOCAL_DATA });
	return decodeFileText(bytes);
}
export async function writeTextFile(path: string, contents: string): Promise<void> {
	// A lone surrogate cannot travel as JSON text; it is written as U+FFFD, as UTF-8 would. A long
	// text travels after the call's JSON, whose encoding does the same (a piece at a time, in the
	// harness). A leading U+FEFF is the text's own and stays.
	const wellFormed = contents.length >= LONG_TEXT || contents.isWellFormed() ? contents : contents.toWellFormed();
	await invoke('plugin:fs|write_text_file', { path, contents: wellFormed, ...LOCAL_DATA });
}
