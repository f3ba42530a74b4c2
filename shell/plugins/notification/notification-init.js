// Notification plugin: the page's Notification interface goes through the plugin. The page
// asks once, as it loads, whether notifications are permitted.
(function () {
  'use strict';
  const ipc = window.__WEFT_IPC__;
  if (!ipc) return;
  const isWindows = __TEMPLATE_windows__;
  let permission = 'default';

  function setPermission(granted) {
    permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
  }

  // One notification: its options as properties; "show" or "error" tells whether the
  // desktop showed it. The desktop closes it on its own, so close() has nothing to do.
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const opts = options || {};
      this.title = String(title);
      this.body = opts.body === undefined || opts.body === null ? '' : String(opts.body);
      this.icon = opts.icon === undefined || opts.icon === null ? '' : String(opts.icon);
      this.tag = opts.tag === undefined || opts.tag === null ? '' : String(opts.tag);
      this.data = opts.data === undefined ? null : opts.data;
      this.silent = opts.silent === true;
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      const sent = { title: this.title, body: this.body, silent: this.silent };
      if (this.icon) sent.icon = this.icon;
      const self = this;
      ipc.invoke('plugin:notification|notify', { options: sent }).then(
        function () { fire(self, 'show'); },
        function (reason) {
          console.warn('notification not shown:', reason);
          fire(self, 'error');
        });
    }
    close() {}
    static get permission() { return permission; }
    static requestPermission(callback) {
      return ipc.invoke('plugin:notification|request_permission').then(function (state) {
        setPermission(state === 'granted' ? true : state === 'denied' ? false : null);
        if (typeof callback === 'function') callback(permission);
        return permission;
      });
    }
  }
  Object.defineProperty(Notification, 'maxActions', { enumerable: true, value: 0 });

  function fire(target, type) {
    const event = new Event(type);
    target.dispatchEvent(event);
    const handler = target['on' + type];
    if (typeof handler === 'function') handler.call(target, event);
  }

  Object.defineProperty(window, 'Notification', { configurable: true, writable: true, value: Notification });

  // Asked once per page load, as the page starts.
  if (!isWindows) ipc.invoke('plugin:notification|is_permission_granted').then(setPermission, function () {});
})();
