// Nerio web client: the routes exported as static pages.
self.nerioStaticRoutes = new Set([
  "/", "/start/", "/login/", "/dashboard/", "/contracte/", "/factura/", "/admin/vignete/",
  "/setari/aplicatie/", "/descarca-aplicatia/", "/ajutor/", "/ajutor/semnare-cu-token/",
  "/ajutor/alarma-comenzi/", "/romania/", "/404/",
]);
self.nerioStaticRoutesReady && self.nerioStaticRoutesReady();
