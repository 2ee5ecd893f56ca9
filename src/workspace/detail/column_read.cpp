// Typed column reads; see the header.
#include "workspace/detail/column_read.hpp"

#include <string_view>

namespace tovik::column_read {
namespace {

// Reads one column of the current row only after checking its storage class, so SQLite's implicit
// conversions do not come into play. Each strict reader hands the class it wants to expect, which
// compares it with column_type and builds the error on a mismatch. The opt_ readers look for NULL
// first and leave every other value to the strict reader, so a wrong class fails the same way in
// both.
std::string_view type_name(SqliteType type) {
  switch (type) {
    case SqliteType::integer:
      return "Integer";
    case SqliteType::real:
      return "Real";
    case SqliteType::text:
      return "Text";
    case SqliteType::blob:
      return "Blob";
    case SqliteType::null:
      return "Null";
  }
  return "Null";
}

// For an integer in column 2 where text is wanted, the message reads "Invalid column type Integer
// at index: 2, expected Text". The index counts from 0, as SQLite's result columns do, unlike bind
// positions.
Status expect(const SqliteStatement& row, int column, SqliteType want) {
  const SqliteType got = row.column_type(column);
  if (got == want) return {};
  return fail(AppError::sqlite("Invalid column type " + std::string(type_name(got)) + " at index: " +
                               std::to_string(column) + ", expected " + std::string(type_name(want))));
}

}  // namespace

Result<std::string> text(const SqliteStatement& row, int column) {
  if (auto ok = expect(row, column, SqliteType::text); !ok) return fail(std::move(ok).error());
  return row.column_text(column);
}

Result<std::int64_t> integer(const SqliteStatement& row, int column) {
  if (auto ok = expect(row, column, SqliteType::integer); !ok) return fail(std::move(ok).error());
  return row.column_int64(column);
}

Result<std::optional<std::int64_t>> opt_integer(const SqliteStatement& row, int column) {
  if (row.column_type(column) == SqliteType::null) return std::optional<std::int64_t>{};
  auto value = integer(row, column);
  if (!value) return fail(std::move(value).error());
  return std::optional<std::int64_t>{*value};
}

Result<std::optional<std::string>> opt_text(const SqliteStatement& row, int column) {
  if (row.column_type(column) == SqliteType::null) return std::optional<std::string>{};
  auto value = text(row, column);
  if (!value) return fail(std::move(value).error());
  return std::optional<std::string>{std::move(*value)};
}

Result<std::string> blob(const SqliteStatement& row, int column) {
  if (auto ok = expect(row, column, SqliteType::blob); !ok) return fail(std::move(ok).error());
  return row.column_blob(column);
}

}  // namespace tovik::column_read
