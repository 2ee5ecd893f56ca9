// Regenerating one slide from the editor's inspector in Chromium, against the real back end and a fake
// OpenAI-compatible model: a success replaces the slide (same id and place, stored with a snapshot), the
// in-flight banner goes and the form can be used again; a model failure puts the slide back as it was,
// status and content, and leaves the stored deck alone.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { SlideDeck } from "../src/api/types";
import { deck, slide } from "../src/testing/slide_fixtures";
import { pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeChatRequest, type FakeOpenAi } from "./support/fake_openai";
import { indexAndWait, openSlidesPage } from "./support/slides_page";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const DECK_ID = "regeneration-deck";
const FAILED_REASON = "model call failed: connection refused";

let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;
let workspaceId = "";
const invoke = pageInvoke(() => page);

function regenerationDeck(ws: string): SlideDeck {
  return deck(
    [
      slide("s-fleet", "Harbour fleet", {
        blocks: [
          { kind: "title", text: "Harbour fleet", level: 1 },
          {
            kind: "bullets",
            style: "disc",
            items: [
              { text: "Boats: forty in 1900", depth: 0, icon: null },
              { text: "Crew — six per boat", depth: 0, icon: null },
            ],
          },
        ],
        speaker_notes: "The fleet then and now.",
      }),
      slide("s-failed", "Generation failed", {
        blocks: [
          { kind: "title", text: "Generation failed", level: 1 },
          { kind: "paragraph", text: `This slide could not be generated: ${FAILED_REASON}.`, emphasis: "normal" },
        ],
        status: { status: "error", reason: FAILED_REASON },
      }),
      slide("s-close", "Thank you"),
    ],
    { id: DECK_ID, workspace_id: ws, title: "Regeneration", theme_id: "minimal-light", created_at: Date.now(), updated_at: Date.now() },
  );
}

const isContentPass = (req: FakeChatRequest) =>
  (req.messages.find((m) => m.role === "system")?.content ?? "").startsWith("You write the body of a single presentation slide");

const rail = () => page.getByTestId("slide-rail").getByTestId("thumbnail-item");
const stored = () => invoke<SlideDeck>("slides_get", { args: { workspace_id: workspaceId, id: DECK_ID } });
const banner = () => page.getByTestId("inflight-banner");
const regenerateButton = () => page.getByRole("button", { name: "Regenerate" });

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-regeneration-docs-"));
  writeFileSync(join(docs, "fleet.txt"), "The lighthouse keeper counted forty boats in 1900; each boat had a crew of six.\n");
  mkdirSync(shots, { recursive: true });
  ({ browser, page, workspaceId } = await openSlidesPage({
    url,
    fakeUrl: fake.url,
    docs,
    workspaceName: "Regeneration",
    viewport: { width: 1440, height: 900 },
  }));
  await indexAndWait(invoke, workspaceId);
  await invoke("slides_save", { args: { workspace_id: workspaceId, deck: regenerationDeck(workspaceId), take_snapshot: false } });
  await page.goto(new URL("slides", url).toString());
  await page.locator(`[data-deck="${DECK_ID}"] button`).first().click();
  await page.getByRole("button", { name: "Undo" }).waitFor();
  await page.getByRole("tab", { name: "Content" }).click();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("regenerating one slide", () => {
  it("replaces the slide, clears the banner and leaves the form ready for another run", async () => {
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    fake.setReplyFor(async (req) => {
      if (!isContentPass(req)) return null;
      await gate;
      return [
        JSON.stringify({
          title: "The lighthouse keeper",
          layout: "title_and_content",
          blocks: [
            { kind: "title", text: "The lighthouse keeper", level: 1 },
            { kind: "bullets", style: "disc", items: [{ text: "Boats: forty, counted by the keeper", depth: 0 }, { text: "Crew of six each", depth: 0 }] },
          ],
          speaker_notes: "Who counted the boats.",
          citations: [],
        }),
      ];
    });
    try {
      await rail().nth(0).getByTestId("thumbnail-select").click();
      await page.getByRole("textbox", { name: "Regeneration hint" }).fill("Focus on the lighthouse keeper");
      await regenerateButton().click();

      // While the model writes: the slide waits (… in the list, a skeleton on the canvas) under the banner.
      await banner().getByText("Regenerating slide…").waitFor();
      await banner().getByText("content", { exact: true }).waitFor();
      await rail().nth(0).getByText("…", { exact: true }).waitFor();
      await page.locator('.slide-canvas[data-slide-status="pending"]').waitFor();
      await page.screenshot({ path: join(shots, "slide-regenerating.png") });
      const asked = fake.chatRequests.filter(isContentPass).map((r) => r.messages.map((m) => m.content).join("\n"));
      expect(asked.at(-1)).toContain("Focus on the lighthouse keeper");

      release();
      await banner().waitFor({ state: "detached" });
      const canvas = page.locator('.slide-canvas[id="slide-canvas-s-fleet"]');
      await canvas.getByText("The lighthouse keeper").waitFor();
      expect(await canvas.getAttribute("data-slide-status")).toBe("ok");
      expect(await rail().nth(0).getByText("…", { exact: true }).count()).toBe(0);
      expect(await rail().nth(0).textContent()).toContain("1/3");

      const saved = await stored();
      expect(saved.slides.map((s) => s.id)).toEqual(["s-fleet", "s-failed", "s-close"]);
      expect(saved.slides[0].index).toBe(0);
      expect(saved.slides[0].blocks[0]).toEqual({ kind: "title", text: "The lighthouse keeper", level: 1 });
      expect(saved.slides[0].status).toEqual({ status: "ok" });
      const history = await invoke<unknown[]>("slides_history_list", { args: { workspace_id: workspaceId, id: DECK_ID } });
      expect(history).toHaveLength(1);

      // The form works again: the hint takes text and the button is enabled.
      const hint = page.getByRole("textbox", { name: "Regeneration hint" });
      await hint.fill("Shorter");
      expect(await hint.inputValue()).toBe("Shorter");
      expect(await regenerateButton().isEnabled()).toBe(true);
      await page.screenshot({ path: join(shots, "slide-regenerated.png") });
    } finally {
      release();
      fake.setReplyFor(null);
    }
  });

  it("a model failure puts the slide's earlier status and content back and stores nothing", async () => {
    const before = await stored();
    await rail().nth(1).getByTestId("thumbnail-select").click();
    const canvas = page.locator('.slide-canvas[id="slide-canvas-s-failed"]');
    await canvas.getByText("Slide failed to generate").waitFor();
    const drawnBefore = await canvas.innerHTML();

    let release!: () => void;
    fake.failNextChat(500, "upstream exploded", new Promise<void>((ok) => (release = ok)));
    try {
      await page.getByRole("textbox", { name: "Regeneration hint" }).fill("");
      await regenerateButton().click();
      await banner().getByText("Regenerating slide…").waitFor();
      await rail().nth(1).getByText("…", { exact: true }).waitFor();
      expect(await canvas.getAttribute("data-slide-status")).toBe("pending");
      release();

      const toast = page.getByRole("alert").filter({ hasText: "Generation failed" });
      await toast.waitFor();
      expect(await toast.textContent()).toContain("model call failed");
      await banner().waitFor({ state: "detached" });
      await rail().nth(1).getByText("err", { exact: true }).waitFor();
      expect(await canvas.getAttribute("data-slide-status")).toBe("error");
      expect(await canvas.getAttribute("aria-label")).toBe(`Slide error: ${FAILED_REASON}`);
      expect(await canvas.innerHTML()).toBe(drawnBefore);
      await toast.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
      await page.screenshot({ path: join(shots, "slide-regeneration-failed.png") });

      expect(await stored()).toEqual(before);
      const history = await invoke<unknown[]>("slides_history_list", { args: { workspace_id: workspaceId, id: DECK_ID } });
      expect(history).toHaveLength(1);
      expect(await regenerateButton().isEnabled()).toBe(true);
    } finally {
      release();
      fake.failNextChat(null);
    }
  });
});
