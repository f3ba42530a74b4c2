// Page-side interface of the opener plugin, added to window.__WEFT__ when it exists.
(function () {
  'use strict';
  const shell = window.__WEFT__;
  if (!shell) return;
  const invoke = shell.core.invoke;
  shell.opener = Object.freeze({
    openUrl: function (url, openWith) { return invoke('plugin:opener|open_url', { url: url, with: openWith }); },
    revealItemInDir: function (path) { return invoke('plugin:opener|reveal_item_in_dir', { paths: [].concat(path) }); },
  });
})();
