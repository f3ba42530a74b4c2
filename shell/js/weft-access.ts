// Typed access to the shell's page objects for code that runs only inside the shell. Copy
// this file into the web client beside the declaration files (shell/js/weft.d.ts,
// shell/groups/groups.d.ts, shell/plugins/*/*.d.ts), and import from it:
//
//   import { inShell, weft, weftIpc } from './weft-access';
//   if (inShell()) await weftIpc().invoke('set_keep_awake', { enable: true });
//
// weft() and weftIpc() return the objects typed as present, and throw outside the shell,
// where a page should have asked inShell() first.

/** Thrown by the accessors in a page that does not run inside the shell. */
export class NotInShellError extends Error {
  constructor(name: string) {
    super(`window.${name} is missing: the page does not run inside the desktop shell`);
    this.name = 'NotInShellError';
  }
}

/** Whether the page runs inside the desktop shell. */
export function inShell(): boolean {
  return '__WEFT_IPC__' in window || '__WEFT__' in window;
}

/** window.__WEFT__, the shell's global script interface. */
export function weft(): WeftGlobal {
  const global = window.__WEFT__;
  if (!global) throw new NotInShellError('__WEFT__');
  return global;
}

/** window.__WEFT_IPC__, the script bridge. */
export function weftIpc(): WeftIpc {
  const ipc = window.__WEFT_IPC__;
  if (!ipc) throw new NotInShellError('__WEFT_IPC__');
  return ipc;
}
