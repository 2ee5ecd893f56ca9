// What onboarding asks for each of the eleven providers, and how Finish checks the picks.
import { describe, expect, it } from "vitest";
import { PROVIDERS } from "../api/providers";
import type { ProviderTest } from "../api/types";
import { runSetupChecks, sameModel, setupAsks, setupSections, type Role, type SetupAsks } from "./setup_needs";

// Per provider: the address asked, the key asked. Models follow the roles the provider was picked for.
const TABLE: Record<string, Pick<SetupAsks, "address" | "key">> = {
  openai: { address: null, key: "required" },
  anthropic: { address: null, key: "required" },
  gemini: { address: null, key: "required" },
  mistral: { address: null, key: "required" },
  deepseek: { address: null, key: "required" },
  xai: { address: null, key: "required" },
  groq: { address: null, key: "required" },
  cohere: { address: null, key: "required" },
  openrouter: { address: null, key: "required" },
  openai_compat: { address: "required", key: "optional" },
  ollama: { address: "offered", key: null },
};

describe("setupAsks", () => {
  it("covers the eleven providers of the catalogue", () => {
    expect(Object.keys(TABLE).sort()).toEqual(PROVIDERS.map((p) => p.id).sort());
  });

  const rows = PROVIDERS.flatMap((p) => {
    const roleSets: Role[][] = p.hasEmbeddings ? [["chat"], ["embed"], ["chat", "embed"]] : [["chat"]];
    return roleSets.map((roles) => ({ id: p.id, roles }));
  });
  it.each(rows)("$id picked for $roles", ({ id, roles }) => {
    expect(setupAsks(id, roles)).toEqual({
      ...TABLE[id],
      chatModel: roles.includes("chat"),
      embedModel: roles.includes("embed"),
    });
  });

  it("asks nothing of a provider it does not know but the models of its roles", () => {
    expect(setupAsks("someone", ["chat"])).toEqual({ address: null, key: null, chatModel: true, embedModel: false });
  });
});

describe("setupSections", () => {
  it("gives one section to a provider picked for both roles, else chat first", () => {
    expect(setupSections("openai_compat", "openai_compat")).toEqual([{ provider: "openai_compat", roles: ["chat", "embed"] }]);
    expect(setupSections("anthropic", "ollama")).toEqual([
      { provider: "anthropic", roles: ["chat"] },
      { provider: "ollama", roles: ["embed"] },
    ]);
  });
});

describe("runSetupChecks", () => {
  const ok = (latency: number): ProviderTest => ({ ok: true, latency_ms: latency, error: null });
  const settings = (chat: string, embed: string, address = "http://127.0.0.1:9/v1") => ({
    providers: { openai_compat: { base_url: address, chat_model: chat, embed_model: embed } },
  });
  const listed = [
    { id: "local-chat", supports_chat: true, supports_embed: false },
    { id: "local-embed", supports_chat: false, supports_embed: true },
  ];

  it.each([
    { name: "both roles answer", chat: "local-chat", embed: "local-embed", test: () => ok(7), want: ["chat:ok:7 ms", "embed:ok:7 ms"] },
    {
      name: "no address: nothing is tried",
      chat: "local-chat",
      embed: "local-embed",
      address: " ",
      test: () => ok(1),
      want: ["chat:failed:Enter the server's address (Base URL).", "embed:failed:Enter the server's address (Base URL)."],
    },
    {
      name: "no model chosen: nothing is tried",
      chat: "",
      embed: " ",
      test: () => ok(1),
      want: ["chat:failed:Choose a chat model.", "embed:failed:Choose an embedding model."],
    },
    {
      name: "the test's failure is the reason",
      chat: "local-chat",
      embed: "local-embed",
      test: (_: string, mode: Role) => (mode === "chat" ? { ok: false, latency_ms: 3, error: "connection refused" } : ok(2)),
      want: ["chat:failed:connection refused", "embed:ok:2 ms"],
    },
    {
      name: "a chat model the server does not run",
      chat: "gpt-4o-mini",
      embed: "local-embed",
      test: () => ok(5),
      want: [
        'chat:failed:"gpt-4o-mini" is not among the models OpenAI-Compatible (custom) offers; pick one from its list.',
        "embed:ok:5 ms",
      ],
    },
  ])("$name", async ({ chat, embed, address, test, want }: { chat: string; embed: string; address?: string; test: (p: string, m: Role) => ProviderTest; want: string[] }) => {
    const tried: string[] = [];
    const checks = await runSetupChecks("openai_compat", "openai_compat", {
      test: async (provider, mode) => {
        tried.push(`${provider}:${mode}`);
        return test(provider, mode);
      },
      listModels: async () => listed,
      settings: settings(chat, embed, address),
    });
    expect(checks.map((c) => `${c.role}:${c.ok ? "ok" : "failed"}:${c.detail}`)).toEqual(want);
    if (chat.trim() === "" || address !== undefined) expect(tried).toEqual([]);
  });

  it("trusts a hosted provider's ping over its list, and a refused call is a failure", async () => {
    const checks = await runSetupChecks("anthropic", "openai", {
      test: async (provider) => {
        if (provider === "openai") throw { kind: "other", message: "bridge gone" };
        return ok(40);
      },
      listModels: async () => [{ id: "claude-3-5-sonnet-20241022", supports_chat: true, supports_embed: false }],
      settings: { providers: { anthropic: { chat_model: "claude-3-5-sonnet-latest" }, openai: { embed_model: "e" } } },
    });
    expect(checks).toEqual([
      { provider: "anthropic", role: "chat", ok: true, detail: "40 ms" },
      { provider: "openai", role: "embed", ok: false, detail: "bridge gone" },
    ]);
  });

  it("takes an Ollama model named without its tag as the one listed with :latest", () => {
    expect(sameModel("qwen2.5:latest", "qwen2.5")).toBe(true);
    expect(sameModel("qwen2.5:7b", "qwen2.5")).toBe(false);
    expect(sameModel("qwen2.5:7b", "qwen2.5:7b")).toBe(true);
  });
});
