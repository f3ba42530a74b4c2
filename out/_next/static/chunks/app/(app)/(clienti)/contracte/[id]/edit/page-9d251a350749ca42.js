// Nerio web client: editing a contract, /contracte/<id>/edit/.
(function () {
  "use strict";
  const id = window.nerio.routeSegment(2);
  window.nerio.fill("id", id);
  document.getElementById("inapoi").href = `/contracte/${encodeURIComponent(id)}/`;
})();
