// The window "main": its WebKit view, the custom scheme that serves the embedded front end, the bridge's
// message handler, navigation and download rules, and the default window icon.
#include "platform/host/window_host.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/task_group.hpp"
#include "platform/host/main_loop_queue.hpp"
#include "platform/host/main_thread.hpp"
#include "platform/host/page_bytes_protocol.hpp"
#include "platform/host/page_bytes_sender.hpp"
#include "platform/web/asset_table.hpp"
#include "platform/web/bridge_script.hpp"
#include "platform/web/page_uploads.hpp"
#include "platform/web/reply_envelope.hpp"
#include "platform/web/web_response.hpp"

namespace tovik {
namespace {

static_assert(kPageUploadCap == kMaxExportBytes, "the extension skips sending what the window refuses");

constexpr const char* kTarget = "tovik_lib::host";
constexpr const char* kScheme = "tovik";
constexpr const char* kHandlerName = "tovik";
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 600;

bool is_own_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() && uri[kAppOrigin.size()] == '/';
}

// 16 x 16 RGBA, dark slate (#1E293B) with a light glyph in the central 6 x 6 pixels.
GdkPixbuf* default_icon() {
  static std::array<guint8, 16 * 16 * 4> pixels = [] {
    std::array<guint8, 16 * 16 * 4> p{};
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        guint8* px = &p[static_cast<std::size_t>((y * 16 + x) * 4)];
        // A "V" in the middle: two diagonals meeting at the bottom of the 6 x 6 square.
        const bool glyph =
            x >= 5 && x <= 10 && y >= 5 && y <= 10 && (x - 5 == (y - 5) / 2 || 10 - x == (y - 5) / 2);
        px[0] = glyph ? 0xE2 : 0x1E;
        px[1] = glyph ? 0xE8 : 0x29;
        px[2] = glyph ? 0xF0 : 0x3B;
        px[3] = 0xFF;
      }
    }
    return p;
  }();
  return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr,
                                  nullptr);
}

void finish_with(WebKitURISchemeRequest* request, WebResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  // Once headers are set, Content-Type must be among them or nosniff makes the page refuse its scripts.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

}  // namespace

struct WindowHost::Impl {
  Impl(Dialogs& d, Opener& o)
      : dialogs(d),
        opener(o),
        bridge(make_invoke_key(), d, o),
        queue([this](Json batch) { deliver(std::move(batch)); }) {}

  void deliver(Json batch);
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver_reply(const std::string& client, std::uint64_t number, const std::string& text);
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_download(WebKitDownload* download);
  void open_outside(const std::string& uri, bool user_gesture);
  std::string push_bytes(PageBytes bytes);
  gboolean on_user_message(WebKitUserMessage* message);
  void watch_expiry();
  void stop_uploads();

  Dialogs& dialogs;
  Opener& opener;
  Bridge bridge;
  ByteStash stash;
  std::unique_ptr<PageBytesSender> pusher;  // set when the web-process extension is there
  MainLoopQueue queue;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::string latest_client;  // the id of the document that called last; main thread only
  PageUploads uploads;        // the page's streamed export bytes, until their call claims them
  std::mutex reading_mutex;
  std::set<int> reading;   // guarded by reading_mutex; sockets whose upload is being read
  guint expiry_timer = 0;  // main thread only; runs while uploads are held
  TaskGroup readers;       // last member: joined before the rest goes
};

void WindowHost::Impl::deliver(Json batch) {
  expect_main_thread();
  // [[event, payload], ...] becomes [[event, payload, [[handler, event id], ...]], ...] for the page.
  // Only the current document listens; listeners of replaced documents were dropped on load.
  Json out = Json::array();
  for (Json& item : batch) {
    for (EventDelivery& d : bridge.deliveries(item[0].get_ref<const std::string&>())) {
      if (d.client != latest_client) continue;
      out.push_back(Json::array({item[0], item[1], std::move(d.handlers)}));
    }
  }
  if (out.empty() || view == nullptr) return;
  const std::string script = bridge_delivery_script(to_json_text(out), latest_client);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WindowHost::Impl::on_scheme_request(WebKitURISchemeRequest* request) {
  expect_main_thread();
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path != nullptr ? raw_path : "/";
  if (!is_own_uri(uri)) {
    finish_with(
        request,
        WebResponse{404, "text/plain; charset=utf-8", {{"Content-Type", "text/plain; charset=utf-8"}}, ""});
    return;
  }
  if (path.starts_with(kBytesPathPrefix)) {
    auto bytes = stash.take(path);
    WebResponse response;
    response.status = bytes ? 200 : 404;
    response.content_type = "application/octet-stream";
    response.headers = {{"Content-Type", response.content_type},
                        {"Cache-Control", "no-store"},
                        {"X-Content-Type-Options", "nosniff"}};
    if (bytes) response.body = std::move(*bytes);
    finish_with(request, std::move(response));
    return;
  }
  finish_with(request, serve_asset(AssetTable::embedded(), path));
}

void WindowHost::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  expect_main_thread();
  // WebKit makes the message's value in a context it shares among messages and drops once no message came
  // for a few seconds; a reply made later in that context is a string of an engine that is gone. So the
  // handler answers before it returns: with the refusal text, or with null, and the page then waits for
  // the real answer by its call number (deliver_reply), which may come minutes later.
  JSCContext* js = jsc_value_get_context(value);
  auto answer_now = [js, reply](const char* text) {
    JSCValue* result = text != nullptr ? jsc_value_new_string(js, text) : jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  };
  auto refuse = [&](std::string message) {
    answer_now(encode_reply(false, Json(std::move(message)), stash).c_str());
  };
  const char* page = webkit_web_view_get_uri(view);
  if (page == nullptr || !is_own_uri(page)) {
    // Only the front end's own page may call; anything else gets the plain refusal.
    refuse("calls are accepted only from the application's own page");
    return;
  }
  gchar* json_text = jsc_value_to_json(value, 0);
  auto parsed = parse_call_text(json_text != nullptr ? json_text : "");
  g_free(json_text);
  if (!parsed || !parsed->is_object()) {
    refuse("malformed call");
    return;
  }
  // An export whose content the page streamed names it by handle; the command sees the bytes as if they
  // had come in the call.
  if (auto resolved = resolve_streamed_bytes(*parsed, uploads); !resolved) {
    refuse(resolved.error());
    return;
  }
  auto number = parsed->find("call");
  auto client = parsed->find("page");
  if (number == parsed->end() || !number->is_number_unsigned() || client == parsed->end() ||
      !client->is_string() || client->get_ref<const std::string&>().empty()) {
    refuse("malformed call");
    return;
  }
  BridgeCall call;
  call.client = client->get<std::string>();
  latest_client = call.client;
  if (auto it = parsed->find("key"); it != parsed->end() && it->is_string())
    call.key = it->get<std::string>();
  if (auto it = parsed->find("cmd"); it != parsed->end() && it->is_string())
    call.cmd = it->get<std::string>();
  if (auto it = parsed->find("payload"); it != parsed->end()) call.payload = std::move(*it);
  answer_now(nullptr);

  // Replies travel as JSON text made on the replying thread, then handed over on the main thread.
  auto answer = [this, client = call.client, number = number->get<std::uint64_t>()](bool ok, Json result) {
    if (ok && result.is_binary() && pusher) {
      // Moved, not copied: a PDF's bytes can be tens of MiB.
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
          std::move(static_cast<std::vector<std::uint8_t>&>(result.get_binary())));
      queue.post([this, client, number, bytes]() mutable {
        deliver_reply(client, number, push_bytes(std::move(bytes)));
      });
      return;
    }
    auto text = std::make_shared<std::string>(encode_reply(ok, std::move(result), stash));
    queue.post([this, client, number, text] { deliver_reply(client, number, *text); });
  };
  bridge.handle(std::move(call), std::move(answer));
}

void WindowHost::Impl::deliver_reply(const std::string& client, std::uint64_t number,
                                     const std::string& text) {
  expect_main_thread();
  if (view == nullptr) return;
  // A reply carries what the call asked for (a file's text, a key's presence): only our own page gets it.
  const char* page = webkit_web_view_get_uri(view);
  if (page == nullptr || !is_own_uri(page)) return;
  const std::string script = bridge_reply_script(number, text, client);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::string WindowHost::Impl::push_bytes(PageBytes bytes) {
  expect_main_thread();
  std::string id = make_invoke_key();
  if (view == nullptr) return encode_reply(false, Json("the window is closed"), stash);
  pusher->send(view, id, bytes, [this, id, bytes] {
    // Not streamed: the page fetches the same bytes from the stash instead.
    const std::string path = stash.put(std::string(bytes->begin(), bytes->end()));
    if (view == nullptr) return;
    const std::string script = bridge_bytes_fallback_script(id, path);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  return encode_pushed_reply(id);
}

gboolean WindowHost::Impl::on_user_message(WebKitUserMessage* message) {
  expect_main_thread();
  if (g_strcmp0(webkit_user_message_get_name(message), kPageUploadMessage) != 0) return FALSE;
  // Only our web process sends user messages (the page's script cannot), and only for our own page.
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  int fd = -1;
  guint64 size = 0;
  if (parameters != nullptr && fds != nullptr && page != nullptr && is_own_uri(page) &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPageUploadParameters))) {
    gint32 handle = -1;
    g_variant_get(parameters, kPageUploadParameters, &size, &handle);
    fd = g_unix_fd_list_get(fds, handle, nullptr);  // a duplicate of our own
  }
  if (fd < 0) {
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(kPageUploadMessage, g_variant_new_string("")));
    return TRUE;
  }
  {
    std::lock_guard lock(reading_mutex);
    reading.insert(fd);
  }
  g_object_ref(message);
  readers.spawn([this, fd, size, message] {
    auto received = uploads.receive(fd, size);
    {
      std::lock_guard lock(reading_mutex);
      reading.erase(fd);
      close(fd);
    }
    if (!received) log_warn(kTarget, "page upload refused", {{"error", received.error()}});
    queue.post([this, message, handle = received.value_or(std::string())] {
      expect_main_thread();
      if (!handle.empty()) watch_expiry();
      webkit_user_message_send_reply(
          message, webkit_user_message_new(kPageUploadMessage, g_variant_new_string(handle.c_str())));
      g_object_unref(message);
    });
  });
  return TRUE;
}

void WindowHost::Impl::watch_expiry() {
  expect_main_thread();
  // Uploads the page never claims go once their lifetime is over, even if no other upload comes.
  if (expiry_timer != 0) return;
  expiry_timer = g_timeout_add_seconds(
      30,
      +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->uploads.drop_expired();
        if (impl->uploads.held_count() != 0) return G_SOURCE_CONTINUE;
        impl->expiry_timer = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowHost::Impl::stop_uploads() {
  expect_main_thread();
  if (expiry_timer != 0) g_source_remove(expiry_timer);
  expiry_timer = 0;
  // A writer that stopped writing would hold a reader until it gives up; cutting the socket ends it now.
  std::lock_guard lock(reading_mutex);
  for (int fd : reading) shutdown(fd, SHUT_RDWR);
}

void WindowHost::Impl::open_outside(const std::string& uri, bool user_gesture) {
  // Only a click hands an address to the system; a script that navigates away is simply stopped.
  if (!user_gesture || !is_external_link(uri)) {
    log_debug(kTarget, "navigation dropped", {{"uri", uri}});
    return;
  }
  if (auto opened = opener.open_url(uri); !opened) {
    log_warn(kTarget, "could not open link", {{"error", app_error_fmt(opened.error())}});
  }
}

gboolean WindowHost::Impl::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  expect_main_thread();
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A target="_blank" link never opens inside the program.
    webkit_policy_decision_ignore(decision);
    open_outside(uri, gesture);
    return TRUE;
  }
  if (is_own_uri(uri) || uri.starts_with("blob:") || uri == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  open_outside(uri, gesture);
  return TRUE;
}

void WindowHost::Impl::on_download(WebKitDownload* download) {
  expect_main_thread();
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri = request != nullptr ? webkit_uri_request_get_uri(request) : "";
  // Only files the page made itself (blob and data addresses, our own scheme) are saved.
  if (!(uri.starts_with("blob:") || uri.starts_with("data:") || is_own_uri(uri))) {
    log_warn(kTarget, "download refused", {{"uri", uri.substr(0, 64)}});
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer self) -> gboolean {
                     auto* impl = static_cast<Impl*>(self);
                     SaveDialogOptions options;
                     options.default_path = suggested != nullptr ? suggested : "download";
                     g_object_ref(d);
                     impl->dialogs.save(options, [d](std::optional<std::string> path) {
                       if (!path) {
                         webkit_download_cancel(d);
                       } else {
                         webkit_download_set_allow_overwrite(d, TRUE);  // the dialog asked already
                         gchar* file_uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
                         if (file_uri != nullptr)
                           webkit_download_set_destination(d, file_uri);
                         else
                           webkit_download_cancel(d);
                         g_free(file_uri);
                       }
                       g_object_unref(d);
                     });
                     return TRUE;
                   }),
                   this);
}

WindowHost::WindowHost(const WindowHostOptions& options, Dialogs& dialogs, Opener& opener)
    : impl_(std::make_unique<Impl>(dialogs, opener)) {
  note_main_thread();
  expect_main_thread();
  Impl* impl = impl_.get();
  const std::string data_dir = path_to_utf8(options.data_dir);
  const std::string cache_dir = path_to_utf8(options.cache_dir);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      impl->context, kScheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Impl*>(self)->on_scheme_request(request);
      },
      impl, nullptr);
  if (PageBytesSender::extension_present(options.web_extensions_dir)) {
    const std::string extensions = path_to_utf8(options.web_extensions_dir);
    webkit_web_context_set_web_extensions_directory(impl->context, extensions.c_str());
    impl->pusher = std::make_unique<PageBytesSender>();
  }
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(impl->context), kScheme);
  g_signal_connect(impl->context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     static_cast<Impl*>(self)->on_download(download);
                   }),
                   impl);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_page_script(impl->bridge.invoke_key(), BridgeTransport::webkit);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (!options.extra_page_script.empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(options.extra_page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tovik",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   impl);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-write-console-messages-to-stdout", options.console_to_stdout ? TRUE : FALSE, nullptr);
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(impl->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_decide_policy(decision, type);
                   }),
                   impl);
  g_signal_connect(impl->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // A new document has its own listeners; the old page's are gone. The new page may
                     // have called before this notice arrived, so the latest caller keeps its own.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* impl = static_cast<Impl*>(self);
                     impl->bridge.forget_clients_except(impl->latest_client);
                   }),
                   impl);
  g_signal_connect(impl->view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_user_message(message);
                   }),
                   impl);
  g_signal_connect(
      impl->view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        log_warn(kTarget, "web process ended", {{"reason", std::to_string(static_cast<int>(reason))}});
      }),
      nullptr);

  GdkPixbuf* icon = default_icon();
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(impl->window, "main");
  gtk_window_set_title(GTK_WINDOW(impl->window), "Veldaquist");
  gtk_window_set_default_size(GTK_WINDOW(impl->window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(impl->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(impl->window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* i = static_cast<Impl*>(self);
                     i->view = nullptr;
                     i->window = nullptr;
                     gtk_main_quit();
                   }),
                   impl);

  // Loading first lets the web process start while the caller runs setup.
  const std::string start = std::string(kAppOrigin) + "/index.html";
  webkit_web_view_load_uri(impl->view, start.c_str());
  gtk_widget_show_all(impl->window);
}

WindowHost::~WindowHost() {
  expect_main_thread();
  impl_->stop_uploads();
  if (impl_->window != nullptr) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

Bridge& WindowHost::bridge() {
  return impl_->bridge;
}

void WindowHost::emit(std::string_view event, const Json& payload) {
  impl_->queue.post_event(std::string(event), payload);
}

bool WindowHost::present() {
  impl_->queue.post([impl = impl_.get()] {
    expect_main_thread();
    if (impl->window == nullptr) return;
    gtk_widget_show(impl->window);
    gtk_window_deiconify(GTK_WINDOW(impl->window));
    gtk_window_present(GTK_WINDOW(impl->window));
  });
  return true;
}

void WindowHost::run() {
  expect_main_thread();
  gtk_main();
}

}  // namespace tovik
