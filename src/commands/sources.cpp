// The source-access commands: read the argument record, call the checked access, answer JSON.
#include "commands/sources.hpp"

#include <utility>

#include "workspace/source_access.hpp"

namespace tovik {
namespace commands::sources {

// `path` comes first: if it is bad, `member` returns null, the page is skipped and the path error
// is the one reported.
std::expected<void, std::string> read_args(const Json& value, OpenSourceArgs& out) {
  ArgReader reader(value);
  reader.req("path", out.path);
  // A missing or null page leaves `out.page` empty. ArgReader has no overload for an optional
  // signed integer, so presence is tested here and the number read into a local.
  if (const Json* page = reader.member("page"); page && !page->is_null()) {
    std::int64_t number = 0;
    reader.opt("page", number);
    // This runs even when the page had the wrong type; `finish` then returns the error, so the
    // caller must discard the record.
    out.page = number;
  }
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, ReadPdfArgs& out) {
  ArgReader reader(value);
  reader.req("path", out.path);
  return reader.finish();
}

// Both numbers are required and unsigned, so a negative offset or length is refused here. Whether
// the range fits the file is not checked at this point.
std::expected<void, std::string> read_args(const Json& value, ReadPdfRangeArgs& out) {
  ArgReader reader(value);
  reader.req("path", out.path);
  reader.req("offset", out.offset);
  reader.req("length", out.length);
  return reader.finish();
}

}  // namespace commands::sources

void register_sources_commands(CommandRegistry& registry) {
  namespace cs = commands::sources;
  registry.add("open_source", with_args<cs::OpenSourceArgs>([](CommandContext& ctx,
                                                               cs::OpenSourceArgs args) -> Result<Json> {
                 auto opened = open_workspace_source(*ctx.state.workspaces, ctx.services.opener, args.path);
                 if (!opened) return fail(std::move(opened).error());
                 // Success carries no data, so the answer is a plain null.
                 return Json(nullptr);
               }));
  registry.add("read_pdf_bytes",
               with_args<cs::ReadPdfArgs>([](CommandContext& ctx, cs::ReadPdfArgs args) -> Result<Json> {
                 auto bytes = read_workspace_pdf(*ctx.state.workspaces, args.path);
                 if (!bytes) return fail(std::move(bytes).error());
                 // The bytes are moved into the answer, which spares a second copy of a whole PDF.
                 return Json::binary(std::move(*bytes));
               }));
  registry.add("read_pdf_size",
               with_args<cs::ReadPdfArgs>([](CommandContext& ctx, cs::ReadPdfArgs args) -> Result<Json> {
                 auto size = workspace_pdf_size(*ctx.state.workspaces, args.path);
                 if (!size) return fail(std::move(size).error());
                 return Json(*size);
               }));
  registry.add(
      "read_pdf_range",
      with_args<cs::ReadPdfRangeArgs>([](CommandContext& ctx, cs::ReadPdfRangeArgs args) -> Result<Json> {
        // Offset and length go on exactly as the caller sent them, and an error from the read
        // becomes the command's error.
        auto bytes = read_workspace_pdf_range(*ctx.state.workspaces, args.path, args.offset, args.length);
        if (!bytes) return fail(std::move(bytes).error());
        return Json::binary(std::move(*bytes));
      }));
}

}  // namespace tovik
