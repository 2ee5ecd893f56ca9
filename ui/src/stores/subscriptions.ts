// Event subscriptions that live as long as the window: installed once by the shell at start-up, so job
// events reach their stores whichever view is shown. Each area adds its installer here.
import { installChatSubscriptions, useChatStore } from "./chat";
import { installGraphSubscriptions } from "./graph";
import { installIndexingSubscriptions } from "./indexing";
import { installPodcastSubscriptions } from "./podcasts";
import { installSlidesSubscriptions } from "./slides";

export async function installAppSubscriptions(): Promise<void> {
  await Promise.all([
    installChatSubscriptions(),
    installIndexingSubscriptions(),
    installPodcastSubscriptions(),
    installSlidesSubscriptions(),
    installGraphSubscriptions({
      lookup: (id) => useChatStore.getState().inflight[id] ?? null,
      subscribe: (listener) => useChatStore.subscribe(listener),
    }),
  ]);
}
