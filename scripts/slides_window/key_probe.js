// Keystroke-to-paint probe for a hand-driven run in the real window. Not part of the product: append it
// to a scratch copy of ui/dist/index.html (inside a <script> element) and build the window from that copy;
// with TOVIK_WEBVIEW_CONSOLE=1 every key prints one line "keyprobe KEY MS MUTATED" to the program's output.
// MS runs from the keydown's own time stamp to the first task after the frame that follows it, so it takes
// in the queue wait, React's work, style, layout and the frame; MUTATED says whether the DOM changed
// between the key and that frame (a key that changed nothing is not a keystroke-to-paint sample).
(() => {
  let mutated = false;
  new MutationObserver(() => { mutated = true; }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener("keydown", (e) => {
    const t0 = e.timeStamp;
    mutated = false;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => console.log(`keyprobe ${e.key} ${(performance.now() - t0).toFixed(2)} ${mutated ? 1 : 0}`);
      ch.port2.postMessage(0);
    });
  }, true);
})();
