// The window's web-process extension: reads a byte result from the socket the window sends with a
// "tovik-bytes" message straight into a new Uint8Array and hands it to the page's bridge, so a large
// result crosses the process boundary in one stream instead of WebKit's 8 KiB scheme reads.
// Built without sanitizers: it is loaded into WebKit's own (uninstrumented) web process.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/host/page_bytes_protocol.hpp"

namespace tovik {
namespace {

constexpr std::string_view kOwnPagePrefix = "tovik://localhost/";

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

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace
}  // namespace tovik

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(tovik::on_page_created), nullptr);
}
