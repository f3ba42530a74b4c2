// The relay in the isolated bridge world, top frame only. Page scripts cannot see this
// world, so the invocation key and the message handler stay out of their reach.
(function () {
  'use strict';
  const KEY = "__WEFT_INVOKE_KEY__";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers["__WEFT_HANDLER__"];
  if (!handler) return;

  function deliver(text) {
    document.dispatchEvent(new CustomEvent('weft:callback', { detail: text }));
  }
  // The shell delivers events and channel messages through this function.
  Object.defineProperty(window, '__weftDeliver', { value: deliver });

  document.addEventListener('weft:invoke', function (event) {
    if (typeof event.detail !== 'string') return;
    let call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== 'object') return;
    call.key = KEY;
    handler.postMessage(JSON.stringify(call)).then(function (reply) {
      // A call the shell dropped comes back without a reply text; the page hears nothing.
      if (typeof reply === 'string') deliver(reply);
    }, function () {});
  });
})();
