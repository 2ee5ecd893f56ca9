// The source-access commands: open a source file in its default application, and read a PDF's bytes for
// the preview pane.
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

std::expected<void, std::string> read_args(const Json& value, OpenSourceArgs& out);
std::expected<void, std::string> read_args(const Json& value, ReadPdfArgs& out);

}  // namespace commands::sources

// Adds open_source and read_pdf_bytes. read_pdf_bytes answers a JSON binary value; the hosts hand it to
// the page as an array of integers 0 to 255.
void register_sources_commands(CommandRegistry& registry);

}  // namespace tovik
