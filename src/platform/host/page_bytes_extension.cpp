// The window's web-process extension. One way, it reads a byte result from the socket the window sends
// with a "tovik-bytes" message straight into a new Uint8Array and hands it to the page's bridge, so a
// large result crosses the process boundary in one stream instead of WebKit's 8 KiB scheme reads. The
// other way, it gives the page a function that streams a Uint8Array (an export's content) to the window
// over a socket of its own and answers the one-use handle the window holds the bytes under, instead of a
// list of numbers crossing WebKit's script messages.
// Built without sanitizers: it is loaded into WebKit's own (uninstrumented) web process.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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

WebKitWebExtension* g_extension = nullptr;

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
    // The array is made by the page's own engine (its memory must live in the engine's heap), then
    // filled in place: the only copy on this side.
    const std::string make = "new Uint8Array(" + std::to_string(size) + ")";
    JSCValue* array = jsc_context_evaluate(js, make.c_str(), -1);
    JSCException* failure = jsc_context_get_exception(js);
    if (failure == nullptr && jsc_value_is_typed_array(array)) {
      gsize length = 0;
      auto* data = static_cast<guint8*>(jsc_value_typed_array_get_data(array, &length));
      if (length == size && (size == 0 || data != nullptr) && read_all(fd, data, size)) {
        deliver(js, id, array);
        delivered = true;
      }
    }
    jsc_context_clear_exception(js);
    g_object_unref(array);
  }
  if (fd >= 0) close(fd);
  if (js != nullptr) g_object_unref(js);
  answer(message, delivered);
  return TRUE;
}

// Writes an upload's copy to the window and closes the socket, which ends the stream for its reader. A
// window that stopped reading (it refused the size, or went away) ends the write with an error.
void write_upload(int fd, std::unique_ptr<std::vector<guint8>> bytes) {
  std::size_t done = 0;
  while (done < bytes->size()) {
    const std::size_t piece = std::min(kUploadChunk, bytes->size() - done);
    const ssize_t n = send(fd, bytes->data() + done, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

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
  // A copy: the array's memory belongs to the page's engine and may move once script runs again, while
  // the copy is written from a thread of its own so the page never waits on the socket.
  gsize length = 0;
  const auto* data_in = static_cast<const guint8*>(jsc_value_typed_array_get_data(bytes, &length));
  const guint64 size = length;
  std::unique_ptr<std::vector<guint8>> copy;
  int ends[2] = {-1, -1};
  try {
    copy = std::make_unique<std::vector<guint8>>();
    if (data_in != nullptr && size <= kPageUploadCap) copy->assign(data_in, data_in + length);
  } catch (const std::bad_alloc&) {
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
  try {
    std::thread(write_upload, ends[1], std::move(copy)).detach();
  } catch (const std::system_error&) {
    close(ends[1]);  // the window reads an early end and refuses the upload
  }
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
