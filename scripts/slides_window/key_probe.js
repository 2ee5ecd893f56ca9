// Keystroke-to-paint probe for a hand-driven run in the real window. Not part of the product: copy it to
// ui/dist/assets/keyprobe.js, add <script src="/assets/keyprobe.js"></script> to ui/dist/index.html (the
// page's policy refuses inline scripts) and build the window from that dist; with TOVIK_WEBVIEW_CONSOLE=1
// every key prints one line "keyprobe KEY TOTAL QUEUE INPUT MUTATED RAF IMAGES" to the program's output (app.log).
// TOTAL runs from the keydown's own time stamp to the first task after the frame that follows it (queue
// wait, the page's work, style, layout and the frame); QUEUE is the wait before the keydown ran; INPUT the
// time the page's input handlers took (window capture to window bubble of the input event, which brackets
// React's root listener); MUTATED says whether the DOM changed between the key and that frame; RAF runs
// from the time stamp to the start of that frame's animation callbacks (before its style, layout, paint);
// IMAGES counts <img> elements inserted (or holding one) or given a new src between the key and the frame.
(() => {
  let mutated = false;
  let input = -1;
  let inputStart = 0;
  let images = 0; // <img> elements added or given a new src since the key: a re-decoded picture
  const isImg = (n) => n.nodeName === "IMG" || (n.querySelectorAll && n.querySelectorAll("img").length > 0);
  new MutationObserver((records) => {
    mutated = true;
    for (const r of records) {
      if (r.type === "attributes" && r.attributeName === "src" && r.target.nodeName === "IMG") images++;
      if (r.type === "childList") for (const n of r.addedNodes) if (isImg(n)) images++;
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener("input", () => { inputStart = performance.now(); }, true);
  window.addEventListener("input", () => { input = performance.now() - inputStart; }, false);
  window.addEventListener("keydown", (e) => {
    const t0 = e.timeStamp;
    const queue = performance.now() - t0;
    const key = e.key === " " ? "Space" : e.key;
    mutated = false;
    images = 0;
    input = -1;
    requestAnimationFrame(() => {
      const raf = performance.now() - t0;
      const ch = new MessageChannel();
      ch.port1.onmessage = () =>
        console.log(`keyprobe ${key} ${(performance.now() - t0).toFixed(1)} ${queue.toFixed(1)} ${input.toFixed(1)} ${mutated ? 1 : 0} ${raf.toFixed(1)} ${images}`);
      ch.port2.postMessage(0);
    });
  }, true);
})();
