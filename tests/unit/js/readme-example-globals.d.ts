// What the README's examples take from the page around them.
declare function refresh(): void;
declare function pause(): void;
declare function openFile(): void;
declare function copyLink(id: string): void;
declare const pngBytes: Uint8Array;
declare const dataFolder: string;
