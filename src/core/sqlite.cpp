// SQLite connections and statements; the only file that includes sqlite3.h.
#include "core/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace tovik {
namespace {

// The longest a call keeps retrying a lock held by another connection before it fails with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// An open that runs out of memory can leave no connection, and then only the code can supply a
// text. Otherwise the connection's message is used; it describes the latest call on `db`, so it
// must be read before another call replaces it.
AppError sqlite_error(sqlite3* db, int rc) {
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return AppError::sqlite(text);
}

}  // namespace

Result<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // SQLite takes a C string, which ends at the first NUL: "a.db", NUL, "x" would silently open
  // "a.db".
  if (native.find('\0') != std::string::npos) return fail(AppError::sqlite("path contains a NUL character"));
  // SQLite's memory statistics take one process-wide lock on every allocation, which serialises the
  // connections of a parallel scan; nothing reads them. Set once, before SQLite first initialises.
  static const bool statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)statistics_off;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(native.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The message lives in the connection, so it is copied before the close. A failed open usually
    // still yields a handle that has to be closed; closing null does nothing.
    AppError error = sqlite_error(db, rc);
    sqlite3_close(db);
    return fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return SqliteConnection(db);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    // Unlike sqlite3_close, which refuses while statements are unfinalized, the v2 form defers the
    // release until the last of them is finalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  if (db_) sqlite3_close_v2(db_);
}

Status SqliteConnection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite allocates the message, so it is copied before being freed; it can be null even on
    // failure.
    std::string detail = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(AppError::sqlite(detail));
  }
  return {};
}

Result<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so `sql` needs no terminating NUL. Only the first statement is compiled:
  // "SELECT 1; SELECT 2" yields the first.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return SqliteStatement(db_, stmt);
}

std::int64_t SqliteConnection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}
// Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the number as it
// was.
std::int64_t SqliteConnection::changes() const {
  return sqlite3_changes64(db_);
}
// Some errors make SQLite roll back by itself, which turns this false before any ROLLBACK is run.
bool SqliteConnection::in_transaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Status SqliteStatement::check_bind(int rc) {
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

Status SqliteStatement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}
Status SqliteStatement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}
// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go away
// before the statement is stepped.
Status SqliteStatement::bind(int index, std::string_view text) {
  return check_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status SqliteStatement::bind_blob(int index, std::string_view bytes) {
  return check_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}
Status SqliteStatement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}
Status SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}
// The explicit view selects the text overload; a plain std::string would convert equally well to
// the optional one, and the call would be ambiguous.
Status SqliteStatement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Result<bool> SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(db_, rc));
}

Status SqliteStatement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return {};
  }
}

Status SqliteStatement::reset() {
  // The result repeats the error of the last step, which step() has already returned, so it is
  // ignored. Clearing then sets each parameter to NULL, so one left unbound next time does not
  // keep its old value.
  sqlite3_reset(stmt_);
  return check_bind(sqlite3_clear_bindings(stmt_));
}

bool SqliteStatement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
// SQLite converts other types, and NULL reads as 0; column_opt_int64 keeps the two apart.
std::int64_t SqliteStatement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double SqliteStatement::column_double(int column) const {
  return sqlite3_column_double(stmt_, column);
}
std::string SqliteStatement::column_text(int column) const {
  // The text is fetched before its size because fetching may convert the value: an integer 42
  // becomes "42", and the size is then 2. Taking the size explicitly also keeps embedded NULs.
  const auto* text = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}
std::string SqliteStatement::column_blob(int column) const {
  // SQLite returns null for a zero-length blob as well as for NULL, so both come back empty;
  // is_null tells them apart.
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}
std::string_view SqliteStatement::column_blob_view(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string_view();
}
std::optional<std::int64_t> SqliteStatement::column_opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}
int SqliteStatement::column_count() const {
  return sqlite3_column_count(stmt_);
}
// Reports the value's own type, not the column's declared one, so it can differ from row to row.
// Ask before a getter converts the value, since the type is undefined afterwards.
SqliteType SqliteStatement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return SqliteType::integer;
    case SQLITE_FLOAT:
      return SqliteType::real;
    case SQLITE_TEXT:
      return SqliteType::text;
    case SQLITE_BLOB:
      return SqliteType::blob;
    default:
      return SqliteType::null;
  }
}

}  // namespace tovik
