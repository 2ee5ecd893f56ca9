// Starts the front end once the page has drawn its first frame. The entry page draws only its "Loading…"
// placeholder at first: if the application's module were a script of the page, the window would hold
// that first frame until the module had been parsed and run. The module is already being fetched and
// parsed (the page preloads it); this adds it once the frame is out, or after a short wait when no frame
// comes (a hidden page draws none).
(function () {
  "use strict";
  // The first frame follows the system's light or dark preference, as the application does until its
  // settings are in (the class "dark" on the document element).
  if (typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches) {
    document.documentElement.classList.add("dark");
  }
  var entry = document.querySelector("link[rel=modulepreload][data-app-entry]");
  var started = false;
  function start() {
    if (started || entry === null) return;
    started = true;
    var script = document.createElement("script");
    script.type = "module";
    // The preload was made in CORS mode; the same mode lets the script use it.
    script.crossOrigin = "";
    script.src = entry.getAttribute("href");
    document.head.appendChild(script);
  }
  requestAnimationFrame(function () {
    console.info("veldaquist: first paint");
    start();
  });
  setTimeout(start, 200);
})();
