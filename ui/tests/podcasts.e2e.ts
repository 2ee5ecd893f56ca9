// The audio overview view in Chromium against the real back end: an indexed workspace, episodes generated
// by a fake model with visible phases, played through a speech synthesis stub whose utterances end on a
// timer, paused, switched, cancelled, finished while another view is shown, and deleted.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it, onTestFailed } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openWithFakeProvider, pageInvoke } from "./support/app_page";
import { startFakeOpenAi, type FakeOpenAi } from "./support/fake_openai";

const url = inject("hostUrl");
const shots = join(__dirname, "..", "test-results");
const workspaceName = `Lighthouse papers ${Date.now().toString(36)}`;

let browser: Browser;
let page: Page;
let fake: FakeOpenAi;
let docs: string;

const invoke = pageInvoke(() => page);
const shot = (name: string) => page.screenshot({ path: join(shots, `podcasts-${name}.png`) });

/** The same screen in the dark theme. */
async function darkShot(name: string) {
  const still = await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
  await page.evaluate(() => document.documentElement.classList.add("dark"));
  await shot(`${name}-dark`);
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
  await still.evaluate((el) => el.remove());
}

const DOCUMENTS: Record<string, string> = {
  "lighthouse.txt": "The harbour lighthouse was built in 1887 from granite; its lamp was first lit in 1888.",
  "keepers.md": "# Keepers\n\nThree keepers lived at the lighthouse and kept a log of every storm.",
  "fleet.txt": "The fishing fleet counted forty boats in 1900 and relied on the lighthouse at night.",
};

/** One model reply that serves both passes: the outline reader takes `beats`, the dialogue reader the rest. */
function episodeReply(title: string, texts: string[]): string[] {
  const body = {
    beats: [
      { heading: "Hook", note: "Why a granite lighthouse still matters." },
      { heading: "Keepers", note: "Who kept the lamp burning." },
    ],
    title,
    description: `A short conversation about ${title.toLowerCase()}.`,
    turns: texts.map((text, i) => ({ speaker: i % 2 === 0 ? "host" : "expert", text })),
  };
  const text = JSON.stringify(body);
  return [text.slice(0, 30), text.slice(30)];
}

const FIRST = {
  title: "The granite lighthouse",
  turns: [
    "So, a lighthouse built in 1887 — what makes it special?",
    "It is granite, and the lamp was first lit a year later, in 1888.",
    "And somebody had to keep that lamp burning every night?",
    "Three keepers did, and they logged every storm.",
  ],
};
const SECOND = {
  title: "Forty boats and one light",
  turns: ["How big was the fleet?", "Forty boats in 1900.", "All guided home by the same light?"],
};

// Replaces the window's speech synthesis: utterances end after `__speech.delay` ms, or at 40 ms a
// character while it is null (paused time does not count); with `__speech.failWith` set, an utterance
// reports that error code instead of speaking. A cancel reports "interrupted" on the cut utterance a moment later, and the voice list arrives
// shortly after load with a "voiceschanged", as in Chromium. Like WebKitGTK, an utterance spoken while the
// previous one's "end" is being dispatched is lost: it starts but never ends.
const SPEECH_STUB = `(() => {
  const voices = [
    { name: "Microsoft Hedda - German (Germany)", lang: "de-DE", voiceURI: "hedda", localService: true, default: false },
    { name: "Microsoft David - English (United States)", lang: "en-US", voiceURI: "david", localService: true, default: false },
    { name: "Microsoft Zira - English (United States)", lang: "en-US", voiceURI: "zira", localService: true, default: true },
  ];
  const state = { delay: null, failWith: null, spoken: [], calls: [], voicesReady: false };
  window.__speech = state;
  class Utterance extends EventTarget {
    constructor(text) { super(); this.text = text; this.voice = null; this.lang = ""; this.rate = 1; this.pitch = 1; this.volume = 1; }
  }
  const synth = new EventTarget();
  let current = null, timer = null, remaining = 0, startedAt = 0, paused = false, ending = false;
  const run = () => {
    startedAt = Date.now();
    timer = setTimeout(() => {
      const u = current;
      if (!u) return;
      ending = true;
      u.dispatchEvent(new Event("end"));
      ending = false;
      if (current === u) current = null;
    }, Math.max(0, remaining));
  };
  Object.assign(synth, {
    get speaking() { return current !== null; },
    get paused() { return paused; },
    pending: false,
    getVoices: () => (state.voicesReady ? voices : []),
    speak(u) {
      state.spoken.push({ text: u.text, voice: u.voice ? u.voice.name : null, lang: u.lang, rate: u.rate, pitch: u.pitch });
      if (ending) { state.lost = (state.lost || 0) + 1; current = null; return; }
      if (state.failWith) {
        const code = state.failWith;
        setTimeout(() => { const e = new Event("error"); e.error = code; u.dispatchEvent(e); }, 0);
        return;
      }
      current = u; remaining = state.delay ?? u.text.length * 40;
      if (!paused) run();
    },
    cancel() {
      state.calls.push("cancel");
      clearTimeout(timer);
      const u = current; current = null;
      if (u) setTimeout(() => { const e = new Event("error"); e.error = "interrupted"; u.dispatchEvent(e); }, 0);
    },
    pause() {
      state.calls.push("pause");
      if (paused) return;
      paused = true;
      if (current) { clearTimeout(timer); remaining -= Date.now() - startedAt; }
    },
    resume() {
      state.calls.push("resume");
      if (!paused) return;
      paused = false;
      if (current) run();
    },
  });
  Object.defineProperty(window, "speechSynthesis", { value: synth, configurable: true });
  window.SpeechSynthesisUtterance = Utterance;
  setTimeout(() => { state.voicesReady = true; synth.dispatchEvent(new Event("voiceschanged")); }, 100);
})();`;

// Removes speech synthesis from the window, as a platform without it would be.
const NO_SPEECH = `Object.defineProperty(window, "speechSynthesis", { value: undefined, configurable: true });
window.SpeechSynthesisUtterance = undefined;`;

type Spoken = { text: string; voice: string | null; rate: number; pitch: number };
const speech = () =>
  page.evaluate(() => (window as unknown as { __speech: { spoken: Spoken[]; calls: string[] } }).__speech);
const setSpeechDelay = (ms: number | null) =>
  page.evaluate((d) => ((window as unknown as { __speech: { delay: number | null } }).__speech.delay = d), ms);
const setSpeechFailure = (code: string | null) =>
  page.evaluate((c) => ((window as unknown as { __speech: { failWith: string | null } }).__speech.failWith = c), code);

/** Records the podcast events the page receives, through the same bridge the front end listens on. */
async function recordPodcastEvents() {
  await page.evaluate(async () => {
    type Ipc = {
      invoke(cmd: string, payload?: unknown): Promise<unknown>;
      transformCallback(fn: (r: { payload: unknown }) => void): number;
    };
    const w = window as unknown as { __TOVIK_IPC__: Ipc; __podcastEvents: { event: string; payload: unknown }[] };
    w.__podcastEvents = [];
    for (const event of ["podcast:complete", "podcast:error"]) {
      const handler = w.__TOVIK_IPC__.transformCallback((r) => w.__podcastEvents.push({ event, payload: r.payload }));
      await w.__TOVIK_IPC__.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
    }
  });
}
const podcastEvents = () =>
  page.evaluate(
    () => (window as unknown as { __podcastEvents: { event: string; payload: Record<string, unknown> }[] }).__podcastEvents,
  );

/** expect.poll with room for a loaded machine (its own default is one second). */
const poll = <T>(fn: () => Promise<T>) => expect.poll(fn, { timeout: 15000 });

const bar = () => page.getByTestId("player-bar");
const control = (name: string) => bar().getByRole("button", { name, exact: true });
const position = () => page.getByTestId("player-position").textContent();
const episodeItems = () => page.getByTestId("podcast-episode");
const nextFrames = () =>
  page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

async function dismissToasts() {
  for (const dismiss of await page.getByRole("button", { name: "Dismiss" }).all()) {
    await dismiss.click().catch(() => undefined);
  }
}

/** Starts a generation whose first model call waits at its hold point until released. */
async function generateHeld(reply: { title: string; turns: string[] }) {
  fake.setReplyTokens(episodeReply(reply.title, reply.turns));
  fake.holdAfter(0);
  const held = fake.whenHeld();
  await page.getByRole("button", { name: "Generate episode" }).click();
  await held;
}

function releaseModel() {
  fake.holdAfter(null);
  fake.release();
}

beforeAll(async () => {
  fake = await startFakeOpenAi();
  docs = mkdtempSync(join(tmpdir(), "tovik-podcast-docs-"));
  for (const [name, text] of Object.entries(DOCUMENTS)) writeFileSync(join(docs, name), text + "\n");
  mkdirSync(shots, { recursive: true });

  browser = await launchChromium(["--disable-gpu"]);
  page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  page.setDefaultTimeout(10000);
  page.on("pageerror", (e) => console.log("page error:", e.message));
  await page.addInitScript(SPEECH_STUB);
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
  await page.goto(new URL("podcasts", url).toString());
  await page.getByRole("button", { name: workspaceName }).click();
  await page.getByText("0 episodes").waitFor();
  await recordPodcastEvents();
}, 60000);

afterAll(async () => {
  releaseModel();
  await browser?.close();
  await fake?.close();
  if (docs) rmSync(docs, { recursive: true, force: true });
});

describe("the audio overview view", () => {
  it("shows the introduction and the empty list", async () => {
    await page.getByText("Turn this workspace into a podcast").waitFor();
    await page.getByText("Use the form on the left to generate your first episode.").waitFor();
    await shot("empty");
    await darkShot("empty");
  });

  it("generates an episode through its phases, with a toast and the new item", async () => {
    onTestFailed(() => shot("generate-failed").then(() => undefined));
    // Every phase label the badge shows, in order.
    await page.evaluate(() => {
      const w = window as unknown as { __phases: string[] };
      w.__phases = [];
      const seen = () => {
        const text = document.querySelector('[data-testid="podcast-phase"]')?.textContent ?? null;
        if (text && w.__phases[w.__phases.length - 1] !== text) w.__phases.push(text);
      };
      new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByLabel("Focus (optional)").fill("  the lighthouse keepers ");
    await generateHeld(FIRST);
    await page.getByTestId("podcast-phase").getByText("Outlining").waitFor();
    expect(await page.getByLabel("Target turns").isDisabled()).toBe(true);
    // The back end announces the dialogue phase 12 seconds after the outline began.
    await page.getByTestId("podcast-phase").getByText("Writing").waitFor({ timeout: 20000 });
    await page.getByText("Writing the dialogue…").waitFor();
    expect(await page.getByTestId("podcast-progress").locator('[data-filled="true"]').count()).toBe(3);
    await shot("generating");
    await darkShot("generating");

    releaseModel();
    await page.getByText("Episode ready", { exact: true }).waitFor();
    await page.getByText(FIRST.title).first().waitFor();
    await page.getByText("1 episode", { exact: true }).waitFor();
    expect(await page.getByTestId("podcast-progress").count()).toBe(0);
    const phases = await page.evaluate(() => (window as unknown as { __phases: string[] }).__phases);
    const order = ["Preparing", "Outlining", "Writing", "Saving", "Done"];
    expect(phases).toContain("Outlining");
    expect(phases).toContain("Writing");
    expect(phases.map((p) => order.indexOf(p))).toEqual([...phases.map((p) => order.indexOf(p))].sort());

    const prompts = fake.chatRequests.slice(-2).map((r) => r.messages[1].content);
    expect(prompts[0]).toContain("Focus: the lighthouse keepers\nTone: friendly, curious, and engaging — like NPR's Planet Money\nLanguage: auto");
    expect(prompts[1]).toContain("Target length: about 18 turns.");
    await dismissToasts();
  }, 60000);

  it("plays an episode through to the end with the chosen voices", async () => {
    await episodeItems().filter({ hasText: FIRST.title }).getByRole("button").first().click();
    await page.getByRole("heading", { name: FIRST.title }).waitFor();
    await page.getByText(`${FIRST.turns.length} turns`, { exact: true }).first().waitFor();
    expect(await control("Previous turn").isDisabled()).toBe(true);
    expect(await control("Stop").isDisabled()).toBe(true);
    await control("Play").click();
    await poll(position).toBe(`${FIRST.turns.length} / ${FIRST.turns.length}`);
    await poll(() => control("Play").isDisabled()).toBe(true);
    expect(await control("Next turn").isDisabled()).toBe(true);
    expect(await control("Previous turn").isDisabled()).toBe(false);
    expect(await control("Stop").isDisabled()).toBe(false);
    expect(await page.getByText("— now speaking").count()).toBe(1);

    const { spoken } = await speech();
    expect(spoken.map((s) => s.text)).toEqual(FIRST.turns);
    expect(spoken.map((s) => [s.voice, s.rate, s.pitch])).toEqual(
      FIRST.turns.map((_, i) =>
        i % 2 === 0
          ? ["Microsoft Zira - English (United States)", 1.02, 1.08]
          : ["Microsoft David - English (United States)", 0.98, 0.92],
      ),
    );
  });

  it("pauses and resumes the same utterance, and the transcript follows", async () => {
    await setSpeechDelay(600_000);
    await page.getByTestId("transcript").getByRole("button").nth(1).click();
    await poll(position).toBe(`2 / ${FIRST.turns.length}`);
    const spokenBefore = (await speech()).spoken.length;
    await control("Pause").click();
    await control("Resume").waitFor();
    await control("Resume").click();
    await control("Pause").waitFor();
    const after = await speech();
    expect(after.spoken.length).toBe(spokenBefore);
    expect(after.calls.slice(-2)).toEqual(["pause", "resume"]);

    const rows = page.getByTestId("transcript").getByRole("button");
    expect(await rows.nth(0).getAttribute("data-past")).toBe("true");
    expect(await rows.nth(1).getAttribute("data-active")).toBe("true");
    await rows.nth(1).getByText("— now speaking").waitFor();
    await nextFrames();
    await shot("playing");
    await darkShot("playing");

    await control("Stop").click();
    await poll(position).toBe(`1 / ${FIRST.turns.length}`);
    expect(await page.getByText("— now speaking").count()).toBe(0);
  });

  it("stops the speech and starts at the first turn when another episode is opened", async () => {
    await generateHeld(SECOND);
    releaseModel();
    await page.getByText("2 episodes", { exact: true }).waitFor();
    await dismissToasts();

    await page.getByTestId("transcript").getByRole("button").nth(2).click();
    await poll(position).toBe(`3 / ${FIRST.turns.length}`);
    const cancelsBefore = (await speech()).calls.filter((c) => c === "cancel").length;
    await episodeItems().filter({ hasText: SECOND.title }).getByRole("button").first().click();
    await page.getByRole("heading", { name: SECOND.title }).waitFor();
    await poll(position).toBe(`1 / ${SECOND.turns.length}`);
    await control("Play").waitFor();
    expect(await page.getByText("— now speaking").count()).toBe(0);
    const { calls, spoken } = await speech();
    expect(calls.filter((c) => c === "cancel").length).toBeGreaterThan(cancelsBefore);
    expect(spoken[spoken.length - 1].text).toBe(FIRST.turns[2]);
  });

  it("cancels a generation without an error toast", async () => {
    await page.getByRole("button", { name: "Back to list" }).click();
    const aborted = fake.abortedStreams();
    const errorsBefore = (await podcastEvents()).filter((e) => e.event === "podcast:error").length;
    await generateHeld({ title: "Never finished", turns: ["Hello?"] });
    await page.getByTestId("podcast-progress").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Generate episode" }).waitFor();
    expect(await page.getByTestId("podcast-progress").count()).toBe(0);

    await poll(async () => (await podcastEvents()).filter((e) => e.event === "podcast:error").length).toBe(errorsBefore + 1);
    const last = (await podcastEvents()).filter((e) => e.event === "podcast:error").pop()!;
    expect(last.payload).toMatchObject({ kind: "cancelled", error: "operation cancelled" });
    await nextFrames();
    expect(await page.getByText("Podcast generation failed").count()).toBe(0);
    expect(fake.abortedStreams()).toBeGreaterThan(aborted);
    expect(await page.getByText("2 episodes", { exact: true }).count()).toBe(1);
    fake.holdAfter(null);
  });

  it("lists a generation that finished while the chat was shown", async () => {
    const third = { title: "Storm logs", turns: ["What did the keepers write?", "Every storm, by hand."] };
    await generateHeld(third);
    await page.getByRole("link", { name: "Chat" }).click();
    await page.waitForURL(/\/chat$/);
    const completes = (await podcastEvents()).filter((e) => e.event === "podcast:complete").length;
    onTestFailed(() => shot("away-failed").then(() => undefined));
    releaseModel();
    await poll(async () => (await podcastEvents()).filter((e) => e.event === "podcast:complete").length).toBe(completes + 1);
    await page.getByText("Episode ready", { exact: true }).waitFor();

    await page.getByRole("link", { name: "Audio Overview" }).click();
    await page.getByText("3 episodes", { exact: true }).waitFor();
    expect(await episodeItems().first().textContent()).toContain(third.title);
    expect(await page.getByTestId("podcast-progress").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Generate episode" }).isDisabled()).toBe(false);
    await dismissToasts();
  });

  it("deletes an episode only after a yes, closing it when it was open", async () => {
    await page.evaluate(() => {
      const w = window as unknown as { confirm: (m: string) => unknown; __asked: string[]; __answers: boolean[] };
      w.__asked = [];
      w.__answers = [false, true];
      w.confirm = (m: string) => {
        w.__asked.push(m);
        return Promise.resolve(w.__answers.shift() ?? false);
      };
    });
    const item = episodeItems().filter({ hasText: SECOND.title });
    await item.getByRole("button").first().click();
    await page.getByRole("heading", { name: SECOND.title }).waitFor();
    await item.getByRole("button", { name: "Delete episode" }).click();
    await poll(() => page.evaluate(() => (window as unknown as { __asked: string[] }).__asked.length)).toBe(1);
    await nextFrames();
    expect(await episodeItems().count()).toBe(3);
    expect(await page.getByRole("heading", { name: SECOND.title }).count()).toBe(1);

    await item.getByRole("button", { name: "Delete episode" }).click();
    await page.getByText("Episode deleted").waitFor();
    await page.getByText("2 episodes", { exact: true }).waitFor();
    await page.getByText("Turn this workspace into a podcast").waitFor();
    expect(await page.evaluate(() => (window as unknown as { __asked: string[] }).__asked)).toEqual([
      `Delete "${SECOND.title}"? This can't be undone.`,
      `Delete "${SECOND.title}"? This can't be undone.`,
    ]);
    const list = await invoke<{ title: string }[]>("list_podcasts", { args: { workspace_id: await workspaceId() } });
    expect(list.map((e) => e.title)).not.toContain(SECOND.title);
    await dismissToasts();
  });

  it("shows TTS unavailable with every control disabled when the window cannot speak", async () => {
    const muteContext = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    // A second browser context gets in with the first one's session cookie.
    await muteContext.addCookies(await page.context().cookies());
    const mute = await muteContext.newPage();
    try {
      await mute.addInitScript(NO_SPEECH);
      await mute.goto(new URL("podcasts", url).toString());
      await mute.getByRole("button", { name: workspaceName }).click();
      await mute.getByTestId("podcast-episode").filter({ hasText: FIRST.title }).getByRole("button").first().click();
      await mute.getByText("TTS unavailable").waitFor();
      const buttons = mute.getByTestId("player-bar").getByRole("button");
      expect(await buttons.count()).toBe(4);
      for (let i = 0; i < 4; i++) expect(await buttons.nth(i).isDisabled()).toBe(true);
      await mute.getByText(FIRST.turns[1]).waitFor();
      await mute.screenshot({ path: join(shots, "podcasts-tts-unavailable.png") });
      await mute.evaluate(() => document.documentElement.classList.add("dark"));
      await mute.screenshot({ path: join(shots, "podcasts-tts-unavailable-dark.png") });
    } finally {
      await muteContext.close();
    }
  });

  it("stops and says why when the speech engine fails or finishes turns without speaking them", async () => {
    await episodeItems().filter({ hasText: FIRST.title }).getByRole("button").first().click();
    await page.getByRole("heading", { name: FIRST.title }).waitFor();
    const problem = page.getByTestId("player-problem");
    try {
      // No sound device: every utterance "ends" at once and without an error.
      await setSpeechDelay(0);
      await control("Play").click();
      await problem.waitFor();
      expect(await problem.textContent()).toBe(
        "Speech stopped: nothing was heard, the speech engine finished the turn at once. Check that a sound device is available.",
      );
      expect(await position()).toBe(`1 / ${FIRST.turns.length}`);
      expect(await page.getByText("— now speaking").count()).toBe(0);
      await page.screenshot({ path: join(shots, "podcasts-speech-silent.png") });

      await setSpeechDelay(null);
      await setSpeechFailure("audio-hardware");
      await page.getByTestId("transcript").getByRole("button").nth(2).click();
      await poll(() => problem.textContent()).toBe("Speech stopped: no sound device could be opened.");
      expect(await position()).toBe(`3 / ${FIRST.turns.length}`);
      expect(await control("Play").isDisabled()).toBe(false);

      // Once the engine speaks again, playing clears the message.
      await setSpeechFailure(null);
      await control("Play").click();
      await poll(() => problem.count()).toBe(0);
      await control("Stop").click();
    } finally {
      await setSpeechFailure(null);
      await setSpeechDelay(null);
      await page.getByRole("button", { name: "Back to list" }).click();
    }
  });

  it("hides the list beside an open episode in a narrow window", async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await episodeItems().filter({ hasText: FIRST.title }).getByRole("button").first().click();
    await page.getByRole("heading", { name: FIRST.title }).waitFor();
    expect(await page.getByRole("complementary", { name: "Audio overviews" }).isVisible()).toBe(false);
    await shot("narrow-open");
    await page.getByRole("button", { name: "Back to list" }).click();
    expect(await page.getByRole("complementary", { name: "Audio overviews" }).isVisible()).toBe(true);
    await page.setViewportSize({ width: 1440, height: 900 });
  });
});

async function workspaceId(): Promise<string> {
  const list = await invoke<{ id: string; name: string }[]>("list_workspaces");
  return list.find((w) => w.name === workspaceName)!.id;
}
