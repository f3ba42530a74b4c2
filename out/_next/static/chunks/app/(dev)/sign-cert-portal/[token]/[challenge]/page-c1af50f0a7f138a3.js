// Nerio web client: certificate-signing test page, /sign-cert-portal/<token>/<challenge>/.
(function () {
  "use strict";
  window.nerio.fill("token", window.nerio.routeSegment(2));
  window.nerio.fill("provocare", window.nerio.routeSegment(3));
})();
