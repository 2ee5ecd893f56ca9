// docx_to_text with libzip (the package) and pugixml (the parts). Both are used only here.
#include "indexer/docx_text.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <pugixml.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/shared_library.hpp"

namespace tovik {
namespace {

constexpr std::string_view kDefaultMainPart = "word/document.xml";
constexpr std::string_view kOfficeDocumentRel = "/officeDocument";

// libzip's functions, bound at the first DOCX instead of linked: the library (with libcrypto) costs
// start-up time in every run, and most runs parse no DOCX. The types come from zip.h's declarations.
struct ZipApi {
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_name_locate) name_locate = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_file_strerror) file_strerror = nullptr;
  decltype(&::zip_source_filep_create) source_filep_create = nullptr;
};

std::expected<ZipApi, std::string> load_zip_api() {
  auto library = SharedLibrary::open("the DOCX library", "libzip.so.4");
  if (!library) return std::unexpected(library.error());
  ZipApi api;
  library->bind("zip_discard", api.discard);
  library->bind("zip_fclose", api.fclose);
  library->bind("zip_error_init", api.error_init);
  library->bind("zip_error_fini", api.error_fini);
  library->bind("zip_error_strerror", api.error_strerror);
  library->bind("zip_source_buffer_create", api.source_buffer_create);
  library->bind("zip_open_from_source", api.open_from_source);
  library->bind("zip_source_free", api.source_free);
  library->bind("zip_name_locate", api.name_locate);
  library->bind("zip_fopen_index", api.fopen_index);
  library->bind("zip_strerror", api.strerror);
  library->bind("zip_fread", api.fread);
  library->bind("zip_file_strerror", api.file_strerror);
  library->bind("zip_source_filep_create", api.source_filep_create);
  if (auto bound = library->check(); !bound) return std::unexpected(bound.error());
  return api;
}

// Loads libzip once per process; later calls return the same table or the same failure. Thread-safe.
const std::expected<ZipApi, std::string>& load_zip() {
  static const std::expected<ZipApi, std::string> api = load_zip_api();
  return api;
}

// The bound functions. Called only after load_zip() has succeeded: docx_to_text checks it first.
const ZipApi& zip() {
  return *load_zip();
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip().discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip().fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

// Opens the archive over `source`, which it then owns; on failure the source is freed here.
std::expected<Archive, std::string> open_archive(zip_source_t* source, zip_error_t& error) {
  zip_t* archive = zip().open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip().source_free(source);
    std::string text = zip().error_strerror(&error);
    zip().error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip().error_fini(&error);
  return Archive(archive);
}

std::string take_error(zip_error_t& error) {
  std::string text = zip().error_strerror(&error);
  zip().error_fini(&error);
  return text;
}

std::expected<Archive, std::string> open_package(std::string_view bytes) {
  zip_error_t error;
  zip().error_init(&error);
  zip_source_t* source = zip().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::unexpected(take_error(error));
  return open_archive(source, error);
}

// The package read through its own descriptor (a duplicate, so the caller's stays open): libzip seeks to
// the directory and to the parts it inflates.
std::expected<Archive, std::string> open_package_file(int fd) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(std::string("cannot read the file"));
  std::FILE* file = ::fdopen(own, "rb");
  if (file == nullptr) {
    ::close(own);
    return std::unexpected(std::string("cannot read the file"));
  }
  zip_error_t error;
  zip().error_init(&error);
  zip_source_t* source = zip().source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    return std::unexpected(take_error(error));
  }
  return open_archive(source, error);
}

// Reads one part in full, never more than `cap` bytes whatever the directory claims: a bomb may lie about
// its sizes, so the limit is enforced on the bytes actually inflated. Nothing when the part is absent.
std::expected<std::optional<std::string>, std::string> read_part(zip_t* archive, std::string_view name,
                                                                 std::size_t cap) {
  const std::string name_z(name);
  const zip_int64_t index = zip().name_locate(archive, name_z.c_str(), 0);
  if (index < 0) return std::optional<std::string>();
  ZipFile file(zip().fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::unexpected(name_z + ": " + zip().strerror(archive));
  std::string out;
  char buffer[65536];
  while (true) {
    const zip_int64_t got = zip().fread(file.get(), buffer, sizeof buffer);
    if (got < 0) return std::unexpected(name_z + ": " + zip().file_strerror(file.get()));
    if (got == 0) break;
    if (out.size() + static_cast<std::size_t>(got) > cap) {
      return std::unexpected(name_z + " is larger than " + std::to_string(cap >> 20) +
                             " MiB uncompressed (refused as a possible zip bomb)");
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(out));
}

std::string_view local_name(const char* name) {
  const std::string_view full(name);
  const std::size_t colon = full.find(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// pugixml never reads a DTD's entity declarations or fetches external entities; white-space-only text is
// kept because a run's text element may be a lone space.
constexpr unsigned kXmlOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// The main part named by the package relationships, or the conventional name.
std::expected<std::string, std::string> main_part_name(zip_t* archive, std::size_t cap) {
  auto rels = read_part(archive, "_rels/.rels", cap);
  if (!rels) return std::unexpected(rels.error());
  if (!*rels) return std::string(kDefaultMainPart);
  pugi::xml_document doc;
  if (!doc.load_buffer((*rels)->data(), (*rels)->size(), kXmlOptions)) return std::string(kDefaultMainPart);
  for (pugi::xml_node rel : doc.document_element().children()) {
    if (local_name(rel.name()) != "Relationship") continue;
    const std::string_view type = rel.attribute("Type").value();
    if (type.size() < kOfficeDocumentRel.size() || !type.ends_with(kOfficeDocumentRel)) continue;
    if (rel.attribute("TargetMode").value() == std::string_view("External")) continue;
    std::string_view target = rel.attribute("Target").value();
    while (target.starts_with('/')) target.remove_prefix(1);
    if (!target.empty()) return std::string(target);
  }
  return std::string(kDefaultMainPart);
}

}  // namespace

namespace {

std::expected<std::string, std::string> archive_to_text(zip_t* archive, std::size_t part_cap,
                                                        std::size_t text_cap) {
  auto part_name = main_part_name(archive, part_cap);
  if (!part_name) return std::unexpected(part_name.error());
  auto part = read_part(archive, *part_name, part_cap);
  if (!part) return std::unexpected(part.error());
  if (!*part) return std::unexpected("missing main document part " + *part_name);

  pugi::xml_document doc;
  // Parsed in place: the part's bytes are not copied a second time (they must outlive `doc`).
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace((*part)->data(), (*part)->size(), kXmlOptions);
  if (!parsed) {
    return std::unexpected(*part_name + ": " + parsed.description() + " at offset " +
                           std::to_string(parsed.offset));
  }
  const pugi::xml_node root = doc.document_element();
  if (local_name(root.name()) != "document") return std::unexpected(*part_name + ": not a word document");
  std::string out;
  for (pugi::xml_node body : root.children()) {
    if (local_name(body.name()) != "body") continue;
    for (pugi::xml_node paragraph : body.children()) {
      if (local_name(paragraph.name()) != "p") continue;
      for (pugi::xml_node run : paragraph.children()) {
        if (local_name(run.name()) != "r") continue;
        for (pugi::xml_node text : run.children()) {
          if (local_name(text.name()) == "t") out += text.text().get();
        }
      }
      out += "\n\n";
      if (out.size() > text_cap) {
        out.resize(text_cap + 1);
        return out;
      }
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> docx_to_text(std::string_view package_bytes, std::size_t part_cap,
                                                     std::size_t text_cap) {
  if (const auto& loaded = load_zip(); !loaded) return std::unexpected(loaded.error());
  auto archive = open_package(package_bytes);
  if (!archive) return std::unexpected(archive.error());
  return archive_to_text(archive->get(), part_cap, text_cap);
}

std::expected<std::string, std::string> docx_file_to_text(int fd, std::size_t part_cap,
                                                          std::size_t text_cap) {
  if (const auto& loaded = load_zip(); !loaded) return std::unexpected(loaded.error());
  auto archive = open_package_file(fd);
  if (!archive) return std::unexpected(archive.error());
  return archive_to_text(archive->get(), part_cap, text_cap);
}

}  // namespace tovik
