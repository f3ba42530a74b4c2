// TypeScript declarations of the self-updater's page-side interface, window.__WEFT__.updater.
// Merges into WeftGlobal (shell/js/weft.d.ts).

/** What the download of an update reports, in this order. */
type WeftUpdateEvent =
  /** The download began; `contentLength` is the package's size, null when the host sends none. */
  | { event: 'Started'; data: { contentLength: number | null } }
  /** A piece of the package arrived; the lengths add up to the package's size. */
  | { event: 'Progress'; data: { chunkLength: number } }
  /** All bytes are in; verification (and, for downloadAndInstall, installation) follows. */
  | { event: 'Finished' };

/** A newer version that check() found, held by the shell for the page that checked. */
interface WeftUpdate {
  /** The update's resource id, for the raw commands. */
  readonly rid: number;
  /** The published version (a semantic version). */
  readonly version: string;
  /** The installed version. */
  readonly currentVersion: string;
  /** The publication date and time (RFC 3339), when the manifest gives one. */
  readonly date: string | null;
  /** The release notes. */
  readonly body: string;
  /** Downloads the package, verifies its signature and installs it over the executable. Rejects with a text. */
  downloadAndInstall(onEvent?: (event: WeftUpdateEvent) => void): Promise<null>;
  /** Downloads and verifies the package and keeps it for install(). Rejects with a text. */
  download(onEvent?: (event: WeftUpdateEvent) => void): Promise<null>;
  /** Installs the package that download() fetched; rejects with a text when there is none. */
  install(): Promise<null>;
  /** Lets the update go; a downloaded package that was not installed is deleted. */
  close(): Promise<null>;
}

interface WeftUpdater {
  /** The newer version that the update host offers, or null when there is none. Rejects with a text. */
  check(): Promise<WeftUpdate | null>;
}

interface WeftGlobal {
  updater: WeftUpdater;
}
