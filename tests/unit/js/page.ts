// A page using the declared objects; each @ts-expect-error line must be an error.
async function usePage(): Promise<void> {
  const shell = window.__WEFT__;
  const ipc = window.__WEFT_IPC__;
  if (!shell || !ipc) return;

  const version: string = await ipc.invoke<string>('plugin:app|version');
  const id: number = ipc.transformCallback((n: number) => n + 1, true);
  ipc.unregisterCallback(id);
  const channel = new ipc.Channel<{ n: number }>((m) => m.n);
  await ipc.invoke('plugin:demo|stream', { onEvent: channel });
  const label: string = ipc.metadata.currentWindow.label;

  const unlisten = await shell.event.listen<{ n: number }>('tick', (e) => {
    const n: number = e.payload.n;
    const name: string = e.event;
    void n, name;
  });
  await unlisten();
  await shell.event.once('tick', () => {}, { target: { kind: 'Window', label: 'main' } });
  await shell.event.emit('tick', { n: 1 });
  await shell.event.emitTo('main', 'tick');
  await shell.event.emitTo({ kind: 'Any' }, 'tick', 2);
  const focus: 'weft://focus' = shell.event.FOCUS;

  const w = shell.window.getCurrentWindow();
  const stop = await w.onFocusChanged((e) => { const focused: boolean = e.payload; void focused; });
  await stop();
  await w.listen(shell.event.BLUR, () => {});
  const size = await w.innerSize();
  const width: number = size.width;
  await shell.webview.getCurrentWebview().listen('tick', () => {});

  const home: string = await shell.path.homeDir();
  const data: string = await shell.path.join(home, 'Library', 'WebKit', 'ro.nerio.desktop', 'WebsiteData');
  await shell.path.resolveDirectory(shell.path.BaseDirectory.Download, 'x.txt');
  const absolute: boolean = await shell.path.isAbsolute(data);

  // A plugin's member, merged in from its own declaration file.
  const pong: 'pong' = await shell.demo.ping();

  // The opener and process plugins.
  await shell.opener.openUrl('https://example.com/');
  await shell.opener.revealItemInDir([data]);
  await shell.process.exit(3);
  await shell.process.relaunch();
  // @ts-expect-error an exit code is a number
  await shell.process.exit('3');

  // @ts-expect-error no such member
  shell.nonexistent;
  // @ts-expect-error a target needs a label
  await shell.event.emitTo({ kind: 'Window' }, 'tick');
  // @ts-expect-error no such folder code
  await shell.path.resolveDirectory(99);
  // @ts-expect-error the bridge object is read-only
  window.__WEFT_IPC__ = undefined;

  void version, label, focus, width, absolute, pong;
}
void usePage;
