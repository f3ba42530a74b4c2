// Nerio web client: an invoice with payment, /factura/<token>/ (public link).
(function () {
  "use strict";
  window.nerio.fill("token", window.nerio.routeSegment(2));
})();
