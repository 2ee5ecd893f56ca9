// Reading the update package's tar archive. Only the ustar layout is read (names of at most 255
// characters through the prefix field, sizes in octal); the release process writes it with
// `tar --format=ustar`. The signature has been checked before this runs, so a refusal here means a
// package made wrongly, not an attack; the checks still keep every write inside the install folder.
#include "updater/update_package.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace tovik {
namespace {

constexpr std::size_t kBlock = 512;

AppError package_error(std::string text) {
  return AppError::other("the update package " + std::move(text));
}

// A NUL-terminated field of at most `size` bytes.
std::string_view field(std::string_view header, std::size_t offset, std::size_t size) {
  std::string_view value = header.substr(offset, size);
  if (const std::size_t nul = value.find('\0'); nul != value.npos) value = value.substr(0, nul);
  return value;
}

// An octal number field, padded with spaces or NULs; nullopt when it holds anything else.
std::optional<std::uint64_t> octal(std::string_view header, std::size_t offset, std::size_t size) {
  std::string_view text = header.substr(offset, size);
  std::uint64_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return value;
}

bool checksum_matches(std::string_view header) {
  const auto stored = octal(header, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    sum += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(header[i]);
  }
  return sum == *stored;
}

bool is_safe_component(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '+';
  });
}

// The entry's path without "./" in front or "/" behind; nullopt when a part of it is unsafe.
std::optional<std::string> clean_path(std::string_view raw) {
  while (raw.starts_with("./")) raw.remove_prefix(2);
  while (raw.ends_with('/')) raw.remove_suffix(1);
  if (raw.empty()) return std::nullopt;
  std::size_t start = 0;
  while (start <= raw.size()) {
    const std::size_t slash = raw.find('/', start);
    const std::size_t end = slash == raw.npos ? raw.size() : slash;
    if (!is_safe_component(raw.substr(start, end - start))) return std::nullopt;
    if (slash == raw.npos) break;
    start = slash + 1;
  }
  return std::string(raw);
}

std::string_view first_component(std::string_view path) {
  return path.substr(0, path.find('/'));
}

}  // namespace

bool is_carried_folder(std::string_view name) {
  return std::find(std::begin(kCarriedFolders), std::end(kCarriedFolders), name) != std::end(kCarriedFolders);
}

bool is_carried_folder_in(const UpdatePackage& package, std::string_view folder) {
  return std::find(package.folders.begin(), package.folders.end(), folder) != package.folders.end();
}

Result<UpdatePackage> read_update_package(std::string_view bytes, std::string_view program_name) {
  UpdatePackage package;
  bool has_program = false;
  std::set<std::string, std::less<>> seen;
  if (bytes.size() < kBlock) return fail(package_error("is not a tar archive"));
  std::size_t offset = 0;
  bool ended = false;
  while (offset + kBlock <= bytes.size()) {
    const std::string_view header = bytes.substr(offset, kBlock);
    offset += kBlock;
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
      ended = true;
      break;
    }
    if (!field(header, 257, 6).starts_with("ustar")) return fail(package_error("is not a tar archive"));
    if (!checksum_matches(header)) return fail(package_error("has a damaged entry header"));
    std::string raw_name(field(header, 0, 100));
    if (const std::string_view prefix = field(header, 345, 155); !prefix.empty()) {
      raw_name = std::string(prefix) + "/" + raw_name;
    }
    const auto size = octal(header, 124, 12);
    const auto mode = octal(header, 100, 8);
    if (!size || !mode) return fail(package_error("has an unreadable entry: " + raw_name));
    if (*size > bytes.size() - offset) return fail(package_error("is cut short in " + raw_name));
    const std::string_view data = bytes.substr(offset, *size);
    offset += (*size + kBlock - 1) / kBlock * kBlock;

    const auto path = clean_path(raw_name);
    if (!path) return fail(package_error("holds an entry with an unsafe name: " + raw_name));
    const char type = header[156];
    const bool is_file = type == '0' || type == '\0';
    const bool is_directory = type == '5';
    if (!is_file && !is_directory) {
      return fail(package_error("holds an entry that is neither a file nor a folder: " + *path));
    }
    if (!seen.insert(*path).second) return fail(package_error("holds " + *path + " twice"));

    if (*path == program_name) {
      if (!is_file) return fail(package_error("holds the program as a folder"));
      package.program = data;
      has_program = true;
      continue;
    }
    const std::string_view top(first_component(*path));
    if (!is_carried_folder(top)) return fail(package_error("holds an entry outside its folders: " + *path));
    if (!is_carried_folder_in(package, top)) package.folders.emplace_back(top);
    if (is_directory) {
      if (*path != top) package.directories.push_back(*path);
    } else if (*path == top) {
      return fail(package_error("holds " + *path + " as a file"));
    } else {
      package.files.push_back(PackageFile{*path, data, (*mode & 0111) != 0});
    }
  }
  if (!ended) return fail(package_error("is cut short"));
  if (!has_program) return fail(package_error("does not hold the program " + std::string(program_name)));
  if (package.program.empty()) return fail(package_error("holds an empty program"));
  // The program needs its folders of the same release; one left out would stay of the old one.
  for (std::string_view folder : kCarriedFolders) {
    if (!is_carried_folder_in(package, folder))
      return fail(package_error("does not hold the folder " + std::string(folder)));
  }
  return package;
}

}  // namespace tovik
