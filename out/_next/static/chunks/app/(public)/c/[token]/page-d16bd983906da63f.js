// Nerio web client: a contract to view and sign, /c/<token>/ (public link).
(function () {
  "use strict";
  const native = window.nerio.inDesktopShell();
  window.nerio.fill("token", window.nerio.routeSegment(2));
  window.nerio.fill("metoda", native ? "Cu tokenul meu" : "Semnătură desenată");
})();
