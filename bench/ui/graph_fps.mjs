// Times the knowledge graph view in headless Chromium on a 4,000-passage workspace: the time from the
// build_workspace_graph answer to the first frame of the scene, and frames per second while orbiting.
// Run by hand (never a test):
//   cd ui && npx vite build --outDir /tmp/dist-bench --emptyOutDir
//   TOVIK_UI_DIST=/tmp/dist-bench TOVIK_HOST_BIN=/work/hostbin/veldaquist-host node ../bench/ui/graph_fps.mjs
// Options through the environment: BENCH_CHUNKS (4000), BENCH_SECONDS of orbiting (6), BENCH_ROUNDS
// (3; each reloads the page, so the graph is built and drawn anew), BENCH_SHOT (a path: screenshot of the
// first round), BENCH_GL ("swiftshader", or "default" for Chromium's own choice). On a shared machine the
// figures swing with the load; the load average is printed with every round.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, embedWords, openConfigured, startHost } from "./support.mjs";


const CHUNKS = Number(process.env.BENCH_CHUNKS ?? 4000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 6);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const DIMS = 64;
const CHUNK_CHARS = 400;

function startEmbeddings() {
  const server = createServer(async (req, res) => {
    const parts = [];
    for await (const c of req) parts.push(c);
    const body = parts.length ? JSON.parse(Buffer.concat(parts).toString("utf8")) : {};
    const inputs = Array.isArray(body.input) ? body.input : [String(body.input ?? "")];
    const reply = JSON.stringify({
      object: "list",
      model: body.model ?? "bench-embed",
      data: inputs.map((t, index) => ({ object: "embedding", index, embedding: embedWords(String(t), DIMS) })),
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

// CPU time of the browser's GPU process (where the software rasteriser runs), summed over its threads:
// unlike frames per second it hardly depends on how busy the rest of the machine is.
function childPids(pid) {
  const out = [];
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid) out.push(Number(d), ...childPids(Number(d)));
    } catch {
      // The process ended meanwhile.
    }
  }
  return out;
}
function gpuProcessCpuMs() {
  let total = 0;
  for (const pid of childPids(process.pid)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=gpu-process")) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += (Number(f[11]) + Number(f[12])) * 10; // clock ticks of 10 ms
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

function loadAverage() {
  return loadavg().map((x) => x.toFixed(1)).join(" ");
}

// One round: open the view on a fresh page (so the graph is built and drawn anew), then time the first
// frame, the automatic turn and a drag orbit.
async function measure(page, url) {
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
  const edges = await page.getByText(/^\d+ edges$/).textContent();
  if (process.env.BENCH_SHOT) await page.screenshot({ path: process.env.BENCH_SHOT });

  // Idle: the slow automatic turn alone, pointer outside the scene.
  await page.mouse.move(2, 2);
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

  // Orbit: a slow circular drag for BENCH_SECONDS while the page counts its animation frames.
  const box = await page.locator("canvas").boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.evaluate(() => {
    window.__frames = [];
    window.__stopFrames = false;
    const tick = (t) => {
      window.__frames.push(t);
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.mouse.move(cx, cy);
  const cpuBefore = gpuProcessCpuMs();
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
  const cpuPerFrame = (gpuProcessCpuMs() - cpuBefore) / Math.max(1, frames.length - 1);
  const gaps = frames
    .slice(1)
    .map((t, i) => t - frames[i])
    .sort((a, b) => a - b);
  const span = (frames.at(-1) - frames[0]) / 1000;
  const orbit = {
    fps: (frames.length - 1) / span,
    median: gaps[gaps.length >> 1] ?? 0,
    p95: gaps[Math.floor(gaps.length * 0.95)] ?? 0,
    cpuPerFrame,
  };
  return { firstFrame: marks.frame - marks.answer, nodes, edges, idle, orbit };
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
  // A scene that fails to draw (a shader error, a lost context) must not pass for a fast one.
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") console.log(`page ${m.type()}: ${m.text().slice(0, 2000)}`);
  });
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
  const invoke = await openConfigured(page, url, embeddings.address().port, {
    rag: { chunk_size_chars: CHUNK_CHARS, chunk_overlap_pct: 0 },
  });
  await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
  const { workspace } = await invoke("create_workspace", {
    args: { name: "Bench graph", sources: [{ kind: "folder", path: docs }], retrieval_mode: "embeddings", embedding_provider: "openai_compat" },
  });
  const t0 = Date.now();
  await invoke("index_workspace", { args: { id: workspace.id, force_reindex: false } });
  const stats = await invoke("get_workspace_stats", { id: workspace.id });
  console.log(`indexed ${stats.chunk_count} passages in ${((Date.now() - t0) / 1000).toFixed(1)} s`);

  // The shape of the graph drawn: what the edges cost depends mostly on how long they are on screen.
  const graph = await invoke("build_workspace_graph", { args: { workspace_id: workspace.id, k_neighbours: 6, min_similarity: 0.55 } });
  const at = new Map(graph.nodes.map((n) => [n.id, n]));
  const bad = graph.nodes.filter((n) => ![n.x, n.y, n.z].every((c) => Number.isFinite(c) && Math.abs(c) <= 1.001)).length;
  const lengths = graph.edges
    .map((e) => [at.get(e.source), at.get(e.target)])
    .filter(([a, b]) => a && b)
    .map(([a, b]) => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z))
    .sort((x, y) => x - y);
  const q = (f) => (lengths[Math.floor(f * (lengths.length - 1))] ?? 0).toFixed(3);
  console.log(`edge lengths (scene units): median ${q(0.5)}, p90 ${q(0.9)}, max ${q(1)}; nodes out of range: ${bad}`);
  const rounds = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const r = await measure(page, url);
    rounds.push(r);
    console.log(
      `round ${round}: load ${loadAverage()}; ${r.nodes}, ${r.edges}; answer to first frame ${r.firstFrame.toFixed(0)} ms; ` +
        `automatic turn ${r.idle.toFixed(1)} fps; orbiting ${r.orbit.fps.toFixed(1)} fps (median frame ` +
        `${r.orbit.median.toFixed(1)} ms, p95 ${r.orbit.p95.toFixed(1)} ms; GPU process CPU ${r.orbit.cpuPerFrame.toFixed(0)} ms/frame)`,
    );
  }
  const median = (xs) => [...xs].sort((x, y) => x - y)[xs.length >> 1];
  console.log(
    `median of ${ROUNDS}: answer to first frame ${median(rounds.map((r) => r.firstFrame)).toFixed(0)} ms, ` +
      `automatic turn ${median(rounds.map((r) => r.idle)).toFixed(1)} fps, orbiting ${median(rounds.map((r) => r.orbit.fps)).toFixed(1)} fps`,
  );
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
