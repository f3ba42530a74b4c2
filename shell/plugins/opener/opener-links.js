// Opener plugin: links that would open a new window (target "_blank", or Ctrl/Shift held)
// to http, https, mailto and tel addresses open with the system's default handler instead.
(function () {
  'use strict';
  const ipc = window.__WEFT_IPC__;
  if (!ipc) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(function (el) { return el instanceof Element && el.closest && el.closest('a'); });
    const anchor = link && link.closest('a');
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(anchor.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: url.href });
  });
})();
