// Nerio web client build manifest: the page scripts of each route.
self.nerioBuildManifest = {
  "/": [],
  "/start/": ["static/chunks/app/start/page-50b06c8d6040e406.js"],
  "/login/": ["static/chunks/app/(auth)/login/page-828b669e4f40f662.js"],
  "/contracte/[id]/": ["static/chunks/app/(app)/(clienti)/contracte/[id]/page-6184583631be73d3.js"],
  "/contracte/[id]/edit/": ["static/chunks/app/(app)/(clienti)/contracte/[id]/edit/page-9d251a350749ca42.js"],
  "/oferte/[id]/edit/": ["static/chunks/app/(app)/oferte/[id]/edit/page-ae5c780217a6f376.js"],
  "/transport/curse/[id]/": ["static/chunks/app/(app)/transport/curse/[id]/page-3416508456e8e4ba.js"],
  "/c/[token]/": ["static/chunks/app/(public)/c/[token]/page-d16bd983906da63f.js"],
  "/factura/[token]/": ["static/chunks/app/(public)/factura/[token]/page-12cba5407c604aff.js"],
  "/sign-cert-portal/[token]/[challenge]/": ["static/chunks/app/(dev)/sign-cert-portal/[token]/[challenge]/page-c1af50f0a7f138a3.js"],
  "/setari/aplicatie/": ["static/chunks/app/(app)/setari/aplicatie/page-5aff556e41a93b02.js"],
  "/descarca-aplicatia/": ["static/chunks/app/(app)/descarca-aplicatia/page-e60ed7ec6c61a4ba.js"],
  sharedFiles: ["static/chunks/main-app-4452740371945ca3.js", "static/chunks/app/layout-f174a1018fb837fd.js", "static/css/bd2a4e24c8970488.css"],
};
self.nerioBuildManifestReady && self.nerioBuildManifestReady();
