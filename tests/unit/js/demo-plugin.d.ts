// A plugin's declaration file as the plugins write theirs: it adds a member to WeftGlobal.
interface WeftDemo {
  ping(): Promise<'pong'>;
}
interface WeftGlobal {
  demo: WeftDemo;
}
