// What onboarding asks for the picked providers and how it checks them before saying all is set. Each
// picked provider gets one section (a provider picked for chat and embeddings gets one for both) asking
// for what that provider needs: its address when it has none to fall back on (or is a local server), its
// API key where it takes one, and the model of each of its roles, picked from its own list.
import { providerById } from "../api/providers";
import type { EnvironmentProbe, ProviderModel, ProviderTest } from "../api/types";

export const OLLAMA_COMMANDS = ["ollama pull nomic-embed-text", "ollama pull qwen2.5:7b", "ollama serve"];

export type Role = "chat" | "embed";

export interface SetupSection {
  provider: string;
  roles: Role[];
}

/** The picked providers in order, chat first; one section for a provider picked for both. */
export function setupSections(chatProvider: string, embedProvider: string): SetupSection[] {
  if (chatProvider === embedProvider) return [{ provider: chatProvider, roles: ["chat", "embed"] }];
  return [
    { provider: chatProvider, roles: ["chat"] },
    { provider: embedProvider, roles: ["embed"] },
  ];
}

export interface SetupAsks {
  /** "required": no address to fall back on; "offered": a local server at its usual address. */
  address: "required" | "offered" | null;
  key: "required" | "optional" | null;
  chatModel: boolean;
  embedModel: boolean;
}

export function setupAsks(provider: string, roles: readonly Role[]): SetupAsks {
  const entry = providerById(provider);
  const selfHosted = entry !== undefined && !entry.needsApiKey;
  return {
    address: entry?.needsBaseUrl ? "required" : selfHosted ? "offered" : null,
    key: entry?.needsApiKey ? "required" : entry?.optionalApiKey ? "optional" : null,
    chatModel: roles.includes("chat"),
    embedModel: roles.includes("embed"),
  };
}

/** Whether an API key is stored for the provider, by the probe or by the stored-key map. */
export function keyStored(provider: string, probe: EnvironmentProbe | null, keysPresent: Record<string, boolean>): boolean {
  return probe?.providers?.[provider]?.key_present === true || keysPresent[provider] === true;
}

export interface SetupCheck {
  provider: string;
  role: Role;
  ok: boolean;
  /** The time the provider took on success, the reason on failure. */
  detail: string;
}

/** What the checks read of a provider's settings. */
export interface ProviderFields {
  base_url?: string;
  chat_model?: string;
  embed_model?: string;
}

export interface SetupCheckDeps {
  test: (provider: string, mode: Role) => Promise<ProviderTest>;
  listModels: (provider: string) => Promise<ProviderModel[]>;
  settings: { providers?: Record<string, ProviderFields | undefined> } | null;
}

const selfHosted = (provider: string) => providerById(provider)?.needsApiKey === false;

/** Model ids as a server names them; Ollama lists "name:latest" for a model asked for as "name". */
export function sameModel(listed: string, chosen: string): boolean {
  return listed === chosen || (!chosen.includes(":") && listed === `${chosen}:latest`);
}

const reason = (err: unknown) =>
  typeof err === "string" ? err : ((err as { message?: string } | null)?.message ?? String(err));

/**
 * Checks each picked role as the provider test does (the chat back end's ping, an embedding of one text),
 * and, for a self-hosted server, that the chosen chat model is among those it lists (a ping does not try
 * the model, and such a server runs only what it has).
 */
export async function runSetupChecks(chatProvider: string, embedProvider: string, deps: SetupCheckDeps): Promise<SetupCheck[]> {
  const checks: SetupCheck[] = [];
  for (const { provider, roles } of setupSections(chatProvider, embedProvider)) {
    const label = providerById(provider)?.label ?? provider;
    const config = deps.settings?.providers?.[provider] ?? {};
    const noAddress = setupAsks(provider, roles).address === "required" && (config.base_url ?? "").trim() === "";
    for (const role of roles) {
      const model = ((role === "chat" ? config.chat_model : config.embed_model) ?? "").trim();
      const fail = (detail: string) => checks.push({ provider, role, ok: false, detail });
      if (noAddress) {
        fail("Enter the server's address (Base URL).");
        continue;
      }
      if (model === "") {
        fail(role === "chat" ? "Choose a chat model." : "Choose an embedding model.");
        continue;
      }
      let result: ProviderTest;
      try {
        result = await deps.test(provider, role);
      } catch (err) {
        fail(reason(err));
        continue;
      }
      if (!result.ok) {
        fail(result.error ?? "the provider did not answer");
        continue;
      }
      // A server of the user's own lists exactly what it runs; a hosted provider also answers to aliases it
      // does not list, so its list proves nothing.
      if (role === "chat" && selfHosted(provider)) {
        const offered = await deps.listModels(provider).catch(() => null);
        if (offered && offered.length > 0 && !offered.some((m) => sameModel(m.id, model))) {
          fail(`"${model}" is not among the models ${label} offers; pick one from its list.`);
          continue;
        }
      }
      checks.push({ provider, role, ok: true, detail: `${result.latency_ms ?? 0} ms` });
    }
  }
  return checks;
}
