// Page-side interface of the self-updater plugin, added to window.__WEFT__ when it exists.
(function () {
  'use strict';
  const shell = window.__WEFT__;
  if (!shell) return;
  const core = shell.core;
  function toUpdate(meta) {
    if (!meta) return null;
    return Object.freeze({
      version: meta.version,
      currentVersion: meta.currentVersion,
      date: meta.date,
      body: meta.body,
      downloadAndInstall: function (onEvent) {
        const channel = new core.Channel(onEvent);
        return core.invoke('plugin:updater|download_and_install', { rid: meta.rid, onEvent: channel });
      },
    });
  }
  shell.updater = Object.freeze({
    check: function (options) { return core.invoke('plugin:updater|check', options || {}).then(toUpdate); },
  });
})();
