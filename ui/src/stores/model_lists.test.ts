// Model field lists: filtering and order, freshness, and the per-provider, per-kind cache.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { ProviderModel } from "../api/types";
import { MODEL_LIST_FRESH_MS, isFresh, modelListKey, shownModels } from "../lib/model_list";
import { FakeBridge } from "../testing/fake_bridge";
import { useModelLists } from "./model_lists";

const m = (id: string, chat = true, embed = false): ProviderModel => ({ id, supports_chat: chat, supports_embed: embed });

describe("shownModels", () => {
  const models = [m("gpt-4o"), m("o1-gpt"), m("GPT"), m("text-embedding-3-small", false, true), m("babbage")];
  it.each([
    { name: "chat field, no query: chat models alphabetical", kind: "chat" as const, q: "", want: ["GPT", "babbage", "gpt-4o", "o1-gpt"] },
    { name: "exact match first, then prefix, then contains", kind: "chat" as const, q: " gpt ", want: ["GPT", "gpt-4o", "o1-gpt"] },
    { name: "embedding field offers only embedding models", kind: "embed" as const, q: "", want: ["text-embedding-3-small"] },
    { name: "nothing matches", kind: "chat" as const, q: "zzz", want: [] },
  ])("$name", ({ kind, q, want }) => {
    expect(shownModels(models, kind, q)).toEqual(want);
  });
});

describe("isFresh", () => {
  const now = 1_000_000;
  it.each([
    { entry: undefined, want: false },
    { entry: { loading: false, error: null, models: [], fetchedAt: now - 1000 }, want: true },
    { entry: { loading: false, error: null, models: [], fetchedAt: now - MODEL_LIST_FRESH_MS }, want: false },
    { entry: { loading: true, error: null, models: [], fetchedAt: now - 1000 }, want: false },
    { entry: { loading: false, error: "x", models: [], fetchedAt: now - 1000 }, want: false },
    { entry: { loading: false, error: null, models: [], fetchedAt: 0 }, want: false },
  ])("$entry → $want", ({ entry, want }) => {
    expect(isFresh(entry, now)).toBe(want);
  });
});

describe("the model list cache", () => {
  let bridge: FakeBridge;
  let fail = false;
  beforeEach(() => {
    bridge = new FakeBridge();
    fail = false;
    bridge.answer = async (cmd, payload) => {
      if (cmd !== "list_provider_models") throw new Error(cmd);
      if (fail) throw { kind: "http", message: "http 401: nope" };
      const provider = (payload as { args: { provider: string } }).args.provider;
      return [m(provider + "-chat"), m(provider + "-embed", false, true)];
    };
    setBridgeForTests(bridge);
    useModelLists.setState({ entries: {} });
  });
  afterEach(() => {
    setBridgeForTests(null);
    vi.useRealTimers();
  });
  const calls = () => bridge.invocations.filter((i) => i.cmd === "list_provider_models").length;

  it("keeps providers and the chat and embedding lists apart, and a fresh list makes no call", async () => {
    const lists = useModelLists.getState();
    await lists.ensure("openai", "chat");
    await lists.ensure("openai", "embed");
    await lists.ensure("mistral", "chat");
    expect(calls()).toBe(3);
    await lists.ensure("openai", "chat");
    expect(calls()).toBe(3);
    const entries = useModelLists.getState().entries;
    expect(entries[modelListKey("mistral", "chat")].models.map((x) => x.id)).toContain("mistral-chat");
  });

  it("a list older than five minutes is loaded again", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
    await useModelLists.getState().ensure("openai", "chat");
    vi.setSystemTime(1_000_000 + MODEL_LIST_FRESH_MS);
    await useModelLists.getState().ensure("openai", "chat");
    expect(calls()).toBe(2);
  });

  it("a failed load keeps the previous models and time and records the error", async () => {
    await useModelLists.getState().load("openai", "chat");
    const before = useModelLists.getState().entries["openai:chat"];
    fail = true;
    await useModelLists.getState().load("openai", "chat");
    const after = useModelLists.getState().entries["openai:chat"];
    expect(after).toEqual({ loading: false, error: "http 401: nope", models: before.models, fetchedAt: before.fetchedAt });
    // A failed entry is never fresh: opening the field tries again.
    fail = false;
    await useModelLists.getState().ensure("openai", "chat");
    expect(calls()).toBe(3);
  });

  it("a load that answers after the provider's settings changed is dropped, and the lists are forgotten", async () => {
    await useModelLists.getState().load("mistral", "chat");
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    fail = true;
    const answer = bridge.answer;
    bridge.answer = async (cmd, payload) => {
      await held;
      return answer(cmd, payload);
    };
    const early = useModelLists.getState().load("openai", "chat"); // asked before the base URL was saved
    useModelLists.getState().forget("openai");
    release();
    await early;
    const entries = useModelLists.getState().entries;
    expect(entries["openai:chat"]).toBeUndefined(); // the stale "not configured" answer is not kept
    expect(entries["mistral:chat"].models.length).toBe(2); // other providers keep theirs
  });
});
