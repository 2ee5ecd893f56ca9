// A short run of the window soak: a knowledge-graph extraction, cited PDFs of a few MB previewed, every
// export format through the Export menu, save dialogs held past the time WebKit keeps its message context
// and then answered or cancelled, idle pauses. The window must live through all of it and every accepted
// export must be on disk. The long run is bench/window_soak.sh. Needs an X display (skipped without).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host/page_bytes_sender.hpp"
#include "support/harness/window_display.hpp"
#include "support/harness/window_soak.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using namespace std::literals;

TEST(WindowSoakTest, ExportsPreviewsAndHeldDialogsLeaveTheWindowAlive) {
  if (!window_display_available()) GTEST_SKIP() << "needs an X display";
  testing_support::TempFolder scratch;
  WindowSoakOptions options;
  options.root = scratch.path();
  options.web_extensions_dir = TOVIK_WEB_EXTENSIONS_DIR;
  ASSERT_TRUE(PageBytesSender::extension_present(options.web_extensions_dir));
  options.rounds = 2;
  options.previews_per_round = 2;
  options.large_pdf_bytes = 3u << 20;
  options.long_dialog_min = 11s;
  options.long_dialog_max = 14s;
  options.idle_min = 10s;
  options.idle_max = 13s;
  options.seed = 7;
  options.time_limit = 200s;
  const WindowSoakRun run = run_window_soak(
      options, +[](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      });
  EXPECT_EQ(run.failure, "");
  EXPECT_GT(run.kg_entities, 0);
  EXPECT_EQ(run.previews, 4);
  EXPECT_EQ(run.long_dialogs, 2);
  EXPECT_EQ(run.exports_written + run.exports_cancelled, 12);
  EXPECT_GE(run.exports_written, 10);
}

}  // namespace
}  // namespace tovik
