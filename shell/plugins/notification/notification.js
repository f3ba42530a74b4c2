// Page-side interface of the notification plugin, added to window.__WEFT__ when it exists.
(function () {
  'use strict';
  const shell = window.__WEFT__;
  if (!shell) return;
  const invoke = shell.core.invoke;
  shell.notification = Object.freeze({
    isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted'); },
    requestPermission: function () { return invoke('plugin:notification|request_permission'); },
    sendNotification: function (options) {
      const opts = typeof options === 'string' ? { title: options } : options;
      return invoke('plugin:notification|notify', { options: opts });
    },
  });
})();
