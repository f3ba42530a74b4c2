// Nerio web client: the sign-in page, /login/.
(function () {
  "use strict";
  const form = document.getElementById("autentificare");
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    window.nerio.fill("mesaj", "Autentificarea nu este disponibilă în acest export de probă.");
  });
})();
