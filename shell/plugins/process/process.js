// Page-side interface of the process plugin, added to window.__WEFT__ when it exists.
(function () {
  'use strict';
  const shell = window.__WEFT__;
  if (!shell) return;
  const invoke = shell.core.invoke;
  shell.process = Object.freeze({
    exit: function (code) { return invoke('plugin:process|exit', { code: code || 0 }); },
    relaunch: function () { return invoke('plugin:process|restart'); },
  });
})();
