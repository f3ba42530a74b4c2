// Nerio web client: a transport run, /transport/curse/<id>/.
(function () {
  "use strict";
  window.nerio.fill("id", window.nerio.routeSegment(3));
})();
