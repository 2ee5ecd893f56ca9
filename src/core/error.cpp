// Templates and wire names of the error kinds.
#include "core/error.hpp"

#include <utility>

namespace tovik {

// Private and not explicit, which lets the factories below build their result from a braced list.
// Data a kind does not use stay at empty text and zero, so the defaulted equality compares two
// errors by kind and by the data that were really set.
AppError::AppError(ErrorKind kind, std::string first, std::string second, std::uint64_t expected,
                   std::uint64_t got)
    : kind_(kind), first_(std::move(first)), second_(std::move(second)), expected_(expected), got_(got) {}

AppError AppError::workspace_not_found(std::string id) { return {ErrorKind::workspace_not_found, std::move(id)}; }
AppError AppError::workspace_already_exists(std::string path) {
  return {ErrorKind::workspace_already_exists, std::move(path)};
}
AppError AppError::invalid_path(std::string what) { return {ErrorKind::invalid_path, std::move(what)}; }
AppError AppError::provider_not_configured(std::string provider) {
  return {ErrorKind::provider_not_configured, std::move(provider)};
}
// The order matters: app_error_fmt quotes the first text as the provider and puts the second after
// the colon.
AppError AppError::provider_api(std::string provider, std::string detail) {
  return {ErrorKind::provider_api, std::move(provider), std::move(detail)};
}
AppError AppError::missing_api_key(std::string provider) { return {ErrorKind::missing_api_key, std::move(provider)}; }
// The two empty texts only fill the places before the numbers. Both numbers are unsigned 64-bit,
// so swapping expected and got would compile and merely give a misleading message.
AppError AppError::embedding_dim_mismatch(std::uint64_t expected, std::uint64_t got) {
  return {ErrorKind::embedding_dim_mismatch, {}, {}, expected, got};
}
// The empty braces stand for the first text, which has no default argument in the constructor.
AppError AppError::cancelled() { return {ErrorKind::cancelled, {}}; }
AppError AppError::unsupported_file_type(std::string what) {
  return {ErrorKind::unsupported_file_type, std::move(what)};
}
// The file goes first and the detail second; parse_error("a.md", "bad table") reads "parse error
// in a.md: bad table".
AppError AppError::parse_error(std::string file, std::string detail) {
  return {ErrorKind::parse_error, std::move(file), std::move(detail)};
}
AppError AppError::vector_store(std::string detail) { return {ErrorKind::vector_store, std::move(detail)}; }
AppError AppError::config(std::string detail) { return {ErrorKind::config, std::move(detail)}; }
AppError AppError::keyring(std::string detail) { return {ErrorKind::keyring, std::move(detail)}; }
// Callers pass the bare detail, because app_error_fmt adds the prefix: io("disk full") is
// displayed as "io: disk full". A detail that already carries the prefix would show it twice.
AppError AppError::io(std::string detail) { return {ErrorKind::io, std::move(detail)}; }
AppError AppError::json(std::string detail) { return {ErrorKind::json, std::move(detail)}; }
AppError AppError::http(std::string detail) { return {ErrorKind::http, std::move(detail)}; }
AppError AppError::sqlite(std::string detail) { return {ErrorKind::sqlite, std::move(detail)}; }
AppError AppError::host(std::string detail) { return {ErrorKind::host, std::move(detail)}; }
AppError AppError::other(std::string message) { return {ErrorKind::other, std::move(message)}; }

std::string_view error_kind_name(ErrorKind kind) {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // enumerator added without a name here. These strings are what the front end receives as "kind",
  // so changing one changes the wire format.
  switch (kind) {
    case ErrorKind::workspace_not_found: return "workspace_not_found";
    case ErrorKind::workspace_already_exists: return "workspace_already_exists";
    case ErrorKind::invalid_path: return "invalid_path";
    case ErrorKind::provider_not_configured: return "provider_not_configured";
    case ErrorKind::provider_api: return "provider_api";
    case ErrorKind::missing_api_key: return "missing_api_key";
    case ErrorKind::embedding_dim_mismatch: return "embedding_dim_mismatch";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::unsupported_file_type: return "unsupported_file_type";
    case ErrorKind::parse_error: return "parse_error";
    case ErrorKind::vector_store: return "vector_store";
    case ErrorKind::config: return "config";
    case ErrorKind::keyring: return "keyring";
    case ErrorKind::io: return "io";
    case ErrorKind::json: return "json";
    case ErrorKind::http: return "http";
    case ErrorKind::sqlite: return "sqlite";
    case ErrorKind::host: return "host";
    case ErrorKind::other: return "other";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; it still gets a
  // valid wire name.
  return "other";
}

std::string_view app_error_kind(const AppError& error) { return error_kind_name(error.kind()); }

std::string app_error_fmt(const AppError& e) {
  // Empty for the cancelled and dimension kinds, whose templates do not use it.
  const std::string& a = e.first();
  switch (e.kind()) {
    case ErrorKind::workspace_not_found: return "workspace not found: " + a;
    case ErrorKind::workspace_already_exists: return "workspace already exists at " + a;
    case ErrorKind::invalid_path: return "invalid path: " + a;
    case ErrorKind::provider_not_configured: return "provider '" + a + "' is not configured";
    case ErrorKind::provider_api: return "provider '" + a + "' returned an error: " + e.second();
    case ErrorKind::missing_api_key: return "api key for '" + a + "' is missing \u2014 set it in Settings";
    // The one template built from the numbers: expected 768 and got 384 give "embedding dimension
    // mismatch: workspace expects 768, got 384".
    case ErrorKind::embedding_dim_mismatch:
      return "embedding dimension mismatch: workspace expects " + std::to_string(e.expected_dim()) + ", got " +
             std::to_string(e.got_dim());
    case ErrorKind::cancelled: return "operation cancelled";
    case ErrorKind::unsupported_file_type: return "unsupported file type: " + a;
    case ErrorKind::parse_error: return "parse error in " + a + ": " + e.second();
    case ErrorKind::vector_store: return "vector store error: " + a;
    case ErrorKind::config: return "config error: " + a;
    case ErrorKind::keyring: return "keyring error: " + a;
    case ErrorKind::io: return "io: " + a;
    case ErrorKind::json: return "json: " + a;
    case ErrorKind::http: return "http: " + a;
    case ErrorKind::sqlite: return "sqlite: " + a;
    case ErrorKind::host: return "host: " + a;
    // No prefix is added, so the message given to AppError::other must read well by itself.
    case ErrorKind::other: return a;
  }
  // The counterpart of the fallback in error_kind_name: for a value outside the enumerators the
  // first text is shown without a template.
  return a;
}

// The ordered object keeps insertion order, so the two assignments fix the order of the keys. The
// message is stored as it stands, and the library's dump() throws by default on invalid UTF-8, so
// text put into an error has to be valid UTF-8 before it is serialised.
nlohmann::ordered_json app_error_to_json(const AppError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(app_error_kind(error));
  out["message"] = app_error_fmt(error);
  return out;
}

}  // namespace tovik
