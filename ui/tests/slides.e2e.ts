// The slide views in Chromium against the real back end: a stored deck with every layout, block kind,
// status and background drawn and compared with reference screenshots; stored markup that must not run;
// a generation started from the form with a fake model; the presenter's keys, blank screens and clock.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it, onTestFailed } from "vitest";
import type { Browser, Page } from "playwright-core";
import { pageInvoke } from "./support/app_page";
import { indexAndWait, openSlidesPage } from "./support/slides_page";
import { startFakeOpenAi, type FakeChatRequest, type FakeOpenAi } from "./support/fake_openai";
import { compareWithReference } from "./support/screens";
import { fixtureDeck, hostileDeck } from "./support/slide_decks";
import { pageAtRest } from "./support/still_page";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const references = join(__dirname, "screens", "slides");
const workspaceName = `Slides fixture ${Date.now().toString(36)}`;

let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let workspaceId = "";

const invoke = pageInvoke(() => page);
const shot = (name: string, p: Page = page) => p.screenshot({ path: join(shots, `slides-${name}.png`) });

async function openDeckPage(p: Page, deckId: string) {
  await p.goto(new URL("slides", url).toString());
  await p.locator(`[data-deck="${deckId}"] button`).first().click();
  await p.getByTestId("slide-rail").waitFor();
}

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-slides-docs-"));
  writeFileSync(join(docs, "harbour.txt"), "The harbour has a lighthouse built in 1887 and a fleet of forty boats.\n");
  writeFileSync(join(docs, "tides.txt"), "Tides decide the ferry timetable; spring tides are the highest.\n");
  mkdirSync(shots, { recursive: true });
  // The editor's inspector stays folded, so the reference pictures get the width of the canvas.
  ({ browser, page, workspaceId } = await openSlidesPage({
    url,
    fakeUrl: fake.url,
    docs,
    workspaceName,
    viewport: { width: 1600, height: 1000 },
    inspectorCollapsed: true,
  }));
  await indexAndWait(invoke, workspaceId);
  for (const deck of [fixtureDeck(workspaceId), hostileDeck(workspaceId)]) {
    const failure = await page.evaluate(async (args) => {
      const ipc = (window as unknown as { __TOVIK_IPC__: { invoke(c: string, p: unknown): Promise<unknown> } }).__TOVIK_IPC__;
      return ipc.invoke("slides_save", { args }).then(() => null, (err) => JSON.stringify(err));
    }, { workspace_id: workspaceId, deck, take_snapshot: false });
    if (failure) throw new Error(`saving ${deck.id}: ${failure}`);
  }
}, 90000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("the slides view", () => {
  it("lists the stored decks of the active workspace with their theme swatch", async () => {
    await page.goto(new URL("slides", url).toString());
    await page.getByText(`${workspaceName} ·`).waitFor();
    await page.getByText("2 decks").waitFor();
    await page.locator('[data-deck="fixture-every-layout"] [data-swatch="minimal-light"]').waitFor();
    await page.getByText("Minimal Light", { exact: false }).first().waitFor();
    // The bundled fonts are served by the host and used by the page.
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [document.fonts.check("16px Inter"), document.fonts.check("16px 'JetBrains Mono'")];
    });
    expect(fonts).toEqual([true, true]);
    await shot("view");
  });
});

describe("the renderer", () => {
  it("draws every layout, block kind, status and background like the reference pictures", async () => {
    await openDeckPage(page, "fixture-every-layout");
    const deck = fixtureDeck(workspaceId);
    const changed: string[] = [];
    for (const [i, s] of deck.slides.entries()) {
      await page.getByTestId("slide-rail").getByTestId("thumbnail-select").nth(i).click();
      const canvas = page.locator(`.slide-canvas[data-slide-id="${s.id}"]`);
      await canvas.waitFor();
      // A diagram is drawn from its source after the slide shows.
      await canvas.locator("[data-diagram-pending]").waitFor({ state: "detached" });
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      const png = await canvas.screenshot({ animations: "disabled" });
      const diff = await compareWithReference(page, png, join(references, `${String(i + 1).padStart(2, "0")}-${s.id}.png`));
      if (diff.changed > 0.01) {
        writeFileSync(join(shots, `slides-changed-${s.id}.png`), png);
        changed.push(`${s.id}: ${(diff.changed * 100).toFixed(2)}%`);
      }
    }
    expect(changed).toEqual([]);
    // Spot checks of what the pictures show.
    await page.getByTestId("slide-rail").getByTestId("thumbnail-select").nth(1).click();
    const failed = page.locator('.slide-canvas[data-slide-status="error"]');
    await page.getByTestId("slide-rail").getByTestId("thumbnail-select").nth(16).click();
    await failed.getByText("Slide failed to generate").waitFor();
    expect(await failed.getAttribute("aria-label")).toBe("Slide error: model call failed: connection refused");
  });
});

describe("stored markup", () => {
  it("a cached diagram SVG and texts carrying script run nothing, and the labels still show", async () => {
    await page.evaluate(() => delete (window as unknown as { __pwned?: string }).__pwned);
    await openDeckPage(page, "fixture-hostile");
    const canvas = page.locator('.slide-canvas[data-slide-id="hostile-diagram"]');
    await canvas.locator('[data-block="diagram"] svg').waitFor();
    await canvas.getByText("Collect data").waitFor();
    await canvas.getByText("Train model").waitFor();
    const inDom = await canvas.evaluate((el) => ({
      scripts: el.querySelectorAll("script").length,
      handlers: [...el.querySelectorAll("*")].filter((n) => [...n.attributes].some((a) => a.name.startsWith("on"))).length,
      images: el.querySelectorAll("img").length,
      links: el.querySelectorAll("[href], [*|href]").length,
    }));
    expect(inDom).toEqual({ scripts: 0, handlers: 0, images: 0, links: 0 });
    // Its <style> (not scoped to the diagram) is dropped, so the window keeps its looks.
    expect(await page.evaluate(() => getComputedStyle(document.body).display)).toBe("block");
    await page.getByTestId("slide-rail").getByTestId("thumbnail-select").nth(1).click();
    const text = page.locator('.slide-canvas[data-slide-id="hostile-text"]');
    await text.getByText(`<img src=x onerror="window.__pwned='entity'"> stays text`).waitFor();
    expect(await text.locator("img, script").count()).toBe(0);
    // A check that nothing runs: an image's error handler would fire only once its load has failed, and
    // nothing marks that none will, so the page gets a moment before it is read.
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: string }).__pwned ?? null)).toBeNull();
    await shot("hostile");
  });
});

const OUTLINE = {
  title: "Harbour basics",
  subtitle: "From the indexed notes",
  description: "Lighthouse, fleet and tides.",
  slides: [
    { title: "Harbour basics", layout_hint: "title_slide", intent: "Open", topics: ["harbour"], citation_hints: [1] },
    { title: "The lighthouse", layout_hint: "title_and_content", intent: "History", topics: ["lighthouse"], citation_hints: [1] },
    { title: "Thanks", layout_hint: "closing", intent: "Close", topics: ["tides"], citation_hints: [2] },
  ],
};

function contentReply(req: FakeChatRequest): string {
  const asked = req.messages.map((m) => m.content).join("\n");
  const titleOf = OUTLINE.slides.find((s) => asked.includes(s.title))?.title ?? "Slide";
  return JSON.stringify({
    title: titleOf,
    layout: "title_and_content",
    blocks: [
      { kind: "title", text: titleOf, level: 1 },
      { kind: "bullets", style: "disc", items: [{ text: "Built in 1887", depth: 0 }] },
    ],
    speaker_notes: `Notes for ${titleOf}`,
    citations: [1],
  });
}

describe("generating a deck from the form", () => {
  it("shows the phases and the locked outline, then opens the new deck", async () => {
    onTestFailed(async () => {
      await shot("generation-failed");
      console.log("chat requests:", fake.chatRequests.map((r) => r.messages[0]?.content.slice(0, 40)));
    });
    let releaseContent!: () => void;
    const contentGate = new Promise<void>((ok) => (releaseContent = ok));
    fake.setReplyFor(async (req) => {
      const system = req.messages.find((m) => m.role === "system")?.content ?? "";
      if (system.startsWith("You design presentation slide decks")) return [JSON.stringify(OUTLINE)];
      if (system.startsWith("You write the body of a single presentation slide")) {
        await contentGate;
        return [contentReply(req)];
      }
      if (system.startsWith("You suggest visuals")) return [JSON.stringify({ entries: [] })];
      return null;
    });
    try {
      await page.goto(new URL("slides", url).toString());
      await page.locator("#slides-focus").fill("the lighthouse and the fleet");
      await page.getByRole("button", { name: "Generate deck" }).click();
      const progress = page.getByTestId("slides-progress");
      await progress.getByText("Outline locked: 3 slides").waitFor({ timeout: 15000 });
      await progress.getByText("Writing slides").waitFor();
      expect(await progress.locator('[data-filled="1"]').count()).toBe(3);
      await page.getByRole("button", { name: "Cancel" }).waitFor();
      await shot("generating");
      releaseContent();
      await page.waitForURL(/\/slides\/[0-9a-f-]{36}$/, { timeout: 20000 });
      await page.getByText("Harbour basics").first().waitFor();
      await expect.poll(() => page.getByTestId("slide-rail").getByTestId("thumbnail-select").count()).toBe(3);
      const outlineAsk = fake.chatRequests.find((r) => r.messages[0]?.content.startsWith("You design"));
      expect(outlineAsk?.messages.map((m) => m.content).join("\n")).toContain("the lighthouse and the fleet");
      await shot("generated");
    } finally {
      fake.setReplyFor(null);
    }
  });
});

describe("the presenter", () => {
  it("moves with the keys, blanks the screen, toggles notes and keeps time on a fake clock", async () => {
    const pContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // A second browser context gets in with the first one's session cookie.
    await pContext.addCookies(await page.context().cookies());
    const p = await pContext.newPage();
    try {
      await p.clock.install({ time: new Date("2026-01-05T10:00:00Z") });
      await p.addInitScript(() => localStorage.setItem("slides_onboarded", "1"));
      await openDeckPage(p, "fixture-every-layout");
      await p.clock.pauseAt(new Date("2026-01-05T11:00:00Z"));
      await p.getByRole("button", { name: "Present" }).click();
      const presenter = p.getByTestId("presenter");
      const current = () => presenter.locator(".slide-canvas").first().getAttribute("data-slide-id");
      const clock = () => p.getByTestId("presenter-clock").textContent();
      expect(await current()).toBe("title-slide");
      // The Notes button sits above the slide, not on its corner.
      const notesBox = (await p.getByRole("button", { name: "Show notes panel" }).boundingBox())!;
      const slideBox = (await presenter.locator(".slide-canvas").first().boundingBox())!;
      expect(notesBox.y + notesBox.height).toBeLessThanOrEqual(slideBox.y);
      await p.keyboard.press("ArrowLeft");
      expect(await current()).toBe("title-slide");
      await p.keyboard.press("ArrowRight");
      await p.keyboard.press("Space");
      expect(await current()).toBe("title-content");
      await p.keyboard.press("End");
      expect(await current()).toBe("failed");
      await p.keyboard.press("ArrowRight");
      expect(await current()).toBe("failed");
      await p.keyboard.press("Home");
      await p.keyboard.press("b");
      await presenter.locator('[data-blank="black"]').waitFor();
      await p.keyboard.press("w");
      await presenter.locator('[data-blank="white"]').waitFor();
      await p.keyboard.press("w");
      await presenter.locator(".slide-canvas").first().waitFor();
      await p.keyboard.press("n");
      await p.getByTestId("speaker-notes").getByText("This deck shows every layout.").waitFor();
      await pageAtRest(p);
      await shot("presenter-notes", p);
      await p.keyboard.press("n");

      await p.clock.runFor(90_000);
      await expect.poll(clock).toBe("00:01:30");
      await p.getByTitle("Pause").click();
      await p.clock.runFor(60_000);
      expect(await clock()).toBe("00:01:30");
      await p.getByTitle("Resume").click();
      await p.clock.runFor(30_000);
      await expect.poll(clock).toBe("00:02:00");
      await p.keyboard.press("t");
      await expect.poll(clock).toBe("00:00:00");
      await p.clock.runFor(5_000);
      await expect.poll(clock).toBe("00:00:05");
      await shot("presenter", p);
      await p.keyboard.press("Escape");
      await expect.poll(() => presenter.count()).toBe(0);
    } finally {
      await pContext.close();
    }
  });
});

describe("a custom theme from a user file", () => {
  it("palette entries and fonts holding CSS text or markup stay inside their own style values", async () => {
    const hostile = {
      id: "hostile-theme",
      name: "Hostile theme",
      description: "Values that try to leave their property.",
      built_in: false,
      palette: {
        bg: "#ffffff",
        fg: "#111111",
        muted: "#888888; } body { display: none } .x {",
        primary: "red; background-image: url(x)",
        accent: "</style><script>window.__pwned='theme'</script>",
        success: "#16a34a",
        warn: "#d97706",
        error: "#dc2626",
      },
      typography: {
        heading_font: "Inter",
        body_font: "x; } * { visibility: hidden } a {",
        mono_font: "monospace",
        scale: 1,
        heading_weight: 700,
        body_weight: 400,
      },
      spacing: { slide_padding_pct: 6, block_gap_pct: 2, radius_px: 8 },
      decoration: { title_accent: "underline", footer_rule: true, page_numbers: true },
    };
    // Saving refuses such a theme; a file the user put in the theme folder is still listed and drawn.
    const themes = join(inject("hostConfigDir"), "slide_themes");
    mkdirSync(themes, { recursive: true });
    writeFileSync(join(themes, "hostile-theme.json"), JSON.stringify(hostile, null, 2));
    const deck = { ...hostileDeck(workspaceId), id: "fixture-hostile-theme", title: "Hostile theme deck", theme_id: "hostile-theme" };
    await invoke("slides_save", { args: { workspace_id: workspaceId, deck, take_snapshot: false } });
    await page.goto(new URL("slides", url).toString());
    await page.locator('[data-swatch="hostile-theme"]').first().waitFor();
    await openDeckPage(page, "fixture-hostile-theme");
    const canvas = page.locator(".slide-canvas").first();
    await canvas.getByText("Collect data").waitFor();
    const seen = await page.evaluate(() => ({
      body: getComputedStyle(document.body).display,
      canvasVisible: getComputedStyle(document.querySelector(".slide-canvas")!).visibility,
      styleElements: [...document.querySelectorAll("style")].filter((s) => s.textContent?.includes("__pwned")).length,
      pwned: (window as unknown as { __pwned?: string }).__pwned ?? null,
    }));
    expect(seen).toEqual({ body: "block", canvasVisible: "visible", styleElements: 0, pwned: null });
    await shot("hostile-theme");
  });
});
