// Nerio web client: the download page, which is the update page in the application.
(function () {
  "use strict";
  if (window.nerio.inDesktopShell()) {
    document.title = "Actualizare — Nerio";
    window.nerio.fill("titlu", "Actualizare");
  }
  window.nerio.showInstalledVersion();
})();
