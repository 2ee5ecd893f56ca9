// Keystroke-to-paint probe for a hand-driven run in the real window. Not part of the product: copy it to
// ui/dist/assets/keyprobe.js, add <script src="/assets/keyprobe.js"></script> to ui/dist/index.html (the
// page's policy refuses inline scripts) and build the window from that dist; with TOVIK_WEBVIEW_CONSOLE=1
// every key prints one line "keyprobe KEY TOTAL QUEUE INPUT MUTATED RAF" to the program's output (app.log).
// TOTAL runs from the keydown's own time stamp to the first task after the frame that follows it (queue
// wait, the page's work, style, layout and the frame); QUEUE is the wait before the keydown ran; INPUT the
// time the page's input handlers took (window capture to window bubble of the input event, which brackets
// React's root listener); MUTATED says whether the DOM changed between the key and that frame; RAF runs
// from the time stamp to the start of that frame's animation callbacks (before its style, layout, paint).
(() => {
  let mutated = false;
  let input = -1;
  let inputStart = 0;
  new MutationObserver(() => { mutated = true; }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener("input", () => { inputStart = performance.now(); }, true);
  window.addEventListener("input", () => { input = performance.now() - inputStart; }, false);
  window.addEventListener("keydown", (e) => {
    const t0 = e.timeStamp;
    const queue = performance.now() - t0;
    const key = e.key === " " ? "Space" : e.key;
    mutated = false;
    input = -1;
    requestAnimationFrame(() => {
      const raf = performance.now() - t0;
      const ch = new MessageChannel();
      ch.port1.onmessage = () =>
        console.log(`keyprobe ${key} ${(performance.now() - t0).toFixed(1)} ${queue.toFixed(1)} ${input.toFixed(1)} ${mutated ? 1 : 0} ${raf.toFixed(1)}`);
      ch.port2.postMessage(0);
    });
  }, true);
})();
