// A page using the notification plugin's declared member; each @ts-expect-error line must be an error.
async function useNotifications(): Promise<void> {
  const n = window.__WEFT__?.notification;
  if (!n) return;
  const granted: boolean = await n.isPermissionGranted();
  const state: 'granted' | 'denied' | 'default' = await n.requestPermission();
  await n.sendNotification('Comandă nouă');
  const id: number = await n.show({ id: 4, title: 'Comandă nouă', body: 'Plata a sosit', actionTypeId: 'order', extra: { order: 12 } });
  const ids: number[] = await n.batch(['a', { title: 'b', silent: true }]);
  const active = await n.active();
  const first: number = active[0].id;
  await n.cancel([id]);
  await n.removeActive([1, { id: 2 }]);
  await n.removeAllActive();
  await n.registerActionTypes([{ id: 'order', actions: [{ id: 'take', title: 'Preia' }] }]);
  const stop = await n.onAction((e) => {
    const action: string = e.actionId;
    const which: number = e.notification.id;
    void action, which;
  });
  await stop();
  await n.createChannel({ id: 'orders', name: 'Comenzi', importance: n.Importance.High, visibility: n.Visibility.Public });
  const channels = await n.channels();
  await n.removeChannel(channels[0].id);
  const display: string = (await n.checkPermissions()).display;

  // @ts-expect-error an id is a number
  await n.show({ id: 'x' });
  // @ts-expect-error importance runs from 0 to 4
  await n.createChannel({ id: 'c', name: 'n', importance: 7 });

  void granted, state, ids, first, display;
}
void useNotifications;
