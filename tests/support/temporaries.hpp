// The temporary files an atomic write leaves when it goes wrong: "{name}.{random}.tmp" beside its target.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tovik {

// The names of the files in `dir` (not below it) that end in ".tmp"; empty when `dir` cannot be read.
inline std::vector<std::string> temporary_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

}  // namespace tovik
