// Times the slide views in the real window (WebKitGTK, the embedded front end, the real command
// dispatcher) with the same deck fixture and the same definitions as bench/ui/slides_render.mjs in headless
// Chromium: (a) from the click that opens a stored 40-slide deck to all 40 slide-list thumbnails painted
// (anchor: the same for a 1-slide deck), and (b) in the presenter, from a key press to the next slide
// painted, for the heaviest slides (a 12 x 6 table; a cached diagram), with its anchor the same for a
// title-only slide. "Painted" is two animation frames after the awaited elements are in the document, so
// two frames of the page at rest are printed beside them. Each round loads the slides page afresh, once
// per deck. The page script below only drives the page and reads the clock; the clicks are the buttons'
// own click() once the page has settled (as Playwright waits for a stable element), the key press is a
// keydown dispatched on the window (the presenter's listener), so the X input path is not in the figures.
// The window honours WEBKIT_DISABLE_COMPOSITING_MODE from the environment as the program does (default 1).
// Run under an X display with a D-Bus session and an unlocked keyring, with a throw-away HOME (see
// window_slides.sh): bench_window_slides [rounds] (default 10). Prints each round, then min / median /
// p95 of each figure, the anchors and the ratios, and the load averages.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/runtime.hpp"
#include "build_folders.hpp"
#include "core/program_folders.hpp"
#include "platform/dialogs.hpp"
#include "platform/host/window_host.hpp"
#include "platform/linux/folder_watch_inotify.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/secret_store_libsecret.hpp"
#include "platform/web/bridge.hpp"
#include "shortcut/quick_ask.hpp"

namespace {

// The timed steps, as in slides_render.mjs (the deck comes from the fixture script both share, put before
// this one). Every load of the page asks the host what to do next: "setup" (onboarding, a workspace, the two
// decks), "open" (one deck, timed; then the presenter for the 40-slide deck) or "done".
constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  if (!ipc) return;
  const step = await ipc.invoke("bench_next");
  const frames2 = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const waitFor = (test) => new Promise((done) => {
    const found = test();
    if (found) return done(found);
    const observer = new MutationObserver(() => {
      const hit = test();
      if (hit) { observer.disconnect(); done(hit); }
    });
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true });
  });

  if (step.kind === "setup") {
    await ipc.invoke("update_settings", { args: { patch: {
      providers: { openai_compat: { base_url: "http://127.0.0.1:1/v1", chat_model: "bench-chat", embed_model: "bench-embed" } },
      active_chat_provider: "openai_compat", active_embed_provider: "openai_compat" } } });
    await ipc.invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
    const { workspace } = await ipc.invoke("create_workspace", { args: { name: "Bench slides", sources: [{ kind: "folder", path: step.docs }], retrieval_mode: "full_context" } });
    await ipc.invoke("slides_save", { args: { workspace_id: workspace.id, deck: benchSlidesDeck(workspace.id, "bench-40", 40), take_snapshot: false } });
    await ipc.invoke("slides_save", { args: { workspace_id: workspace.id, deck: benchSlidesDeck(workspace.id, "bench-1", 1), take_snapshot: false } });
    localStorage.setItem("slides_onboarded", "1");
    location.assign("/slides");
    return;
  }
  if (step.kind !== "open") return;
  if (location.pathname !== "/slides") { location.assign("/slides"); return; }

  // Click on the deck item -> `count` thumbnails in the document and two frames later.
  const button = await waitFor(() => document.querySelector(`[data-deck="${step.deck}"] button`));
  const thumbs = new Promise((done) => {
    let t0 = 0;
    document.addEventListener("click", () => (t0 = performance.now()), { capture: true, once: true });
    waitFor(() => document.querySelectorAll("[data-thumbnail]").length >= step.count).then(() => {
      const inDom = performance.now() - t0;
      frames2().then(() => done([performance.now() - t0, inDom]));
    });
  });
  // As Playwright's click waits for the page to settle a little (the element stable over animation
  // frames), the click waits until two animation frames take under 100 ms (at most 3 s after the page
  // showed the deck). Those two frames at rest are printed too: they are the frame timing inside every
  // "painted" figure.
  const settle = async () => {
    const until = performance.now() + 3000;
    for (;;) {
      const f0 = performance.now();
      await frames2();
      const ms = performance.now() - f0;
      if (ms < 100 || performance.now() > until) return ms;
    }
  };
  const idle = await settle();
  button.click();
  const [thumbsMs, thumbsDom] = await thumbs;
  const result = { deck: step.deck, thumbs: thumbsMs, thumbs_dom: thumbsDom, frames: idle };

  if (step.present) {
    // In the presenter on slide `light`, ArrowRight -> the next slide's element in the document and painted.
    const canvas = (id) => document.querySelector(`[data-testid="presenter"] .slide-canvas[data-slide-id="${id}"]`);
    const present = await waitFor(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Present" && !b.disabled));
    present.click();
    await waitFor(() => canvas("light"));
    result.presenter_frames = await settle();
    const keyToPaint = async (id) => {
      let t0 = 0;
      window.addEventListener("keydown", (e) => (t0 = e.timeStamp), { capture: true, once: true });
      const painted = waitFor(() => canvas(id)).then(frames2).then(() => performance.now() - t0);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", code: "ArrowRight", bubbles: true, cancelable: true }));
      return painted;
    };
    result.table = await keyToPaint("table");
    result.diagram = await keyToPaint("diagram");
    result.light = await keyToPaint("light2");
  }
  await ipc.invoke("bench_result", result);
  location.assign("/slides?round=" + Date.now());
})().catch((e) => window.__TOVIK_IPC__.invoke("bench_failed", { message: String(e && e.stack || e) }));
)JS";

struct Figures {
  std::vector<double> values;
  double at(double q) const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    // Nearest rank.
    std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(v.size()) + 0.999999);
    rank = std::clamp<std::size_t>(rank, 1, v.size());
    return v[rank - 1];
  }
  double min() const { return at(0); }
  // As the Chromium bench: the upper middle of an even count.
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void print_row(const char* label, const Figures& f) {
  std::printf("  %-46s min %7.1f  median %7.1f  p95 %7.1f ms  (n=%zu)\n", label, f.min(), f.median(),
              f.at(0.95), f.values.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display\n", stderr);
    return 77;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    std::fputs("HOME must name a throw-away folder\n", stderr);
    return 2;
  }
  const std::filesystem::path docs = std::filesystem::path(home) / "bench-docs";
  std::filesystem::create_directories(docs);
  std::ofstream(docs / "a.txt") << "bench\n";

  tovik::WindowHostOptions options;
  options.data_dir = std::filesystem::path(home) / "webview-data";
  options.cache_dir = std::filesystem::path(home) / "webview-cache";
  const char* console = std::getenv("TOVIK_WEBVIEW_CONSOLE");
  options.console_to_stdout = console != nullptr && console[0] == '1';
  // The deck fixture shared with slides_render.mjs defines benchSlidesDeck for the steps below.
  std::ifstream fixture_file(TOVIK_BENCH_UI_DIR "/slides_bench_deck.js");
  const std::string fixture{std::istreambuf_iterator<char>(fixture_file), std::istreambuf_iterator<char>()};
  if (fixture.empty()) {
    std::fputs("cannot read " TOVIK_BENCH_UI_DIR "/slides_bench_deck.js\n", stderr);
    return 2;
  }
  options.extra_page_script = fixture + "\n" + kPageScript;
  options.web_extensions_dir = tovik::build_folder(tovik::kWebExtensionsFolderName);
  tovik::NoDialogs dialogs;
  tovik::LinuxOpener opener;
  tovik::LinuxFolderWatchFactory folder_watch;
  tovik::WindowHost host(options, dialogs, opener);
  tovik::NoKeyGrabber grabber;
  tovik::QuickAskHotkey hotkey(grabber);
  tovik::LinuxSecretStore secrets;
  auto runtime = tovik::AppRuntime::start(tovik::PlatformParts{host, secrets, hotkey, opener, folder_watch});
  if (!runtime) return tovik::report_setup_failure(runtime.error());
  (*runtime)->services().window = &host;
  // The same window size as the Chromium bench's viewport.
  for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next)
    gtk_window_resize(GTK_WINDOW(l->data), 1440, 900);

  std::printf("load average at start: %s\n", load_average().c_str());
  int next = 0;  // 0: setup; then two opens per round
  bool failed = false;
  std::map<std::string, Figures> figures;
  tovik::Dispatcher& dispatcher = (*runtime)->dispatcher();
  host.bridge().set_dispatch([&](std::string name, tovik::Json payload, tovik::BridgeReply reply) {
    if (name == "bench_next") {
      const int at = next++;
      if (at == 0) return reply(true, tovik::Json{{"kind", "setup"}, {"docs", docs.string()}});
      if (at > 2 * rounds) {
        gtk_main_quit();
        return reply(true, tovik::Json{{"kind", "done"}});
      }
      const bool big = at % 2 == 0;
      return reply(true, tovik::Json{{"kind", "open"},
                                     {"deck", big ? "bench-40" : "bench-1"},
                                     {"count", big ? 40 : 1},
                                     {"present", big}});
    }
    if (name == "bench_result") {
      std::printf("round %d %s:", (next - 2) / 2 + 1, payload["deck"].get<std::string>().c_str());
      for (const char* key :
           {"thumbs", "thumbs_dom", "frames", "presenter_frames", "table", "diagram", "light"}) {
        if (!payload.contains(key)) continue;
        const double ms = payload[key].get<double>();
        std::printf(" %s %.1f ms", key, ms);
        figures[std::string(key) + (payload["deck"] == "bench-1" ? "1" : "")].values.push_back(ms);
      }
      std::printf("\n");
      std::fflush(stdout);
      return reply(true, tovik::Json());
    }
    if (name == "bench_failed") {
      std::fprintf(stderr, "page failed: %s\n", payload["message"].get<std::string>().c_str());
      failed = true;
      gtk_main_quit();
      return reply(true, tovik::Json());
    }
    tovik::dispatch_or_reject(dispatcher, std::move(name), std::move(payload), std::move(reply));
  });
  host.run();
  std::printf("load average at end: %s\n", load_average().c_str());
  if (failed || figures["thumbs"].values.empty()) std::_Exit(1);

  const Figures& t40 = figures["thumbs"];
  const Figures& t1 = figures["thumbs1"];
  std::printf("\nreal window (WebKitGTK), %zu rounds:\n", t40.values.size());
  print_row("open deck -> 40 thumbnails painted", t40);
  print_row("  of which click -> 40 thumbnails in the page", figures["thumbs_dom"]);
  print_row("anchor, open deck -> 1 thumbnail painted", t1);
  print_row("two animation frames, slides page at rest", figures["frames"]);
  std::printf("  goal < 300 ms: %s; ratio 40/1 %.2f; difference %.1f ms\n",
              t40.median() < 300 ? "met" : "NOT met", t40.median() / t1.median(), t40.median() - t1.median());
  print_row("presenter key -> 12x6 table painted", figures["table"]);
  print_row("presenter key -> cached diagram painted", figures["diagram"]);
  print_row("anchor, key -> title-only slide painted", figures["light"]);
  print_row("two animation frames, presenter at rest", figures["presenter_frames"]);
  const double heavy = std::max(figures["table"].median(), figures["diagram"].median());
  std::printf("  ratio heaviest/anchor %.2f\n", heavy / figures["light"].median());
  std::fflush(stdout);
  // As the program does: running jobs and connections end with the process.
  std::_Exit(0);
}
