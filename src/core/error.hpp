// AppError: the one error type of the back end. Every fallible call returns std::expected<T, AppError>,
// and the error reaches the front end as {"kind", "message"}.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovik {

// The nineteen kinds, in their documented order. Each enumerator is spelled as its wire name.
enum class ErrorKind {
  workspace_not_found,
  workspace_already_exists,
  invalid_path,
  provider_not_configured,
  provider_api,
  missing_api_key,
  embedding_dim_mismatch,
  cancelled,
  unsupported_file_type,
  parse_error,
  vector_store,
  config,
  keyring,
  io,
  json,  // errors of the JSON reader and writer
  http,
  sqlite,
  host,  // errors of the window host and its bridge (emitting events, dialogs)
  other,
};

// A value type; copy and share freely. The lower-level errors (io, json, http, sqlite, host) are held as
// their display text, which is all that ever reaches a message.
class AppError {
 public:
  static AppError workspace_not_found(std::string id);
  static AppError workspace_already_exists(std::string path);
  static AppError invalid_path(std::string what);
  static AppError provider_not_configured(std::string provider);
  static AppError provider_api(std::string provider, std::string detail);
  static AppError missing_api_key(std::string provider);
  static AppError embedding_dim_mismatch(std::uint64_t expected, std::uint64_t got);
  static AppError cancelled();
  static AppError unsupported_file_type(std::string what);
  static AppError parse_error(std::string file, std::string detail);
  static AppError vector_store(std::string detail);
  static AppError config(std::string detail);
  static AppError keyring(std::string detail);
  static AppError io(std::string detail);
  static AppError json(std::string detail);
  static AppError http(std::string detail);
  static AppError sqlite(std::string detail);
  static AppError host(std::string detail);
  static AppError other(std::string message);

  ErrorKind kind() const { return kind_; }
  // The first text datum (id, path, provider, file, detail) and the second (provider_api's and
  // parse_error's detail); empty when the kind has none.
  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }
  std::uint64_t expected_dim() const { return expected_; }
  std::uint64_t got_dim() const { return got_; }

  bool operator==(const AppError&) const = default;

 private:
  AppError(ErrorKind kind, std::string first, std::string second = {}, std::uint64_t expected = 0,
           std::uint64_t got = 0);

  ErrorKind kind_;
  std::string first_;
  std::string second_;
  std::uint64_t expected_ = 0;
  std::uint64_t got_ = 0;
};

// The wire name of the error's kind ("workspace_not_found", ..., "json", "host", "other").
std::string_view app_error_kind(const AppError& error);
std::string_view error_kind_name(ErrorKind kind);
// The display text, built from the kind's template.
std::string app_error_fmt(const AppError& error);
// {"kind": wire name, "message": display text}, in that order.
nlohmann::ordered_json app_error_to_json(const AppError& error);

// Shorthands for the return types used everywhere.
template <typename T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace tovik
