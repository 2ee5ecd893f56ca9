// The page script drives the front end as a user would (the composer, Send, a chip, the Export menu) and
// asks the host for each step; the host draws the plan from a seeded generator, answers the save dialogs
// after their delay and checks every exported file on disk.
#include "support/harness/window_soak.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "core/fs.hpp"
#include "platform/dialogs.hpp"
#include "support/deck_fixture.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/app_window_kit.hpp"
#include "support/harness/pdf_preview_window.hpp"
#include "support/pdf_writer.hpp"

using namespace std::literals;

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPageScript = R"JS(
(async () => {
  const ipc = window.__TOVIK_IPC__;
  if (!ipc) return;
  const log = (line) => ipc.invoke("soak_log", { line });
  const q = (selector) => document.querySelector(selector);
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const frames2 = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const waitFor = (what, test, ms = 180000) => new Promise((done, fail) => {
    const found = test();
    if (found) return done(found);
    const observer = new MutationObserver(() => {
      const hit = test();
      if (hit) { observer.disconnect(); clearTimeout(timer); done(hit); }
    });
    const timer = setTimeout(() => { observer.disconnect(); fail(new Error("timed out waiting for " + what)); }, ms);
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const named = (name) => [...document.querySelectorAll("button")]
    .find((b) => (b.getAttribute("aria-label") || b.textContent.trim()) === name) || null;
  const go = (path) => {
    if (location.pathname === path) return;
    history.pushState(null, "", path);
    dispatchEvent(new PopStateEvent("popstate"));
  };

  async function setup(step) {
    const chat = (url) => ipc.invoke("update_settings", { args: { patch: {
      providers: { openai_compat: { base_url: url, chat_model: "chat-m", embed_model: "embed-m" } },
      active_chat_provider: "openai_compat", active_embed_provider: "openai_compat", ui: { theme: "light" } } } });
    await chat(step.model);
    await ipc.invoke("complete_onboarding", { args: { chat_provider: "openai_compat", embed_provider: "openai_compat" } });
    const { workspace } = await ipc.invoke("create_workspace", { args: {
      name: "Harbour", sources: [{ kind: "folder", path: step.docs }], retrieval_mode: "full_context" } });
    await ipc.invoke("index_workspace", { args: { id: workspace.id, force_reindex: false } });
    await chat(step.kgModel);
    await ipc.invoke("extract_workspace_kg", { args: { workspace_id: workspace.id, force: false } });
    const kg = await ipc.invoke("get_workspace_kg_status", { args: { workspace_id: workspace.id } });
    await chat(step.model);
    await ipc.invoke("slides_save", { args: { workspace_id: workspace.id,
      deck: { ...step.deck, workspace_id: workspace.id }, take_snapshot: false } });
    localStorage.setItem("slides_onboarded", "1");
    await ipc.invoke("soak_setup_done", { entities: kg.entity_count });
    location.assign("/chat");
  }

  async function preview(step) {
    go("/chat");
    const composer = await waitFor("the composer", () => { const c = q('[data-testid="composer"]'); return c && !c.disabled ? c : null; });
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(composer, "When was the lighthouse built?");
    composer.dispatchEvent(new Event("input", { bubbles: true }));
    (await waitFor("Send", () => { const b = named("Send"); return b && !b.disabled ? b : null; })).click();
    await waitFor("Stop", () => named("Stop"));
    await waitFor("Send again", () => named("Send"));
    const chipOf = (file) => {
      const rows = [...document.querySelectorAll('[data-testid="citations"] button[title]')]
        .filter((b) => !b.dataset.testid && (b.title.endsWith("/" + file) || b.title === file));
      const row = rows[rows.length - 1];
      return row ? row.parentElement.querySelector('[data-testid="citation-chip"]') : null;
    };
    for (const file of step.files) {
      const chip = await waitFor("a chip of " + file, () => chipOf(file));
      await frames2();
      chip.click();
      const shown = await waitFor("the preview of " + file, () => {
        const pane = q('[data-testid="pdf-preview"]');
        if (!pane || !pane.querySelector(`[title$="/${file}"]`)) return null;
        const error = pane.querySelector('[data-testid="pdf-error"]');
        if (error) return { error: error.textContent };
        const status = pane.querySelector('[data-testid="pdf-status"]');
        const canvas = pane.querySelector('[data-testid="pdf-canvas"]');
        if (status && canvas && canvas.dataset.painted !== "0" && /^Page \d+ of \d+$/.test(status.textContent))
          return { status: status.textContent };
        return null;
      });
      await ipc.invoke("soak_preview", { file, status: shown.status || "", error: shown.error || "" });
      named("Close preview").click();
      await waitFor("the preview to close", () => !q('[data-testid="pdf-preview"]'));
    }
  }

  async function exportAs(step) {
    if (!named("Undo")) {
      go("/slides");
      (await waitFor("the deck", () => q(`[data-deck="${step.deck}"] button`))).click();
      await waitFor("the editor", () => named("Undo"));
    }
    const exportButton = await waitFor("Export", () => {
      const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === "Export");
      return b && !b.disabled ? b : null;
    });
    await frames2();
    exportButton.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerType: "mouse" }));
    const item = await waitFor("the menu item " + step.label, () =>
      [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === step.label) || null);
    item.click();
    await waitFor("the export to start", () => exportButton.getAttribute("aria-busy") === "true");
    await waitFor("the export to end", () => exportButton.getAttribute("aria-busy") === "false", 600000);
    const toasts = [...document.querySelectorAll('[aria-label="Notifications"] [data-variant]')].map((t) => t.textContent);
    await ipc.invoke("soak_exported", { format: step.format, toast: toasts.length ? toasts[toasts.length - 1] : "" });
    for (const dismiss of document.querySelectorAll('[aria-label="Notifications"] [data-variant="error"] button'))
      if ((dismiss.getAttribute("aria-label") || dismiss.textContent.trim()) === "Dismiss") dismiss.click();
  }

  for (;;) {
    const step = await ipc.invoke("soak_step");
    if (step.kind === "setup") return setup(step);
    if (step.kind === "done") return;
    if (step.kind === "idle") await sleep(step.ms);
    else if (step.kind === "preview") await preview(step);
    else if (step.kind === "export") await exportAs(step);
    await log("done " + step.kind + (step.format ? " " + step.format : ""));
  }
})().catch((e) => window.__TOVIK_IPC__.invoke("soak_failed", { message: String((e && e.stack) || e) }));
)JS";

// One export format as its three users need it: the id is echoed back in the page's report, the
// label must equal the Export menu item's text exactly because the script finds the item by it,
// and the extension names the file.
struct FormatInfo {
  const char* id;
  const char* label;
  const char* extension;
};
// The png entry shows why id and extension are separate: that export is a zip archive. A label
// that no longer matches the menu makes the script time out waiting for the item.
constexpr FormatInfo kFormats[] = {{"pptx", "PowerPoint (.pptx)", "pptx"},
                                   {"pdf", "PDF", "pdf"},
                                   {"png", "PNG (zip per slide)", "zip"},
                                   {"html", "Standalone HTML", "html"},
                                   {"md", "Markdown outline", "md"}};

// How the host answers one export's save dialog.
struct DialogPlan {
  std::chrono::milliseconds delay{0};
  // Empty has two readings. In a plan given to export_step without long_held it means "not chosen
  // yet" and a path is filled in; once the plan is queued it means the dialog is cancelled.
  std::optional<fs::path> answer;  // nothing: cancelled
  // Marks the dialogs left open for long. It also stops export_step from filling in an answer, so
  // only these can end cancelled.
  bool long_held = false;
};

// A unit of the plan: `step` goes to the page as it is, while `dialog` stays with the host, so the
// page cannot know how its save dialog will be answered.
struct PlannedStep {
  Json step;
  std::optional<DialogPlan> dialog;  // export steps
};

// Save dialogs answered in the order the exports were handed out, each after its delay on the main loop.
class DelayedDialogs final : public Dialogs {
 public:
  // The soak has no use for open dialogs; one is answered at once as if nothing was picked.
  void open(const OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  void save(const SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) override {
    // Takes the oldest plan. The host queues one for each export it hands out and the page runs
    // one export at a time, so the front belongs to the export that opened this dialog. A dialog
    // nobody planned gets the default: cancelled, with no delay.
    DialogPlan plan = plans.empty() ? DialogPlan{} : std::move(plans.front());
    if (!plans.empty()) plans.pop_front();
    // The callback and the answer must outlive this call, as the timer fires after it has
    // returned. The raw pointer passes ownership to the timer function.
    auto* held = new std::pair<std::function<void(std::optional<std::string>)>, std::optional<std::string>>(
        std::move(done), plan.answer ? std::optional<std::string>(plan.answer->string()) : std::nullopt);
    // Waiting on a timer rather than sleeping keeps the main loop running, so the window stays
    // live while a dialog is held open. The delay is in milliseconds: 90 seconds are passed as
    // 90000.
    g_timeout_add(
        static_cast<guint>(plan.delay.count()),
        +[](gpointer data) -> gboolean {
          // Takes ownership back, so the pair is freed when the function returns, after the
          // callback has run.
          std::unique_ptr<
              std::pair<std::function<void(std::optional<std::string>)>, std::optional<std::string>>>
              answer(static_cast<
                     std::pair<std::function<void(std::optional<std::string>)>, std::optional<std::string>>*>(
                  data));
          answer->first(answer->second);
          // The timer must fire once only: the pair is gone after this call.
          return G_SOURCE_REMOVE;
        },
        held);
  }
  // Confirmations are answered yes at once, so none can hold up an unattended run.
  void confirm(std::string_view, std::string_view, std::function<void(bool)> done) override { done(true); }
  void message(std::string_view, std::string_view) override {}

  std::deque<DialogPlan> plans;
};

// Draws the whole plan up front from one generator, so a seed gives the same steps again with the
// same standard library. Every draw shifts all that follow it: a new or reordered call to `random`
// changes the plan of every seed. Each round is the previews, the five formats in shuffled order,
// then perhaps a held export and an idle spell. Ten rounds with previews, and both extras every 5,
// make 10 * 6 + 2 + 2 = 64 steps.
std::vector<PlannedStep> make_plan(const WindowSoakOptions& options, const fs::path& exports) {
  std::mt19937 random(options.seed);
  // A random time from low to high, both included, in whole milliseconds: 0s to 2s draws from 0 to
  // 2000. A high below low is raised to low, since the distribution requires an ordered range.
  auto between = [&](std::chrono::seconds low, std::chrono::seconds high) {
    return std::chrono::milliseconds(std::uniform_int_distribution<long long>(
        std::chrono::milliseconds(low).count(),
        std::chrono::milliseconds(std::max(low, high)).count())(random));
  };
  // These must be the names run_window_soak writes below docs; the script looks for citation chips
  // by them.
  const char* files[] = {"large_guide.pdf", "small_guide.pdf"};
  std::vector<PlannedStep> plan;
  int export_number = 0;
  // Adds an export step and gives it a file of its own, so that a file left by one export cannot
  // pass for the result of another. The number counts all exports of the plan, held ones included.
  auto export_step = [&](const FormatInfo& format, DialogPlan dialog) {
    const std::string name = "export-" + std::to_string(++export_number) + "." + format.extension;
    // A held dialog without an answer is meant to be cancelled and is left alone.
    if (!dialog.answer.has_value() && !dialog.long_held) dialog.answer = exports / name;
    // "soak-deck" is also the id of the deck saved during set-up; the script opens the deck by it.
    Json step{{"kind", "export"}, {"format", format.id}, {"label", format.label}, {"deck", "soak-deck"}};
    plan.push_back({std::move(step), std::move(dialog)});
  };
  for (int round = 0; round < options.rounds; ++round) {
    Json previews = Json::array();
    // Alternates the two files and starts each round with the other one: with three previews,
    // round 0 is large, small, large and round 1 is small, large, small.
    for (int i = 0; i < options.previews_per_round; ++i) previews.push_back(files[(round + i) % 2]);
    // A round without previews gets no preview step, so the page does not ask its question in that
    // round.
    if (!previews.empty()) plan.push_back({Json{{"kind", "preview"}, {"files", previews}}, std::nullopt});
    // Pointers are shuffled because the format table is constant.
    std::vector<const FormatInfo*> order;
    for (const FormatInfo& f : kFormats) order.push_back(&f);
    std::shuffle(order.begin(), order.end(), random);
    for (const FormatInfo* format : order)
      export_step(*format, DialogPlan{between(0s, 2s), std::nullopt, false});
    // Zero turns held dialogs off and also keeps the remainder from dividing by zero. Round 0
    // always qualifies, so with 5 it is rounds 0, 5, 10 and so on, and even a short soak has one.
    if (options.long_dialog_every > 0 && round % options.long_dialog_every == 0) {
      // Left open, as a user who wandered off, then answered or cancelled.
      const FormatInfo& format = kFormats[random() % std::size(kFormats)];
      DialogPlan held{between(options.long_dialog_min, options.long_dialog_max), std::nullopt, true};
      // About half of the held dialogs get a path; the others stay empty and end as cancellations.
      if (random() % 2 == 0)
        held.answer = exports / ("held-" + std::to_string(export_number + 1) + "." + format.extension);
      export_step(format, std::move(held));
    }
    // Counted as for held dialogs: zero means none, and round 0 has one. The page sleeps for the
    // drawn time before it asks for its next step.
    if (options.idle_every > 0 && round % options.idle_every == 0)
      plan.push_back({Json{{"kind", "idle"}, {"ms", between(options.idle_min, options.idle_max).count()}},
                      std::nullopt});
  }
  return plan;
}

}  // namespace

// Prepares the PDFs, two fake models and the window, then lets the page pull one planned step
// after another through the handler below. The host keeps the plan, the position and the export in
// progress; the page only carries out what it is handed and reports back. The run ends when the
// plan is used up, at the first failure, when the window closes or at the time limit.
WindowSoakRun run_window_soak(const WindowSoakOptions& options, void (*progress)(const std::string&)) {
  WindowSoakRun run;
  const auto started = Clock::now();
  // Stamps a line with the whole seconds since the start and keeps it in the log. `progress` may
  // be null; it is called first because the line is moved into the log after it.
  auto note = [&](std::string line) {
    const long long at = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    line = std::to_string(at) + "s " + line;
    if (progress != nullptr) progress(line);
    run.log.push_back(std::move(line));
  };

  const fs::path docs = options.root / "docs";
  const fs::path exports = options.root / "exports";
  std::error_code ec;
  // Errors are not looked at here: without the docs folder the writes below fail and end the run.
  fs::create_directories(docs, ec);
  fs::create_directories(exports, ec);
  // Both files hold the same three pages; only the second is given large_pdf_bytes. They have to
  // be there before the window starts, because the page's set-up indexes this folder.
  if (!write_atomic(docs / "small_guide.pdf", make_text_pdf(harbour_guide_pages())) ||
      !write_atomic(docs / "large_guide.pdf",
                    make_text_pdf(harbour_guide_pages(), options.large_pdf_bytes))) {
    run.failure = "cannot write the PDFs";
    return run;
  }

  // Answers every chat question of the run with the same text.
  FakeHttpServer model;
  model.on("POST", "/v1/chat/completions",
           fake::sse_reply(fake::openai_chat_events({"The lighthouse ", "was built in 1887 [1]."})));
  // A second server, because both jobs post to the same route but need different replies. The
  // set-up script points the provider here for the graph extraction and back to the first model
  // afterwards.
  FakeHttpServer kg_model;
  // The three pieces are the stream's chunks and are valid JSON only when joined: two entities and
  // a relation between them. The relation's source and target repeat the entity names, so a
  // renamed entity has to be changed in both places.
  kg_model.on(
      "POST", "/v1/chat/completions",
      fake::sse_reply(fake::openai_chat_events(
          {R"({"entities":[{"name":"Harbour lighthouse","kind":"place","summary":"Built in 1887."},)",
           R"({"name":"Fishing fleet","kind":"organization","summary":"Forty boats in 1900."}],)",
           R"("relations":[{"source":"Fishing fleet","label":"guided by","target":"Harbour lighthouse"}]})"})));

  DelayedDialogs dialogs;
  AppWindowKit kit(options.root, options.web_extensions_dir, kPageScript, dialogs);
  if (kit.runtime() == nullptr) {
    run.failure = "setup failed: " + kit.setup_error();
    return run;
  }
  WindowHost& host = kit.host();

  // Complete before the first step is handed out and not resized later, so the handler may hold a
  // reference into it.
  std::vector<PlannedStep> plan = make_plan(options, exports);
  std::size_t next = 0;
  // Stays false until the page reports its set-up done, not just until the step is handed out.
  // Every later load of the page then goes on with the plan.
  bool set_up = false;
  bool finished = false;
  // Set when an export is handed out and cleared by its report.
  std::optional<DialogPlan> current;  // the export the page is running
  Clock::time_point export_started;
  // The first reason is kept, as later ones are often its consequences. Quitting only asks the
  // loop to end, so a caller still has to reply to the page.
  auto fail = [&](std::string why) {
    if (run.failure.empty()) run.failure = std::move(why);
    finished = true;
    gtk_main_quit();
  };
  Dispatcher& dispatcher = kit.runtime()->dispatcher();
  // Answers the script's soak_* calls and passes the front end's commands to the application's
  // dispatcher. Each planned step is handed out on request, so the next one starts only after the
  // page has finished the one before.
  host.bridge().set_dispatch([&](std::string name, Json payload, BridgeReply reply) {
    if (name == "soak_step") {
      if (!set_up) {
        // The workspace does not exist yet; the script puts its id into the deck before saving it.
        Json deck = fake::full_deck_json("soak-deck", "");
        Json& slides = deck["slides"];
        // Zero keeps the full deck, and so does a limit at or above its length. With a limit of 3
        // the slides from index 3 on are dropped.
        if (options.deck_slides > 0 && slides.size() > options.deck_slides)
          slides.erase(slides.begin() + static_cast<std::ptrdiff_t>(options.deck_slides), slides.end());
        return reply(true, Json{{"kind", "setup"},
                                {"model", model.url() + "/v1"},
                                {"kgModel", kg_model.url() + "/v1"},
                                {"docs", docs.string()},
                                {"deck", std::move(deck)}});
      }
      // The plan is used up, which is the normal end: finished is set without a failure.
      if (next == plan.size()) {
        finished = true;
        gtk_main_quit();
        return reply(true, Json{{"kind", "done"}});
      }
      PlannedStep& step = plan[next++];
      if (step.dialog) {
        current = step.dialog;
        // The clock starts at the hand-out, so the time logged for an export includes opening the
        // deck and the wait for the dialog.
        export_started = Clock::now();
        // Queued before the reply, so the answer is waiting when the page opens its save dialog.
        dialogs.plans.push_back(*step.dialog);
      }
      return reply(true, step.step);
    }
    if (name == "soak_setup_done") {
      set_up = true;
      run.kg_entities = payload.value("entities", 0);
      note("set up; knowledge graph of " + std::to_string(run.kg_entities) + " entities");
      // The model's canned reply names two entities, so none at all means the extraction did not
      // take them in; the soak would then run without the graph it is meant to carry.
      if (run.kg_entities == 0) fail("the extraction found no entities");
      return reply(true, Json());
    }
    if (name == "soak_preview") {
      const std::string error = payload.value("error", "");
      note("preview " + payload.value("file", "") + ": " +
           (error.empty() ? payload.value("status", "") : error));
      if (!error.empty()) fail("a preview failed: " + error);
      // Counts the previews reported, whichever way they ended.
      ++run.previews;
      return reply(true, Json());
    }
    if (name == "soak_exported") {
      const std::string format = payload.value("format", "");
      const std::string toast = payload.value("toast", "");
      const double took = std::chrono::duration<double>(Clock::now() - export_started).count();
      // Catches a report with no export in progress, including a second report for the same one.
      if (!current) {
        fail("an export the host did not hand out");
        return reply(true, Json());
      }
      // Copied out and cleared at once, so each return below leaves no export marked as running.
      const DialogPlan done = *current;
      current.reset();
      // Counts held dialogs that were answered as well as those that were cancelled.
      if (done.long_held) ++run.long_dialogs;
      // Whole seconds, rounded down: a delay of 1999 ms is logged as 1 s.
      std::string line = "export " + format + (done.long_held ? " (dialog held " : " (dialog ") +
                         std::to_string(done.delay.count() / 1000) + " s) ";
      // A cancelled dialog has no path, so there is no file to look for.
      if (!done.answer) {
        ++run.exports_cancelled;
        note(line + "cancelled");
        return reply(true, Json());
      }
      std::error_code size_error;
      // The file on disk decides, not the toast, which is used only to explain a failure. A
      // missing file sets the error code instead of throwing.
      const auto size = fs::file_size(*done.answer, size_error);
      if (size_error || size == 0) {
        fail("export " + format + " wrote no file; toast: " + toast);
        return reply(true, Json());
      }
      ++run.exports_written;
      // The first five characters of the seconds: 12.345678 is logged as 12.34 and 123.456789 as
      // 123.4.
      note(line + "written, " + std::to_string(size) + " bytes in " + std::to_string(took).substr(0, 5) +
           " s");
      fs::remove(*done.answer, size_error);  // the disk stays small over a long run
      return reply(true, Json());
    }
    // The script's progress lines are accepted and dropped; the log is written by the host's own
    // notes.
    if (name == "soak_log") return reply(true, Json());
    // The script's catch-all ends here, including its own time limits: three minutes for most
    // waits and ten for an export to end.
    if (name == "soak_failed") {
      fail("the page failed: " + payload.value("message", ""));
      return reply(true, Json());
    }
    dispatch_or_reject(dispatcher, std::move(name), std::move(payload), std::move(reply));
  });
  const bool timed_out = kit.run_for(options.time_limit);
  // As `finished` is set by the used-up plan and by fail(), only the time limit or a closed window
  // gets a reason here.
  if (!finished && run.failure.empty()) run.failure = timed_out ? "timed out" : "the window closed";
  // Measured from the start of the call, so it includes writing the PDFs and the page's set-up.
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return run;
}

}  // namespace tovik
