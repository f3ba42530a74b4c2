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

  function currentWindow() {
    const label = ipc.metadata.currentWindow.label;
    return Object.freeze(Object.assign({
      label: label,
      title: function () { return invoke('plugin:window|title', { label: label }); },
      innerSize: function () { return invoke('plugin:window|inner_size', { label: label }); },
      isFocused: function () { return invoke('plugin:window|is_focused', { label: label }); },
      onFocusChanged: function (handler) { return onFocusChanged(label, handler); },
    }, eventMembers({ kind: 'Window', label: label })));
  }

  function currentWebview() {
    const label = ipc.metadata.currentWebview.label;
    return Object.freeze(Object.assign({ label: label }, eventMembers({ kind: 'Webview', label: label })));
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

  // Not frozen as a whole: the plugins' page scripts add their members to it.
  window.__WEFT__ = ({
    core: core,
    event: event,
    window: Object.freeze({ getCurrentWindow: currentWindow }),
    webview: Object.freeze({ getCurrentWebview: currentWebview }),
    app: Object.freeze({
      getName: function () { return invoke('plugin:app|name'); },
      getVersion: function () { return invoke('plugin:app|version'); },
      getIdentifier: function () { return invoke('plugin:app|identifier'); },
    }),
    path: path,
  });
})();
