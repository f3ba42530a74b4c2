// Nerio web client: application settings, /setari/aplicatie/.
(function () {
  "use strict";
  window.nerio.showInstalledVersion();
})();
