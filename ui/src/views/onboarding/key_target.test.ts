// Which onboarding pick still needs an API key, from the probe and the stored-key map.
import { describe, expect, it } from "vitest";
import type { EnvironmentProbe } from "../../api/types";
import { keyTarget } from "./key_target";

function probe(keyed: Record<string, boolean>): EnvironmentProbe {
  const providers: EnvironmentProbe["providers"] = {};
  for (const [id, key_present] of Object.entries(keyed)) {
    providers[id] = { id, configured: true, key_present, reachable: key_present, error: null };
  }
  return { providers, any_chat_ready: false, any_embed_ready: false, recommended_chat: null, recommended_embed: null };
}

interface Case {
  name: string;
  chat: string;
  embed: string;
  p: EnvironmentProbe | null;
  keys: Record<string, boolean>;
  want: string | null;
}

describe("keyTarget", () => {
  it.each<Case>([
    { name: "chat provider without key first", chat: "openai", embed: "gemini", p: probe({}), keys: {}, want: "openai" },
    { name: "then the embedding provider", chat: "openai", embed: "gemini", p: probe({ openai: true }), keys: {}, want: "gemini" },
    { name: "no key needed for local providers", chat: "ollama", embed: "ollama", p: null, keys: {}, want: null },
    { name: "openai_compat needs no key", chat: "openai_compat", embed: "ollama", p: null, keys: {}, want: null },
    // The probe covers only five providers; the stored-key map knows the others.
    { name: "a stored key outside the probe counts", chat: "anthropic", embed: "ollama", p: probe({}), keys: { anthropic: true }, want: null },
    { name: "a provider the probe misses and no stored key", chat: "anthropic", embed: "ollama", p: probe({}), keys: {}, want: "anthropic" },
    { name: "without a probe the stored-key map decides", chat: "openai", embed: "openai", p: null, keys: { openai: true }, want: null },
  ])("$name", ({ chat, embed, p, keys, want }) => {
    expect(keyTarget(chat, embed, p, keys)).toBe(want);
  });
});
