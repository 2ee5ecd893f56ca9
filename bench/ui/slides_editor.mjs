// Measures the slide editor in headless Chromium against veldaquist-host --serve (prints figures, asserts
// nothing):
// (a) keystroke to paint in the rich-text paragraph of the first slide of a 40-slide deck (goal < 16 ms),
//     median and p95 over BENCH_KEYS keys; anchors: the same on an empty page's editable field and on a
//     1-slide deck; the same again on the deck holding ten 3 MB images;
// (b) the JS heap (after a forced collection) with a 40-slide deck holding ten 3 MB PNG images open in the
//     editor, before and after a burst of typing; anchors: the slides page with no deck open and the
//     40-slide deck without images;
// (c) the time of each of the five exports through the editor's Export menu (click to the "Exported as"
//     toast, file written by the host from a --save-answer) for a 40-slide deck with two diagrams and two
//     1 MB images (goal PDF < 20 s); anchor: the same export of a 1-slide deck.
// Images are noise PNGs drawn by the page itself, so they do not compress. Run by hand (never a test):
//   cd ui && npm run build && (rebuild the host) && TOVIK_HOST_BIN=<build>/veldaquist-host node ../bench/ui/slides_editor.mjs
// BENCH_FIELD (default "Paragraph"; "Slide title" types into the first slide's title),
// BENCH_KEYS (default 100), BENCH_EXPORT_ROUNDS (default 1), BENCH_PARTS (default "keys,heap,export"),
// BENCH_FORMATS (default all five), BENCH_FOLDED=1 (exports with the slide list and inspector folded).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, installKeyProbe, openConfigured, typeMeasured } from "./support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const KEYS = Number(process.env.BENCH_KEYS ?? 100);
const LETTERS = "harbour lighthouse tides ";
const FIELD = process.env.BENCH_FIELD ?? "Paragraph";
const EXPORT_ROUNDS = Number(process.env.BENCH_EXPORT_ROUNDS ?? 1);
const PARTS = new Set((process.env.BENCH_PARTS ?? "keys,heap,export").split(","));
const EXPORT_FORMATS = new Set((process.env.BENCH_FORMATS ?? "pptx,pdf,png,html,md").split(","));
// "1" folds the slide list and the inspector during the exports, to see what the rest of the page costs.
const FOLDED = process.env.BENCH_FOLDED === "1";
const FORMATS = [
  { id: "pptx", item: "PowerPoint (.pptx)", ext: "pptx" },
  { id: "pdf", item: "PDF", ext: "pdf" },
  { id: "png", item: "PNG (zip per slide)", ext: "zip" },
  { id: "html", item: "Standalone HTML", ext: "html" },
  { id: "md", item: "Markdown outline", ext: "md" },
];

const loads = () => loadavg().map((x) => x.toFixed(2)).join(" ");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const ms = (x) => `${x.toFixed(1)} ms`;
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

// ---- decks ----

function slide(id, layout, blocks, extra = {}) {
  return { id, index: 0, layout, blocks, speaker_notes: "", diagram: null, background: null, citations: [], status: { status: "ok" }, ...extra };
}
const title = (text) => ({ kind: "title", text, level: 1 });
const para = (text) => ({ kind: "paragraph", text, emphasis: "normal" });
const ROTATION = [
  (i) => slide(`t${i}`, "title_and_content", [title(`Point ${i}`), { kind: "bullets", style: "disc", items: [1, 2, 3, 4].map((n) => ({ text: `Item ${n} of slide ${i}`, depth: n % 3, icon: null })) }]),
  (i) => slide(`c${i}`, "two_column", [title(`Columns ${i}`), { kind: "columns", columns: [1, 2].map((n) => ({ heading: `Side ${n}`, blocks: [para("Some <b>text</b> here.")] })) }]),
  (i) => slide(`s${i}`, "stats_highlight", [title(`Stats ${i}`), { kind: "stats", items: [1, 2, 3].map((n) => ({ value: `${n * 10}%`, label: "share", trend: "up" })) }]),
  (i) => slide(`q${i}`, "quote_slide", [{ kind: "quote", text: "A harbour is a promise that the sea keeps.", attribution: "Saying" }]),
  (i) => slide(`b${i}`, "comparison_table", [title(`Table ${i}`), { kind: "table", headers: ["Harbour", "Depth", "Berths"], rows: [["North", "12 m", "40"], ["South", "4 m", "18"]] }]),
];

// A diagram as Mermaid draws it by default, labels in foreignObject: the picture exports draw it again.
const diagramSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" width="520" height="220" viewBox="0 0 520 220">' +
  ["Collect", "Clean", "Train", "Ship"].map((label, i) =>
    `<rect x="${10 + i * 128}" y="80" width="110" height="50" rx="8" fill="#dbeafe" stroke="#1d4ed8"/>` +
    `<foreignObject x="${10 + i * 128}" y="94" width="110" height="24"><div xmlns="http://www.w3.org/1999/xhtml" style="text-align:center">${label}</div></foreignObject>`,
  ).join("") +
  "</svg>";
const diagramSlide = (id) =>
  slide(id, "diagram_focus", [title(`Pipeline ${id}`)], {
    diagram: { kind: "flowchart", mermaid_source: "flowchart LR; A[Collect]-->B[Clean]-->C[Train]-->D[Ship]", cached_svg: diagramSvg },
  });
const imageSlide = (id, base64) =>
  slide(id, "image_right", [title(`Photo ${id}`), para("The quay in spring."), { kind: "image", src: { type: "data_url", mime: "image/png", base64 }, caption: "Noise", alt: "Noise picture" }]);

/** `count` slides: the first holds the paragraph typed into, then `special` (slides placed at the front), then the rotation. */
function deck(workspaceId, id, count, special = []) {
  const slides = [slide("first", "title_and_content", [title("Typing here"), para("The paragraph typed into.")]), ...special];
  for (let i = 0; slides.length < count; i++) slides.push(ROTATION[i % ROTATION.length](i));
  const now = Date.now();
  return {
    id, workspace_id: workspaceId, title: id, subtitle: null, description: "", theme_id: "minimal-light",
    aspect_ratio: "widescreen16x9", language: "auto", audience: "general audience",
    slides: slides.slice(0, count).map((s, i) => ({ ...s, index: i })), citations: [], user_prompt: "",
    generation_options: { focus: "", target_slides: null, tone: "t", audience: "a", language: "auto", theme_id: "minimal-light", aspect_ratio: "widescreen16x9", include_diagrams: true, include_image_suggestions: true, density: "balanced" },
    draft: false, version: 1, created_at: now, updated_at: now,
  };
}

/** Base64 of a square noise PNG of about `bytes` bytes, drawn by the page. */
function noisePng(page, bytes, seed) {
  return page.evaluate(
    async ([bytes, seed]) => {
      const side = Math.round(Math.sqrt(bytes / 3));
      const canvas = new OffscreenCanvas(side, side);
      const g = canvas.getContext("2d");
      const img = g.createImageData(side, side);
      let x = seed * 2654435761 >>> 0 || 1;
      for (let i = 0; i < img.data.length; i += 4) {
        x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
        img.data[i] = x & 255; img.data[i + 1] = (x >>> 8) & 255; img.data[i + 2] = (x >>> 16) & 255; img.data[i + 3] = 255;
      }
      g.putImageData(img, 0, 0);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      const raw = new Uint8Array(await blob.arrayBuffer());
      let s = "";
      for (let i = 0; i < raw.length; i += 0x8000) s += String.fromCharCode(...raw.subarray(i, i + 0x8000));
      return btoa(s);
    },
    [bytes, seed],
  );
}

// ---- host ----

function startHostWith(home, saveAnswers) {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(here, "../../build/veldaquist-host");
  const args = ["--serve", "127.0.0.1:0", ...saveAnswers.flatMap((a) => ["--save-answer", a])];
  const host = spawn(bin, args, { env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config") }, stdio: ["pipe", "pipe", "pipe"] });
  host.stderr.resume();
  return new Promise((ok, fail) => {
    let out = "";
    host.stdout.on("data", (c) => {
      out += c.toString();
      const end = out.indexOf("\n");
      if (end >= 0) ok({ host, url: out.slice(0, end) });
    });
    host.on("exit", (code) => fail(new Error(`host exited (${code})`)));
  });
}

// ---- measurements ----

async function openEditor(page, url, deckId, slides) {
  await page.goto(new URL("slides", url).toString());
  await page.locator(`[data-deck="${deckId}"] button`).first().click();
  await page.getByRole("button", { name: "Undo" }).waitFor({ timeout: 120000 });
  await page.waitForFunction((n) => document.querySelectorAll("[data-thumbnail]").length >= n, slides, { timeout: 120000 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function typingInEditor(page, url, deckId, slides) {
  await openEditor(page, url, deckId, slides);
  await page.getByRole("textbox", { name: FIELD, exact: true }).click();
  await page.keyboard.press("End");
  await installKeyProbe(page);
  return typeMeasured(page, KEYS, LETTERS);
}

async function heapUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize;
}

async function exportTimed(page, format, path) {
  const t0 = performance.now();
  await page.getByRole("button", { name: "Export", exact: true }).click();
  await page.getByRole("menuitem", { name: format.item }).click();
  const name = format.id.toUpperCase();
  const toast = page.getByRole("region", { name: "Notifications" }).locator("[data-variant]").filter({ hasText: new RegExp(`Exported as ${name}|Export to ${name} failed`) });
  await toast.waitFor({ timeout: 300000 });
  const elapsed = performance.now() - t0;
  if (!(await toast.textContent()).includes("Exported as")) throw new Error(`export failed: ${await toast.textContent()}`);
  await page.getByRole("region", { name: "Notifications" }).getByRole("button", { name: "Dismiss" }).first().click();
  return { elapsed, bytes: statSync(path).size };
}

// ---- run ----

const home = mkdtempSync(join(tmpdir(), "tovik-bench-editor-"));
const docs = mkdtempSync(join(tmpdir(), "tovik-bench-editor-docs-"));
const out = mkdtempSync(join(tmpdir(), "tovik-bench-editor-out-"));
writeFileSync(join(docs, "a.txt"), "bench\n");
const exportPlan = [];
for (const deckId of ["export-1", ...Array.from({ length: EXPORT_ROUNDS }, () => "export-40")]) {
  for (const f of FORMATS.filter((f) => EXPORT_FORMATS.has(f.id))) exportPlan.push({ deckId, format: f, path: join(out, `${exportPlan.length}-${deckId}.${f.ext}`) });
}
console.log(`load averages at start: ${loads()}`);
const { host, url } = await startHostWith(home, exportPlan.map((e) => e.path));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
try {
  const setupContext = await browser.newContext();
  await setupContext.addInitScript(() => localStorage.setItem("slides_onboarded", "1"));
  const setup = await setupContext.newPage();
  const invoke = await openConfigured(setup, url, 1);
  await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
  const { workspace } = await invoke("create_workspace", { args: { name: "Bench editor", sources: [{ kind: "folder", path: docs }], retrieval_mode: "full_context" } });
  const ws = workspace.id;
  const big = [];
  for (let i = 0; i < 10; i++) big.push(await noisePng(setup, 3 * 1024 * 1024, i + 1));
  const oneMb = [await noisePng(setup, 1024 * 1024, 101), await noisePng(setup, 1024 * 1024, 102)];
  const decks = [
    deck(ws, "typing-1", 1),
    deck(ws, "typing-40", 40),
    deck(ws, "images-40", 40, big.map((b, i) => imageSlide(`img${i}`, b))),
    deck(ws, "export-1", 1),
    deck(ws, "export-40", 40, [diagramSlide("d1"), diagramSlide("d2"), imageSlide("p1", oneMb[0]), imageSlide("p2", oneMb[1])]),
  ];
  for (const d of decks) await invoke("slides_save", { args: { workspace_id: ws, deck: d, take_snapshot: false } });
  console.log(`images: ten of ${mb(big.reduce((s, b) => s + (b.length * 3) / 4, 0) / 10)} each (base64 ${mb(big.reduce((s, b) => s + b.length, 0))} in all); two of ${mb((oneMb[0].length * 3) / 4)}`);
  // A page of the app is what lets the setup context's session cookie into the later contexts.
  const cookies = await setupContext.cookies();
  await setupContext.close();

  const freshPage = async (folded = false) => {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addCookies(cookies);
    await context.addInitScript((fold) => {
      localStorage.setItem("slides_onboarded", "1");
      localStorage.setItem("slides.editor.thumbsCollapsed", fold ? "1" : "0");
      localStorage.setItem("slides.editor.inspectorCollapsed", fold ? "1" : "0");
    }, folded);
    return context.newPage();
  };

  // (a) keystroke to paint
  if (PARTS.has("keys")) {
    const page = await freshPage();
    await page.setContent('<div contenteditable="true" style="font:16px sans-serif;padding:8px">x</div>');
    await page.locator("[contenteditable]").click();
    await installKeyProbe(page);
    const empty = await typeMeasured(page, KEYS, LETTERS);
    await page.context().close();
    const results = {};
    for (const [name, id, n] of [["1-slide deck", "typing-1", 1], ["40-slide deck", "typing-40", 40], ["40 slides, ten 3 MB images", "images-40", 40]]) {
      const p = await freshPage();
      results[name] = await typingInEditor(p, url, id, n);
      await p.context().close();
    }
    const line = (xs) => `median ${ms(median(xs))}, p95 ${ms(p95(xs))} over ${xs.length} keys`;
    console.log(`keystroke -> paint, ${FIELD} field of a 40-slide deck: ${line(results["40-slide deck"])} (goal < 16 ms)`);
    console.log(`  anchor, empty page's editable field: ${line(empty)}; ratio of medians ${(median(results["40-slide deck"]) / median(empty)).toFixed(2)}`);
    console.log(`  anchor, 1-slide deck: ${line(results["1-slide deck"])}; ratio of medians ${(median(results["40-slide deck"]) / median(results["1-slide deck"])).toFixed(2)}`);
    console.log(`  the 40-slide deck with ten 3 MB images: ${line(results["40 slides, ten 3 MB images"])}`);
    console.log(`  load averages now: ${loads()}`);
  }

  // (b) JS heap
  if (PARTS.has("heap")) {
    const idle = await freshPage();
    await idle.goto(new URL("slides", url).toString());
    await idle.locator('[data-deck="typing-40"]').waitFor();
    const heapIdle = await heapUsed(idle);
    await idle.context().close();
    const plain = await freshPage();
    await openEditor(plain, url, "typing-40", 40);
    const heapPlain = await heapUsed(plain);
    await plain.context().close();
    const heavy = await freshPage();
    await openEditor(heavy, url, "images-40", 40);
    const heapImages = await heapUsed(heavy);
    await heavy.getByRole("textbox", { name: "Paragraph" }).click();
    await heavy.keyboard.press("End");
    for (let burst = 0; burst < 5; burst++) {
      await heavy.keyboard.type("more ", { delay: 20 });
      await heavy.waitForTimeout(1200); // a pause ends a burst of typing, so each burst is an undo step
    }
    const heapTyped = await heapUsed(heavy);
    await heavy.context().close();
    console.log(`JS heap, 40-slide deck with ten 3 MB images open in the editor: ${mb(heapImages)}; after five bursts of typing: ${mb(heapTyped)}`);
    console.log(`  anchor, the same 40 slides without images: ${mb(heapPlain)}; ratio ${(heapImages / heapPlain).toFixed(2)}, difference ${mb(heapImages - heapPlain)}`);
    console.log(`  anchor, the slides page with no deck open: ${mb(heapIdle)}`);
    console.log(`  load averages now: ${loads()}`);
  }

  // (c) exports through the Export menu
  if (PARTS.has("export")) {
    const times = {};
    let page = null;
    let open = null;
    for (const e of exportPlan) {
      if (open !== e.deckId) {
        if (page) await page.context().close();
        page = await freshPage(FOLDED);
        await openEditor(page, url, e.deckId, FOLDED ? 0 : e.deckId === "export-1" ? 1 : 40);
        open = e.deckId;
      }
      const r = await exportTimed(page, e.format, e.path);
      (times[`${e.deckId}/${e.format.id}`] ??= []).push(r);
    }
    if (page) await page.context().close();
    if (FOLDED) console.log("(slide list and inspector folded)");
    for (const f of FORMATS.filter((f) => EXPORT_FORMATS.has(f.id))) {
      const forty = times[`export-40/${f.id}`];
      const one = times[`export-1/${f.id}`][0];
      const t = median(forty.map((r) => r.elapsed));
      const goal = f.id === "pdf" ? " (goal < 20 s)" : "";
      console.log(
        `export ${f.id.toUpperCase()}, 40 slides (two diagrams, two 1 MB images): ${(t / 1000).toFixed(2)} s, ${mb(forty[0].bytes)}${goal}; ` +
          `anchor 1 slide: ${(one.elapsed / 1000).toFixed(2)} s, ratio ${(t / one.elapsed).toFixed(1)}`,
      );
    }
    console.log(`load averages at the end: ${loads()}`);
  }
} finally {
  await browser.close();
  host.stdin.end();
  await new Promise((done) => host.on("exit", done));
  for (const dir of [home, docs, out]) rmSync(dir, { recursive: true, force: true });
}
