// A page using the window, web-view, app, image and menu members; each @ts-expect-error
// line must be an error.
async function useGroups(): Promise<void> {
  const shell = window.__WEFT__;
  if (!shell) return;

  const w = shell.window.getCurrentWindow();
  const scale: number = await w.scaleFactor();
  const outer = await w.outerSize();
  const logical = outer.toLogical(scale);
  const lw: number = logical.width;
  const position = await w.innerPosition();
  const px: number = position.toLogical(scale).x;
  const theme: 'light' | 'dark' = await w.theme();
  const maximized: boolean = await w.isMaximized();
  await w.toggleMaximize();
  const monitor = await w.currentMonitor();
  const monitorName: string | null = monitor ? monitor.name : null;
  const all = await shell.window.getAllWindows();
  const labels: string[] = all.map((x) => x.label);
  const monitors = await shell.window.availableMonitors();
  const work: number = monitors[0].workArea.size.height;
  const at = await shell.window.monitorFromPoint(10, 10);
  const cursor = await shell.window.cursorPosition();
  const physical = new shell.dpi.LogicalSize(100, 50).toPhysical(2);

  const v = shell.webview.getCurrentWebview();
  const windowLabel: string = v.windowLabel;
  const vsize = await v.size();
  await v.toggleDevtools();
  const webviews = await shell.webview.getAllWebviews();

  const bundle: string | null = await shell.app.getBundleType();
  const multi: boolean = await shell.app.supportsMultipleWindows();
  const stop = await shell.app.onExit((e) => { const nothing: null = e.payload; void nothing; });
  await stop();

  const picture = await shell.image.Image.new(new Uint8Array(4), 1, 1);
  const fromBytes = await shell.image.Image.fromBytes([1, 2, 3]);
  const pixels: Uint8Array = await picture.rgba();
  const { width, height } = await fromBytes.size();
  await picture.close();

  const bar = await shell.menu.Menu.new({
    items: [{ text: 'File', items: [{ id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O', action: (id) => { const s: string = id; void s; } },
                                    { item: 'Separator' }, { item: 'Quit' }] }],
  });
  await bar.setAsWindowMenu();
  const check = await shell.menu.CheckMenuItem.new({ text: 'Check', checked: true });
  const checked: boolean = await check.isChecked();
  const icon = await shell.menu.IconMenuItem.new({ text: 'Icon', icon: picture });
  await icon.setIcon(null);
  const sub = await shell.menu.Submenu.new({ text: 'Sub', items: [check, icon] });
  await sub.popup({ x: 1, y: 2 });
  await bar.append(sub);
  const found = await bar.get('open');
  const items = await bar.items();
  const standard = await shell.menu.Menu.default();
  await standard.setAsAppMenu();
  const event: 'weft://menu-event' = shell.menu.MENU_EVENT;

  // @ts-expect-error a check item's state is a boolean
  await check.setChecked('yes');
  // @ts-expect-error no such predefined item
  await shell.menu.PredefinedMenuItem.new({ item: 'Explode' });
  // @ts-expect-error a plain item has no check mark
  await (await shell.menu.MenuItem.new({ text: 'x' })).isChecked();
  // @ts-expect-error images are made, not constructed
  new shell.image.Image(1);

  void scale, lw, px, theme, maximized, monitorName, labels, work, at, cursor, physical, windowLabel, vsize, webviews,
    bundle, multi, pixels, width, height, checked, found, items, event;
}
void useGroups;
