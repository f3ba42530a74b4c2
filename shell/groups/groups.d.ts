// TypeScript declarations of the window, web-view, app, image and menu members of the
// global interface, window.__WEFT__. A global declaration file: it merges into the
// interfaces of shell/js/weft.d.ts, which must be included with it.

// --- screen units ----------------------------------------------------------------------

// WeftPhysicalSize and WeftLogicalSize are declared in shell/js/weft.d.ts, whose windows answer in them.
interface WeftPhysicalPosition {
  readonly type: 'Physical';
  x: number;
  y: number;
  toLogical(scaleFactor: number): WeftLogicalPosition;
}
interface WeftLogicalPosition {
  readonly type: 'Logical';
  x: number;
  y: number;
  toPhysical(scaleFactor: number): WeftPhysicalPosition;
}

interface WeftDpiInterface {
  PhysicalSize: new (width: number, height: number) => WeftPhysicalSize;
  LogicalSize: new (width: number, height: number) => WeftLogicalSize;
  PhysicalPosition: new (x: number, y: number) => WeftPhysicalPosition;
  LogicalPosition: new (x: number, y: number) => WeftLogicalPosition;
}

interface WeftMonitor {
  /** The output's connector name, when the system gives one. */
  name: string | null;
  size: WeftPhysicalSize;
  position: WeftPhysicalPosition;
  /** Without the desktop's panels and docks. */
  workArea: { position: WeftPhysicalPosition; size: WeftPhysicalSize };
  scaleFactor: number;
}

// --- windows and web views -------------------------------------------------------------

/** The queries of one window; its inner area is the web view, the outer one has the frame. */
interface WeftWindow {
  scaleFactor(): Promise<number>;
  innerPosition(): Promise<WeftPhysicalPosition>;
  outerPosition(): Promise<WeftPhysicalPosition>;
  outerSize(): Promise<WeftPhysicalSize>;
  theme(): Promise<'light' | 'dark'>;
  isVisible(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isFullscreen(): Promise<boolean>;
  isDecorated(): Promise<boolean>;
  isResizable(): Promise<boolean>;
  isClosable(): Promise<boolean>;
  isMaximizable(): Promise<boolean>;
  /** Always true here: GTK cannot keep a window from being minimised. */
  isMinimizable(): Promise<boolean>;
  isEnabled(): Promise<boolean>;
  isAlwaysOnTop(): Promise<boolean>;
  /** The monitor that holds most of the window. */
  currentMonitor(): Promise<WeftMonitor | null>;
  /** Rejected with "not supported on this platform". */
  activityName(): Promise<never>;
  /** Rejected with "not supported on this platform". */
  sceneIdentifier(): Promise<never>;
  /** Maximises the window, or restores it. */
  toggleMaximize(): Promise<void>;
}

interface WeftWindowInterface {
  getAllWindows(): Promise<WeftWindow[]>;
  availableMonitors(): Promise<WeftMonitor[]>;
  primaryMonitor(): Promise<WeftMonitor | null>;
  /** The point in physical pixels on the desktop. */
  monitorFromPoint(x: number, y: number): Promise<WeftMonitor | null>;
  cursorPosition(): Promise<WeftPhysicalPosition>;
}

interface WeftWebview {
  readonly windowLabel: string;
  /** The web view's corner inside its window (below the menu bar). */
  position(): Promise<WeftPhysicalPosition>;
  size(): Promise<WeftPhysicalSize>;
  /** Opens WebKit's inspector inside the window, or closes it. */
  toggleDevtools(): Promise<void>;
}

interface WeftWebviewInterface {
  getAllWebviews(): Promise<WeftWebview[]>;
}

// --- the app ---------------------------------------------------------------------------

interface WeftAppInterface {
  getToolkitVersion(): Promise<string>;
  /** null: the program does not run from a package format it could name. */
  getBundleType(): Promise<string | null>;
  supportsMultipleWindows(): Promise<boolean>;
  /** The handler runs when the program is about to quit (payload null). */
  onExit(handler: WeftEventCallback<null>): Promise<WeftUnlistenFn>;
  readonly EXIT: 'weft://app-exit';
}

// --- images ----------------------------------------------------------------------------

/** A native resource held by id; freed by close() or when the page goes. */
interface WeftResource {
  readonly rid: number;
  close(): Promise<void>;
}

interface WeftImage extends WeftResource {
  /** 4 bytes a pixel (red, green, blue, alpha), rows from the top. */
  rgba(): Promise<Uint8Array>;
  size(): Promise<{ width: number; height: number }>;
}

type WeftBytes = ArrayBuffer | ArrayBufferView | number[];

interface WeftImageConstructor {
  /** width × height × 4 bytes. */
  'new'(rgba: WeftBytes, width: number, height: number): Promise<WeftImage>;
  /** An encoded image: PNG, JPEG, GIF, BMP, ICO, ... */
  fromBytes(bytes: WeftBytes): Promise<WeftImage>;
  fromPath(path: string): Promise<WeftImage>;
}

interface WeftImageInterface {
  Image: WeftImageConstructor;
}

// --- menus -----------------------------------------------------------------------------

type WeftPredefinedItem =
  | 'Separator' | 'Copy' | 'Cut' | 'Paste' | 'SelectAll' | 'Undo' | 'Redo' | 'Minimize' | 'Maximize'
  | 'Fullscreen' | 'CloseWindow' | 'Quit' | 'About' | 'Hide' | 'HideOthers' | 'Services';

type WeftMenuItemKind = 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined';

interface WeftMenuItemOptions {
  kind?: WeftMenuItemKind;
  /** Sent with the item's activations; one of the shell's own when absent. */
  id?: string;
  text?: string;
  enabled?: boolean;
  /** "CmdOrCtrl+Shift+N" and the like. */
  accelerator?: string;
  checked?: boolean;
  icon?: WeftImage;
  item?: WeftPredefinedItem;
  items?: Array<WeftMenuItem | WeftMenuItemOptions>;
  /** Runs with the item's id when the item is activated. */
  action?: (id: string) => void;
}

interface WeftMenuItem extends WeftResource {
  readonly id: string;
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
  setAccelerator(accelerator: string | null): Promise<void>;
}

interface WeftCheckMenuItem extends WeftMenuItem {
  isChecked(): Promise<boolean>;
  setChecked(checked: boolean): Promise<void>;
}

interface WeftIconMenuItem extends WeftMenuItem {
  setIcon(icon: WeftImage | null): Promise<void>;
}

type WeftPredefinedMenuItem = WeftMenuItem;

interface WeftMenuContainer {
  append(items: WeftMenuItem | WeftMenuItemOptions | Array<WeftMenuItem | WeftMenuItemOptions>): Promise<void>;
  prepend(items: WeftMenuItem | WeftMenuItemOptions | Array<WeftMenuItem | WeftMenuItemOptions>): Promise<void>;
  insert(items: WeftMenuItem | WeftMenuItemOptions | Array<WeftMenuItem | WeftMenuItemOptions>, position: number): Promise<void>;
  remove(item: WeftMenuItem): Promise<void>;
  removeAt(position: number): Promise<WeftMenuItem | null>;
  items(): Promise<WeftMenuItem[]>;
  /** The first item with this id, at any depth. */
  get(id: string): Promise<WeftMenuItem | null>;
  /** At a point in the page's (CSS) pixels, or at the pointer; in this window or another. */
  popup(at?: { x: number; y: number }, windowLabel?: string): Promise<void>;
}

interface WeftSubmenu extends WeftMenuItem, WeftMenuContainer {}

interface WeftMenu extends WeftResource, WeftMenuContainer {
  readonly id: string;
  setAsAppMenu(): Promise<void>;
  /** The calling window's menu bar unless another window is named. */
  setAsWindowMenu(windowLabel?: string): Promise<void>;
}

interface WeftMenuInterface {
  Menu: { 'new'(options?: WeftMenuItemOptions): Promise<WeftMenu>; default(): Promise<WeftMenu> };
  Submenu: { 'new'(options: WeftMenuItemOptions): Promise<WeftSubmenu> };
  MenuItem: { 'new'(options: WeftMenuItemOptions): Promise<WeftMenuItem> };
  CheckMenuItem: { 'new'(options: WeftMenuItemOptions): Promise<WeftCheckMenuItem> };
  IconMenuItem: { 'new'(options: WeftMenuItemOptions): Promise<WeftIconMenuItem> };
  PredefinedMenuItem: { 'new'(options: WeftMenuItemOptions & { item: WeftPredefinedItem }): Promise<WeftPredefinedMenuItem> };
  /** The event of an activation; payload: the item's id. */
  readonly MENU_EVENT: 'weft://menu-event';
}

interface WeftGlobal {
  dpi: WeftDpiInterface;
  image: WeftImageInterface;
  menu: WeftMenuInterface;
}
