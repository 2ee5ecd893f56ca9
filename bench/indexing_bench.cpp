// Whole indexing runs over a generated corpus (Markdown, text and PDF) against a loopback embeddings server
// that answers at once: files/s and MB/s of a first run, the time of a second run with nothing changed,
// peak memory, and where the first run's time went.
// Usage: bench_indexing [FOLDER] [FILES=2000] [MEGABYTES=200]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "indexer/pipeline.hpp"
#include "llm/factory.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"

namespace fs = std::filesystem;
using namespace std::literals;

namespace {

// An event sink that only counts, so the corpus's events do not pile up in memory.
class CountingSink final : public tovik::EventSink {
 public:
  void emit(std::string_view, const tovik::Json&) override { ++count; }
  std::size_t count = 0;
};

const char* const kWords[] = {"harbour", "crane",  "tide",     "ledger", "shift",   "cargo",
                              "beacon",  "quay",   "manifest", "pilot",  "weather", "berth",
                              "freight", "anchor", "signal",   "report"};

std::string prose(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  std::size_t sentence = 0;
  while (out.size() < bytes) {
    out += kWords[rng() % 16];
    if (++sentence % 14 == 0) {
      out += sentence % 70 == 0 ? ".\n\n" : ". ";
    } else {
      out += ' ';
    }
  }
  return out;
}

// A PDF of `pages` pages with one line of text each (plain Helvetica, no compression).
std::string pdf(std::mt19937& rng, int pages) {
  std::vector<std::string> objects;
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int p = 0; p < pages; ++p) {
    std::string stream = "BT /F1 9 Tf 40 800 Td 11 TL\n";
    for (int line = 0; line < 60; ++line) {
      std::string text = prose(rng, 90);
      for (char& c : text)
        if (c == '\n' || c == '(' || c == ')' || c == '\\') c = ' ';
      stream += "(" + text + ") '\n";
    }
    stream += "ET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Writes the corpus; returns its size in bytes of text (the PDFs counted by their text).
std::uint64_t generate(const fs::path& folder, int files, std::uint64_t megabytes) {
  std::mt19937 rng(42);
  const std::uint64_t per_file = megabytes * 1024 * 1024 / static_cast<std::uint64_t>(files);
  std::uint64_t text = 0;
  for (int i = 0; i < files; ++i) {
    const fs::path dir = folder / ("part" + std::to_string(i % 20));
    fs::create_directories(dir);
    if (i % 10 == 9) {
      const int pages = static_cast<int>(std::max<std::uint64_t>(1, per_file / 5600));
      std::ofstream(dir / ("doc" + std::to_string(i) + ".pdf"), std::ios::binary) << pdf(rng, pages);
      text += static_cast<std::uint64_t>(pages) * 60 * 90;
    } else {
      const std::string body = prose(rng, per_file);
      std::ofstream(dir / ("doc" + std::to_string(i) + (i % 2 ? ".md" : ".txt")), std::ios::binary) << body;
      text += body.size();
    }
  }
  return text;
}

double seconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tovik_indexing_bench";
  const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::uint64_t megabytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200;
  fs::remove_all(folder);
  const std::uint64_t text_bytes = generate(folder / "docs", files, megabytes);

  tovik::FakeEmbedServer server(384);
  server.keep_texts(false);
  tovik::FakeSecretStore secrets;
  tovik::Settings settings = tovik::settings_default();
  settings.providers.ollama.base_url = server.url();
  auto embedder = tovik::build_embed_provider(settings, secrets, "ollama");
  auto store = tovik::open_index_db(folder / "data");
  if (!embedder || !store) return 1;
  tovik::Workspace workspace;
  workspace.id = "bench";
  workspace.sources = {
      tovik::WorkspaceSource{tovik::SourceKind::folder, fs::canonical(folder / "docs").string(), {}}};
  workspace.embedding_provider = "ollama";
  workspace.embedding_dim = 384;

  CountingSink events;
  for (int run = 1; run <= 2; ++run) {
    tovik::PipelineTimings timings;
    tovik::PipelineInput input{
        events, "bench", workspace, *store, *embedder, settings.rag, tovik::CancelToken::make(),
        false,  &timings};
    const auto start = std::chrono::steady_clock::now();
    auto stats = tovik::run_pipeline(input);
    const double wall = seconds(std::chrono::steady_clock::now() - start);
    if (!stats) return 2;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "run %d: %llu files (%llu indexed, %llu skipped, %llu errors) in %.2f s: %.1f files/s, %.1f MB/s of "
        "text; "
        "peak RSS %ld MB\n",
        run, static_cast<unsigned long long>(stats->total), static_cast<unsigned long long>(stats->indexed),
        static_cast<unsigned long long>(stats->skipped), static_cast<unsigned long long>(stats->errors), wall,
        static_cast<double>(stats->total) / wall, static_cast<double>(text_bytes) / 1e6 / wall,
        usage.ru_maxrss / 1024);
    std::printf(
        "  walk+hash %.2f s, parse %.2f s, chunk %.2f s, embed calls %.2f s (%zu requests so far), "
        "database %.2f s\n",
        seconds(timings.collect), seconds(timings.parse), seconds(timings.chunk), seconds(timings.embed),
        server.requests().size(), seconds(timings.store));
  }
  fs::remove_all(folder);
  return 0;
}
