// Files whose last read failed on a parse bound (time, text size), remembered with the content hash they
// had, so that an unchanged file is not read again on every run: a PDF whose page takes past its time
// would otherwise cost that time on each run, the watcher's included.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// Remembers that the file at `path` (which must have its `files` row) failed on a bound with content
// `hash`. The memory goes with the file's row. Kind sqlite on failure.
Status remember_bound_failure(const IndexStore& store, std::string_view path, std::string_view hash);

// Whether the file at `path` failed on a bound with exactly this content. Kind sqlite on failure.
Result<bool> failed_on_bound(const IndexStore& store, std::string_view path, std::string_view hash);

// Forgets a bound failure of `path` (the file was read, or failed for another reason). Kind sqlite.
Status forget_bound_failure(const IndexStore& store, std::string_view path);

}  // namespace tovik
