// The settings group.
import { invokeCommand } from "./bridge";
import type { ProviderModel, ProviderTest, SettingsView } from "./types";

export const settingsApi = {
  get: () => invokeCommand<SettingsView>("get_settings"),
  update: (patch: Record<string, unknown>) => invokeCommand<unknown>("update_settings", { args: { patch } }),
  setApiKey: (provider: string, key: string) => invokeCommand<void>("set_api_key", { args: { provider, key } }),
  deleteApiKey: (provider: string) => invokeCommand<void>("delete_api_key", { args: { provider } }),
  hasApiKey: (provider: string) => invokeCommand<boolean>("has_api_key", { args: { provider } }),
  testProvider: (provider: string, mode: "chat" | "embed" = "chat") =>
    invokeCommand<ProviderTest>("test_provider", { args: { provider, mode } }),
  listOllamaModels: () => invokeCommand<unknown>("list_ollama_models"),
  listProviderModels: (provider: string) =>
    invokeCommand<ProviderModel[]>("list_provider_models", { args: { provider } }),
};
