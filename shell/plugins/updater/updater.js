// Page-side interface of the self-updater plugin, added to window.__WEFT__ when it exists.
//
//   const update = await __WEFT__.updater.check();      // null when there is nothing newer
//   await update.downloadAndInstall((event) => { ... }); // Started, Progress..., Finished
//
// An update holds a native resource (and, after download(), the verified package beside
// the executable) until close() or until the page goes.
(function () {
  'use strict';
  const shell = window.__WEFT__;
  if (!shell) return;
  const core = shell.core;

  function channel(onEvent) {
    return new core.Channel(typeof onEvent === 'function' ? onEvent : function () {});
  }

  function toUpdate(found) {
    if (!found) return null;
    const rid = found.rid;
    return Object.freeze({
      rid: rid,
      version: found.version,
      currentVersion: found.currentVersion,
      date: found.date,
      body: found.body,
      // Downloads and verifies the package, then installs it over the executable.
      downloadAndInstall: function (onEvent) {
        return core.invoke('plugin:updater|download_and_install', { rid: rid, onEvent: channel(onEvent) });
      },
      // Downloads and verifies the package and keeps it for install().
      download: function (onEvent) {
        return core.invoke('plugin:updater|download', { rid: rid, onEvent: channel(onEvent) });
      },
      install: function () {
        return core.invoke('plugin:updater|install', { rid: rid });
      },
      // Lets the update go, with a package that was downloaded and not installed.
      close: function () {
        return core.invoke('plugin:resources|close', { rid: rid });
      },
    });
  }

  shell.updater = Object.freeze({
    check: function () {
      return core.invoke('plugin:updater|check', {}).then(toUpdate);
    },
  });
})();
