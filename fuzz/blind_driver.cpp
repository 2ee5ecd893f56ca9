// The driver of the fuzz targets where libFuzzer is absent (g++ has none): it takes libFuzzer's command
// line for the runs the test command makes, without coverage feedback.
//   TARGET [-max_total_time=SECONDS] FILE_OR_FOLDER...
// Every file named (or held by a folder named) runs once, as do a few built-in inputs; with
// -max_total_time, random flips, inserts, deletions and splices of those inputs follow for that long. A
// finding ends the process (a crash or an abort), as it would under libFuzzer.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_one(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

bool read_file(const std::filesystem::path& path, std::vector<std::string>& inputs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string mutate(const std::vector<std::string>& inputs, std::mt19937_64& rng) {
  std::string input = inputs[rng() % inputs.size()];
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t pos = input.empty() ? 0 : rng() % input.size();
    switch (rng() % 5) {
      case 0:
        if (!input.empty()) input[pos] = static_cast<char>(rng());
        break;
      case 1:
        input.insert(pos, 1 + rng() % 16, static_cast<char>(rng()));
        break;
      case 2:
        if (!input.empty()) input.erase(pos, 1 + rng() % 64);
        break;
      case 3:
        input.resize(pos);
        break;
      default: {
        const std::string& other = inputs[rng() % inputs.size()];
        if (!other.empty()) input.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 256));
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kTimeFlag = "-max_total_time=";
  double seconds = 0;
  // Inputs that reach the edges of every target: nothing, one byte, a NUL, bytes that are not UTF-8.
  std::vector<std::string> inputs = {"", "a", std::string(1, '\0'), "\xff\xfe\xc3",
                                     std::string(300, 'x') + "\n\n"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kTimeFlag)) {
      seconds = std::atof(argv[i] + kTimeFlag.size());
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec)) {
        if (entry.is_regular_file(ec)) read_file(entry.path(), inputs);
      }
    } else if (!read_file(arg, inputs)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
  }
  for (const std::string& input : inputs) run_one(input);
  std::uint64_t runs = inputs.size();

  std::mt19937_64 rng(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    run_one(mutate(inputs, rng));
    ++runs;
  }
  std::printf("runs: %llu\n", static_cast<unsigned long long>(runs));
  return 0;
}
