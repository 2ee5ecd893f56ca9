// Thin SQLite wrapper: connections opened the one way the program opens every database, prepared
// statements with bound parameters (never text spliced into SQL), and errors as AppError kind sqlite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tovik {

class SqliteStatement;

// The storage class of a column value in the current row.
enum class SqliteType { integer, real, text, blob, null };

// One open connection. Not thread-safe; one owner at a time (each piece of work opens its own).
class SqliteConnection {
 public:
  // Opens read-write, creating the file when missing, with extended result codes and a 5,000 ms busy
  // time-out. A path holding a NUL character is refused.
  static Result<SqliteConnection> open(const std::filesystem::path& path);

  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // Runs one or more statements without parameters (schema, pragmas, BEGIN/COMMIT).
  Status exec(std::string_view sql);
  Result<SqliteStatement> prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  // True between BEGIN and COMMIT/ROLLBACK.
  bool in_transaction() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement. Not thread-safe; lives no longer than its connection.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters are numbered from 1.
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind_blob(int index, std::string_view bytes);
  Status bind_null(int index);
  Status bind(int index, const std::optional<std::int64_t>& value);
  Status bind(int index, const std::optional<std::string>& value);

  // Advances: true when a row is ready, false when done.
  Result<bool> step();
  // Runs a statement that returns no rows to completion.
  Status run();
  Status reset();

  bool is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::string column_blob(int column) const;
  // The blob's bytes without a copy; valid until the next step, reset or destruction of the statement.
  std::string_view column_blob_view(int column) const;
  std::optional<std::int64_t> column_opt_int64(int column) const;
  int column_count() const;
  SqliteType column_type(int column) const;

 private:
  friend class SqliteConnection;
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it fails.
template <typename Fn>
Status with_transaction(SqliteConnection& db, Fn&& body) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
  Status result = body();
  if (!result) {
    (void)db.exec("ROLLBACK");
    return result;
  }
  if (auto committed = db.exec("COMMIT"); !committed) {
    (void)db.exec("ROLLBACK");
    return committed;
  }
  return {};
}

}  // namespace tovik
