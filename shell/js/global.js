// The shell's global script interface, window.__WEFT__, for pages that bring no page-side
// library of their own. Every member reaches the shell through window.__WEFT_IPC__.
(function () {
  'use strict';
  const ipc = window.__WEFT_IPC__;
  if (!ipc || window.__WEFT__) return;
  const invoke = ipc.invoke;

  const core = Object.freeze({
    invoke: invoke,
    transformCallback: ipc.transformCallback,
    Channel: ipc.Channel,
    isShell: function () { return true; },
  });

  // --- events -------------------------------------------------------------------------

  // A target is a label text (the window or web view so named) or {kind, label}.
  function eventTarget(target) {
    if (target === undefined || target === null) return { kind: 'Any' };
    return typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target;
  }

  // Resolves to a function that stops listening; the handler gets {event, id, payload}.
  function listen(event, handler, options) {
    const handlerId = ipc.transformCallback(handler);
    const args = { event: event, target: eventTarget(options && options.target), handler: handlerId };
    return invoke('plugin:event|listen', args).then(function (eventId) {
      let stopped = false;
      return function unlisten() {
        if (stopped) return Promise.resolve();
        stopped = true;
        ipc.unregisterCallback(handlerId);  // events already on their way are not run
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
      };
    }, function (reason) {
      ipc.unregisterCallback(handlerId);
      throw reason;
    });
  }

  function once(event, handler, options) {
    let fired = false;
    let stop = null;
    return listen(event, function (e) {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(e);
    }, options).then(function (unlisten) {
      stop = unlisten;
      if (fired) unlisten();
      return unlisten;
    });
  }

  function emit(event, payload) { return invoke('plugin:event|emit', { event: event, payload: payload }); }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: eventTarget(target), event: event, payload: payload });
  }

  const event = Object.freeze({
    listen: listen,
    once: once,
    emit: emit,
    emitTo: emitTo,
    // The events the shell itself sends to a window.
    FOCUS: 'weft://focus',
    BLUR: 'weft://blur',
  });

  // Listening addressed to one window or web view.
  function eventMembers(target) {
    return {
      listen: function (name, handler) { return listen(name, handler, { target: target }); },
      once: function (name, handler) { return once(name, handler, { target: target }); },
      emit: emit,
      emitTo: emitTo,
    };
  }

  // The handler gets {event, id, payload} with payload true on focus and false on blur.
  function onFocusChanged(label, handler) {
    const target = { kind: 'Window', label: label };
    const relay = function (focused) {
      return function (e) { handler({ event: e.event, id: e.id, payload: focused }); };
    };
    return Promise.all([listen('weft://focus', relay(true), { target: target }),
                        listen('weft://blur', relay(false), { target: target })])
      .then(function (stops) {
        return function unlisten() { return Promise.all(stops.map(function (s) { return s(); })).then(function () {}); };
      });
  }

  // --- windows and web views ----------------------------------------------------------

  function windowByLabel(label) {
    return Object.freeze(Object.assign({
      label: label,
      onFocusChanged: function (handler) { return onFocusChanged(label, handler); },
    }, windowQueries(label), eventMembers({ kind: 'Window', label: label })));
  }
  function currentWindow() { return windowByLabel(ipc.metadata.currentWindow.label); }

  function webviewByLabel(label, windowLabel) {
    return Object.freeze(Object.assign({ label: label, windowLabel: windowLabel }, webviewQueries(label),
                                       eventMembers({ kind: 'Webview', label: label })));
  }
  function currentWebview() {
    return webviewByLabel(ipc.metadata.currentWebview.label, ipc.metadata.currentWebview.windowLabel);
  }

  // --- paths --------------------------------------------------------------------------

  // The folder codes of plugin:path|resolve_directory.
  const BaseDirectory = Object.freeze({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8, Public: 9,
    Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15, AppCache: 16, AppLog: 17,
    Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22, Template: 23,
  });

  function resolveDirectory(directory, path) {
    return invoke('plugin:path|resolve_directory', path === undefined ? { directory: directory } : { directory: directory, path: path });
  }
  function folder(code) { return function () { return resolveDirectory(code); }; }
  function list(args) { return Array.prototype.slice.call(args); }

  const path = Object.freeze({
    BaseDirectory: BaseDirectory,
    sep: '/',
    delimiter: ':',
    resolveDirectory: resolveDirectory,
    audioDir: folder(1), cacheDir: folder(2), configDir: folder(3), dataDir: folder(4), localDataDir: folder(5),
    documentDir: folder(6), downloadDir: folder(7), pictureDir: folder(8), publicDir: folder(9), videoDir: folder(10),
    resourceDir: folder(11), tempDir: folder(12), appConfigDir: folder(13), appDataDir: folder(14),
    appLocalDataDir: folder(15), appCacheDir: folder(16), appLogDir: folder(17), desktopDir: folder(18),
    executableDir: folder(19), fontDir: folder(20), homeDir: folder(21), runtimeDir: folder(22), templateDir: folder(23),
    join: function () { return invoke('plugin:path|join', { paths: list(arguments) }); },
    resolve: function () { return invoke('plugin:path|resolve', { paths: list(arguments) }); },
    normalize: function (p) { return invoke('plugin:path|normalize', { path: p }); },
    dirname: function (p) { return invoke('plugin:path|dirname', { path: p }); },
    basename: function (p, ext) { return invoke('plugin:path|basename', ext === undefined ? { path: p } : { path: p, ext: ext }); },
    extname: function (p) { return invoke('plugin:path|extname', { path: p }); },
    isAbsolute: function (p) { return invoke('plugin:path|is_absolute', { path: p }); },
  });

  // --- window, web-view, app, image and menu groups -----------------------------------

  // Sizes and positions: the shell answers in physical pixels (the screen's own); a
  // logical value is the physical one divided by the scale factor.
  function PhysicalSize(width, height) { this.type = 'Physical'; this.width = width; this.height = height; }
  PhysicalSize.prototype.toLogical = function (scale) { return new LogicalSize(this.width / scale, this.height / scale); };
  function LogicalSize(width, height) { this.type = 'Logical'; this.width = width; this.height = height; }
  LogicalSize.prototype.toPhysical = function (scale) { return new PhysicalSize(this.width * scale, this.height * scale); };
  function PhysicalPosition(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
  PhysicalPosition.prototype.toLogical = function (scale) { return new LogicalPosition(this.x / scale, this.y / scale); };
  function LogicalPosition(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
  LogicalPosition.prototype.toPhysical = function (scale) { return new PhysicalPosition(this.x * scale, this.y * scale); };

  const dpi = Object.freeze({
    PhysicalSize: PhysicalSize, LogicalSize: LogicalSize, PhysicalPosition: PhysicalPosition, LogicalPosition: LogicalPosition,
  });

  function asSize(s) { return new PhysicalSize(s.width, s.height); }
  function asPosition(p) { return new PhysicalPosition(p.x, p.y); }
  function asMonitor(m) {
    if (!m) return null;
    return {
      name: m.name,
      size: asSize(m.size),
      position: asPosition(m.position),
      workArea: { position: asPosition(m.workArea.position), size: asSize(m.workArea.size) },
      scaleFactor: m.scaleFactor,
    };
  }

  // The queries of one window, by label.
  function windowQueries(label) {
    const ask = function (command, wrap) {
      return function () {
        const answer = invoke('plugin:window|' + command, { label: label });
        return wrap ? answer.then(wrap) : answer;
      };
    };
    return {
      scaleFactor: ask('scale_factor'),
      innerPosition: ask('inner_position', asPosition),
      outerPosition: ask('outer_position', asPosition),
      innerSize: ask('inner_size', asSize),
      outerSize: ask('outer_size', asSize),
      title: ask('title'),
      theme: ask('theme'),
      isFocused: ask('is_focused'),
      isVisible: ask('is_visible'),
      isMaximized: ask('is_maximized'),
      isMinimized: ask('is_minimized'),
      isFullscreen: ask('is_fullscreen'),
      isDecorated: ask('is_decorated'),
      isResizable: ask('is_resizable'),
      isClosable: ask('is_closable'),
      isMaximizable: ask('is_maximizable'),
      isMinimizable: ask('is_minimizable'),
      isEnabled: ask('is_enabled'),
      isAlwaysOnTop: ask('is_always_on_top'),
      currentMonitor: ask('current_monitor', asMonitor),
      activityName: ask('activity_name'),
      sceneIdentifier: ask('scene_identifier'),
      toggleMaximize: ask('internal_toggle_maximize'),
    };
  }

  function monitorsAndCursor() {
    return {
      availableMonitors: function () { return invoke('plugin:window|available_monitors').then(function (l) { return l.map(asMonitor); }); },
      primaryMonitor: function () { return invoke('plugin:window|primary_monitor').then(asMonitor); },
      monitorFromPoint: function (x, y) { return invoke('plugin:window|monitor_from_point', { x: x, y: y }).then(asMonitor); },
      cursorPosition: function () { return invoke('plugin:window|cursor_position').then(asPosition); },
    };
  }

  // The queries of one web view, by label.
  function webviewQueries(label) {
    return {
      position: function () { return invoke('plugin:webview|webview_position', { label: label }).then(asPosition); },
      size: function () { return invoke('plugin:webview|webview_size', { label: label }).then(asSize); },
      toggleDevtools: function () { return invoke('plugin:webview|internal_toggle_devtools', { label: label }); },
    };
  }

  // The application's own events, heard through the event group.
  const APP_EXIT = 'weft://app-exit';
  function onAppEvent(name, handler) {
    const handlerId = ipc.transformCallback(handler);
    return invoke('plugin:app|register_listener', { event: name, handler: handlerId }).then(function (id) {
      let stopped = false;
      return function unlisten() {
        if (stopped) return Promise.resolve();
        stopped = true;
        ipc.unregisterCallback(handlerId);
        return invoke('plugin:app|remove_listener', { event: name, id: id });
      };
    }, function (reason) {
      ipc.unregisterCallback(handlerId);
      throw reason;
    });
  }

  const appGroup = {
    getName: function () { return invoke('plugin:app|name'); },
    getVersion: function () { return invoke('plugin:app|version'); },
    getIdentifier: function () { return invoke('plugin:app|identifier'); },
    getToolkitVersion: function () { return invoke('plugin:app|toolkit_version'); },
    getBundleType: function () { return invoke('plugin:app|bundle_type'); },
    supportsMultipleWindows: function () { return invoke('plugin:app|supports_multiple_windows'); },
    // The handler runs when the program is about to quit.
    onExit: function (handler) { return onAppEvent(APP_EXIT, handler); },
    EXIT: APP_EXIT,
  };

  // Byte strings travel as standard Base64 text.
  function toBase64(bytes) {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
      : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
      : Uint8Array.from(bytes);
    let binary = '';
    for (let i = 0; i < view.length; i += 0x8000) binary += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    return btoa(binary);
  }
  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // A native resource held by id; close() frees it.
  function Resource(rid) { this.rid = rid; }
  Resource.prototype.close = function () { return invoke('plugin:resources|close', { rid: this.rid }); };

  function Image(rid) { Resource.call(this, rid); }
  Image.prototype = Object.create(Resource.prototype);
  Image.prototype.constructor = Image;
  Image.prototype.rgba = function () { return invoke('plugin:image|rgba', { rid: this.rid }).then(fromBase64); };
  Image.prototype.size = function () { return invoke('plugin:image|size', { rid: this.rid }); };
  const made = function (answer) { return answer.then(function (rid) { return new Image(rid); }); };
  Image.new = function (rgba, width, height) { return made(invoke('plugin:image|new', { rgba: toBase64(rgba), width: width, height: height })); };
  Image.fromBytes = function (bytes) { return made(invoke('plugin:image|from_bytes', { bytes: toBase64(bytes) })); };
  Image.fromPath = function (path) { return made(invoke('plugin:image|from_path', { path: path })); };

  // Menus. An item's `action` runs when the item is activated: the shell sends the event
  // weft://menu-event with the item's id, heard here once per page.
  const MENU_EVENT = 'weft://menu-event';
  const menuActions = new Map();
  let menuListening = null;
  function hearMenuEvents() {
    if (!menuListening) {
      menuListening = listen(MENU_EVENT, function (e) {
        const action = menuActions.get(e.payload);
        if (action) action(e.payload);
      });
    }
    return menuListening;
  }

  const menuClasses = {};
  function menuItemOf(description) {
    const Kind = menuClasses[description.kind] || MenuItemBase;
    return new Kind(description.rid, description.id);
  }

  function MenuItemBase(rid, id) { Resource.call(this, rid); this.id = id; }
  MenuItemBase.prototype = Object.create(Resource.prototype);
  MenuItemBase.prototype.constructor = MenuItemBase;
  function menuCall(command, extra) {
    return function (value) {
      const args = { rid: this.rid };
      if (extra) args[extra] = value;
      return invoke('plugin:menu|' + command, args);
    };
  }
  MenuItemBase.prototype.text = menuCall('text');
  MenuItemBase.prototype.setText = menuCall('set_text', 'text');
  MenuItemBase.prototype.isEnabled = menuCall('is_enabled');
  MenuItemBase.prototype.setEnabled = menuCall('set_enabled', 'enabled');
  MenuItemBase.prototype.setAccelerator = menuCall('set_accelerator', 'accelerator');

  // Item options may hold items already made or options of items to make.
  function itemRids(items) {
    return Promise.all((items || []).map(function (item) {
      return item instanceof MenuItemBase ? item : makeItem(item);
    })).then(function (made) { return made.map(function (i) { return i.rid; }); });
  }
  function makeItem(options) {
    const kind = options.kind || (options.items ? 'Submenu' : options.item ? 'Predefined'
      : options.checked !== undefined ? 'Check' : options.icon ? 'Icon' : 'MenuItem');
    return menuClasses[kind].new(options);
  }
  function newMenuResource(Kind, kind, options) {
    const opts = Object.assign({}, options || {});
    const action = opts.action;
    delete opts.action;
    delete opts.kind;
    if (opts.icon instanceof Image) opts.icon = opts.icon.rid;
    const ready = action ? hearMenuEvents() : Promise.resolve();
    const items = opts.items ? itemRids(opts.items) : Promise.resolve(undefined);
    return Promise.all([ready, items]).then(function (done) {
      if (done[1]) opts.items = done[1];
      return invoke('plugin:menu|new', { kind: kind, options: opts });
    }).then(function (answer) {
      if (action) menuActions.set(answer.id, action);
      return new Kind(answer.rid, answer.id);
    });
  }

  function MenuItem(rid, id) { MenuItemBase.call(this, rid, id); }
  MenuItem.prototype = Object.create(MenuItemBase.prototype);
  MenuItem.prototype.constructor = MenuItem;
  MenuItem.new = function (options) { return newMenuResource(MenuItem, 'MenuItem', options); };

  function CheckMenuItem(rid, id) { MenuItemBase.call(this, rid, id); }
  CheckMenuItem.prototype = Object.create(MenuItemBase.prototype);
  CheckMenuItem.prototype.constructor = CheckMenuItem;
  CheckMenuItem.prototype.isChecked = menuCall('is_checked');
  CheckMenuItem.prototype.setChecked = menuCall('set_checked', 'checked');
  CheckMenuItem.new = function (options) { return newMenuResource(CheckMenuItem, 'Check', options); };

  function IconMenuItem(rid, id) { MenuItemBase.call(this, rid, id); }
  IconMenuItem.prototype = Object.create(MenuItemBase.prototype);
  IconMenuItem.prototype.constructor = IconMenuItem;
  IconMenuItem.prototype.setIcon = function (icon) {
    return invoke('plugin:menu|set_icon', { rid: this.rid, icon: icon instanceof Image ? icon.rid : icon });
  };
  IconMenuItem.new = function (options) { return newMenuResource(IconMenuItem, 'Icon', options); };

  function PredefinedMenuItem(rid, id) { MenuItemBase.call(this, rid, id); }
  PredefinedMenuItem.prototype = Object.create(MenuItemBase.prototype);
  PredefinedMenuItem.prototype.constructor = PredefinedMenuItem;
  PredefinedMenuItem.new = function (options) { return newMenuResource(PredefinedMenuItem, 'Predefined', options); };

  // Menus and submenus hold items.
  function containerMethods(proto) {
    const change = function (command) {
      return function (items, position) {
        const self = this;
        return itemRids(Array.isArray(items) ? items : [items]).then(function (rids) {
          const args = { rid: self.rid, items: rids };
          if (command === 'insert') args.position = position;
          return invoke('plugin:menu|' + command, args);
        });
      };
    };
    proto.append = change('append');
    proto.prepend = change('prepend');
    proto.insert = change('insert');
    proto.remove = function (item) { return invoke('plugin:menu|remove', { rid: this.rid, item: item.rid }); };
    proto.removeAt = function (position) {
      return invoke('plugin:menu|remove_at', { rid: this.rid, position: position }).then(function (d) { return d ? menuItemOf(d) : null; });
    };
    proto.items = function () { return invoke('plugin:menu|items', { rid: this.rid }).then(function (l) { return l.map(menuItemOf); }); };
    proto.get = function (id) { return invoke('plugin:menu|get', { rid: this.rid, id: id }).then(function (d) { return d ? menuItemOf(d) : null; }); };
    // At a point in the page's pixels, or at the pointer; in this window or another.
    proto.popup = function (at, windowLabel) {
      const args = { rid: this.rid };
      if (at) args.at = { x: at.x, y: at.y };
      if (windowLabel) args.window = windowLabel;
      return invoke('plugin:menu|popup', args);
    };
  }

  function Submenu(rid, id) { MenuItemBase.call(this, rid, id); }
  Submenu.prototype = Object.create(MenuItemBase.prototype);
  Submenu.prototype.constructor = Submenu;
  containerMethods(Submenu.prototype);
  Submenu.new = function (options) { return newMenuResource(Submenu, 'Submenu', options); };

  function Menu(rid, id) { Resource.call(this, rid); this.id = id; }
  Menu.prototype = Object.create(Resource.prototype);
  Menu.prototype.constructor = Menu;
  containerMethods(Menu.prototype);
  Menu.prototype.setAsAppMenu = function () { return invoke('plugin:menu|set_as_app_menu', { rid: this.rid }); };
  Menu.prototype.setAsWindowMenu = function (windowLabel) {
    const args = { rid: this.rid };
    if (windowLabel) args.window = windowLabel;
    return invoke('plugin:menu|set_as_window_menu', args);
  };
  Menu.new = function (options) { return newMenuResource(Menu, 'Menu', options); };
  // The standard menu bar: the application menu, File, Edit, View, Window, Help.
  Menu.default = function () {
    return invoke('plugin:menu|create_default').then(function (a) { return new Menu(a.rid, a.id); });
  };

  Object.assign(menuClasses, {
    Menu: Menu, Submenu: Submenu, MenuItem: MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem,
  });

  const menu = Object.freeze({
    Menu: Menu, Submenu: Submenu, MenuItem: MenuItem, CheckMenuItem: CheckMenuItem, IconMenuItem: IconMenuItem,
    PredefinedMenuItem: PredefinedMenuItem, MENU_EVENT: MENU_EVENT,
  });
  const image = Object.freeze({ Image: Image });

  // Not frozen as a whole: the plugins' page scripts add their members to it.
  window.__WEFT__ = ({
    core: core,
    event: event,
    window: Object.freeze(Object.assign({
      getCurrentWindow: currentWindow,
      getAllWindows: function () {
        return invoke('plugin:window|get_all_windows').then(function (labels) { return labels.map(windowByLabel); });
      },
    }, monitorsAndCursor())),
    webview: Object.freeze({
      getCurrentWebview: currentWebview,
      getAllWebviews: function () {
        return invoke('plugin:webview|get_all_webviews').then(function (list) {
          return list.map(function (w) { return webviewByLabel(w.label, w.windowLabel); });
        });
      },
    }),
    app: Object.freeze(appGroup),
    path: path,
    dpi: dpi,
    image: image,
    menu: menu,
  });
})();
