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

  function listen(event, handler, options) {
    const target = options && options.target ? options.target : { kind: 'Any' };
    return invoke('plugin:event|listen', { event: event, target: target, handler: ipc.transformCallback(handler) })
      .then(function (eventId) {
        return function unlisten() {
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      });
  }

  const event = Object.freeze({
    listen: listen,
    once: function (name, handler, options) {
      let stop = null;
      return listen(name, function (e) { if (stop) stop(); handler(e); }, options).then(function (u) { stop = u; return u; });
    },
    emit: function (name, payload) { return invoke('plugin:event|emit', { event: name, payload: payload }); },
    emitTo: function (target, name, payload) {
      return invoke('plugin:event|emit_to', { target: target, event: name, payload: payload });
    },
  });

  function currentWindow() {
    const label = ipc.metadata.currentWindow.label;
    return Object.freeze({
      label: label,
      listen: function (name, handler) { return listen(name, handler, { target: { kind: 'Window', label: label } }); },
      title: function () { return invoke('plugin:window|title', { label: label }); },
      innerSize: function () { return invoke('plugin:window|inner_size', { label: label }); },
      isFocused: function () { return invoke('plugin:window|is_focused', { label: label }); },
    });
  }

  // Not frozen as a whole: the plugins' page scripts add their members to it.
  window.__WEFT__ = ({
    core: core,
    event: event,
    window: Object.freeze({ getCurrentWindow: currentWindow }),
    webview: Object.freeze({ getCurrentWebview: function () { return Object.freeze({ label: ipc.metadata.currentWebview.label }); } }),
    app: Object.freeze({
      getName: function () { return invoke('plugin:app|name'); },
      getVersion: function () { return invoke('plugin:app|version'); },
      getIdentifier: function () { return invoke('plugin:app|identifier'); },
    }),
    path: Object.freeze({
      join: function () { return invoke('plugin:path|join', { paths: Array.prototype.slice.call(arguments) }); },
      homeDir: function () { return invoke('plugin:path|resolve_directory', { directory: 21 }); },
    }),
  });
})();
