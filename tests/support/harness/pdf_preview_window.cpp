// The page script drives the front end as a user would (the composer, Send, a chip's click) and reads the
// clock and the canvas; the host side answers its steps and collects what it reports.
#include "support/harness/pdf_preview_window.hpp"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/dialogs.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/app_window_kit.hpp"

namespace tovik {
namespace {

// Every load of the page asks for its step: "setup" (settings, a full-context workspace over the folder,
// indexed), then "ask" on the chat screen, then nothing.
constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  if (!ipc) return;
  const step = await ipc.invoke("preview_step");
  if (step.kind === "setup") {
    await ipc.invoke("update_settings", { args: { patch: {
      providers: { openai_compat: { base_url: step.model, chat_model: "chat-m", embed_model: "embed-m" } },
      active_chat_provider: "openai_compat", active_embed_provider: "openai_compat", ui: { theme: "light" } } } });
    await ipc.invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
    const { workspace } = await ipc.invoke("create_workspace", { args: {
      name: "Harbour", sources: [{ kind: "folder", path: step.docs }], retrieval_mode: "full_context" } });
    await ipc.invoke("index_workspace", { args: { id: workspace.id, force_reindex: false } });
    location.assign("/chat");
    return;
  }
  if (step.kind !== "ask") return;

  const waitFor = (test) => new Promise((done) => {
    const found = test();
    if (found) return done(found);
    const observer = new MutationObserver(() => {
      const hit = test();
      if (hit) { observer.disconnect(); done(hit); }
    });
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const frames2 = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const q = (selector) => document.querySelector(selector);

  const composer = await waitFor(() => { const c = q('[data-testid="composer"]'); return c && !c.disabled ? c : null; });
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(composer, "When was the lighthouse built?");
  composer.dispatchEvent(new Event("input", { bubbles: true }));
  (await waitFor(() => { const b = q('button[aria-label="Send"]'); return b && !b.disabled ? b : null; })).click();
  // The answer has ended once Send is back in place of Stop.
  await waitFor(() => q('button[aria-label="Stop"]'));
  await waitFor(() => q('button[aria-label="Send"]'));

  const chipOf = (file, page) => {
    const row = [...document.querySelectorAll('[data-testid="citations"] button[title]')]
      .find((b) => !b.dataset.testid && (b.title.endsWith("/" + file) || b.title === file));
    if (!row) return null;
    return [...row.parentElement.querySelectorAll('[data-testid="citation-chip"]')]
      .find((c) => c.textContent.includes("p." + page)) || null;
  };
  for (const click of step.clicks) {
    const chip = await waitFor(() => chipOf(click.file, click.page));
    await frames2();
    const t0 = performance.now();
    chip.click();
    const shown = await waitFor(() => {
      const pane = q('[data-testid="pdf-preview"]');
      if (!pane || !pane.querySelector(`[title$="/${click.file}"]`)) return null;
      const error = pane.querySelector('[data-testid="pdf-error"]');
      if (error) return { error: error.textContent };
      const status = pane.querySelector('[data-testid="pdf-status"]');
      const canvas = pane.querySelector('[data-testid="pdf-canvas"]');
      if (status && canvas && canvas.dataset.painted !== "0" && /^Page \d+ of \d+$/.test(status.textContent))
        return { status: status.textContent, canvas };
      return null;
    });
    const ms = performance.now() - t0;
    const result = { file: click.file, ms, status: shown.status || "", error: shown.error || "", page: 0, dark: 0 };
    if (shown.canvas) {
      result.page = Number(shown.canvas.dataset.page);
      const c = shown.canvas;
      const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < px.length; i += 4) if (px[i] < 100 && px[i + 3] > 0) result.dark++;
    }
    // A screenshot is taken from the display, which shows the drawn page only once the view painted it.
    if (step.screenshots) await new Promise((done) => setTimeout(done, 700));
    await ipc.invoke("preview_result", result);
    q('button[aria-label="Close preview"]').click();
    await waitFor(() => !q('[data-testid="pdf-preview"]'));
  }
  for (const click of step.timeBytes ? step.clicks : []) {
    const path = chipOf(click.file, click.page).parentElement.querySelector("button[title]").title;
    const t0 = performance.now();
    const bytes = await ipc.invoke("read_pdf_bytes", { args: { path } });
    await ipc.invoke("preview_bytes", { file: click.file, size: bytes.length, ms: performance.now() - t0 });
  }
  await ipc.invoke("preview_done");
})().catch((e) => window.__TOVIK_IPC__.invoke("preview_failed", { message: String((e && e.stack) || e) }));
)JS";

// The whole display (the window has no manager to place it) through ImageMagick's import, which needs a
// plain X server; a failure leaves no file and is only reported.
void save_screenshot(const std::filesystem::path& folder, const PdfPreviewOutcome& shown) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Built before the fork, so the child has nothing left to do but exec. Page 2 of guide.pdf
  // becomes "guide.pdf-p2.png"; a failed preview has canvas page 0 and ends in "-p0.png". A second
  // click on the same file and page writes to the same name.
  const std::string file =
      (folder / (shown.file + "-p" + std::to_string(shown.canvas_page) + ".png")).string();
  const pid_t child = fork();
  if (child == 0) {
    // Returns only when the program could not be started.
    execlp("import", "import", "-window", "root", file.c_str(), static_cast<char*>(nullptr));
    // _exit rather than exit: the child holds copies of the parent's stdio buffers and exit
    // handlers, and must neither flush nor run them. The non-zero status makes the parent report
    // the missing screenshot.
    _exit(127);
  }
  int status = 0;
  // The order of the tests matters. A failed fork leaves child at -1, and waitpid(-1) would wait
  // for whichever child ends first, so that case is caught before the call. The exit code is read
  // only once WIFEXITED holds, because a child killed by a signal has none. The wait blocks the
  // main thread until the picture is taken.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "no screenshot %s\n", file.c_str());
}

}  // namespace

// Built on the first call and kept to the end of the program, so callers may hold the reference.
// The outer index is zero-based while clicks count from 1: the lighthouse page is pages[1] and
// page 2 of the PDF. Both window runs have a canned answer that repeats its 1887 sentence, so a
// change to that text belongs in those answers too.
const std::vector<std::vector<std::string>>& harbour_guide_pages() {
  static const std::vector<std::vector<std::string>> pages = {
      {"Harbour guide", "An overview of the old harbour and its buildings."},
      {"The lighthouse", "The harbour lighthouse was built in 1887 from granite.",
       "Its lamp was first lit in 1888."},
      {"Fishing fleet", "The fishing fleet counted forty boats in 1900."},
  };
  return pages;
}

// Sets up the fake model and the window, installs a handler that answers the page script's
// preview_* calls, then runs the main loop until the script reports its end, the window closes or
// time runs out. The script decides the pace: each of its calls waits for the reply, so outcomes
// arrive one at a time and in click order.
PdfPreviewWindowRun run_pdf_preview_window(const PdfPreviewWindowOptions& options) {
  PdfPreviewWindowRun run;
  FakeHttpServer model;
  // Every chat request gets this same two-piece stream, whatever was asked. The "[1]" is the
  // citation marker in the answer; the page script waits for a citation chip before it clicks.
  model.on("POST", "/v1/chat/completions",
           fake::sse_reply(fake::openai_chat_events({"The lighthouse ", "was built in 1887 [1]."})));

  // Declared before the kit, as the model is, so both are still there while the kit is taken down.
  NoDialogs dialogs;
  AppWindowKit kit(options.root, options.web_extensions_dir, kPageScript, dialogs);
  // A null runtime is how the kit reports a failed set-up; it is checked before the host and the
  // dispatcher are asked for.
  if (kit.runtime() == nullptr) {
    run.failure = "setup failed: " + kit.setup_error();
    return run;
  }
  WindowHost& host = kit.host();

  // Starts as an array, so that a run without clicks sends [] and not null, which the script could
  // not loop over.
  Json clicks = Json::array();
  for (const PdfPreviewClick& click : options.clicks)
    clicks.push_back(Json{{"file", click.file}, {"page", click.page}});
  // Counts page loads, not clicks. The set-up ends by navigating to /chat, and that load runs the
  // script from the top again, so the place in the sequence has to be kept on this side.
  int step = 0;
  bool finished = false;
  Dispatcher& dispatcher = kit.runtime()->dispatcher();
  // Installed before the loop runs, because the script's first act is to ask for its step. Names
  // the harness knows are answered here; everything else falls through to the application's
  // dispatcher, so the front end works as it does outside the test. Replies are given before the
  // handler returns, except for the commands passed on.
  host.bridge().set_dispatch([&](std::string name, Json payload, BridgeReply reply) {
    if (name == "preview_step") {
      const int at = step++;
      // The page uses this address as the provider's base_url. It ends in "/v1" because the fake
      // server's route is "/v1/chat/completions".
      if (at == 0)
        return reply(
            true, Json{{"kind", "setup"}, {"model", model.url() + "/v1"}, {"docs", options.docs.string()}});
      // The second load. "screenshots" is sent only as a flag: it makes the script wait 700 ms
      // before each report, while the folder stays known to this side alone.
      if (at == 1)
        return reply(true, Json{{"kind", "ask"},
                                {"clicks", clicks},
                                {"timeBytes", options.time_bytes},
                                {"screenshots", !options.screenshots.empty()}});
      // A third or later load gets a kind the script does not act on, so a stray reload cannot ask
      // the question or repeat the clicks.
      return reply(true, Json{{"kind", "none"}});
    }
    if (name == "preview_result") {
      // The script sends every member, with page and dark at 0 and an empty status when the
      // preview showed an error. The defaults cover a missing member and also choose the type
      // read, which is why dark uses 0LL and ms 0.0.
      PdfPreviewOutcome outcome;
      outcome.file = payload.value("file", "");
      outcome.status = payload.value("status", "");
      outcome.error = payload.value("error", "");
      outcome.canvas_page = payload.value("page", 0);
      outcome.dark_pixels = payload.value("dark", 0LL);
      outcome.click_to_drawn_ms = payload.value("ms", 0.0);
      // Taken before the reply on purpose. The script is still waiting for it and closes the
      // preview only afterwards, so the page is on the display while the picture is made.
      if (!options.screenshots.empty()) save_screenshot(options.screenshots, outcome);
      run.outcomes.push_back(std::move(outcome));
      return reply(true, Json());
    }
    // Sent only when time_bytes is set, after the last preview has been closed. The time is the
    // script's own measurement around its read_pdf_bytes call.
    if (name == "preview_bytes") {
      run.bytes.push_back(
          {payload.value("file", ""), payload.value("size", std::size_t{0}), payload.value("ms", 0.0)});
      return reply(true, Json());
    }
    if (name == "preview_done" || name == "preview_failed") {
      if (name == "preview_failed") run.failure = "the page failed: " + payload.value("message", "");
      finished = true;
      // Only asks the loop to end; the handler carries on, so the reply below is still given.
      gtk_main_quit();
      return reply(true, Json());
    }
    // Reached by the front end's own commands and by the script's set-up calls, such as
    // create_workspace and index_workspace.
    dispatch_or_reject(dispatcher, std::move(name), std::move(payload), std::move(reply));
  });
  const bool timed_out = kit.run_for(options.time_limit);
  // `finished` tells an end reported by the page from the other two ways out of the loop. A
  // failure the page gave is kept.
  if (!finished && run.failure.empty()) run.failure = timed_out ? "timed out" : "the window closed";
  return run;
}

}  // namespace tovik
