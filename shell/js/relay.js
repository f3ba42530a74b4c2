// The relay in the isolated bridge world, top frame only. Page scripts cannot see this
// world, so the invocation key, the page token and the message handler stay out of
// their reach.
//
// Each document gets a random page token. Every message carries it, with the document's
// own address read at the moment of posting, so the shell judges a call by the page that
// made it even when the web view has moved on. Deliveries from the shell carry the token
// back; one meant for another document is dropped here.
(function () {
  'use strict';
  const KEY = "__WEFT_INVOKE_KEY__";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers["__WEFT_HANDLER__"];
  if (!handler) return;

  // This document's own objects, captured before anything can run after it.
  const doc = document;
  const urlOf = Object.getOwnPropertyDescriptor(Document.prototype, 'URL').get;
  const crypto = window.crypto;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isWellFormed = String.prototype.isWellFormed;

  function newToken() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    let hex = '';
    for (let i = 0; i < bytes.length; i++) hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return hex;
  }
  let token = newToken();
  // A document restored from the back-forward cache is a new page load for the shell.
  doc.defaultView.addEventListener('pageshow', function (event) {
    if (event.persisted) token = newToken();
  });

  function deliver(text) {
    doc.dispatchEvent(new CustomEvent('weft:callback', { detail: text }));
  }
  // The shell delivers events and channel messages through this function.
  Object.defineProperty(window, '__weftDeliver', {
    value: function (forToken, text) {
      if (forToken === token) deliver(text);
    },
  });

  function id(value) {
    return typeof value === 'number' ? value : null;
  }

  // The bridge writes a call's callback ids first, as the head of its text; the rest of
  // the text, however large, is the shell's to read. A message written another way (by
  // hand, past the bridge) is small in practice and is read whole for its ids instead.
  const HEAD = /^\{"callback":(0|[1-9]\d{0,14}),"error":(0|[1-9]\d{0,14})[,}]/;
  const HEAD_LENGTH = 48;
  function callbackIds(text) {
    const head = HEAD.exec(text.slice(0, HEAD_LENGTH));
    if (head) return { callback: Number(head[1]), error: Number(head[2]) };
    let call;
    try { call = parse(text); } catch (e) { return null; }  // no callback to answer
    if (!call || typeof call !== 'object') return null;
    return { callback: id(call.callback), error: id(call.error) };
  }

  doc.addEventListener('weft:invoke', function (event) {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const ids = callbackIds(text);
    if (!ids) return;
    const head = {
      key: KEY,
      token: token,
      url: urlOf.call(doc),
      callback: ids.callback,
      error: ids.error,
      wellFormed: isWellFormed ? isWellFormed.call(text) : true,
    };
    handler.postMessage(stringify(head) + '\n' + text).then(function (reply) {
      // A call the shell dropped comes back without a reply text; the page hears nothing.
      if (typeof reply === 'string') deliver(reply);
    }, function () {});
  });

  // The bridge in the page's world holds its calls until it hears that this relay
  // listens: say so now for a bridge that came first, and to each bridge that announces
  // itself later.
  function announce() {
    doc.dispatchEvent(new CustomEvent('weft:relay-ready'));
  }
  doc.addEventListener('weft:bridge-ready', announce);
  announce();
})();
