// The onboarding group.
import { invokeCommand } from "./bridge";
import type { EnvironmentProbe } from "./types";

export const onboardingApi = {
  probe: () => invokeCommand<EnvironmentProbe>("probe_environment"),
  complete: (chat_provider: string, embed_provider: string) =>
    invokeCommand<unknown>("complete_onboarding", { args: { chat_provider, embed_provider } }),
};
