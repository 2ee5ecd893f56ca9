// The window's side of the byte hand-over: a socket pair per result, the read end sent to the web
// process in a "tovik-bytes" user message, the bytes written from a thread of their own.
#include "platform/host/page_bytes_sender.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>

#include "core/log.hpp"
#include "platform/host/main_thread.hpp"
#include "platform/host/page_bytes_protocol.hpp"

namespace tovik {
namespace {

constexpr const char* kTarget = "tovik_lib::host";
// A large socket buffer keeps the writer ahead of the reader with few wake-ups; the kernel caps it.
constexpr int kSendBuffer = 4 * 1024 * 1024;

struct Pending {
  std::function<void()> on_failed;
};

void on_answered(GObject* source, GAsyncResult* result, gpointer data) {
  expect_main_thread();
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool delivered = false;
  if (reply != nullptr) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    delivered = parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BOOLEAN) &&
                g_variant_get_boolean(parameters);
    g_object_unref(reply);
  }
  if (error != nullptr) {
    log_debug(kTarget, "byte result not streamed", {{"error", std::string(error->message)}});
    g_error_free(error);
  }
  if (!delivered) pending->on_failed();
}

}  // namespace

PageBytesSender::~PageBytesSender() {
  std::lock_guard lock(mutex_);
  // A reader that stopped reading would hold a writer forever; cutting the socket ends its write.
  for (int fd : open_) shutdown(fd, SHUT_RDWR);
}

bool PageBytesSender::extension_present(const std::filesystem::path& dir) {
  std::error_code ec;
  return !dir.empty() && std::filesystem::is_regular_file(dir / kPageBytesExtensionFile, ec);
}

void PageBytesSender::send(WebKitWebView* view, const std::string& id, PageBytes bytes,
                           std::function<void()> on_failed) {
  expect_main_thread();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    log_warn(kTarget, "no socket for a byte result", {{"error", std::string(std::strerror(errno))}});
    on_failed();
    return;
  }
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  GUnixFDList* fds = g_unix_fd_list_new();
  const gint32 handle = g_unix_fd_list_append(fds, ends[0], nullptr);  // the list keeps its own copy
  close(ends[0]);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      kPageBytesMessage,
      g_variant_new(kPageBytesParameters, id.c_str(), static_cast<guint64>(bytes->size()), handle), fds);
  g_object_unref(fds);
  {
    std::lock_guard lock(mutex_);
    open_.insert(ends[1]);
  }
  writers_.spawn([this, fd = ends[1], bytes = std::move(bytes)] { write_all(fd, bytes); });
  webkit_web_view_send_message_to_page(view, message, nullptr, on_answered,
                                       new Pending{std::move(on_failed)});
}

void PageBytesSender::write_all(int fd, const PageBytes& bytes) {
  std::size_t done = 0;
  while (done < bytes->size()) {
    // MSG_NOSIGNAL: a reader that went away gives EPIPE here, not a signal for the whole program.
    const ssize_t n = ::send(fd, bytes->data() + done, bytes->size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::lock_guard lock(mutex_);
  open_.erase(fd);
  close(fd);
}

}  // namespace tovik
