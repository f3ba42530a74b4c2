// Page-side interface of the notification plugin, added to window.__WEFT__ when it exists.
(function () {
  'use strict';
  const shell = window.__WEFT__;
  if (!shell) return;
  const invoke = shell.core.invoke;
  const ACTION_EVENT = 'notification://action-performed';

  function asOptions(options) {
    return typeof options === 'string' ? { title: options } : options;
  }

  shell.notification = Object.freeze({
    // Channel importance and visibility, as create_channel takes them.
    Importance: Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
    Visibility: Object.freeze({ Secret: -1, Private: 0, Public: 1 }),

    isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted'); },
    requestPermission: function () { return invoke('plugin:notification|request_permission'); },
    permissionState: function () { return invoke('plugin:notification|permission_state'); },
    checkPermissions: function () { return invoke('plugin:notification|check_permissions'); },

    // Shows a notification; a text is its title.
    sendNotification: function (options) {
      return invoke('plugin:notification|notify', { options: asOptions(options) });
    },
    // Shows a notification and answers its id; showing an id that is open replaces it.
    show: function (options) { return invoke('plugin:notification|show', { options: asOptions(options) }); },
    batch: function (notifications) {
      return invoke('plugin:notification|batch', { notifications: notifications.map(asOptions) });
    },
    active: function () { return invoke('plugin:notification|get_active'); },
    pending: function () { return invoke('plugin:notification|get_pending'); },
    cancel: function (ids) { return invoke('plugin:notification|cancel', { notifications: ids }); },
    removeActive: function (notifications) {
      return invoke('plugin:notification|remove_active', { notifications: notifications });
    },
    removeAllActive: function () { return invoke('plugin:notification|remove_active'); },

    registerActionTypes: function (types) { return invoke('plugin:notification|register_action_types', { types: types }); },
    // Calls handler({id, actionId, notification}) for each action the user chooses on one of
    // the program's notifications; "default" is a click on the notification itself. The
    // promise gives the function that stops listening.
    onAction: function (handler) {
      return shell.event.listen(ACTION_EVENT, function (event) { handler(event.payload); }).then(function (unlisten) {
        return invoke('plugin:notification|register_listener', { event: 'actionPerformed' }).then(
          function () { return unlisten; },
          function (reason) { unlisten(); throw reason; });
      });
    },

    createChannel: function (channel) { return invoke('plugin:notification|create_channel', { channel: channel }); },
    removeChannel: function (id) { return invoke('plugin:notification|delete_channel', { id: id }); },
    channels: function () { return invoke('plugin:notification|list_channels'); },
  });
})();
