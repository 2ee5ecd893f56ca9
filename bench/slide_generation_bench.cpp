// A whole 40-slide generation over 100,000 indexed chunks (about 100 MB of text) against the loopback
// slide chat fake answering every call after 1 s, timed against the ideal (outline, 14 rounds of 3
// slides, imagery: 16 s). Prints the wall time, the split of the local work and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "llm/factory.hpp"
#include "slides/excerpts.hpp"
#include "slides/generation_job.hpp"
#include "slides/store.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"
#include "support/fake_slide_chat.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The numbers are multiples of the slide index, so slides ask for different words: slide 2 gets
// word74 and word106 in its intent, Word22 and Word58 in its topics.
std::string outline_reply() {
  Json slides = Json::array();
  for (int i = 0; i < 40; ++i) {
    slides.push_back(
        {{"title", "Slide " + std::to_string(i)},
         {"layout_hint", i == 0    ? "title_slide"
                         : i == 39 ? "closing"
                                   : "title_and_content"},
         {"intent", "Explain word" + std::to_string(i * 37) + " and word" + std::to_string(i * 53)},
         {"topics", Json::array({"Word" + std::to_string(i * 11) + " alpha",
                                 "Word" + std::to_string(i * 29) + " bravo"})}});
  }
  return Json{{"title", "Bench deck"}, {"slides", slides}}.dump();
}

}  // namespace

// Seeds the index, times the listing and lower-casing on their own, then the whole generation and
// one more save. The first failed step returns 1 and leaves the folder behind; the next run clears
// it here.
int run_bench() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tovik-slide-bench";
  std::filesystem::remove_all(dir);
  auto store = open_index_db(dir);
  if (!store) return 1;
  // The fixed seed gives the same sequence of draws on each run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> word(0, 4999);
  auto start = Clock::now();
  for (int f = 0; f < 2000; ++f) {
    const std::string path = "/docs/file" + std::to_string(f) + ".md";
    std::vector<ChunkRow> rows;
    for (int c = 0; c < 50; ++c) {
      std::string text;
      // 7919 shares no factor with 100000, so the 5,000 draws map to 5,000 distinct numbers spread
      // below 100000: 13 gives 102947 % 100000, Word2947. At about ten bytes a word, a chunk is
      // roughly 1.1 KB.
      for (int w = 0; w < 110; ++w) text += "Word" + std::to_string(word(rng) * 7919 % 100000) + " ";
      rows.push_back(ChunkRow{path, "h", c, std::nullopt, std::move(text), {}});
    }
    // The 50 is this file's row count and has to follow the inner loop's bound.
    FileRecord file{path, "h", 1, 1, 1, 50, FileStatus::indexed, {}};
    if (!replace_file_chunks(*store, file, rows)) return 1;
  }
  std::printf("indexed 100000 chunks in %.1f s (setup, not timed below)\n", since(start));

  start = Clock::now();
  auto rows = list_all_chunks(*store);
  if (!rows) return 1;
  std::printf("chunk listing: %.2f s\n", since(start));
  start = Clock::now();
  // Lives until the function returns, so its memory is part of the peak printed at the end. The
  // request below is not given it.
  const ChunkCorpus corpus(std::move(*rows));
  std::printf("lower-casing the rows: %.2f s\n", since(start));

  FakeSlideChatServer server;
  const std::string outline = outline_reply();
  server.set_script([&](SlidePrompt prompt, const Json&, std::size_t) {
    // Slept per call, so the 16 s ideal needs three slide calls waiting side by side; 42 calls in
    // sequence would take 42 s.
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the modelled model latency
    switch (prompt) {
      case SlidePrompt::outline:
        return SlideChatAnswer{200, outline, false};
      case SlidePrompt::slide:
        return SlideChatAnswer{
            200,
            R"({"title":"T","blocks":[{"kind":"bullets","items":[{"text":"alpha"},{"text":"bravo"}]}],)"
            R"("speaker_notes":"n","citations":[1]})",
            false};
      default:
        return SlideChatAnswer{200, R"({"entries":[]})", false};
    }
  });
  Settings settings;
  settings.providers.openai_compat.base_url = server.base_url();
  settings.providers.openai_compat.chat_model = "m";
  FakeSecretStore secrets;
  auto provider = build_chat_provider(settings, secrets, "openai_compat");
  if (!provider) return 1;
  FakeEventSink events;
  GenerationRequest request{"r", "deck", "ws", dir, SlideGenerationOptions{}, *provider, CancelToken::make()};
  start = Clock::now();
  auto summary = run_slide_generation(events, request, {});
  // Taken before the result is checked or printed, so only the run itself is measured.
  const double wall = since(start);
  if (!summary) {
    std::printf("failed: %s\n", app_error_fmt(summary.error()).c_str());
    return 1;
  }
  // 40 slides in threes make 13 full rounds and one of a single slide, hence 1 + 14 + 1 = 16. The
  // constant must change with the slide count, the delay or the round size.
  std::printf(
      "generation: %.2f s wall for %llu slides (ideal 16 s: outline, 14 rounds, imagery); %.2f s above\n",
      wall, static_cast<unsigned long long>(summary->slide_count), wall - 16.0);
  // This figure includes reading the deck back as well as saving it.
  start = Clock::now();
  auto deck = load_deck(dir, "deck");
  if (deck) (void)save_deck(dir, *deck, false);
  std::printf("one deck save: %.3f s\n", since(start));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB. It is the peak of the whole process since it started, so
  // seeding counts too.
  std::printf("peak memory: %.0f MB\n", usage.ru_maxrss / 1024.0);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace tovik

int main() {
  return tovik::run_bench();
}
