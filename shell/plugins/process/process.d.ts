// Types of the process plugin's page-side interface, window.__WEFT__.process. Merges into
// the global interface declared in shell/js/weft.d.ts.

interface WeftProcess {
  /**
   * Ends the program with this exit status (0 when left out), after the order alarm and
   * keep-awake are released and the page's storage has reached the disk. A code that is
   * not a 32-bit integer is rejected with a text.
   */
  exit(code?: number): Promise<null>;
  /**
   * Ends the program as exit(0) does, then starts its executable file again, as it is on
   * disk then, with the same arguments. Rejected with a text when the file cannot be started.
   */
  relaunch(): Promise<null>;
}

interface WeftGlobal {
  readonly process: WeftProcess;
}
