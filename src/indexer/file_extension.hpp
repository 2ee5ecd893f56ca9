// The lower-cased extension of a file name, shared by the walker and the parsers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The text after the last dot of the file name, fully Unicode lower-cased; nothing when the name has no
// extension (".notes" has none) or the extension is not valid UTF-8. "a." gives the empty text.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// "pdf", "md", "markdown", "txt", "docx".
bool is_supported_extension(std::string_view lower_extension);

}  // namespace tovik
