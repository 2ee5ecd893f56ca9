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
// With "export" as its second argument it times instead a deck's PDF export through the editor's Export
// menu, from the menu item's click to the "Exported as PDF" toast, for stored decks of 1, 20 and 40 slides
// of the same fixture: the 1-slide deck is the anchor (what every export costs whatever its length), the
// cost of a slide is the difference over the slides added, and the ratio of that cost from 20 to 40 slides
// to that from 1 to 20 says whether it grows linearly. The save dialog answers a file in HOME; the last
// round's files are kept there for a look at their pages; with EXPORTS_EVERY_ROUND=1 in the environment each
// export is kept under a name of its own ("Bench 20.3.pdf": the third file of that name), so the pages of
// every round can be compared with one another.
// Run under an X display with a D-Bus session and an unlocked keyring, with a throw-away HOME (see
// window_slides.sh): bench_window_slides [rounds] [export] (default 10). Prints each round, then min /
// median / p95 of each figure, the anchors and the ratios, and the load averages.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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
    for (const [id, count] of step.decks) {
      await ipc.invoke("slides_save", { args: { workspace_id: workspace.id, deck: benchSlidesDeck(workspace.id, id, count), take_snapshot: false } });
    }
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

  if (step.export) {
    // The Export menu opens from the keyboard (its trigger opens on a key or a pointer press, not a click);
    // the clock runs from the PDF item's click to the toast that says the file is written.
    const trigger = await waitFor(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Export" && !b.disabled));
    await settle();
    trigger.focus();
    trigger.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true, cancelable: true }));
    const item = await waitFor(() => [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === "PDF"));
    const toast = (text) => [...document.querySelectorAll("li, [role=status], [role=alert]")].find((t) => t.textContent.includes(text));
    const t0 = performance.now();
    item.click();
    const done = await waitFor(() => toast("Exported as PDF") || toast("Export to PDF failed"));
    const ms = performance.now() - t0;
    if (!done.textContent.includes("Exported as PDF")) throw new Error(done.textContent);
    await ipc.invoke("bench_result", { deck: step.deck, export_pdf: ms });
    location.assign("/slides?round=" + Date.now());
    return;
  }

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

// Answers every save dialog with a file of its own in `folder`, named after the dialog's proposed name.
class AnswerDialogs final : public tovik::Dialogs {
 public:
  AnswerDialogs(std::filesystem::path folder, bool every_round)
      : folder_(std::move(folder)), every_round_(every_round) {}
  void open(const tovik::OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  void save(const tovik::SaveDialogOptions& options,
            std::function<void(std::optional<std::string>)> done) override {
    const std::filesystem::path proposed = std::filesystem::path(options.default_path).filename();
    std::string name = proposed.empty() ? "export" : proposed.string();
    if (every_round_)
      name = proposed.stem().string() + "." + std::to_string(++saved_[name]) + proposed.extension().string();
    done((folder_ / name).string());
  }
  void confirm(std::string_view, std::string_view, std::function<void(bool)> done) override { done(false); }
  void message(std::string_view, std::string_view) override {}

 private:
  std::filesystem::path folder_;
  bool every_round_;
  std::map<std::string, int> saved_;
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
  const bool export_mode = argc > 2 && std::string_view(argv[2]) == "export";
  // The decks stored at setup; in export mode each round exports them in this order.
  const std::vector<std::pair<std::string, int>> decks =
      export_mode
          ? std::vector<std::pair<std::string, int>>{{"bench-1", 1}, {"bench-20", 20}, {"bench-40", 40}}
          : std::vector<std::pair<std::string, int>>{{"bench-40", 40}, {"bench-1", 1}};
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
  const std::filesystem::path exports = std::filesystem::path(home) / "exports";
  std::filesystem::create_directories(exports);
  const char* every_round = std::getenv("EXPORTS_EVERY_ROUND");
  AnswerDialogs dialogs(exports, every_round != nullptr && every_round[0] == '1');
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
      if (at == 0) {
        tovik::Json list = tovik::Json::array();
        for (const auto& [id, count] : decks) list.push_back(tovik::Json::array({id, count}));
        return reply(true, tovik::Json{{"kind", "setup"}, {"docs", docs.string()}, {"decks", list}});
      }
      const int steps = static_cast<int>(decks.size()) * rounds;
      if (!export_mode && at > steps) {
        gtk_main_quit();
        return reply(true, tovik::Json{{"kind", "done"}});
      }
      if (export_mode) {
        // A first round more, not counted: the first export loads the writers, the capturer and the fonts.
        if (at > steps + static_cast<int>(decks.size())) {
          gtk_main_quit();
          return reply(true, tovik::Json{{"kind", "done"}});
        }
        const auto& [id, count] = decks[static_cast<std::size_t>(at - 1) % decks.size()];
        return reply(
            true,
            tovik::Json{
                {"kind", "open"}, {"deck", id}, {"count", count}, {"present", false}, {"export", true}});
      }
      const bool big = at % 2 == 0;
      return reply(true, tovik::Json{{"kind", "open"},
                                     {"deck", big ? "bench-40" : "bench-1"},
                                     {"count", big ? 40 : 1},
                                     {"present", big}});
    }
    if (name == "bench_result" && payload.contains("export_pdf")) {
      const std::string deck = payload["deck"].get<std::string>();
      const double ms = payload["export_pdf"].get<double>();
      const std::size_t round = static_cast<std::size_t>(next - 2) / decks.size();
      std::printf("%s %zu %s: PDF export %.1f ms (load %s)\n", round == 0 ? "warm-up round" : "round", round,
                  deck.c_str(), ms, load_average().c_str());
      std::fflush(stdout);
      if (round > 0) figures["pdf " + deck].values.push_back(ms);
      return reply(true, tovik::Json());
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
  if (export_mode) {
    if (failed || figures["pdf bench-40"].values.empty()) std::_Exit(1);
    const Figures& e1 = figures["pdf bench-1"];
    const Figures& e20 = figures["pdf bench-20"];
    const Figures& e40 = figures["pdf bench-40"];
    std::printf("\nreal window (WebKitGTK), PDF export through the Export menu, %zu rounds:\n",
                e40.values.size());
    print_row("anchor, 1-slide deck", e1);
    print_row("20-slide deck", e20);
    print_row("40-slide deck", e40);
    // Medians, and the best rounds beside them: on a busy machine the best round is the steadier figure.
    const double per20 = (e20.median() - e1.median()) / 19.0;
    const double per40 = (e40.median() - e20.median()) / 20.0;
    const double best20 = (e20.min() - e1.min()) / 19.0;
    const double best40 = (e40.min() - e20.min()) / 20.0;
    std::printf(
        "  per slide, medians: 1 -> 20 slides %.1f ms, 20 -> 40 slides %.1f ms; best rounds: %.1f ms, %.1f "
        "ms\n",
        per20, per40, best20, best40);
    std::printf(
        "  goal <= 200 ms a slide at 20 slides: %s (medians), %s (best rounds); ratio 20->40 / 1->20 %.2f "
        "(medians), %.2f (best rounds; 1.00 is linear); ratio 20-slide deck / anchor %.2f\n",
        per20 <= 200 ? "met" : "NOT met", best20 <= 200 ? "met" : "NOT met", per40 / per20, best40 / best20,
        e20.median() / e1.median());
    std::fflush(stdout);
    std::_Exit(0);
  }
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
