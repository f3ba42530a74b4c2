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

  function Notification(title, options) {
    const opts = options || {};
    ipc.invoke('plugin:notification|notify', { options: Object.assign({}, opts, { title: title }) });
  }
  Notification.requestPermission = function () {
    return ipc.invoke('plugin:notification|request_permission').then(function (state) {
      setPermission(state === 'granted' ? true : state === 'denied' ? false : null);
      return permission;
    });
  };
  Object.defineProperty(Notification, 'permission', { enumerable: true, get: function () { return permission; } });
  Object.defineProperty(window, 'Notification', { configurable: true, writable: true, value: Notification });

  if (!isWindows) {
    ipc.invoke('plugin:notification|is_permission_granted').then(setPermission, function () {});
  }
})();
