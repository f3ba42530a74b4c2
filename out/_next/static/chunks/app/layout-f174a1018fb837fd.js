// Nerio web client: the root layout around every page.
(function () {
  "use strict";

  function randomQuery() {
    return Math.floor(Math.random() * 0xfffff).toString(16).padStart(5, "0");
  }

  // The client-side router fetches a route's data file before it navigates:
  // the address followed by index.txt (or .txt without a final "/"), with a query.
  const fetched = new Set();
  function prefetchRouteData(link) {
    const url = new URL(link.href, location.href);
    if (url.origin !== location.origin || fetched.has(url.pathname)) return;
    if (url.pathname.split("/").pop().includes(".")) return;
    fetched.add(url.pathname);
    const data = url.pathname.endsWith("/") ? url.pathname + "index.txt" : url.pathname + ".txt";
    fetch(`${data}?_rsc=${randomQuery()}`).catch(() => {});
  }

  function mount() {
    const native = window.nerio.inDesktopShell();
    if (native) {
      document.documentElement.classList.add("is-native");
      // In the application the download page is the update page.
      for (const link of document.querySelectorAll('a[href="/descarca-aplicatia/"][data-meniu]')) {
        link.textContent = "Actualizare";
      }
    }
    for (const link of document.querySelectorAll(".bara nav a")) {
      if (new URL(link.href).pathname === location.pathname) link.setAttribute("aria-current", "page");
    }
    for (const element of document.querySelectorAll("[data-doar-aplicatie]")) element.hidden = !native;
    for (const element of document.querySelectorAll("[data-doar-browser]")) element.hidden = native;
    document.addEventListener("pointerover", (event) => {
      const link = event.target.closest && event.target.closest("a[href]");
      if (link) prefetchRouteData(link);
    });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", mount);
  } else {
    mount();
  }
})();
