// Times the chat view in headless Chromium against veldaquist-host --serve: (a) from a click on a PDF
// citation to the cited page painted, for a 300-page PDF, in a fresh page (the first preview of the
// window's life) and again in the same page (a later preview); (b) from the last "chat:token" event to the
// answer's last words on screen. Each round is a new browser context, so nothing is cached between rounds.
// Run by hand (never a test):
//   cd ui && npx vite build --outDir /tmp/dist-bench --emptyOutDir
//   TOVIK_UI_DIST=/tmp/dist-bench TOVIK_HOST_BIN=/work/hostbin/veldaquist-host node ../bench/ui/pdf_preview.mjs
// Without TOVIK_UI_DIST the host serves its embedded front end. Options through the environment:
// BENCH_ROUNDS (5), BENCH_PAGES (300), BENCH_TOKEN_DELAY in ms between reply pieces (20), BENCH_REPLY
// ("short" or "long"), BENCH_CLICK ("done": click once the answer has ended; "early": as soon as the
// citation shows), BENCH_TRACE (1: resource timings, marks, console and zoom steps of each round).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { admit, chromium, embedWords, openConfigured, startHost } from "./support.mjs";


const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const PAGES = Number(process.env.BENCH_PAGES ?? 300);
const TOKEN_DELAY = Number(process.env.BENCH_TOKEN_DELAY ?? 20);
const CLICK = process.env.BENCH_CLICK ?? "done";
const TARGET = Math.max(1, PAGES - 63); // the page that holds the answer
const DIMS = 64;
const LAST_WORDS = "for thirty years.";
// "short": seven pieces; "long": an answer of about 6,000 characters of Markdown (paragraphs, a list, a
// table and a code block) in pieces of a few characters, as a model streams it.
const REPLY = process.env.BENCH_REPLY === "long" ? longReply() : ["The keeper ", "of the north ", "light was ", "Orlanda Vesk ", "[1]. ", "She kept it ", LAST_WORDS];

function longReply() {
  let text = "## The north light\n\n";
  for (let p = 0; p < 12; p++) {
    text += `The **keeper** of the north light in year ${1900 + p} was Orlanda Vesk [1], who logged the tonnage of every vessel and the state of the lamp. `;
    text += "Her ledger notes the freight, the customs tariff and the berth of each ship [1].\n\n";
    if (p === 4) text += "- lamp lit at dusk\n- fog horn in winter\n- ledger closed at dawn\n\n";
    if (p === 7) text += "| year | ships |\n|---|---|\n| 1901 | 40 |\n| 1902 | 44 |\n\n";
    if (p === 9) text += "```python\nfor ship in ledger:\n    print(ship.name, ship.tonnage)\n```\n\n";
  }
  text += "She kept it " + LAST_WORDS;
  const pieces = [];
  for (let i = 0; i < text.length - LAST_WORDS.length; i += 6) pieces.push(text.slice(i, Math.min(i + 6, text.length - LAST_WORDS.length)));
  pieces.push(LAST_WORDS);
  return pieces;
}

// A text PDF: one page per entry, a heading and lines of Helvetica (the shape of a plain report).
function makePdf(pages) {
  const esc = (s) => s.replace(/\\/g, "\\\\").replace(/\(/g, "\\(").replace(/\)/g, "\\)");
  const objects = [];
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = `<< /Type /Pages /Kids [${pages.map((_, i) => `${4 + i * 2} 0 R`).join(" ")}] /Count ${pages.length} >>`;
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  pages.forEach((lines, i) => {
    const ops = ["BT", "/F1 20 Tf", "72 720 Td", `(${esc(lines[0])}) Tj`, "/F1 11 Tf", "0 -30 Td"];
    for (const l of lines.slice(1)) ops.push(`(${esc(l)}) Tj`, "0 -15 Td");
    ops.push("ET");
    const text = ops.join("\n");
    objects[4 + i * 2] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + i * 2} 0 R >>`;
    objects[5 + i * 2] = `<< /Length ${Buffer.byteLength(text, "latin1")} >>\nstream\n${text}\nendstream`;
  });
  let out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const offsets = [];
  for (let n = 1; n < objects.length; n++) {
    offsets[n] = Buffer.byteLength(out, "latin1");
    out += `${n} 0 obj\n${objects[n]}\nendobj\n`;
  }
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let n = 1; n < objects.length; n++) out += `${String(offsets[n]).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

function reportPages() {
  const words = ["harbour", "ledger", "tonnage", "quay", "freight", "customs", "tariff", "vessel", "cargo", "berth"];
  return Array.from({ length: PAGES }, (_, p) => {
    if (p + 1 === TARGET) {
      return ["The north light", "The keeper of the north light was Orlanda Vesk.", "Orlanda Vesk kept the north light for thirty years."];
    }
    const lines = [`Section ${p + 1}: annual harbour report`];
    for (let l = 0; l < 36; l++) {
      const w = (k) => words[(p * 7 + l * 3 + k) % words.length];
      lines.push(`Line ${l + 1}: the ${w(0)} and ${w(1)} figures for ${w(2)} stayed close to the ${w(3)} of year ${1900 + p}.`);
    }
    return lines;
  });
}

// OpenAI-compatible chat (streamed in REPLY's pieces, TOKEN_DELAY apart) and embeddings.
function startModel() {
  const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const server = createServer(async (req, res) => {
    const parts = [];
    for await (const c of req) parts.push(c);
    const body = parts.length ? JSON.parse(Buffer.concat(parts).toString("utf8")) : {};
    if (req.url.startsWith("/v1/embeddings")) {
      const inputs = Array.isArray(body.input) ? body.input : [String(body.input ?? "")];
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ object: "list", data: inputs.map((t, index) => ({ object: "embedding", index, embedding: embedWords(String(t), DIMS) })) }));
      return;
    }
    if (req.url.startsWith("/v1/chat/completions")) {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      const chunk = (delta, finish) =>
        `data: ${JSON.stringify({ id: "c", object: "chat.completion.chunk", model: body.model, choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
      for (const piece of REPLY) {
        if (TOKEN_DELAY > 0) await pause(TOKEN_DELAY);
        res.write(chunk({ content: piece }, null));
      }
      res.write(chunk({}, "stop"));
      res.end("data: [DONE]\n\n");
      return;
    }
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ object: "list", data: [{ id: "bench-chat" }, { id: "bench-embed" }] }));
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

// In the page, before any of its scripts: the time of the last "chat:token" batch the event stream brings,
// of the first frame whose answer shows LAST_WORDS, of each click and of each frame whose preview canvas
// has painted a page.
function instrument(lastWords) {
  const Native = window.EventSource;
  window.EventSource = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (m) => {
        if (m.data.includes('"chat:token"')) {
          window.__bench.lastToken = performance.now();
          window.__bench.firstToken ||= window.__bench.lastToken;
          window.__bench.tokenMessages++;
        }
      });
    }
  };
  window.__bench = { firstToken: 0, lastToken: 0, tokenMessages: 0, textShown: 0, clicks: [], painted: [], long: [] };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__bench.long.push([Math.round(e.startTime), Math.round(e.duration)]);
  }).observe({ type: "longtask", buffered: true });
  document.addEventListener("click", () => window.__bench.clicks.push(performance.now()), true);
  let seenPaint = "0";
  const frame = () => {
    const b = window.__bench;
    if (!b.textShown) {
      const text = [...document.querySelectorAll('[data-testid="answer-text"]')].at(-1);
      if (text && text.textContent.includes(lastWords)) b.textShown = performance.now();
    }
    const canvas = document.querySelector('[data-testid="pdf-canvas"]');
    const mark = canvas ? `${canvas.dataset.page}:${canvas.dataset.painted}` : "0";
    if (canvas && canvas.dataset.painted !== "0" && mark !== seenPaint) b.painted.push({ at: performance.now(), page: Number(canvas.dataset.page) });
    seenPaint = mark;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms, min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)} (${xs.map((x) => x.toFixed(0)).join(", ")})`;

const home = mkdtempSync(join(tmpdir(), "tovik-bench-"));
const docs = mkdtempSync(join(tmpdir(), "tovik-bench-docs-"));
const pdf = makePdf(reportPages());
writeFileSync(join(docs, "harbour_report.pdf"), pdf);
const model = await startModel();
const { host, url } = await startHost(home);
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
const firsts = [];
const laters = [];
const tokens = [];

try {
  {
    const page = await browser.newPage();
    const invoke = await openConfigured(page, url, model.address().port, { ui: { theme: "light" } });
    await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
    const { workspace } = await invoke("create_workspace", {
      args: { name: "Bench report", sources: [{ kind: "folder", path: docs }], retrieval_mode: "embeddings" },
    });
    const t0 = Date.now();
    await invoke("index_workspace", { args: { id: workspace.id, force_reindex: false } });
    const stats = await invoke("get_workspace_stats", { id: workspace.id });
    console.log(`${PAGES}-page PDF of ${(pdf.length / 1024).toFixed(0)} kB, ${stats.chunk_count} passages indexed in ${((Date.now() - t0) / 1000).toFixed(1)} s; target page ${TARGET}`);
    await page.close();
  }

  for (let round = 0; round < ROUNDS; round++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await admit(context, url);
    const page = await context.newPage();
    page.setDefaultTimeout(30000);
    page.on("pageerror", (e) => console.log("page error:", e.message));
    if (process.env.BENCH_TRACE) page.on("console", (m) => console.log(`  console ${m.type()}: ${m.text().slice(0, 200)}`));
    await page.addInitScript(instrument, LAST_WORDS);
    await page.goto(new URL("chat", url).toString());
    await page
      .getByText("Ready to query Bench report")
      .waitFor()
      .catch(async (err) => {
        await page.screenshot({ path: join(tmpdir(), "pdf-preview-bench-failed.png") });
        throw err;
      });
    await page.getByTestId("composer").fill("Who was the keeper of the north light?");
    await page.getByTestId("composer").press("Enter");
    const chip = page.getByTestId("answer").last().locator('[data-testid="citation-chip"]', { hasText: `p.${TARGET}` }).first();
    await chip.waitFor();
    if (CLICK === "done") await page.getByRole("button", { name: "Send" }).waitFor();
    await chip.click();
    const first = await page.waitForFunction((p) => window.__bench.painted.find((x) => x.page === p) && window.__bench, TARGET);
    let b = await first.jsonValue();
    firsts.push(b.painted.find((x) => x.page === TARGET).at - b.clicks.at(-1));
    if (process.env.BENCH_TRACE) {
      const click = b.clicks.at(-1);
      const entries = await page.evaluate(() =>
        performance.getEntriesByType("resource").map((e) => ({ name: e.name.replace(/^.*\//, ""), start: e.startTime, end: e.responseEnd, size: e.transferSize })),
      );
      console.log(`  click at ${click.toFixed(0)}, painted at ${(click + firsts.at(-1)).toFixed(0)}`);
      const marks = await page.evaluate(() => performance.getEntriesByType("mark").map((m) => [m.name, m.startTime]));
      for (const [name, at] of marks) console.log(`  mark ${name.padEnd(30)} ${at.toFixed(0).padStart(6)}`);
      for (const e of entries) if (e.end > click - 2000 || /pdf|bytes/.test(e.name)) console.log(`  ${e.name.slice(0, 40).padEnd(40)} ${e.start.toFixed(0).padStart(6)} -> ${e.end.toFixed(0).padStart(6)}`);
    }
    if (CLICK === "done" || b.textShown) {
      await page.waitForFunction(() => window.__bench.textShown > 0);
      b = await page.evaluate(() => window.__bench);
      tokens.push(b.textShown - b.lastToken);
      if (process.env.BENCH_TRACE) {
        console.log(`  token messages ${b.tokenMessages}: first ${b.firstToken.toFixed(0)}, last ${b.lastToken.toFixed(0)}, shown ${b.textShown.toFixed(0)}`);
        console.log(`  long tasks: ${b.long.filter(([t]) => t > b.firstToken - 100).map(([t, d]) => `${t}+${d}`).join(" ")}`);
      }
    }

    if (process.env.BENCH_TRACE) {
      for (const step of ["Zoom in", "Zoom out"]) {
        const n = (await page.evaluate(() => window.__bench.painted.length));
        await page.getByRole("button", { name: step }).click();
        await page.waitForFunction((k) => window.__bench.painted.length > k, n);
        const z = await page.evaluate(() => window.__bench);
        console.log(`  ${step}: ${(z.painted.at(-1).at - z.clicks.at(-1)).toFixed(0)} ms`);
      }
    }
    // A later preview in the same window: close the pane and open the citation again.
    await page.getByRole("button", { name: "Close preview" }).click();
    await page.getByTestId("pdf-preview").waitFor({ state: "detached" });
    const before = await page.evaluate(() => window.__bench.painted.length);
    await chip.click();
    await page.waitForFunction((n) => window.__bench.painted.length > n, before);
    b = await page.evaluate(() => window.__bench);
    laters.push(b.painted.at(-1).at - b.clicks.at(-1));
    console.log(`round ${round + 1}: first preview ${firsts.at(-1).toFixed(0)} ms, later ${laters.at(-1).toFixed(0)} ms, last token to screen ${tokens.at(-1)?.toFixed(0) ?? "-"} ms`);
    await context.close();
  }
  console.log(`click to page painted, first preview of the page: ${fmt(firsts)}`);
  console.log(`click to page painted, later preview:             ${fmt(laters)}`);
  if (tokens.length) console.log(`last chat:token to answer on screen:               ${fmt(tokens)}`);
} finally {
  await browser.close();
  host.stdin.end();
  await new Promise((done) => host.on("exit", done));
  model.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(docs, { recursive: true, force: true });
}
