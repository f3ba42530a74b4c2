// Nerio web client: a contract's page, /contracte/<id>/.
(function () {
  "use strict";
  const id = window.nerio.routeSegment(2);
  window.nerio.fill("id", id);
  document.getElementById("editare").href = `/contracte/${encodeURIComponent(id)}/edit/`;
})();
