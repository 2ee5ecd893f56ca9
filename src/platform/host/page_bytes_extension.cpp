// The window's web-process extension. One way, it reads a byte result from the socket the window sends
// with a "tovik-bytes" message into a new Uint8Array and hands it to the page's bridge, so a large result
// crosses the process boundary in one stream instead of WebKit's 8 KiB scheme reads. The other way, it
// gives the page a function that streams a Uint8Array (an export's content) to the window over a socket
// of its own and answers the one-use handle the window holds the bytes under, instead of a list of numbers
// crossing WebKit's script messages.
// The C API never touches the memory of an array the page holds: JSC locks for good every buffer whose
// memory it handed out ("Cannot transfer an ArrayBuffer whose backing store has been accessed by the
// JavaScriptCore C API"), so such a buffer could never be transferred to a worker (pdf.js does that with
// every document it opens) nor detached. Bytes pass through a small staging array of the extension's own
// instead, and script copies each piece between it and the page's array.
// Built without sanitizers: it is loaded into WebKit's own (uninstrumented) web process.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/host/page_bytes_protocol.hpp"

namespace tovik {
namespace {

constexpr std::string_view kOwnPagePrefix = "tovik://localhost/";
// The uploading side writes in pieces of this size; a large socket buffer keeps it ahead of the window.
constexpr std::size_t kUploadChunk = 1024 * 1024;
constexpr int kUploadSendBuffer = 4 * 1024 * 1024;
// The staging array: large enough that the script calls per piece cost nothing beside the copying.
constexpr guint64 kStagingBytes = 1024 * 1024;
// Each makes the function (length, at) that copies one piece between the page's array and the staging
// array: into the page's array at `at`, or out of it from `at`.
constexpr const char* kCopyIntoPage =
    "(function (to, staging) { return function (length, at) {"
    " to.set(length === staging.length ? staging : staging.subarray(0, length), at); }; })";
constexpr const char* kCopyOutOfPage =
    "(function (from, staging) { return function (length, at) {"
    " staging.set(from.subarray(at, at + length)); }; })";

WebKitWebExtension* g_extension = nullptr;

struct Unref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using JsValue = std::unique_ptr<JSCValue, Unref>;

bool is_own_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kOwnPagePrefix);
}

// Reads exactly `size` bytes; false on an error or an early end (the window went away).
bool read_all(int fd, guint8* into, guint64 size) {
  guint64 done = 0;
  while (done < size) {
    const ssize_t n = read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<guint64>(n);
  }
  return true;
}

// The piece copier `maker`(array, staging), or null when script failed (the exception is left set).
JsValue piece_copier(JSCContext* js, const char* maker, JSCValue* array, JSCValue* staging) {
  JsValue make(jsc_context_evaluate(js, maker, -1));
  if (jsc_context_get_exception(js) != nullptr || !make || !jsc_value_is_function(make.get())) return nullptr;
  JsValue copier(
      jsc_value_function_call(make.get(), JSC_TYPE_VALUE, array, JSC_TYPE_VALUE, staging, G_TYPE_NONE));
  if (jsc_context_get_exception(js) != nullptr || !copier || !jsc_value_is_function(copier.get()))
    return nullptr;
  return copier;
}

bool copy_piece(JSCContext* js, JSCValue* copier, guint64 length, guint64 at) {
  JsValue result(jsc_value_function_call(copier, G_TYPE_DOUBLE, static_cast<double>(length), G_TYPE_DOUBLE,
                                         static_cast<double>(at), G_TYPE_NONE));
  return jsc_context_get_exception(js) == nullptr;
}

// The staging array's memory, at least `size` bytes; null when it has none. Asked for again before every
// piece: script has run in between.
guint8* staging_data(JSCValue* staging, guint64 size) {
  gsize length = 0;
  auto* data = static_cast<guint8*>(jsc_value_typed_array_get_data(staging, &length));
  return length >= size ? data : nullptr;
}

// A new Uint8Array of the page's script holding the `size` bytes read from `fd`; null on a failure (the
// window went away, no memory, an exception, which the caller clears).
JsValue read_into_page(JSCContext* js, int fd, guint64 size) {
  const std::string make = "new Uint8Array(" + std::to_string(size) + ")";
  JsValue array(jsc_context_evaluate(js, make.c_str(), -1));
  if (jsc_context_get_exception(js) != nullptr || !array || !jsc_value_is_typed_array(array.get()))
    return nullptr;
  if (size == 0) return array;
  const guint64 staging_size = std::min(size, kStagingBytes);
  JsValue staging(jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, staging_size));
  if (!staging || jsc_context_get_exception(js) != nullptr) return nullptr;
  JsValue copier = piece_copier(js, kCopyIntoPage, array.get(), staging.get());
  if (!copier) return nullptr;
  for (guint64 at = 0; at < size;) {
    const guint64 piece = std::min(size - at, staging_size);
    guint8* data = staging_data(staging.get(), piece);
    if (data == nullptr || !read_all(fd, data, piece) || !copy_piece(js, copier.get(), piece, at))
      return nullptr;
    at += piece;
  }
  return array;
}

// Copies the page's Uint8Array `bytes` (`size` bytes) to the end of `out`; false when script failed.
bool copy_out_of_page(JSCContext* js, JSCValue* bytes, guint64 size, std::vector<guint8>& out) {
  if (size == 0) return true;
  const guint64 staging_size = std::min(size, kStagingBytes);
  JsValue staging(jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, staging_size));
  if (!staging || jsc_context_get_exception(js) != nullptr) return false;
  JsValue copier = piece_copier(js, kCopyOutOfPage, bytes, staging.get());
  if (!copier) return false;
  out.reserve(size);
  for (guint64 at = 0; at < size;) {
    const guint64 piece = std::min(size - at, staging_size);
    if (!copy_piece(js, copier.get(), piece, at)) return false;
    const guint8* data = staging_data(staging.get(), piece);
    if (data == nullptr) return false;
    out.insert(out.end(), data, data + piece);
    at += piece;
  }
  return true;
}

// Calls __TOVIK_IPC__.deliverBytes(id, value) in the page's own script world.
void deliver(JSCContext* js, const char* id, JSCValue* value) {
  JSCValue* ipc = jsc_context_get_value(js, "__TOVIK_IPC__");
  if (jsc_value_is_object(ipc)) {
    JSCValue* result = jsc_value_object_invoke_method(ipc, "deliverBytes", G_TYPE_STRING, id, JSC_TYPE_VALUE,
                                                      value, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
  }
  g_object_unref(ipc);
}

// Answers the window so it can fall back to the page fetching the bytes when this failed.
void answer(WebKitUserMessage* message, bool delivered) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kPageBytesMessage, g_variant_new_boolean(delivered)));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPageBytesMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const char* uri = webkit_web_page_get_uri(page);
  if (parameters == nullptr || fds == nullptr || uri == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPageBytesParameters)) ||
      !std::string_view(uri).starts_with(kOwnPagePrefix)) {
    answer(message, false);
    return TRUE;
  }
  const char* id = nullptr;
  guint64 size = 0;
  gint32 handle = -1;
  g_variant_get(parameters, "(&sth)", &id, &size, &handle);
  const int fd = g_unix_fd_list_get(fds, handle, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCContext* js = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  bool delivered = false;
  if (fd >= 0 && js != nullptr) {
    // The page's array is made by its own engine: the engine's heap is the only memory a page's array may
    // live in (the web process forbids outside memory).
    if (JsValue array = read_into_page(js, fd, size)) {
      deliver(js, id, array.get());
      delivered = true;
    }
    jsc_context_clear_exception(js);
  }
  if (fd >= 0) close(fd);
  if (js != nullptr) g_object_unref(js);
  answer(message, delivered);
  return TRUE;
}

// Writes an upload's copy to the window. A window that stopped reading (it refused the size, or went
// away) ends the write with an error.
void write_upload(int fd, const std::vector<guint8>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(kUploadChunk, bytes.size() - done);
    const ssize_t n = send(fd, bytes.data() + done, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Owns the threads that write uploads, so the page never waits on a socket. A finished writer is joined
// by the next upload; when the web process ends, the sockets still being written are cut and their
// writers joined. Each socket is closed by its writer's end, which ends the stream for the window.
class UploadWriters {
 public:
  UploadWriters() = default;
  UploadWriters(const UploadWriters&) = delete;
  UploadWriters& operator=(const UploadWriters&) = delete;
  ~UploadWriters() {
    std::list<Writer> all;
    {
      std::lock_guard lock(mutex_);
      for (Writer& writer : writers_)
        if (writer.fd >= 0) shutdown(writer.fd, SHUT_RDWR);
      all.swap(writers_);
    }
    for (Writer& writer : all) writer.thread.join();
  }

  // Writes `bytes` to `fd` and closes it; false (with `fd` still open) when no thread could be made.
  bool start(int fd, std::unique_ptr<std::vector<guint8>> bytes) {
    std::list<Writer> finished;
    std::lock_guard lock(mutex_);
    for (auto it = writers_.begin(); it != writers_.end();) {
      auto next = std::next(it);
      if (it->fd < 0) finished.splice(finished.end(), writers_, it);
      it = next;
    }
    for (Writer& writer : finished) writer.thread.join();  // done already: its last step was the close
    Writer& writer = writers_.emplace_back();
    writer.fd = fd;
    try {
      writer.thread = std::thread([this, &writer, fd, bytes = std::move(bytes)] {
        write_upload(fd, *bytes);
        std::lock_guard done(mutex_);
        close(fd);
        writer.fd = -1;
      });
    } catch (const std::system_error&) {
      writers_.pop_back();
      return false;
    }
    return true;
  }

 private:
  struct Writer {
    std::thread thread;
    int fd = -1;  // guarded by mutex_; -1 once written and closed
  };
  std::mutex mutex_;
  std::list<Writer> writers_;  // guarded by mutex_
};

UploadWriters g_upload_writers;

// Calls the page's done(handle), with null when the window did not take the bytes.
void finish_upload(JSCValue* done, const char* handle) {
  JSCContext* js = jsc_value_get_context(done);
  JSCValue* argument =
      handle != nullptr && handle[0] != '\0' ? jsc_value_new_string(js, handle) : jsc_value_new_null(js);
  JSCValue* result = jsc_value_function_call(done, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
  jsc_context_clear_exception(js);
  g_object_unref(argument);
  g_object_unref(done);
}

void on_upload_answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  const char* handle = nullptr;
  GVariant* parameters = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
    handle = g_variant_get_string(parameters, nullptr);
  finish_upload(done, handle);
  if (reply != nullptr) g_object_unref(reply);
}

// The page's send(bytes, done). `data` is the id of the page the function was made for.
void on_send_bytes(JSCValue* bytes, JSCValue* done, gpointer data) {
  if (!jsc_value_is_function(done)) return;
  g_object_ref(done);  // until finish_upload
  WebKitWebPage* page =
      g_extension != nullptr ? webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(data)) : nullptr;
  if (page == nullptr || !is_own_page(webkit_web_page_get_uri(page)) || !jsc_value_is_typed_array(bytes) ||
      jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    finish_upload(done, nullptr);
    return;
  }
  // A copy, written from a thread of its own so the page never waits on the socket.
  JSCContext* js = jsc_value_get_context(bytes);
  const guint64 size = jsc_value_typed_array_get_length(bytes);
  std::unique_ptr<std::vector<guint8>> copy;
  int ends[2] = {-1, -1};
  try {
    copy = std::make_unique<std::vector<guint8>>();
    const bool copied = size > kPageUploadCap || copy_out_of_page(js, bytes, size, *copy);
    jsc_context_clear_exception(js);
    if (!copied) {
      finish_upload(done, nullptr);
      return;
    }
  } catch (const std::bad_alloc&) {
    jsc_context_clear_exception(js);
    finish_upload(done, nullptr);
    return;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    finish_upload(done, nullptr);
    return;
  }
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kUploadSendBuffer, sizeof kUploadSendBuffer);
  GUnixFDList* fds = g_unix_fd_list_new();
  const gint32 handle = g_unix_fd_list_append(fds, ends[0], nullptr);  // the list keeps its own copy
  close(ends[0]);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      kPageUploadMessage, g_variant_new(kPageUploadParameters, size, handle), fds);
  g_object_unref(fds);
  if (!g_upload_writers.start(ends[1], std::move(copy)))
    close(ends[1]);  // the window reads an early end and refuses the upload
  webkit_web_page_send_message_to_view(page, message, nullptr, on_upload_answered, done);
}

// Every new document of our own page gets the upload function; the bridge's page script takes it off
// the window object before the front end runs.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_own_page(webkit_frame_get_uri(frame))) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (js == nullptr) return;
  JSCValue* function = jsc_value_new_function(js, kPageUploadFunction, G_CALLBACK(on_send_bytes),
                                              GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
                                              G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(js, kPageUploadFunction, function);
  g_object_unref(function);
  g_object_unref(js);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace
}  // namespace tovik

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  tovik::g_extension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(tovik::on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(tovik::on_window_object_cleared), nullptr);
}
