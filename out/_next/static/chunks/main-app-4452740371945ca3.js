// Nerio web client: shared runtime of every page.
(function () {
  "use strict";

  // The desktop application places its script bridge and its global script
  // interface on the window before the page's first script runs.
  function inDesktopShell() {
    return "__WEFT_IPC__" in window || "__WEFT__" in window;
  }

  const atFirstEvaluation = inDesktopShell();

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error instanceof Error) return error.message;
    try {
      return JSON.stringify(error);
    } catch (_) {
      return String(error);
    }
  }

  // Calls a command of the desktop application: a promise of its JSON reply,
  // rejected with its error text.
  function invoke(command, args) {
    if (!inDesktopShell()) {
      return Promise.reject("Disponibil doar în aplicația desktop.");
    }
    const bridge = window.__WEFT_IPC__;
    if (!bridge || typeof bridge.invoke !== "function") {
      return Promise.reject("Puntea de scripturi a aplicației lipsește.");
    }
    return bridge.invoke(command, args || {});
  }

  // The value of a variable route segment: the non-empty segments of the
  // address, counted from 1, percent-decoded ("" when absent).
  function routeSegment(position) {
    const segments = location.pathname.split("/").filter((s) => s !== "");
    const raw = segments[position - 1];
    if (raw === undefined) return "";
    try {
      return decodeURIComponent(raw);
    } catch (_) {
      return raw;
    }
  }

  // Puts `text` into every element with data-camp="name".
  function fill(name, text) {
    for (const element of document.querySelectorAll(`[data-camp="${name}"]`)) {
      element.textContent = text;
    }
  }

  // The installed version, shown where data-camp="versiune" stands; a failure
  // leaves the page without it.
  function showInstalledVersion() {
    if (!inDesktopShell()) return;
    invoke("plugin:app|version", {}).then(
      (version) => fill("versiune", String(version)),
      () => {}
    );
  }

  window.nerio = { inDesktopShell, atFirstEvaluation, invoke, errorText, routeSegment, fill, showInstalledVersion };
})();
