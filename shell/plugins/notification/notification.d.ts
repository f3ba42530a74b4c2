// Types of the notification plugin's page-side interface, window.__WEFT__.notification.
// A global declaration file: it adds the `notification` member to the shell's WeftGlobal
// interface, declared beside it in shell/js/weft.d.ts.

/** What a notification shows. Keys that are not listed here are ignored. */
interface WeftNotificationOptions {
  /** An id of your own, from -2147483648 to 2147483647; showing an id that is open replaces that notification. */
  id?: number;
  /** The title; without one (or with ""), the program's name. */
  title?: string;
  /** Plain text; markup shows as written. */
  body?: string;
  /** An icon name of the desktop's icon theme, a file path or a file: URI. */
  icon?: string;
  /** Asks the desktop to play no sound. */
  silent?: boolean;
  /** The id of an action type registered with registerActionTypes: its actions are offered. */
  actionTypeId?: string;
  /** Any JSON value; handed back with the notification's action events. */
  extra?: unknown;
}

/** An open notification as active() lists it: the options as given, with the id. */
interface WeftActiveNotification extends WeftNotificationOptions {
  id: number;
}

interface WeftNotificationAction {
  /** The action's key; "default" is a click on the notification itself. */
  id: string;
  title: string;
}

interface WeftNotificationActionType {
  id: string;
  actions: WeftNotificationAction[];
}

/** One action that the user chose on one of the program's notifications. */
interface WeftNotificationActionEvent {
  id: number;
  actionId: string;
  notification: WeftActiveNotification;
}

/** A notification channel; kept in memory while the program runs, with no effect on this desktop. */
interface WeftNotificationChannel {
  id: string;
  name: string;
  description?: string;
  /** 0 (none) to 4 (high). */
  importance?: 0 | 1 | 2 | 3 | 4;
  /** -1 (secret), 0 (private), 1 (public). */
  visibility?: -1 | 0 | 1;
  sound?: string;
  lights?: boolean;
  lightColor?: string;
  vibration?: boolean;
}

type WeftPermissionState = 'granted' | 'denied' | 'default';

interface WeftNotification {
  readonly Importance: { readonly None: 0; readonly Min: 1; readonly Low: 2; readonly Default: 3; readonly High: 4 };
  readonly Visibility: { readonly Secret: -1; readonly Private: 0; readonly Public: 1 };

  /** Always true: the desktop asks no permission of its own. */
  isPermissionGranted(): Promise<boolean>;
  /** Always "granted". */
  requestPermission(): Promise<WeftPermissionState>;
  /** "granted" when a notification service answers; rejected when there is none. */
  permissionState(): Promise<WeftPermissionState>;
  checkPermissions(): Promise<{ display: WeftPermissionState }>;

  /** Shows a notification; a text is its title. */
  sendNotification(options: WeftNotificationOptions | string): Promise<null>;
  /** Shows a notification and answers its id. */
  show(options: WeftNotificationOptions | string): Promise<number>;
  /** Shows several, in order, and answers their ids; one wrong notification shows none. */
  batch(notifications: Array<WeftNotificationOptions | string>): Promise<number[]>;
  active(): Promise<WeftActiveNotification[]>;
  /** Always empty: nothing is scheduled on this desktop. */
  pending(): Promise<[]>;
  cancel(ids: number[]): Promise<null>;
  removeActive(notifications?: Array<number | { id: number }>): Promise<null>;
  removeAllActive(): Promise<null>;

  registerActionTypes(types: WeftNotificationActionType[]): Promise<null>;
  /** Listens for actions the user chooses; the promise gives the function that stops listening. */
  onAction(handler: (event: WeftNotificationActionEvent) => void): Promise<() => Promise<unknown>>;

  createChannel(channel: WeftNotificationChannel): Promise<null>;
  removeChannel(id: string): Promise<null>;
  channels(): Promise<WeftNotificationChannel[]>;
}

interface WeftGlobal {
  notification: WeftNotification;
}
