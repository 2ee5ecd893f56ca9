// Measures typing in the chat composer in headless Chromium against veldaquist-host --serve (prints figures,
// asserts nothing): keystroke to paint (the keydown's time stamp to the first task after the next frame),
// median and p95 over BENCH_KEYS keys, in a 50-turn conversation (25 questions and 25 answers of a few
// paragraphs, each citing passages, from the fake model of scripts/slides_window). Anchors measured in the
// same run: the same composer over an empty conversation, and a plain text box on an empty page.
// Run by hand (never a test):
//   cd ui && npm run build && (rebuild the host) && TOVIK_HOST_BIN=<build>/veldaquist-host node ../bench/ui/chat_composer.mjs
// BENCH_KEYS (default 100), BENCH_TURNS (questions asked, default 25).
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { admit, chromium, installKeyProbe, openConfigured, startHost, typeMeasured } from "./support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const KEYS = Number(process.env.BENCH_KEYS ?? 100);
const TURNS = Number(process.env.BENCH_TURNS ?? 25);
const LETTERS = "how deep is the harbour at low tide ";

const loads = () => loadavg().map((x) => x.toFixed(2)).join(" ");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const line = (xs) => `median ${median(xs).toFixed(1)} ms, p95 ${p95(xs).toFixed(1)} ms over ${xs.length} keys`;

/** The fake OpenAI-compatible model, answering chat with a few cited paragraphs; resolves its port. */
function startModel(work) {
  const portFile = join(work, "model_url");
  const model = spawn("python3", [resolve(here, "../../scripts/slides_window/fake_slides_model.py"), "--port-file", portFile, "--delay-ms", "40", "--long-answers"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((ok, fail) => {
    model.stdout.on("data", (c) => {
      if (c.toString().includes("listening")) ok({ model, port: Number(new URL(readFileSync(portFile, "utf8")).port) });
    });
    model.on("exit", (code) => fail(new Error(`fake model exited (${code})`)));
  });
}

const work = mkdtempSync(join(tmpdir(), "tovik-bench-chat-"));
const docs = join(work, "docs");
const home = join(work, "home");
mkdirSync(docs);
mkdirSync(home);
writeFileSync(
  join(docs, "harbour.md"),
  "# The harbour\n\nThe harbour has a lighthouse built in 1887 from granite; its lamp was first lit in 1888.\n" +
    "A fleet of forty boats works from the quay, and cargo passes customs before the warehouses.\n\n## Ferries\n\n" +
    "The island ferry leaves at 9 and at 17 on weekdays. Spring tides are the highest of the month.\n",
);
writeFileSync(join(docs, "tides.txt"), "Tides decide the ferry timetable; spring tides are the highest.\n");
writeFileSync(join(docs, "customs.txt"), "Customs checks every container before it reaches the warehouse.\n");

console.log(`load averages at start: ${loads()}`);
const { model, port } = await startModel(work);
const { host, url } = await startHost(home);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const invoke = await openConfigured(page, url, port);
  await invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
  const { workspace } = await invoke("create_workspace", {
    args: { name: "Harbour notes", sources: [{ kind: "folder", path: docs }], retrieval_mode: "embeddings", embedding_provider: "openai_compat" },
  });
  await invoke("index_workspace", { args: { id: workspace.id, force_reindex: false } });
  await page.goto(new URL("chat", url).toString());
  const composer = page.getByTestId("composer");
  await composer.waitFor();
  await composer.click();
  await installKeyProbe(page);

  // Anchor: the same composer over an empty conversation.
  const emptyConversation = await typeMeasured(page, KEYS, LETTERS);
  await composer.fill("");

  // 25 questions, each answered (with citations) before the next.
  for (let i = 1; i <= TURNS; i++) {
    await composer.fill(`Question ${i}: when was the lighthouse built, and when do the ferries leave?`);
    await composer.press("Enter");
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="answer"] [data-testid="citations"]').length >= n, i, { timeout: 60000 });
    await page.getByRole("button", { name: "Send" }).waitFor({ timeout: 60000 });
  }
  const answers = await page.locator('[data-testid="answer"]').count();
  const chips = await page.getByTestId("citation-chip").count();
  await composer.click();
  const full = await typeMeasured(page, KEYS, LETTERS);

  // Anchor: a plain text box on an empty page.
  const plain = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await admit(plain.context(), url);
  await plain.setContent('<textarea rows="2" style="font:14px sans-serif;width:600px"></textarea>');
  await plain.locator("textarea").click();
  await installKeyProbe(plain);
  const empty = await typeMeasured(plain, KEYS, LETTERS);

  console.log(`keystroke -> paint, chat composer with ${answers * 2} turns (${chips} citation chips): ${line(full)}`);
  console.log(`  anchor, the composer of an empty conversation: ${line(emptyConversation)}; ratio of medians ${(median(full) / median(emptyConversation)).toFixed(2)}`);
  console.log(`  anchor, a text box on an empty page: ${line(empty)}; ratio of medians ${(median(full) / median(empty)).toFixed(2)}`);
  console.log(`  load averages now: ${loads()}`);
} finally {
  await browser.close();
  host.stdin.end();
  model.kill();
  rmSync(work, { recursive: true, force: true });
}
