// Nerio web client: editing an offer, /oferte/<id>/edit/.
(function () {
  "use strict";
  window.nerio.fill("id", window.nerio.routeSegment(2));
})();
