// PageBytesSender: hands a byte result to the page through the window's web-process extension, one
// socket per result, so that large results (a PDF's bytes) skip WebKit's slow custom-scheme reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/task_group.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tovik {

using PageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// send() on the main thread only. Each result is written by a thread of its own (the web process reads
// it while the main loop goes on); the destructor cuts unfinished transfers and joins those threads.
class PageBytesSender {
 public:
  PageBytesSender() = default;
  ~PageBytesSender();
  PageBytesSender(const PageBytesSender&) = delete;
  PageBytesSender& operator=(const PageBytesSender&) = delete;

  // Whether `dir` holds the extension (and so may be given to WebKit as its extensions folder).
  static bool extension_present(const std::filesystem::path& dir);
  // Streams `bytes` to the page shown in `view` under `id`. `on_failed` runs later on the main thread
  // when the page did not receive them (no extension loaded, socket or memory failure, page gone).
  void send(WebKitWebView* view, const std::string& id, PageBytes bytes, std::function<void()> on_failed);

 private:
  void write_all(int fd, const PageBytes& bytes);

  std::mutex mutex_;
  std::set<int> open_;  // guarded by mutex_; write ends still being written
  TaskGroup writers_;   // last member: joined before the rest goes
};

}  // namespace tovik
