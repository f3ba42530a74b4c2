// Nerio web client: the start page. Shows whether the page runs in the
// desktop application and, there, calls the application's commands.
(function () {
  "use strict";

  const { inDesktopShell, atFirstEvaluation, invoke, errorText, fill } = window.nerio;

  // The token vendors' PKCS #11 modules at their usual places.
  const DEFAULT_MODULE_PATHS = [
    "/usr/local/lib/libeTPkcs11.dylib",
    "/Library/Frameworks/eToken.framework/Versions/A/libeToken.dylib",
    "/usr/local/lib/libIDPrimePKCS11.dylib",
    "/Library/OpenSC/lib/opensc-pkcs11.so",
    "/usr/local/lib/opensc-pkcs11.so",
    "C:\\Windows\\System32\\eTPKCS11.dll",
    "C:\\Windows\\System32\\eToken.dll",
    "C:\\Windows\\System32\\idprimepkcs11.dll",
    "C:\\Program Files\\OpenSC Project\\OpenSC\\pkcs11\\opensc-pkcs11.dll",
    "/usr/lib/libeTPkcs11.so",
    "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so",
  ];

  function yesNo(name, present, yes, no) {
    const element = document.querySelector(`[data-camp="${name}"]`);
    element.textContent = present ? yes : no;
    element.classList.add("stare", present ? "da" : "nu");
  }

  function showRecognition() {
    const native = inDesktopShell();
    yesNo("aplicatie", native, "da: pagina rulează în aplicația desktop Nerio",
          "nu: pagina este deschisă într-un browser obișnuit");
    yesNo("punte", "__WEFT_IPC__" in window, "prezent", "absent");
    yesNo("interfata", "__WEFT__" in window, "prezent", "absent");
    yesNo("primul-script", window.nerioShellAtFirstScript === true, "da", "nu");
    yesNo("evaluare", atFirstEvaluation, "da", "nu");
    fill("adresa", location.href);
    fill("agent", navigator.userAgent);
  }

  // --- the application's commands -------------------------------------------------

  const journal = document.getElementById("jurnal");

  function record(command, args, outcome, ok) {
    const time = new Date().toLocaleTimeString("ro-RO");
    const entry = document.createElement("li");
    const call = document.createElement("div");
    call.textContent = `${time}  ${command}  ${JSON.stringify(args)}`;
    const result = document.createElement("div");
    result.className = ok ? "ok" : "eroare";
    result.textContent = ok ? `răspuns: ${JSON.stringify(outcome, null, 2)}` : `eroare: ${outcome}`;
    entry.append(call, result);
    journal.prepend(entry);
  }

  function call(command, args) {
    return invoke(command, args).then(
      (reply) => {
        record(command, args, reply === undefined ? null : reply, true);
        return reply;
      },
      (error) => {
        record(command, args, errorText(error), false);
        throw error;
      }
    );
  }

  function showTokens(tokens) {
    const list = document.getElementById("tokenuri");
    list.replaceChildren();
    if (!Array.isArray(tokens) || tokens.length === 0) {
      list.textContent = "Nu a fost găsit niciun token.";
      return;
    }
    tokens.forEach((token, index) => {
      const item = document.createElement("li");
      const label = token.token_label || token.cert_label || `Token ${index + 1}`;
      const noCertificate = token.cert_b64 ? "" : " (fără certificat citibil)";
      item.textContent = `${label}${noCertificate} — slot ${token.slot_id}, modul ${token.module_path}`;
      list.append(item);
    });
  }

  function discoverTokens() {
    const extra = document.getElementById("cale-modul").value.trim();
    const modulePaths = extra ? [extra, ...DEFAULT_MODULE_PATHS] : [...DEFAULT_MODULE_PATHS];
    call("pkcs11_discover", { modulePaths }).then(showTokens, () => {
      document.getElementById("tokenuri").textContent = "Eroare la detectarea tokenului";
    });
  }

  const buttons = {
    "caut-tokenuri": discoverTokens,
    "treaz-da": () => call("set_keep_awake", { enable: true }).catch(() => {}),
    "treaz-nu": () => call("set_keep_awake", { enable: false }).catch(() => {}),
    "alarma-da": () => call("set_alarm_active", { active: true }).catch(() => {}),
    "alarma-nu": () => call("set_alarm_active", { active: false }).catch(() => {}),
    "sunet-da": () => call("set_order_alarm", { playing: true }).catch(() => {}),
    "sunet-nu": () => call("set_order_alarm", { playing: false }).catch(() => {}),
    "versiune": () => call("plugin:app|version", {}).catch(() => {}),
  };

  // --- the request mapping, seen from the page ---------------------------------------

  const CHECKS = [
    ["/start", 200],
    ["/login/", 200],
    ["/start/index.txt?_rsc=1abc", 200],
    ["/c/abc123", 200],
    ["/contracte/55/", 200],
    ["/contracte/55/edit", 200],
    ["/contracte/55/edit/index.txt?_rsc=1abc", 200],
    ["/oferte/12/edit/", 200],
    ["/factura/123/index.txt?_rsc=1abc", 200],
    ["/transport/curse/77/", 200],
    ["/sign-cert-portal/x/y", 200],
    ["/_next/static/chunks/app/(app)/(clienti)/contracte/%5Bid%5D/page-6184583631be73d3.js", 200],
    ["/fonts/Poppins-Regular.ttf", 200],
    ["/romania/opengraph-image", 200],
    ["/oferte/99", 404],
    ["/c/abc.def", 404],
    ["/START", 404],
  ];

  function checkRoutes() {
    const rows = document.getElementById("rute");
    rows.replaceChildren();
    for (const [target, expected] of CHECKS) {
      const row = rows.insertRow();
      const cells = [target, String(expected), "…", "", ""].map((text) => {
        const cell = row.insertCell();
        cell.textContent = text;
        return cell;
      });
      cells[0].className = "select-text";
      fetch(target, { cache: "no-store" }).then(
        (response) => {
          cells[2].textContent = String(response.status);
          cells[2].className = response.status === expected ? "stare da" : "stare nu";
          cells[3].textContent = response.headers.get("Content-Type") || "";
          cells[4].textContent = response.headers.get("Cache-Control") || "";
        },
        (error) => {
          cells[2].textContent = errorText(error);
          cells[2].className = "stare nu";
        }
      );
    }
  }

  showRecognition();
  document.getElementById("comenzi").hidden = !inDesktopShell();
  for (const [id, action] of Object.entries(buttons)) {
    document.getElementById(id).addEventListener("click", () => {
      if (!inDesktopShell()) return;
      action();
    });
  }
  document.getElementById("verifica-rute").addEventListener("click", checkRoutes);
})();
