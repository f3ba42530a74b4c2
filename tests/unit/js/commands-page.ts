// A page of the program that calls its own commands through the typed accessors; each line
// marked as an expected error must be one.
import { inShell, NotInShellError, weft, weftIpc } from '../../../shell/js/weft-access';

async function useOwnCommands(): Promise<void> {
  if (!inShell()) return;
  const ipc = weftIpc();
  const tokens: TokenInfo[] = await ipc.invoke('pkcs11_discover', { modulePaths: ['/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so'] });
  const first = tokens[0];
  const slot: number = first.slot_id;
  const label: string = first.token_label || first.cert_label;
  const signed: SignResult = await ipc.invoke('pkcs11_sign', { modulePath: first.module_path, slotId: slot, pin: '1234', dataB64: 'QQ==' });
  const signature: string = signed.signature_b64;
  const held: boolean = await ipc.invoke('set_keep_awake', { enable: true });
  const none: null = await ipc.invoke('set_order_alarm', { playing: false });
  await ipc.invoke('set_alarm_active', { active: true });
  // Commands of no declared shape still take any arguments and answer unknown.
  const version = await ipc.invoke<string>('plugin:app|version');

  // The window's inner size is a physical size that converts to logical pixels.
  const size = await weft().window.getCurrentWindow().innerSize();
  const logical: WeftLogicalSize = size.toLogical(await weft().window.getCurrentWindow().scaleFactor());
  // The notification plugin closes every open notification when given no ids.
  await weft().notification.removeActive();
  await weft().notification.removeActive([1, { id: 2 }]);

  // @ts-expect-error the argument key is camel case
  await ipc.invoke('pkcs11_discover', { module_paths: [] });
  // @ts-expect-error slotId is a number
  await ipc.invoke('pkcs11_sign', { modulePath: '/m.so', slotId: '1', pin: '1', dataB64: '' });
  // @ts-expect-error the PIN is required
  await ipc.invoke('pkcs11_sign', { modulePath: '/m.so', slotId: 1, dataB64: '' });
  // @ts-expect-error the reply of set_keep_awake is a boolean
  const wrong: string = await ipc.invoke('set_keep_awake', { enable: false });
  // @ts-expect-error a declared command needs its arguments
  await ipc.invoke('set_order_alarm');
  // @ts-expect-error a sign result has no such member
  signed.signature;

  void label, signature, held, none, version, logical, wrong;
}

function outsideTheShell(): string {
  try {
    weft();
    return 'in the shell';
  } catch (e) {
    return e instanceof NotInShellError ? e.message : 'unexpected';
  }
}

void useOwnCommands, outsideTheShell;
