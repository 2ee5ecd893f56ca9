// The batch's transaction lives on the store's own connection: the store's writes see that it is open
// (SqliteConnection::in_transaction) and nest in it with a savepoint of their own.
#include "workspace/write_batch.hpp"

#include <exception>
#include <future>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/log.hpp"
#include "core/pool.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLog = "tovik_lib::workspace::store";

// Applies each setting; one that fails leaves SQLite's default, which is slower but as safe.
void apply(const IndexStore& store, std::initializer_list<std::string_view> pragmas) {
  store.with_connection([&](SqliteConnection& db) {
    for (std::string_view pragma : pragmas) {
      if (auto set = db.exec(pragma); !set)
        log_warn(kLog, "index setting not applied", {{"error", app_error_fmt(set.error())}});
    }
  });
}

}  // namespace

IndexWriteBatch::IndexWriteBatch(const IndexStore& store, std::size_t max_chunks,
                                 std::chrono::milliseconds max_open, std::chrono::milliseconds max_wait_open)
    : store_(store), max_chunks_(max_chunks), max_open_(max_open), max_wait_open_(max_wait_open) {
  apply(store_, {"PRAGMA cache_size = -65536", "PRAGMA wal_autocheckpoint = 4096",
                 "PRAGMA journal_size_limit = 67108864"});
}

IndexWriteBatch::~IndexWriteBatch() {
  if (auto committed = commit(); !committed) {
    log_warn(kLog, "could not commit the last indexed files; the next run indexes them",
             {{"error", app_error_fmt(committed.error())}});
  }
  apply(store_, {"PRAGMA cache_size = -2000", "PRAGMA wal_autocheckpoint = 1000"});
}

Status IndexWriteBatch::begin() {
  return store_.with_connection([&](SqliteConnection& db) -> Status {
    if (db.in_transaction()) return {};
    // IMMEDIATE takes the write lock up front, so another writer waits in the busy handler here instead
    // of failing part-way.
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
    chunks_ = 0;
    opened_ = std::chrono::steady_clock::now();
    return {};
  });
}

Status IndexWriteBatch::written(std::size_t chunks) {
  chunks_ += chunks;
  if (chunks_ < max_chunks_ && std::chrono::steady_clock::now() - opened_ < max_open_) return {};
  return commit();
}

Status IndexWriteBatch::commit() {
  return store_.with_connection([&](SqliteConnection& db) -> Status {
    chunks_ = 0;
    if (!db.in_transaction()) return {};
    if (auto committed = db.exec("COMMIT"); !committed) {
      (void)db.exec("ROLLBACK");
      return committed;
    }
    return {};
  });
}

void IndexWriteBatch::commit_before_wait() {
  if (auto committed = commit(); !committed) {
    log_warn(kLog, "could not commit indexed files; the next run indexes them",
             {{"error", app_error_fmt(committed.error())}});
  }
}

void IndexWriteBatch::wait_outside(const std::function<void()>& wait) {
  if (!open()) {
    wait();
    return;
  }
  if (!helper_) {
    try {
      helper_ = std::make_unique<ThreadPool>(1);
    } catch (const std::system_error& e) {
      log_warn(kLog, "cannot start a thread; the indexed files are committed before the wait",
               {{"error", e.what()}});
      commit_before_wait();
      wait();
      return;
    }
  }
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> done = answered->get_future();
  // `wait` outlives the task: this thread does not return before the task has ended.
  helper_->submit([&wait, answered] {
    try {
      wait();
      answered->set_value();
    } catch (...) {
      answered->set_exception(std::current_exception());
    }
  });
  if (done.wait_for(max_wait_open_) != std::future_status::ready) commit_before_wait();
  done.get();
}

bool IndexWriteBatch::open() const {
  return store_.with_connection([](SqliteConnection& db) { return db.in_transaction(); });
}

}  // namespace tovik
