// Typed column reads for the workspace module: a value of the wrong storage class is a sqlite error
// naming the column, never a silent conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/sqlite.hpp"

namespace tovik::column_read {

Result<std::string> text(const SqliteStatement& row, int column);
Result<std::int64_t> integer(const SqliteStatement& row, int column);
// NULL gives no value; any other class but the expected one is an error.
Result<std::optional<std::int64_t>> opt_integer(const SqliteStatement& row, int column);
Result<std::optional<std::string>> opt_text(const SqliteStatement& row, int column);
Result<std::string> blob(const SqliteStatement& row, int column);

}  // namespace tovik::column_read
