// Saving a deck with a snapshot into a busy slides folder (an index of 200 decks, 20 snapshots kept):
// median and 95th percentile of the whole save, with the parse of the page's JSON and the pretty writing
// timed on their own; the rest of a save is the snapshot copy, the files written and flushed, and the
// index. Run for a 40-slide deck of every block kind and for one that carries ten 3 MB data-URL images.
// Usage: bench_save_deck [FOLDER] [RUNS=40]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "slides/deck.hpp"
#include "slides/store.hpp"
#include "support/deck_fixture.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double median;
  double p95;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)]};
}

// Forty slides cut from the full fixture deck, their texts lengthened to a real deck's size.
tovik::Json forty_slides(const std::string& id, std::size_t images_of_3mb) {
  tovik::Json deck = tovik::fake::full_deck_json(id, "bench-workspace");
  const tovik::Json base = deck["slides"];
  tovik::Json slides = tovik::Json::array();
  const std::string words(3500, 'w');
  for (std::size_t i = 0; i < 40; ++i) {
    tovik::Json slide = base[i % base.size()];
    slide["id"] = "slide-" + std::to_string(i);
    slide["speaker_notes"] = words;
    slides.push_back(std::move(slide));
  }
  const std::string base64(3 * 1024 * 1024, 'A');
  for (std::size_t i = 0; i < images_of_3mb; ++i) {
    slides[i]["blocks"].push_back(
        tovik::Json{{"kind", "image"},
                    {"src", tovik::Json{{"type", "data_url"}, {"mime", "image/png"}, {"base64", base64}}},
                    {"caption", nullptr},
                    {"alt", "large"}});
  }
  deck["slides"] = std::move(slides);
  return deck;
}

int run(const fs::path& data_dir, const char* name, std::size_t images, int runs) {
  const std::string text = tovik::to_json_text(forty_slides("bench-deck", images));
  std::vector<double> parse_ms, write_ms, save_ms;
  for (int i = 0; i < 20 + runs; ++i) {
    auto start = Clock::now();
    auto deck = tovik::parse_deck_json(text);
    const double parsed = ms_since(start);
    if (!deck) {
      std::fprintf(stderr, "%s: deck does not parse: %s\n", name, deck.error().c_str());
      return 1;
    }
    start = Clock::now();
    auto pretty = tovik::write_deck_pretty(*deck);
    const double written = ms_since(start);
    start = Clock::now();
    auto saved = tovik::save_deck(data_dir, *deck, true);
    const double whole = ms_since(start);
    if (!pretty || !saved) {
      std::fprintf(stderr, "%s: save failed\n", name);
      return 1;
    }
    if (i < 20) continue;  // the first 20 saves fill the snapshot history
    parse_ms.push_back(parsed);
    write_ms.push_back(written);
    save_ms.push_back(whole);
  }
  const Spread p = spread(parse_ms), w = spread(write_ms), s = spread(save_ms);
  std::printf(
      "%s (%zu bytes of JSON): save_deck median %.1f ms, p95 %.1f ms; parse %.1f / %.1f ms; "
      "pretty writing %.1f / %.1f ms (median / p95)\n",
      name, text.size(), s.median, s.p95, p.median, p.p95, w.median, w.p95);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tovik-save-deck-bench";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  fs::remove_all(root);
  fs::create_directories(root);
  for (int i = 0; i < 200; ++i) {
    auto deck = tovik::deck_from_value(tovik::fake::minimal_deck_json("other-" + std::to_string(i), "ws", 3));
    if (!deck || !tovik::save_deck(root, *deck, false)) {
      std::fprintf(stderr, "could not seed the index\n");
      return 1;
    }
  }
  int failed = run(root, "40 slides", 0, runs);
  failed |= run(root, "40 slides + ten 3 MB images", 10, std::max(1, runs / 4));
  fs::remove_all(root);
  return failed;
}
