// A long session in the real window, as a user exporting decks works: the embedded front end in
// WebKitGTK with the web-process extension, the real command dispatcher over a throw-away configuration
// and two loopback OpenAI-compatible models (one answers questions, one extracts the knowledge graph).
// After indexing a folder of PDFs and extracting its graph, the page runs rounds in one document: cited
// PDFs previewed from an answer, a burst of exports of every format through the editor's Export menu,
// then a save dialog left open a long time (answered or cancelled) or an idle pause. Save dialogs are
// answered by the host after a delay; no native dialog is shown. Shared by the window test (a short run)
// and the soak benchmark (a long one).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik {

struct WindowSoakOptions {
  std::filesystem::path root;                // scratch: configuration, web view folders, PDFs, exports
  std::filesystem::path web_extensions_dir;  // the extension's folder
  int rounds = 1;
  int previews_per_round = 2;
  std::size_t large_pdf_bytes = 4u << 20;  // the larger of the two PDFs previewed in turn
  // A round's long dialog is held this long, then answered or cancelled; a round without one idles.
  std::chrono::seconds long_dialog_min{60};
  std::chrono::seconds long_dialog_max{90};
  std::chrono::seconds idle_min{10};  // the pause after each burst of exports
  std::chrono::seconds idle_max{60};
  int long_dialog_every = 1;    // a long dialog in every n-th round (1: each round)
  int idle_every = 1;           // an idle pause after every n-th round's exports
  std::size_t deck_slides = 5;  // the first slides of the twelve-slide fixture deck (one of each layout)
  unsigned seed = 1;
  std::chrono::seconds time_limit{3600};
};

struct WindowSoakRun {
  int exports_written = 0;    // files checked on disk after the page reported the export done
  int exports_cancelled = 0;  // dialogs answered with cancel
  int long_dialogs = 0;       // dialogs held at least long_dialog_min
  int previews = 0;           // cited pages drawn
  int kg_entities = 0;        // after the extraction
  double seconds = 0;
  std::vector<std::string> log;  // one line per step, in order
  std::string failure;           // empty when every step went through
};

// Main thread only; GTK must be initialised (an X display). Returns when the plan is done, a step failed
// or the time limit passed (failure "timed out"). `progress`, when set, receives each log line as it comes.
WindowSoakRun run_window_soak(const WindowSoakOptions& options,
                              void (*progress)(const std::string&) = nullptr);

}  // namespace tovik
