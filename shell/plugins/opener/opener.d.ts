// Types of the opener plugin's page-side interface, window.__WEFT__.opener. Merges into the
// global interface declared in shell/js/weft.d.ts.

interface WeftOpener {
  /**
   * Opens the address, unchanged, with the desktop's default handler. Only "http://",
   * "https://", "mailto:" and "tel:" addresses are allowed (case-sensitive); any other, or
   * naming an application in `openWith`, is rejected with a text such as
   * "Not allowed to open url file:///etc/passwd" and nothing is opened.
   */
  openUrl(url: string, openWith?: string): Promise<null>;
  /**
   * Shows the items in the file manager; without a file manager, opens the folders that
   * hold them. A path that does not exist is rejected with
   * "Failed to reveal <path>: the path does not exist".
   */
  revealItemInDir(path: string | string[]): Promise<null>;
}

interface WeftGlobal {
  readonly opener: WeftOpener;
}
