// TypeScript declarations for the objects the shell places on every page of its web views:
// window.__WEFT_IPC__, the script bridge, and window.__WEFT__, the global script interface.
//
// This is a global declaration file (no import or export), so its interfaces merge with
// other declarations of the same name. Each plugin's declaration file adds its member to
// the global interface by declaring `interface WeftGlobal` again, for example:
//
//   interface WeftGlobal { opener: WeftOpener }
//
// Include this file and the plugins' files in a project (tsconfig "include" or
// /// <reference path="..."/>) to type `window.__WEFT__.opener`.

/** Any value that travels as JSON. */
type WeftJson = null | boolean | number | string | WeftJson[] | { [key: string]: WeftJson };

/** Arguments of a command: an object of JSON-encodable values (camel-case keys), or raw bytes. */
type WeftInvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView;

interface WeftInvokeOptions {
  headers?: Record<string, string>;
}

/** A stream of messages that a command sends back; pass the channel itself as an argument. */
interface WeftChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): string;
}

interface WeftChannelConstructor {
  new <T = unknown>(onmessage?: (message: T) => void): WeftChannel<T>;
}

/**
 * The commands whose arguments and reply are declared: the program built on the shell adds
 * its own by declaring this interface again, one member per command name:
 *
 *   interface WeftCommandMap { set_keep_awake: { args: { enable: boolean }; reply: boolean } }
 *
 * invoke() then checks the arguments of those names and types their reply.
 */
interface WeftCommandMap {}

/** window.__WEFT_IPC__: the script bridge. */
interface WeftIpc {
  /** Calls a command declared in WeftCommandMap, with its arguments; fulfilled with its reply. */
  invoke<C extends keyof WeftCommandMap>(
    cmd: C,
    args: WeftCommandMap[C] extends { args: infer A } ? A : never,
    options?: WeftInvokeOptions,
  ): Promise<WeftCommandMap[C] extends { reply: infer R } ? R : never>;
  /**
   * Calls a command: the program's own ("pkcs11_discover") or a plugin's
   * ("plugin:<group>|<command>"). Fulfilled with the command's JSON reply; rejected with its
   * error value, for the shell's own refusals and most commands a text (not an Error).
   * A name declared in WeftCommandMap must take the form above (unless T is given).
   */
  invoke<T = unknown, C extends string = string>(
    cmd: C & (C extends keyof WeftCommandMap ? never : unknown),
    args?: WeftInvokeArgs,
    options?: WeftInvokeOptions,
  ): Promise<T>;
  /** Registers a callback that the shell can run by id; `once` removes it after one run. */
  transformCallback<T = unknown>(callback: (data: T) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  readonly Channel: WeftChannelConstructor;
  readonly metadata: {
    readonly currentWindow: { readonly label: string };
    readonly currentWebview: { readonly label: string; readonly windowLabel: string };
  };
}

// --- events --------------------------------------------------------------------------

/** Letters, digits, "-", "/", ":" and "_"; anything else is refused. */
type WeftEventName = string;

/**
 * Where an event goes, or which events a listener wants. A text is a label (the window or the
 * web view so named). A listener with target Any hears an event wherever it was sent.
 */
type WeftEventTarget =
  | string
  | { kind: 'Any' }
  | { kind: 'AnyLabel' | 'Window' | 'Webview' | 'WebviewWindow'; label: string };

interface WeftEvent<T = unknown> {
  /** The event's name. */
  event: WeftEventName;
  /** The listener's id. */
  id: number;
  payload: T;
}

type WeftEventCallback<T = unknown> = (event: WeftEvent<T>) => void;

/** Stops listening; the handler is not run again, not even for events already on their way. */
type WeftUnlistenFn = () => Promise<void>;

interface WeftListenOptions {
  /** The listener's target filter; Any when absent. */
  target?: WeftEventTarget;
}

interface WeftEventInterface {
  listen<T = unknown>(event: WeftEventName, handler: WeftEventCallback<T>, options?: WeftListenOptions): Promise<WeftUnlistenFn>;
  once<T = unknown>(event: WeftEventName, handler: WeftEventCallback<T>, options?: WeftListenOptions): Promise<WeftUnlistenFn>;
  /** To every listener of the event. */
  emit(event: WeftEventName, payload?: unknown): Promise<void>;
  /** To the listeners whose target filter the target meets (and those listening with Any). */
  emitTo(target: WeftEventTarget, event: WeftEventName, payload?: unknown): Promise<void>;
  /** Sent by the shell to a window's listeners when the window gains keyboard focus; payload null. */
  readonly FOCUS: 'weft://focus';
  /** Sent by the shell to a window's listeners when the window loses keyboard focus; payload null. */
  readonly BLUR: 'weft://blur';
}

/** Listening and emitting addressed to one window or web view. */
interface WeftEventMembers {
  listen<T = unknown>(event: WeftEventName, handler: WeftEventCallback<T>): Promise<WeftUnlistenFn>;
  once<T = unknown>(event: WeftEventName, handler: WeftEventCallback<T>): Promise<WeftUnlistenFn>;
  emit(event: WeftEventName, payload?: unknown): Promise<void>;
  emitTo(target: WeftEventTarget, event: WeftEventName, payload?: unknown): Promise<void>;
}

// --- windows and web views -------------------------------------------------------------

/** The screen's own pixels; the shell answers in these. */
interface WeftPhysicalSize {
  readonly type: 'Physical';
  width: number;
  height: number;
  toLogical(scaleFactor: number): WeftLogicalSize;
}
/** Toolkit (CSS) pixels: physical pixels divided by the scale factor. */
interface WeftLogicalSize {
  readonly type: 'Logical';
  width: number;
  height: number;
  toPhysical(scaleFactor: number): WeftPhysicalSize;
}


interface WeftWindow extends WeftEventMembers {
  readonly label: string;
  title(): Promise<string>;
  /** The web view's area, in physical pixels. */
  innerSize(): Promise<WeftPhysicalSize>;
  isFocused(): Promise<boolean>;
  /** Focus (payload true) and blur (payload false) of this window. */
  onFocusChanged(handler: WeftEventCallback<boolean>): Promise<WeftUnlistenFn>;
}

interface WeftWebview extends WeftEventMembers {
  readonly label: string;
}

interface WeftWindowInterface {
  getCurrentWindow(): WeftWindow;
}

interface WeftWebviewInterface {
  getCurrentWebview(): WeftWebview;
}

interface WeftAppInterface {
  getName(): Promise<string>;
  getVersion(): Promise<string>;
  getIdentifier(): Promise<string>;
}

// --- paths ---------------------------------------------------------------------------

/** The folder codes of "plugin:path|resolve_directory". */
interface WeftBaseDirectory {
  readonly Audio: 1; readonly Cache: 2; readonly Config: 3; readonly Data: 4; readonly LocalData: 5;
  readonly Document: 6; readonly Download: 7; readonly Picture: 8; readonly Public: 9; readonly Video: 10;
  readonly Resource: 11; readonly Temp: 12; readonly AppConfig: 13; readonly AppData: 14; readonly AppLocalData: 15;
  readonly AppCache: 16; readonly AppLog: 17; readonly Desktop: 18; readonly Executable: 19; readonly Font: 20;
  readonly Home: 21; readonly Runtime: 22; readonly Template: 23;
}

type WeftBaseDirectoryCode = WeftBaseDirectory[keyof WeftBaseDirectory];

/** Path texts with their POSIX meaning; the folder functions reject with a text when a folder is not set up. */
interface WeftPathInterface {
  readonly BaseDirectory: WeftBaseDirectory;
  readonly sep: '/';
  readonly delimiter: ':';
  /** The folder's absolute path, with `path` joined to it when given. */
  resolveDirectory(directory: WeftBaseDirectoryCode, path?: string): Promise<string>;
  audioDir(): Promise<string>;
  cacheDir(): Promise<string>;
  configDir(): Promise<string>;
  dataDir(): Promise<string>;
  localDataDir(): Promise<string>;
  documentDir(): Promise<string>;
  downloadDir(): Promise<string>;
  pictureDir(): Promise<string>;
  publicDir(): Promise<string>;
  videoDir(): Promise<string>;
  resourceDir(): Promise<string>;
  tempDir(): Promise<string>;
  appConfigDir(): Promise<string>;
  appDataDir(): Promise<string>;
  appLocalDataDir(): Promise<string>;
  appCacheDir(): Promise<string>;
  appLogDir(): Promise<string>;
  desktopDir(): Promise<string>;
  executableDir(): Promise<string>;
  fontDir(): Promise<string>;
  homeDir(): Promise<string>;
  runtimeDir(): Promise<string>;
  templateDir(): Promise<string>;
  join(...paths: string[]): Promise<string>;
  resolve(...paths: string[]): Promise<string>;
  normalize(path: string): Promise<string>;
  dirname(path: string): Promise<string>;
  basename(path: string, ext?: string): Promise<string>;
  extname(path: string): Promise<string>;
  isAbsolute(path: string): Promise<boolean>;
}

// --- the global interface --------------------------------------------------------------

interface WeftCoreInterface {
  invoke: WeftIpc['invoke'];
  transformCallback: WeftIpc['transformCallback'];
  Channel: WeftChannelConstructor;
  isShell(): true;
}

/** window.__WEFT__. Plugins add their members by declaring this interface again. */
interface WeftGlobal {
  core: WeftCoreInterface;
  event: WeftEventInterface;
  window: WeftWindowInterface;
  webview: WeftWebviewInterface;
  app: WeftAppInterface;
  path: WeftPathInterface;
}

/**
 * Present only inside the shell, hence optional: test them to tell whether the page runs
 * there. Code that runs only inside the shell gets them typed as present from the accessors
 * weft() and weftIpc() of shell/js/weft-access.ts, which throw outside it.
 */
interface Window {
  readonly __WEFT_IPC__?: WeftIpc;
  readonly __WEFT__?: WeftGlobal;
}
