// The loopback test server. Requests are checked the way a browser page on another origin could abuse
// them: the Host header must name this server (no DNS rebinding), a POST's Origin, when sent, must be this
// server's, and every call carries the invoke key that only this origin's pages receive.
#include "serve.hpp"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>

#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/web/asset_table.hpp"
#include "platform/web/bridge_script.hpp"
#include "platform/web/reply_envelope.hpp"
#include "platform/web/web_response.hpp"

namespace tovik {
namespace {

constexpr std::size_t kMaxSessions = 64;
constexpr auto kHeartbeat = std::chrono::seconds(1);

// A browser test has no desktop: links are refused rather than opened.
class RefusingOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override {
    return fail(AppError::io("links are not opened by the test server: " + std::string(url)));
  }
  Status open_path(const std::filesystem::path& path) override { return open_url(path.string()); }
};

// A developer's build of the front end, read from disk on each request, when TOVIK_UI_DIST names its
// folder (so a changed front end needs no rebuild of the host). Paths that climb out of it are not found.
std::optional<WebResponse> serve_from_folder(std::string_view request_path) {
  const char* folder = std::getenv("TOVIK_UI_DIST");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  const std::string path = asset_path_for(request_path);
  WebResponse web;
  std::string bytes;
  const bool climbs = path.find("..") != std::string::npos || path.find('\\') != std::string::npos;
  std::FILE* file = climbs ? nullptr : std::fopen((std::string(folder) + path).c_str(), "rb");
  if (file != nullptr) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    web.content_type = std::string(content_type_for(path));
    web.body = std::move(bytes);
  } else {
    web.status = 404;
    web.content_type = "text/plain; charset=utf-8";
    web.body = "not found\n";
  }
  web.headers = {{"Content-Type", web.content_type},
                 {"Content-Security-Policy", content_security_policy()},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-store"}};
  return web;
}

bool valid_session(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// httplib Brotli-compresses a text or JSON body at its slowest quality whenever the client accepts br
// (seconds for pdf.js's 1.2 MB worker, on every request). A body handed over as a content provider of
// known length is sent as it is, so loopback responses go out uncompressed and at once.
void set_body(httplib::Response& res, std::string body, const std::string& content_type) {
  if (body.empty()) {
    res.set_content(std::string(), content_type);
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), content_type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

void apply(httplib::Response& res, WebResponse web) {
  res.status = web.status;
  for (const auto& [name, value] : web.headers) {
    if (name != "Content-Type") res.set_header(name, value);
  }
  set_body(res, std::move(web.body), web.content_type);
}

// The page's bridge script goes first in <head>, so it runs before the front end's module scripts.
std::string with_bridge(std::string document) {
  constexpr std::string_view kTag = R"(<script src="/__tovik/bridge.js"></script>)";
  auto head = document.find("<head>");
  if (head == std::string::npos) return std::string(kTag) + document;
  document.insert(head + 6, kTag);
  return document;
}

}  // namespace

struct ServeHost::Impl {
  explicit Impl(Dialogs* d) : dialogs(d != nullptr ? *d : none), bridge(make_invoke_key(), dialogs, opener) {}

  struct Session {
    std::deque<std::string> messages;
  };

  void handle_invoke(const httplib::Request& req, httplib::Response& res);
  void handle_events(const httplib::Request& req, httplib::Response& res);
  bool host_ok(const httplib::Request& req) const;
  void push_locked(const std::lock_guard<std::mutex>& held, const std::string& session, std::string message);

  NoDialogs none;
  Dialogs& dialogs;
  RefusingOpener opener;
  Bridge bridge;
  ByteStash stash;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  EventSink* also = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Session> sessions;  // guarded by mutex
  bool stopping = false;                    // guarded by mutex
};

bool ServeHost::Impl::host_ok(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  const std::string port_text = std::to_string(port);
  return host == "127.0.0.1:" + port_text || host == "localhost:" + port_text;
}

void ServeHost::Impl::push_locked(const std::lock_guard<std::mutex>&, const std::string& session,
                                  std::string message) {
  if (!sessions.contains(session) && sessions.size() >= kMaxSessions) sessions.erase(sessions.begin());
  sessions[session].messages.push_back(std::move(message));
}

void ServeHost::Impl::handle_invoke(const httplib::Request& req, httplib::Response& res) {
  const std::string origin = req.get_header_value("Origin");
  const std::string port_text = std::to_string(port);
  if (!origin.empty() && origin != "http://127.0.0.1:" + port_text &&
      origin != "http://localhost:" + port_text) {
    res.status = 403;
    res.set_content("forbidden origin", "text/plain");
    return;
  }
  const std::string session = req.get_header_value("X-Tovik-Session");
  auto parsed = parse_call_text(req.body);
  BridgeCall call;
  call.client = valid_session(session) ? session : "anonymous";
  call.key = req.get_header_value("X-Tovik-Invoke-Key");
  if (parsed && parsed->is_object()) {
    if (auto it = parsed->find("cmd"); it != parsed->end() && it->is_string())
      call.cmd = it->get<std::string>();
    if (auto it = parsed->find("payload"); it != parsed->end()) call.payload = std::move(*it);
  }
  std::promise<std::string> answered;
  auto text = answered.get_future();
  if (!parsed || !parsed->is_object()) {
    answered.set_value(encode_reply(false, Json("malformed call"), stash));
  } else {
    bridge.handle(std::move(call), [this, &answered](bool ok, Json value) {
      answered.set_value(encode_reply(ok, std::move(value), stash));
    });
  }
  res.set_header("Cache-Control", "no-store");
  set_body(res, text.get(), "application/json");
}

void ServeHost::Impl::handle_events(const httplib::Request& req, httplib::Response& res) {
  const std::string session = req.get_param_value("session");
  if (!valid_session(session)) {
    res.status = 400;
    return;
  }
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream", [this, session](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kHeartbeat, [&] {
          auto it = sessions.find(session);
          return stopping || (it != sessions.end() && !it->second.messages.empty());
        });
        if (stopping) return false;
        std::string out;
        auto it = sessions.find(session);
        if (it != sessions.end()) {
          for (std::string& m : it->second.messages) out += "data: " + m + "\n\n";
          it->second.messages.clear();
        }
        lock.unlock();
        // An idle stream sends a comment now and then, so a closed page is noticed and its thread freed.
        if (out.empty()) out = ": idle\n\n";
        return sink.write(out.data(), out.size());
      });
}

std::expected<std::unique_ptr<ServeHost>, std::string> ServeHost::start(std::string_view address,
                                                                        EventSink& also, Dialogs* dialogs) {
  const auto colon = address.rfind(':');
  const std::string host(address.substr(0, colon == std::string_view::npos ? 0 : colon));
  if (colon == std::string_view::npos || (host != "127.0.0.1" && host != "localhost")) {
    return std::unexpected("--serve takes 127.0.0.1:PORT (loopback only)");
  }
  int port = -1;
  const std::string port_text(address.substr(colon + 1));
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535) {
    return std::unexpected("invalid port in --serve " + std::string(address));
  }

  auto impl = std::make_unique<Impl>(dialogs);
  Impl* self = impl.get();
  self->also = &also;
  self->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  self->server.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
    if (self->host_ok(req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 421;
    res.set_content("wrong host", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  self->server.Post("/__tovik/invoke", [self](const httplib::Request& req, httplib::Response& res) {
    self->handle_invoke(req, res);
  });
  self->server.Get("/__tovik/events", [self](const httplib::Request& req, httplib::Response& res) {
    self->handle_events(req, res);
  });
  self->server.Get("/__tovik/bridge.js", [self](const httplib::Request&, httplib::Response& res) {
    WebResponse web;
    web.content_type = "text/javascript; charset=utf-8";
    web.headers = {{"Content-Security-Policy", content_security_policy()},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Cache-Control", "no-store"}};
    web.body = bridge_page_script(self->bridge.invoke_key(), BridgeTransport::http);
    apply(res, std::move(web));
  });
  self->server.Get(".*", [self](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with(kBytesPathPrefix)) {
      auto bytes = self->stash.take(req.path);
      res.status = bytes ? 200 : 404;
      res.set_header("Cache-Control", "no-store");
      res.set_content(bytes ? std::move(*bytes) : std::string(), "application/octet-stream");
      return;
    }
    auto from_folder = serve_from_folder(req.path);
    WebResponse web = from_folder ? std::move(*from_folder) : serve_asset(AssetTable::embedded(), req.path);
    if (web.status == 200 && web.content_type.starts_with("text/html"))
      web.body = with_bridge(std::move(web.body));
    apply(res, std::move(web));
  });

  if (port == 0) {
    self->port = self->server.bind_to_any_port("127.0.0.1");
  } else {
    self->port = self->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (self->port <= 0) return std::unexpected("cannot listen on " + std::string(address));
  self->thread = std::thread([self] { self->server.listen_after_bind(); });
  // Connections made before the thread accepts wait in the listen backlog.
  std::fprintf(stderr, "veldaquist-host: serving http://127.0.0.1:%d/\n", self->port);
  std::fflush(stderr);
  return std::unique_ptr<ServeHost>(new ServeHost(std::move(impl)));
}

ServeHost::ServeHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServeHost::~ServeHost() {
  stop();
}

int ServeHost::port() const {
  return impl_->port;
}

void ServeHost::set_dispatch(CommandDispatch dispatch) {
  impl_->bridge.set_dispatch(std::move(dispatch));
}

void ServeHost::emit(std::string_view event, const Json& payload) {
  impl_->also->emit(event, payload);
  auto deliveries = impl_->bridge.deliveries(event);
  if (deliveries.empty()) return;
  {
    std::lock_guard lock(impl_->mutex);
    for (EventDelivery& d : deliveries) {
      Json batch = Json::array({Json::array({event, payload, std::move(d.handlers)})});
      impl_->push_locked(lock, d.client, to_json_text(batch));
    }
  }
  impl_->changed.notify_all();
}

void ServeHost::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace tovik
