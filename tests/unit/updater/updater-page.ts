// A page using the updater's declarations; each @ts-expect-error line must be an error.
async function updatePage(): Promise<void> {
  const updater = window.__WEFT__?.updater;
  if (!updater) return;
  const update = await updater.check();
  if (update === null) return;
  const shown: string = `${update.version} (installed ${update.currentVersion}) ${update.date ?? ''}: ${update.body}`;
  let total: number | null = null;
  let received = 0;
  await update.downloadAndInstall((event) => {
    switch (event.event) {
      case 'Started':
        total = event.data.contentLength;
        break;
      case 'Progress':
        received += event.data.chunkLength;
        break;
      case 'Finished':
        // @ts-expect-error Finished carries no data
        void event.data;
        break;
    }
  });
  await update.download();
  const nothing: null = await update.install();
  await update.close();
  await window.__WEFT__?.core.invoke('plugin:updater|install', { rid: update.rid });
  // @ts-expect-error the update is read-only
  update.version = '9.9.9';
  // @ts-expect-error check takes no options
  await updater.check({ timeout: 5 });
  void shown, total, received, nothing;
}
void updatePage;
