// Times the knowledge graph view in headless Chromium on a 4,000-passage workspace: the time from the
// build_workspace_graph answer to the first frame of the scene, and frames per second while orbiting.
// Run by hand (never a test):
//   cd ui && npx vite build --outDir /tmp/dist-bench --emptyOutDir
//   TOVIK_UI_DIST=/tmp/dist-bench TOVIK_HOST_BIN=/work/hostbin/veldaquist-host node ../bench/ui/graph_fps.mjs
// Options through the environment: BENCH_CHUNKS (4000), BENCH_SECONDS of orbiting (6), BENCH_GL
// ("swiftshader", or "default" for Chromium's own choice).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");

const CHUNKS = Number(process.env.BENCH_CHUNKS ?? 4000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 6);
const DIMS = 64;
const CHUNK_CHARS = 400;

// Embeddings from the words of a text: passages sharing topic words land near each other.
function embed(text) {
  const v = new Array(DIMS).fill(0);
  for (const w of text.toLowerCase().match(/[a-z0-9]+/g) ?? []) {
    let h = 2166136261;
    for (let i = 0; i < w.length; i++) h = Math.imul(h ^ w.charCodeAt(i), 16777619) >>> 0;
    v[h % DIMS] += 1;
  }
  const n = Math.hypot(...v) || 1;
  return v.map((x) => x / n);
}

function startEmbeddings() {
  const server = createServer(async (req, res) => {
    const parts = [];
    for await (const c of req) parts.push(c);
    const body = parts.length ? JSON.parse(Buffer.concat(parts).toString("utf8")) : {};
    const inputs = Array.isArray(body.input) ? body.input : [String(body.input ?? "")];
    const reply = JSON.stringify({
      object: "list",
      model: body.model ?? "bench-embed",
      data: inputs.map((t, index) => ({ object: "embedding", index, embedding: embed(String(t)) })),
    });
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(reply);
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

// Documents of about CHUNK_CHARS characters per passage, in 24 topics of 12 words each.
function writeCorpus(folder) {
  const topics = Array.from({ length: 24 }, (_, t) => Array.from({ length: 12 }, (_, w) => `topic${t}word${w}`));
  const perFile = 100;
  for (let f = 0; f * perFile < CHUNKS; f++) {
    const passages = [];
    for (let p = 0; p < perFile && f * perFile + p < CHUNKS; p++) {
      const words = topics[(f * perFile + p) % topics.length];
      let text = `Passage ${f}-${p}.`;
      for (let i = 0; text.length < CHUNK_CHARS - 20; i++) text += " " + words[(i * 7 + p) % words.length];
      passages.push(text);
    }
    writeFileSync(join(folder, `doc-${String(f).padStart(3, "0")}.md`), passages.join("\n\n") + "\n");
  }
}

function startHost(home) {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(here, "../../build/veldaquist-host");
  const host = spawn(bin, ["--serve", "127.0.0.1:0"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    stdio: ["pipe", "ignore", "pipe"],
  });
  return new Promise((ok, fail) => {
    let seen = "";
    host.stderr.on("data", (c) => {
      seen += c.toString();
      const m = /serving (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (m) ok({ host, url: m[1] });
    });
    host.on("exit", (code) => fail(new Error(`host exited (${code}): ${seen}`)));
  });
}

const home = mkdtempSync(join(tmpdir(), "tovik-bench-"));
const docs = mkdtempSync(join(tmpdir(), "tovik-bench-docs-"));
writeCorpus(docs);
const embeddings = await startEmbeddings();
const { host, url } = await startHost(home);
const gl = process.env.BENCH_GL === "default" ? [] : ["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"];
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", ...gl] });

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  // Marks the moment the page has read build_workspace_graph's answer.
  await page.addInitScript(() => {
    const original = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      const response = await original(input, init);
      if (typeof init?.body === "string" && init.body.includes('"build_workspace_graph"')) {
        const json = response.json.bind(response);
        response.json = async () => {
          const value = await json();
          performance.mark("tovik:graph-answer");
          return value;
        };
      }
      return response;
    };
  });
  await page.goto(url);
  await page.waitForFunction(() => "__TOVIK_IPC__" in window);
  const invoke = (cmd, payload = {}) => page.evaluate(([c, p]) => window.__TOVIK_IPC__.invoke(c, p), [cmd, payload]);
  const base = `http://127.0.0.1:${embeddings.address().port}/v1`;
  await invoke("update_settings", {
    args: {
      patch: {
        providers: { openai_compat: { base_url: base, chat_model: "bench-chat", embed_model: "bench-embed" } },
        active_chat_provider: "openai_compat",
        active_embed_provider: "openai_compat",
        rag: { chunk_size_chars: CHUNK_CHARS, chunk_overlap_pct: 0 },
      },
    },
  });
  await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
  const { workspace } = await invoke("create_workspace", {
    args: { name: "Bench graph", sources: [{ kind: "folder", path: docs }], retrieval_mode: "embeddings", embedding_provider: "openai_compat" },
  });
  const t0 = Date.now();
  await invoke("index_workspace", { args: { id: workspace.id, force_reindex: false } });
  const stats = await invoke("get_workspace_stats", { id: workspace.id });
  console.log(`indexed ${stats.chunk_count} passages in ${((Date.now() - t0) / 1000).toFixed(1)} s`);

  await page.goto(new URL("graph", url).toString());
  await page.getByRole("button", { name: "Bench graph" }).click();
  const first = await page.waitForFunction(
    () => {
      const answer = performance.getEntriesByName("tovik:graph-answer").at(-1);
      const frame = performance.getEntriesByName("tovik:graph-first-frame").at(-1);
      return answer && frame ? { answer: answer.startTime, frame: frame.startTime } : null;
    },
    null,
    { timeout: 120000 },
  );
  const marks = await first.jsonValue();
  const nodes = await page.getByText(/^\d+ nodes$/).textContent();
  console.log(`graph: ${nodes}; answer to first frame: ${(marks.frame - marks.answer).toFixed(0)} ms`);

  // Idle: the slow automatic turn alone, pointer outside the scene.
  const idle = await page.evaluate(
    (ms) =>
      new Promise((done) => {
        const frames = [];
        const tick = (t) => {
          frames.push(t);
          if (t - frames[0] < ms) requestAnimationFrame(tick);
          else done((frames.length - 1) / ((t - frames[0]) / 1000));
        };
        requestAnimationFrame(tick);
      }),
    3000,
  );
  console.log(`automatic turn: ${idle.toFixed(1)} fps`);

  // Orbit: a slow circular drag for BENCH_SECONDS while the page counts its animation frames.
  const box = await page.locator("canvas").boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.evaluate(() => {
    window.__frames = [];
    const tick = (t) => {
      window.__frames.push(t);
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  const start = Date.now();
  for (let i = 0; Date.now() - start < SECONDS * 1000; i++) {
    const a = i / 15;
    await page.mouse.move(cx + Math.cos(a) * 200, cy + Math.sin(a) * 80, { steps: 2 });
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => {
    window.__stopFrames = true;
    return window.__frames;
  });
  const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
  const span = (frames.at(-1) - frames[0]) / 1000;
  const fps = (frames.length - 1) / span;
  const p95 = gaps[Math.floor(gaps.length * 0.95)] ?? 0;
  console.log(`orbiting: ${fps.toFixed(1)} fps over ${span.toFixed(1)} s (median frame ${gaps[gaps.length >> 1]?.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms)`);
  const info = await page.evaluate(() => {
    const c = document.createElement("canvas").getContext("webgl2");
    const ext = c?.getExtension("WEBGL_debug_renderer_info");
    return ext ? c.getParameter(ext.UNMASKED_RENDERER_WEBGL) : "unknown";
  });
  console.log(`renderer: ${info}`);
} finally {
  await browser.close();
  host.stdin.end();
  await new Promise((done) => host.on("exit", done));
  embeddings.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(docs, { recursive: true, force: true });
}
