// Which picked provider still needs an API key during onboarding: the chat pick first, then the
// embedding pick. A key counts as present when the probe or the stored-key map says so.
import { providerById } from "../../api/providers";
import type { EnvironmentProbe } from "../../api/types";

export function providerNeedsKey(
  id: string,
  probe: EnvironmentProbe | null,
  keysPresent: Record<string, boolean>,
): boolean {
  const entry = providerById(id);
  if (!entry?.needsApiKey) return false;
  return !(probe?.providers?.[id]?.key_present === true || keysPresent[id] === true);
}

export function keyTarget(
  chatProvider: string,
  embedProvider: string,
  probe: EnvironmentProbe | null,
  keysPresent: Record<string, boolean>,
): string | null {
  if (providerNeedsKey(chatProvider, probe, keysPresent)) return chatProvider;
  if (providerNeedsKey(embedProvider, probe, keysPresent)) return embedProvider;
  return null;
}

export const OLLAMA_COMMANDS = ["ollama pull nomic-embed-text", "ollama pull qwen2.5:7b", "ollama serve"];
