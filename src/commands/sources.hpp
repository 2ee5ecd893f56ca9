// The source-access commands: open a source file in its default application, and read a PDF for the
// preview pane: its bytes, or its size and then the pieces of it that the preview needs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::sources {

struct OpenSourceArgs {
  std::string path;
  std::optional<std::int64_t> page;  // read and checked, but the file opens as its application opens it
};
struct ReadPdfArgs {
  std::string path;
};
struct ReadPdfRangeArgs {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

std::expected<void, std::string> read_args(const Json& value, OpenSourceArgs& out);
std::expected<void, std::string> read_args(const Json& value, ReadPdfArgs& out);
std::expected<void, std::string> read_args(const Json& value, ReadPdfRangeArgs& out);

}  // namespace commands::sources

// Adds open_source, read_pdf_bytes, read_pdf_size and read_pdf_range. The byte reads answer a JSON binary
// value, which the hosts hand to the page as a byte array.
void register_sources_commands(CommandRegistry& registry);

}  // namespace tovik
