// The shell's script bridge in the page's own world. It runs before any script of the
// page and defines window.__WEFT_IPC__: invoke, callbacks and channels. Calls travel as
// DOM events to the relay in the isolated bridge world, which alone can reach the shell.
//
// The two worlds' start-up scripts run in no fixed order, so a call made before the relay
// listens is held, in order, until the relay says it is ready ('weft:relay-ready'). The
// bridge announces itself ('weft:bridge-ready') so that a relay that came first answers at
// once. A page that fakes the relay's event only sends its calls early, to where it could
// always dispatch them itself; the relay checks each call as before.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__WEFT_IPC__')) return;

  // Captured now, before page scripts can replace them.
  const doc = document;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const addEventListener = EventTarget.prototype.addEventListener;
  const CustomEventCtor = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const btoaFn = window.btoa.bind(window);
  const MapCtor = Map;
  const PromiseCtor = Promise;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const push = Array.prototype.push;
  const isArray = Array.isArray;
  const reportError = typeof window.reportError === 'function' ? window.reportError.bind(window)
    : function (e) { setTimeout(function () { throw e; }, 0); };

  const callbacks = new MapCtor();
  let nextId = 1;

  function transformCallback(callback, once) {
    const id = nextId++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.callback === 'function') entry.callback(data);
  }

  // An event comes to a page once, whatever the number of its listeners here: the message
  // names each listener's callback and id, and the handlers share the one payload. A
  // handler that throws is reported and stops none of the others.
  function runListeners(message) {
    const listeners = message.listeners;
    for (let i = 0; i < listeners.length; i++) {
      const listener = listeners[i];
      if (!isArray(listener)) continue;
      try {
        runCallback(listener[0], { event: message.event, id: listener[1], payload: message.payload });
      } catch (e) {
        reportError(e);
      }
    }
  }

  function bytesToBase64(value) {
    const bytes = value instanceof ArrayBuffer ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoaFn(binary);
  }

  // A channel delivers a command's messages in order; messages too large to send inline
  // are collected with the channel-data command.
  class Channel {
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
      this.__nextIndex = 0;
      this.__pending = new MapCtor();
      this.id = transformCallback((message) => this.__receive(message), false);
    }
    __receive(message) {
      const deliver = (index, data) => {
        this.__pending.set(index, data);
        while (this.__pending.has(this.__nextIndex)) {
          const next = this.__pending.get(this.__nextIndex);
          this.__pending.delete(this.__nextIndex);
          this.__nextIndex++;
          this.onmessage(next);
        }
      };
      if (message && typeof message.fetch === 'number') {
        invoke('plugin:channel|fetch', { id: message.fetch }).then((data) => deliver(message.index, data));
      } else {
        deliver(message.index, message.message);
      }
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  // Calls held until the relay listens: 'waiting', then 'sending' while the held calls
  // go out (a call made meanwhile joins the end of the line), then 'ready'.
  let relayState = 'waiting';
  const held = [];

  function send(text) {
    dispatchEvent.call(doc, new CustomEventCtor('weft:invoke', { detail: text }));
  }

  function sendOrHold(text) {
    if (relayState === 'ready') send(text);
    else push.call(held, text);
  }

  addEventListener.call(doc, 'weft:relay-ready', function () {
    if (relayState !== 'waiting') return;
    relayState = 'sending';
    for (let i = 0; i < held.length; i++) send(held[i]);
    held.length = 0;
    relayState = 'ready';
  });

  function invoke(cmd, args, options) {
    return new PromiseCtor(function (resolve, reject) {
      const ok = transformCallback(function (value) { unregisterCallback(err); resolve(value); }, true);
      const err = transformCallback(function (reason) { unregisterCallback(ok); reject(reason); }, true);
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      let text;
      try {
        // The callback ids come first: they are the head that the relay reads.
        text = stringify({
          callback: ok,
          error: err,
          cmd: String(cmd),
          raw: raw,
          payload: raw ? bytesToBase64(args) : (args === undefined ? {} : args),
          headers: options && options.headers ? options.headers : undefined,
        });
      } catch (e) {
        unregisterCallback(ok);
        unregisterCallback(err);
        reject(String(e));
        return;
      }
      sendOrHold(text);
    });
  }

  addEventListener.call(doc, 'weft:callback', function (event) {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = parse(event.detail); } catch (e) { return; }
    if (message && typeof message.id === 'number') runCallback(message.id, message.data);
    else if (message && isArray(message.listeners)) runListeners(message);
  });

  defineProperty(window, '__WEFT_IPC__', {
    value: freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      Channel: Channel,
      metadata: freeze({
        currentWindow: freeze({ label: "__WEFT_WINDOW_LABEL__" }),
        currentWebview: freeze({ label: "__WEFT_WEBVIEW_LABEL__", windowLabel: "__WEFT_WINDOW_LABEL__" }),
      }),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // A relay that is already listening answers this with 'weft:relay-ready' at once.
  dispatchEvent.call(doc, new CustomEventCtor('weft:bridge-ready'));
})();
