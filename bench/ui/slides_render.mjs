// Times the slide views in headless Chromium against veldaquist-host --serve, for a stored 40-slide deck:
// (a) from the click that opens the deck to all 40 slide-list thumbnails painted, with its anchor the same
// for a 1-slide deck (page change, the two commands and one thumbnail), and (b) in the presenter, from a
// key press to the next slide painted, for the heaviest slides (a 12 × 6 table; a cached diagram), with
// its anchor the same for a title-only slide. Each round is a new browser context.
// Run by hand (never a test):
//   cd ui && npm run build && (rebuild the host) && TOVIK_HOST_BIN=<build>/veldaquist-host node ../bench/ui/slides_render.mjs
// BENCH_ROUNDS (default 7).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { runInThisContext } from "node:vm";
import { admit, chromium, openConfigured, startHost } from "./support.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);

// The fixture is a classic script shared with the window benchmark; it defines benchSlidesDeck globally.
runInThisContext(readFileSync(new URL("./slides_bench_deck.js", import.meta.url), "utf8"));
const deck = globalThis.benchSlidesDeck;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** "min / median / p95" (nearest rank) of `xs`. */
const spread = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const p95 = s[Math.min(s.length, Math.max(1, Math.ceil(0.95 * s.length))) - 1];
  return `min ${s[0].toFixed(1)} / median ${median(s).toFixed(1)} / p95 ${p95.toFixed(1)} ms`;
};

/** Click on the deck item → `count` thumbnails in the DOM and two frames later (painted). */
async function openDeckTimed(page, url, deckId, count) {
  await page.goto(new URL("slides", url).toString());
  await page.locator(`[data-deck="${deckId}"] button`).first().waitFor();
  await page.evaluate((n) => {
    window.__thumbs = new Promise((done) => {
      const t0 = { at: 0 };
      document.addEventListener("click", () => (t0.at = performance.now()), { capture: true, once: true });
      const check = () => {
        if (document.querySelectorAll("[data-thumbnail]").length >= n) {
          observer.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0.at)));
        }
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true });
    });
  }, count);
  await page.locator(`[data-deck="${deckId}"] button`).first().click();
  return page.evaluate(() => window.__thumbs);
}

/** In the presenter on slide `from`, ArrowRight → the next slide's element in the DOM and painted. */
async function keyToPaint(page, nextId) {
  await page.evaluate((id) => {
    window.__step = new Promise((done) => {
      let t0 = 0;
      window.addEventListener("keydown", (e) => (t0 = e.timeStamp), { capture: true, once: true });
      const check = () => {
        if (document.querySelector(`[data-testid="presenter"] .slide-canvas[data-slide-id="${id}"]`)) {
          observer.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
        }
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true });
    });
  }, nextId);
  await page.keyboard.press("ArrowRight");
  return page.evaluate(() => window.__step);
}

console.log(`load averages at the start: ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
const home = mkdtempSync(join(tmpdir(), "tovik-bench-slides-"));
const docs = mkdtempSync(join(tmpdir(), "tovik-bench-slides-docs-"));
writeFileSync(join(docs, "a.txt"), "bench\n");
const { host, url } = await startHost(home);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
try {
  const setup = await browser.newPage();
  const invoke = await openConfigured(setup, url, 1);
  await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
  const { workspace } = await invoke("create_workspace", { args: { name: "Bench slides", sources: [{ kind: "folder", path: docs }], retrieval_mode: "full_context" } });
  await invoke("slides_save", { args: { workspace_id: workspace.id, deck: deck(workspace.id, "bench-40", 40), take_snapshot: false } });
  await invoke("slides_save", { args: { workspace_id: workspace.id, deck: deck(workspace.id, "bench-1", 1), take_snapshot: false } });
  await setup.close();

  const thumbs40 = [];
  const thumbs1 = [];
  const steps = { table: [], diagram: [], light: [] };
  for (let r = 0; r < ROUNDS; r++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await admit(context, url);
    await context.addInitScript(() => localStorage.setItem("slides_onboarded", "1"));
    const page = await context.newPage();
    thumbs1.push(await openDeckTimed(page, url, "bench-1", 1));
    thumbs40.push(await openDeckTimed(page, url, "bench-40", 40));
    await page.getByRole("button", { name: "Present" }).click();
    await page.locator('[data-testid="presenter"] .slide-canvas[data-slide-id="light"]').waitFor();
    steps.table.push(await keyToPaint(page, "table"));
    steps.diagram.push(await keyToPaint(page, "diagram"));
    steps.light.push(await keyToPaint(page, "light2"));
    await context.close();
  }
  const t40 = median(thumbs40);
  const t1 = median(thumbs1);
  const heavy = Math.max(median(steps.table), median(steps.diagram));
  const light = median(steps.light);
  console.log(`rounds: ${ROUNDS}`);
  console.log(`open deck -> 40 thumbnails painted: median ${t40.toFixed(1)} ms (goal < 300 ms); all: ${thumbs40.map((x) => x.toFixed(0)).join(", ")}`);
  console.log(`anchor, open deck -> 1 thumbnail painted: median ${t1.toFixed(1)} ms; ratio ${(t40 / t1).toFixed(2)}; difference ${(t40 - t1).toFixed(1)} ms`);
  console.log(`presenter key -> next slide painted: 12x6 table ${median(steps.table).toFixed(1)} ms, cached diagram ${median(steps.diagram).toFixed(1)} ms`);
  console.log(`anchor, key -> title-only slide painted: ${light.toFixed(1)} ms; ratio heaviest/anchor ${(heavy / light).toFixed(2)}`);
  console.log(`spread: 40 thumbnails ${spread(thumbs40)}; 1 thumbnail ${spread(thumbs1)}`);
  console.log(`spread: table ${spread(steps.table)}; diagram ${spread(steps.diagram)}; title-only ${spread(steps.light)}`);
  console.log(`load averages at the end: ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
} finally {
  await browser.close();
  host.stdin.end();
  await new Promise((done) => host.on("exit", done));
  rmSync(home, { recursive: true, force: true });
  rmSync(docs, { recursive: true, force: true });
}
