// The knowledge graph view in Chromium against the real back end: a small indexed workspace, the passage
// graph drawn, an extraction answered by a fake model with live progress, picking an entity and clearing.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it, onTestFailed } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { launchChromium, openWithFakeProvider, pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const workspaceName = `Graph fixture ${Date.now().toString(36)}`;

let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;

const invoke = pageInvoke(() => page);

// Eight short documents in three themes, so the passage graph has neighbours and separate groups.
const DOCUMENTS: Record<string, string> = {
  "engine.txt": "Charles Babbage designed the Analytical Engine, a mechanical computer with a mill and a store.",
  "notes.txt": "Ada Lovelace wrote notes on the Analytical Engine and an algorithm for Bernoulli numbers.",
  "difference.txt": "The Difference Engine by Charles Babbage computed polynomial tables with finite differences.",
  "loom.txt": "The Jacquard loom used punched cards to weave patterns; the Analytical Engine borrowed its punched cards.",
  "london.txt": "London in the 1830s: the Royal Society met, and Babbage held soirees for scientists and writers.",
  "bernoulli.txt": "Bernoulli numbers appear in number theory and analysis; Lovelace computed them step by step.",
  "society.txt": "The Royal Society of London published papers on mechanical calculation and engines.",
  "cards.txt": "Punched cards carried instructions for the loom and later for tabulating machines.",
};

const ENTITIES = [
  ["Charles Babbage", "person"],
  ["Analytical Engine", "technology"],
  ["Ada Lovelace", "person"],
  ["Bernoulli numbers", "concept"],
  ["Difference Engine", "technology"],
  ["Jacquard loom", "technology"],
  ["London", "location"],
  ["Royal Society", "organization"],
] as const;

// The k-th extraction reply: three entities that differ from chunk to chunk, and two relations.
function reply(k: number): string[] {
  const picked = [k, k + 1, k + 3].map((i) => ENTITIES[i % ENTITIES.length]);
  const body = {
    entities: picked.map(([name, kind]) => ({ name, kind, summary: `${name} appears in the fixture documents.` })),
    relations: [
      { source: picked[0][0], label: "related to", target: picked[1][0] },
      { source: picked[2][0], label: "part of", target: picked[0][0] },
    ],
  };
  const text = JSON.stringify(body);
  return [text.slice(0, 40), text.slice(40)];
}

/** Counts the canvas pixels that are not background and finds the brightest one outside `skip` boxes. */
async function canvasPixels(canvas: Locator, skip: { x: number; y: number; width: number; height: number }[] = []) {
  const box = (await canvas.boundingBox())!;
  const png = (await canvas.screenshot()).toString("base64");
  const stats = await page.evaluate(
    async ([data, holes, size]) => {
      const img = new Image();
      img.src = "data:image/png;base64," + data;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext("2d")!;
      ctx.drawImage(img, 0, 0);
      const { data: px } = ctx.getImageData(0, 0, c.width, c.height);
      const sx = c.width / size.width;
      const sy = c.height / size.height;
      let lit = 0;
      let best = { x: 0, y: 0, v: -1 };
      for (let y = 0; y < c.height; y++) {
        for (let x = 0; x < c.width; x++) {
          const i = (y * c.width + x) * 4;
          const v = px[i] + px[i + 1] + px[i + 2];
          if (v > 6 + 7 + 13 + 45) lit++;
          const cx = x / sx;
          const cy = y / sy;
          const inHole = holes.some((h) => cx >= h.x && cx <= h.x + h.width && cy >= h.y && cy <= h.y + h.height);
          if (!inHole && v > best.v) best = { x: cx, y: cy, v };
        }
      }
      return { lit, total: c.width * c.height, best };
    },
    [png, skip.map((h) => ({ ...h, x: h.x - box.x, y: h.y - box.y })), { width: box.width, height: box.height }] as const,
  );
  return { ...stats, best: { x: box.x + stats.best.x, y: box.y + stats.best.y, v: stats.best.v } };
}

const nextFrames = () =>
  page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

// The scene's canvas starts at the browser's default 300×150 and takes its room only once the renderer has
// measured its box, a few frames later (more on a loaded machine): where things are drawn is read after that.
async function sizedCanvasBox(canvas: Locator) {
  await canvas.waitFor();
  const fills = () =>
    canvas.evaluate((c) => {
      const room = c.parentElement!.getBoundingClientRect();
      const own = c.getBoundingClientRect();
      return own.width > 0 && Math.abs(own.width - room.width) < 1 && Math.abs(own.height - room.height) < 1;
    });
  await expect.poll(fills, { timeout: 15000 }).toBe(true);
  return (await canvas.boundingBox())!;
}

// Clicks the brightest point of the scene (a lit sphere) until `panel` opens. Toasts are dismissed first so
// none covers the point. Pointing at the scene stops its slow turn, but the turn eases out over a few
// frames, so a click that lands beside its sphere is tried again from a fresh look.
async function clickBrightestSphereUntil(canvas: Locator, panel: Locator) {
  const box = (await canvas.boundingBox())!;
  const legend = (await page.getByText("How to read this").locator("..").boundingBox())!;
  for (let attempt = 0; attempt < 6 && (await panel.count()) === 0; attempt++) {
    // A toast left by an earlier step (say "Knowledge graph ready") may cover the sphere.
    for (const dismiss of await page.getByRole("button", { name: "Dismiss" }).all()) {
      await dismiss.click().catch(() => undefined);
    }
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 5; i++) await nextFrames();
    const { best } = await canvasPixels(canvas, [legend]);
    await page.mouse.click(best.x, best.y);
    await panel.waitFor({ timeout: 5000 }).catch(() => undefined);
  }
  await panel.waitFor();
}

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-graph-docs-"));
  for (const [name, text] of Object.entries(DOCUMENTS)) writeFileSync(join(docs, name), text + "\n");
  mkdirSync(shots, { recursive: true });

  browser = await launchChromium(["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]);
  page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await openWithFakeProvider(page, invoke, url, fake.url);
  const created = await invoke<{ workspace: { id: string } }>("create_workspace", {
    args: {
      name: workspaceName,
      sources: [{ kind: "folder", path: docs }],
      retrieval_mode: "embeddings",
      embedding_provider: "openai_compat",
    },
  });
  await invoke("index_workspace", { args: { id: created.workspace.id, force_reindex: false } });
  await page.goto(new URL("graph", url).toString());
  await page.getByRole("button", { name: workspaceName }).click();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("the knowledge graph view", () => {
  it("draws the passage graph of the indexed workspace", async () => {
    await expect.poll(() => page.getByText("8 nodes").count(), { timeout: 15000 }).toBe(1);
    const canvas = page.locator("canvas");
    await sizedCanvasBox(canvas);
    await nextFrames();
    await page.screenshot({ path: join(shots, "graph-embeddings.png") });
    const { lit, total } = await canvasPixels(canvas);
    expect(lit).toBeGreaterThan(50);
    expect(lit).toBeLessThan(total / 2);
    await expect.poll(() => page.getByText("How to read this").count()).toBe(1);
  }, 60000);

  it("opens a passage's detail panel on a click and closes it on empty space", async () => {
    const canvas = page.locator("canvas");
    const panel = page.getByRole("complementary", { name: "Chunk detail" });
    await clickBrightestSphereUntil(canvas, panel);
    expect(await panel.getByText(/^#\d+$/).count()).toBe(1);
    expect(await panel.getByRole("button", { name: "Summarize" }).count()).toBe(1);
    await page.screenshot({ path: join(shots, "graph-embeddings-chunk.png") });

    // A corner of the scene (narrower now, beside the panel) far from every sphere.
    const narrower = (await canvas.boundingBox())!;
    await page.mouse.click(narrower.x + narrower.width - 20, narrower.y + 20);
    await expect.poll(() => panel.count()).toBe(0);
  }, 60000);

  it("extracts the knowledge graph with live progress", async () => {
    await page.getByRole("button", { name: "LLM graph" }).click();
    await page.getByText("No knowledge graph yet").waitFor();
    await page.screenshot({ path: join(shots, "graph-kg-empty.png") });

    const status = await invoke<{ total_chunks: number }>("get_workspace_kg_status", {
      args: { workspace_id: await activeWorkspaceId() },
    });
    const chunks = status.total_chunks;
    expect(chunks).toBe(Object.keys(DOCUMENTS).length);

    // Each model call waits until the test has set the next reply, so progress can be watched step by step.
    fake.holdAfter(0);
    fake.setReplyTokens(reply(0));
    let held = fake.whenHeld();
    await page.getByRole("button", { name: "Extract knowledge graph" }).click();
    await held;
    await page.getByText("Extracting knowledge graph").waitFor();
    for (let k = 1; k < chunks; k++) {
      fake.setReplyTokens(reply(k));
      held = fake.whenHeld();
      fake.release();
      await held;
      if (k === 3) {
        await expect
          .poll(() => page.getByTestId("kg-progress-counts").textContent())
          .toMatch(new RegExp(`^3/${chunks} chunks · \\+\\d+ entities · \\+\\d+ relations`));
        // The bar eases to its new width; the screenshot waits until it is there.
        await page.waitForFunction(() => {
          const bar = document.querySelector("[role=progressbar]");
          const fill = bar?.firstElementChild;
          return !!bar && !!fill && fill.getBoundingClientRect().width >= bar.getBoundingClientRect().width * 0.37;
        });
        await page.screenshot({ path: join(shots, "graph-kg-progress.png") });
      }
    }
    fake.holdAfter(null);
    fake.release();

    await page.getByText("Knowledge graph ready").waitFor({ timeout: 15000 });
    await expect.poll(() => page.getByText(`${ENTITIES.length} entities`, { exact: true }).count()).toBe(1);
    expect(await page.getByText("Extracting knowledge graph").count()).toBe(0);
    const canvas = page.locator("canvas");
    await sizedCanvasBox(canvas);
    await nextFrames();
    await page.screenshot({ path: join(shots, "graph-kg.png") });
    const { lit } = await canvasPixels(canvas);
    expect(lit).toBeGreaterThan(50);
  }, 60000);

  it("selects an entity and lists the passages that mention it", async () => {
    const canvas = page.locator("canvas");
    const panel = page.getByRole("complementary", { name: "Entity detail" });
    await clickBrightestSphereUntil(canvas, panel);
    await expect.poll(() => panel.getByTestId("entity-mentions").locator("li").count()).toBeGreaterThan(0);
    expect(await panel.getByText(/^\d+ mentions?$/).count()).toBe(1);
    expect(await panel.getByText(/^(Outgoing|Incoming) \(\d+\)$/).count()).toBeGreaterThan(0);
    await page.screenshot({ path: join(shots, "graph-kg-entity.png") });

    await page.evaluate(() => document.documentElement.classList.add("dark"));
    await nextFrames();
    await page.screenshot({ path: join(shots, "graph-kg-entity-dark.png") });
    await page.evaluate(() => document.documentElement.classList.remove("dark"));

    await panel.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => panel.count()).toBe(0);
  }, 60000);

  it("clears the knowledge graph after a yes", async () => {
    await page.evaluate(() => {
      const w = window as unknown as { confirm: (m: string) => unknown; __asked: string[] };
      w.__asked = [];
      w.confirm = (m: string) => {
        w.__asked.push(m);
        return Promise.resolve(true);
      };
    });
    await page.getByRole("button", { name: "Clear the extracted graph" }).click();
    await page.getByText("Knowledge graph cleared").waitFor();
    await page.getByText("No knowledge graph yet").waitFor();
    expect(await page.evaluate(() => (window as unknown as { __asked: string[] }).__asked)).toEqual([
      "Clear the extracted knowledge graph? You can re-extract it later.",
    ]);
    const status = await invoke<{ entity_count: number; processed_chunks: number }>("get_workspace_kg_status", {
      args: { workspace_id: await activeWorkspaceId() },
    });
    expect(status).toMatchObject({ entity_count: 0, processed_chunks: 0 });
    await page.screenshot({ path: join(shots, "graph-kg-cleared.png") });
  }, 60000);
});

describe("the chat pulse", () => {
  it("makes the passages cited by a chat answer fire until dismissed", async () => {
    onTestFailed(() => page.screenshot({ path: join(shots, "graph-pulse-failed.png") }).then(() => undefined));
    fake.setReplyTokens(["Babbage designed ", "the Analytical Engine [1]."]);
    await page.getByRole("link", { name: "Chat" }).click();
    await page.getByPlaceholder("Ask anything about your documents…").fill("Who designed the Analytical Engine?");
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByText("the Analytical Engine", { exact: false }).first().waitFor({ timeout: 10000 });

    await page.getByRole("link", { name: "Knowledge Graph" }).click();
    await page.getByRole("button", { name: "Embeddings" }).click();
    const badge = page.getByRole("button", { name: /^\d+ chunks? firing · dismiss$/ });
    await badge.waitFor({ timeout: 10000 });
    const canvas = page.locator("canvas");
    await sizedCanvasBox(canvas);
    await nextFrames();
    await page.screenshot({ path: join(shots, "graph-pulse.png") });
    expect((await canvasPixels(canvas)).lit).toBeGreaterThan(50);

    await badge.click();
    await expect.poll(() => badge.count()).toBe(0);
  }, 60000);
});

async function activeWorkspaceId(name = workspaceName): Promise<string> {
  const list = await invoke<{ id: string; name: string }[]>("list_workspaces");
  return list.find((w) => w.name === name)!.id;
}

/** Where the scene's starting camera (at 3.5, 2.4, 3.5 looking at the origin, 50° high) draws a point. */
function screenPoint(p: { x: number; y: number; z: number }, width: number, height: number) {
  const eye = [3.5, 2.4, 3.5];
  const len = (v: number[]) => Math.hypot(v[0], v[1], v[2]);
  const norm = (v: number[]) => v.map((c) => c / len(v));
  const cross = (a: number[], b: number[]) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const dot = (a: number[], b: number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const back = norm(eye);
  const right = norm(cross([0, 1, 0], back));
  const up = cross(back, right);
  const rel = [p.x - eye[0], p.y - eye[1], p.z - eye[2]];
  const depth = -dot(rel, back);
  const lens = 1 / Math.tan((50 * Math.PI) / 360);
  return {
    x: (1 + (dot(rel, right) * lens * (height / width)) / depth) * (width / 2),
    y: (1 - (dot(rel, up) * lens) / depth) * (height / 2),
  };
}

// A hub-heavy graph, as a real workspace gives: every passage has five entities of its own, and one entity
// is named in all of them. Its plain principal-axis placement puts nearly every entity on one spot.
describe("a hub-heavy knowledge graph", () => {
  const hubName = `Hub graph ${Date.now().toString(36)}`;
  const PASSAGES = 24;
  let hubDocs: string;

  const hubReply = (k: number) => {
    const own = Array.from({ length: 5 }, (_, j) => ({ name: `Topic ${k} item ${j}`, kind: j % 2 ? "concept" : "technology", summary: "" }));
    const body = {
      entities: [{ name: "Shared hub", kind: "organization", summary: "" }, ...own],
      relations: own.slice(1).map((e, j) => ({ source: own[j].name, label: "next to", target: e.name })),
    };
    return [JSON.stringify(body)];
  };

  afterAll(() => {
    if (hubDocs) rmSync(hubDocs, { recursive: true, force: true });
  });

  it("shows its entities apart, and a click opens one", async () => {
    onTestFailed(() => page.screenshot({ path: join(shots, "graph-kg-hub-failed.png") }).then(() => undefined));
    hubDocs = mkdtempSync(join(tmpdir(), "tovik-graph-hub-"));
    for (let k = 0; k < PASSAGES; k++) writeFileSync(join(hubDocs, `note${k}.txt`), `Note ${k} about part ${k} of the machine.\n`);
    const created = await invoke<{ workspace: { id: string } }>("create_workspace", {
      args: { name: hubName, sources: [{ kind: "folder", path: hubDocs }], retrieval_mode: "full_context" },
    });
    const ws = created.workspace.id;
    await invoke("index_workspace", { args: { id: ws, force_reindex: false } });

    // Every model call waits for the test to set its reply.
    fake.holdAfter(0);
    fake.setReplyTokens(hubReply(0));
    let held = fake.whenHeld();
    const extraction = invoke("extract_workspace_kg", { args: { workspace_id: ws, force: false } });
    await held;
    for (let k = 1; k < PASSAGES; k++) {
      fake.setReplyTokens(hubReply(k));
      held = fake.whenHeld();
      fake.release();
      await held;
    }
    fake.holdAfter(null);
    fake.release();
    await extraction;

    const graph = await invoke<{ nodes: { id: string; x: number; y: number; z: number }[] }>("build_workspace_kg_graph", {
      args: { workspace_id: ws },
    });
    expect(graph.nodes.length).toBe(1 + 5 * PASSAGES);

    await page.goto(new URL("graph", url).toString());
    await page.getByRole("button", { name: hubName }).click();
    await page.getByRole("button", { name: "LLM graph" }).click();
    await expect.poll(() => page.getByText(`${graph.nodes.length} entities`, { exact: true }).count(), { timeout: 15000 }).toBe(1);
    const canvas = page.locator("canvas");
    const box = await sizedCanvasBox(canvas);
    // Most entities land on screen spots of their own (2 pixels apart at least; a sphere is some 13 across)
    // from the starting camera. The plain placement gave the five entities of a passage one spot.
    const spots = graph.nodes.map((n) => screenPoint(n, box.width, box.height));
    const alone = spots.filter((a, i) => spots.every((b, j) => i === j || Math.hypot(a.x - b.x, a.y - b.y) >= 2));
    expect(alone.length / spots.length).toBeGreaterThan(0.75);
    await nextFrames();
    await page.screenshot({ path: join(shots, "graph-kg-hub.png") });

    const panel = page.getByRole("complementary", { name: "Entity detail" });
    await clickBrightestSphereUntil(canvas, panel);
    expect(await panel.getByText(/^\d+ mentions?$/).count()).toBe(1);
    await page.screenshot({ path: join(shots, "graph-kg-hub-entity.png") });
    await panel.getByRole("button", { name: "Close" }).click();
  }, 90000);
});
