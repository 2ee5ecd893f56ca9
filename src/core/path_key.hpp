// The text form of a file path that the index stores and the front end sends back: lossless for any
// path, so two files never share a row and the file can always be found again from its row.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovik {

// A path whose bytes are valid UTF-8 without U+FFFD is its own text. Otherwise every byte that is not
// part of valid UTF-8 becomes U+FFFD followed by its two upper-case hexadecimal digits, and a U+FFFD of the
// name itself becomes U+FFFD followed by "__"; so the key is valid UTF-8, differs for different paths,
// and shows U+FFFD where the name cannot be decoded.
std::string path_key(const std::filesystem::path& path);

// The path a key stands for. Text that no key can be (a U+FFFD without its two marks) is taken as it is.
std::filesystem::path path_from_key(std::string_view key);

// The key for showing: each escape reduced to its U+FFFD.
std::string path_key_display(std::string_view key);

}  // namespace tovik
