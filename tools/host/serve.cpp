// The loopback test server. Every other local process can reach a loopback port, so nothing of the back
// end is handed out without proof of having been given the address the host printed: that address holds
// a one-time token, which the first page load trades for an HttpOnly, SameSite=Strict session cookie.
// The document, the bridge script (it holds the invoke key), calls, event streams and byte results all
// need that cookie; calls must also come from this server's own origin (no other site's page, no plain
// process that leaves Origin out), and event streams need the invoke key. The Host header must name this
// server (no DNS rebinding). Event streams hold a server thread each, so they are capped per browser and
// in all, leaving threads for calls.
//
// Slow and large requests: a connection gets a server thread only once its whole head has arrived, within
// a few seconds (LoopbackServer); a request with a body is refused from its head alone, before a byte of
// the body is read, unless it comes from a browser that is in, names its length, and stays within what the
// bridge needs.
#include "serve.hpp"

#include <sys/socket.h>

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

#include "loopback_server.hpp"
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
constexpr int kServerThreads = 32;
// A browser's pages each hold one stream; a reloaded page opens its new stream before the old one is
// noticed gone, so the oldest stream of the browser makes way rather than the new one being refused.
constexpr std::size_t kStreamsPerBrowser = 4;
// Half the threads at most: calls always find a free one.
constexpr std::size_t kMaxStreams = kServerThreads / 2;
// Unused addresses and browser sessions; only the host's owner makes them, the bound keeps memory flat.
constexpr std::size_t kMaxOpenTokens = 16;
constexpr std::size_t kMaxBrowsers = 16;
constexpr std::string_view kOpenPrefix = "/__tovik/open/";
// The largest call the page sends is a deck export's content as a list of numbers (up to four characters
// a byte), which the page sends for exports of at most 8 MiB; a deck of a few embedded pictures is less.
constexpr std::size_t kMaxCallBytes = 64 * 1024 * 1024;
// A request for a further address carries no body.
constexpr std::size_t kMaxOpenBodyBytes = 1024;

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

// Compares without an early exit so the time taken does not tell how much of a guess was right.
bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or empty.
std::string cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

void refuse(httplib::Response& res, int status, std::string_view why) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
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

struct Refusal {
  int status;
  std::string why;
};

// The Content-Length of a request: digits only, or nothing.
std::optional<std::size_t> content_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

struct ServeHost::Impl {
  Impl(Dialogs* d, HeadLimits heads)
      : dialogs(d != nullptr ? *d : none),
        bridge(make_invoke_key(), dialogs, opener),
        server(heads, kServerThreads) {}

  struct Session {
    std::deque<std::string> messages;
  };
  struct Stream {
    std::string browser;
    bool closed = false;  // made way for a newer stream of the same browser
  };

  void handle_open(const httplib::Request& req, httplib::Response& res);
  void handle_new_open_url(const httplib::Request& req, httplib::Response& res);
  void handle_invoke(const httplib::Request& req, httplib::Response& res);
  void handle_events(const httplib::Request& req, httplib::Response& res);
  bool host_ok(const httplib::Request& req) const;
  bool same_origin(const httplib::Request& req) const;
  // Why a request is refused from its head alone, before its body is read; nothing when it goes on.
  std::optional<Refusal> refusal_before_body(const httplib::Request& req);
  void refuse_before_body(const httplib::Request& req, httplib::Response& res, const Refusal& refusal);
  // The browser session whose cookie the request carries, or empty.
  std::string browser_of(const httplib::Request& req);
  std::string cookie_name() const { return "tovik_session_" + std::to_string(port); }
  std::string issue_open_url();
  void push_locked(const std::lock_guard<std::mutex>& held, const std::string& session, std::string message);

  NoDialogs none;
  Dialogs& dialogs;
  RefusingOpener opener;
  Bridge bridge;
  ByteStash stash;
  LoopbackServer server;
  std::thread thread;
  int port = 0;
  EventSink* also = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Session> sessions;  // guarded by mutex; by page
  std::deque<std::string> open_tokens;      // guarded by mutex; unused, oldest first
  std::deque<std::string> browsers;         // guarded by mutex; session cookies, oldest first
  std::map<std::uint64_t, Stream> streams;  // guarded by mutex; by stream number, oldest first
  std::uint64_t next_stream = 1;            // guarded by mutex
  bool stopping = false;                    // guarded by mutex
};

bool ServeHost::Impl::host_ok(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  const std::string port_text = std::to_string(port);
  return host == "127.0.0.1:" + port_text || host == "localhost:" + port_text;
}

bool ServeHost::Impl::same_origin(const httplib::Request& req) const {
  const std::string origin = req.get_header_value("Origin");
  const std::string port_text = std::to_string(port);
  return origin == "http://127.0.0.1:" + port_text || origin == "http://localhost:" + port_text;
}

std::optional<Refusal> ServeHost::Impl::refusal_before_body(const httplib::Request& req) {
  if (!host_ok(req)) return Refusal{421, "wrong host"};
  // GET and HEAD bodies are never read; their handlers decide what a request gets.
  if (req.method == "GET" || req.method == "HEAD") return std::nullopt;
  if (req.method != "POST") return Refusal{405, "method not allowed"};
  const std::size_t cap = req.path == "/__tovik/invoke" ? kMaxCallBytes
                          : req.path == "/__tovik/open" ? kMaxOpenBodyBytes
                                                        : 0;
  if (cap == 0) return Refusal{404, "not found"};
  // Browsers send Origin with every POST; a call without it comes from something that is not our page.
  if (!same_origin(req)) return Refusal{403, "forbidden origin"};
  if (browser_of(req).empty()) return Refusal{403, "no session"};
  // A body of unnamed length (chunked, or up to the connection's end) could not be bounded before it is
  // read, and a compressed one could grow in the reading.
  const auto length = content_length(req);
  if (req.has_header("Transfer-Encoding") || !length)
    return Refusal{411, "a request body needs a Content-Length"};
  const std::string encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity")
    return Refusal{415, "compressed request bodies are not taken"};
  if (*length > cap) {
    return Refusal{413, "request body of " + std::to_string(*length) + " bytes is too large (at most " +
                            std::to_string(cap) + ")"};
  }
  return std::nullopt;
}

void ServeHost::Impl::refuse_before_body(const httplib::Request& req, httplib::Response& res,
                                         const Refusal& refusal) {
  if (req.path == "/__tovik/invoke" && refusal.status != 421) {
    // The page reads every call's answer as a reply envelope: it shows the refusal like any failed call.
    res.status = refusal.status;
    res.set_header("Cache-Control", "no-store");
    set_body(res, encode_reply(false, Json(refusal.why), stash), "application/json");
    return;
  }
  refuse(res, refusal.status, refusal.why);
}

std::string ServeHost::Impl::browser_of(const httplib::Request& req) {
  const std::string cookie = cookie_value(req.get_header_value("Cookie"), cookie_name());
  if (cookie.empty()) return {};
  std::lock_guard lock(mutex);
  for (const std::string& browser : browsers) {
    if (secrets_equal(browser, cookie)) return browser;
  }
  return {};
}

std::string ServeHost::Impl::issue_open_url() {
  std::string token = make_invoke_key();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(kOpenPrefix) + token + "/";
  std::lock_guard lock(mutex);
  if (open_tokens.size() >= kMaxOpenTokens) open_tokens.pop_front();
  open_tokens.push_back(std::move(token));
  return url;
}

// GET /__tovik/open/TOKEN/REST: an unused token becomes a browser session (its cookie) and is spent; a
// browser that already has a session just goes on. Either way the page continues at /REST, so an address
// built from the printed one ("…/TOKEN/settings") lands on that route.
void ServeHost::Impl::handle_open(const httplib::Request& req, httplib::Response& res) {
  std::string_view rest = std::string_view(req.path).substr(kOpenPrefix.size());
  const auto slash = rest.find('/');
  const std::string token(rest.substr(0, slash));
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  // "//host" would send the browser to another site.
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const std::string target = "/" + std::string(rest);

  std::string created;
  {
    std::lock_guard lock(mutex);
    for (auto it = open_tokens.begin(); it != open_tokens.end(); ++it) {
      if (!secrets_equal(*it, token)) continue;
      open_tokens.erase(it);
      created = make_invoke_key();
      if (browsers.size() >= kMaxBrowsers) browsers.pop_front();
      browsers.push_back(created);
      break;
    }
  }
  if (created.empty() && browser_of(req).empty()) {
    refuse(res, 403, "this address was already used or is not valid: open the one veldaquist-host printed");
    return;
  }
  if (!created.empty()) {
    res.set_header("Set-Cookie", cookie_name() + "=" + created + "; Path=/; HttpOnly; SameSite=Strict");
  }
  res.set_header("Cache-Control", "no-store");
  res.set_redirect(target, 303);
}

// POST /__tovik/open: a browser that is in may let one more in (the test runner opens one browser per
// test file); answers {"url": a new one-time address}.
// Only a browser that is in gets here (refusal_before_body).
void ServeHost::Impl::handle_new_open_url(const httplib::Request&, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_content(to_json_text(Json{{"url", issue_open_url()}}), "application/json");
}

void ServeHost::Impl::push_locked(const std::lock_guard<std::mutex>&, const std::string& session,
                                  std::string message) {
  if (!sessions.contains(session) && sessions.size() >= kMaxSessions) sessions.erase(sessions.begin());
  sessions[session].messages.push_back(std::move(message));
}

// Only a browser that is in, calling from this server's origin, gets here (refusal_before_body).
void ServeHost::Impl::handle_invoke(const httplib::Request& req, httplib::Response& res) {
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
  const std::string browser = browser_of(req);
  if (browser.empty()) return refuse(res, 403, "no session");
  if (!secrets_equal(req.get_header_value("X-Tovik-Invoke-Key"), bridge.invoke_key()))
    return refuse(res, 403, "invalid invoke key");
  const std::string session = req.get_param_value("session");
  if (!valid_session(session)) return refuse(res, 400, "invalid session");
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex);
    std::size_t own = 0;
    for (const auto& [n, stream] : streams) own += stream.browser == browser && !stream.closed ? 1 : 0;
    for (auto it = streams.begin(); own >= kStreamsPerBrowser && it != streams.end(); ++it) {
      if (it->second.browser != browser || it->second.closed) continue;
      it->second.closed = true;
      --own;
    }
    // Closed streams still hold their thread until they wake; they count until they are gone.
    if (streams.size() >= kMaxStreams) return refuse(res, 503, "too many event streams");
    number = next_stream++;
    streams.emplace(number, Stream{browser, false});
  }
  changed.notify_all();
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, session, number](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex);
        auto closed = [&] {
          auto it = streams.find(number);
          return stopping || it == streams.end() || it->second.closed;
        };
        changed.wait_for(lock, kHeartbeat, [&] {
          auto it = sessions.find(session);
          return closed() || (it != sessions.end() && !it->second.messages.empty());
        });
        if (closed()) return false;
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
      },
      [this, number](bool) {
        {
          std::lock_guard lock(mutex);
          streams.erase(number);
        }
        changed.notify_all();
      });
}

std::expected<std::unique_ptr<ServeHost>, std::string> ServeHost::start(std::string_view address,
                                                                        EventSink& also, Dialogs* dialogs,
                                                                        HeadLimits heads) {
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

  auto impl = std::make_unique<Impl>(dialogs, heads);
  Impl* self = impl.get();
  self->also = &also;
  // Each connection carries one request and is closed after its answer; its head is read before it gets
  // a server thread (LoopbackServer), so idle or slow connections of another process hold none.
  self->server.set_keep_alive_max_count(1);
  self->server.set_payload_max_length(kMaxCallBytes);
  // Runs once the head is read and before the body is: a refused request's body is never taken in.
  self->server.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
    auto refusal = self->refusal_before_body(req);
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    self->refuse_before_body(req, res, *refusal);
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client that waits for leave to send its body hears the refusal instead.
  self->server.set_expect_100_continue_handler([self](const httplib::Request& req, httplib::Response& res) {
    auto refusal = self->refusal_before_body(req);
    if (!refusal) return 100;
    self->refuse_before_body(req, res, *refusal);
    return refusal->status;
  });
  self->server.Get(
      std::string(kOpenPrefix) + ".*",
      [self](const httplib::Request& req, httplib::Response& res) { self->handle_open(req, res); });
  self->server.Post("/__tovik/open", [self](const httplib::Request& req, httplib::Response& res) {
    self->handle_new_open_url(req, res);
  });
  self->server.Post("/__tovik/invoke", [self](const httplib::Request& req, httplib::Response& res) {
    self->handle_invoke(req, res);
  });
  self->server.Get("/__tovik/events", [self](const httplib::Request& req, httplib::Response& res) {
    self->handle_events(req, res);
  });
  self->server.Get("/__tovik/bridge.js", [self](const httplib::Request& req, httplib::Response& res) {
    if (self->browser_of(req).empty()) return refuse(res, 403, "no session");
    WebResponse web;
    web.content_type = "text/javascript; charset=utf-8";
    web.headers = {{"Content-Security-Policy", content_security_policy()},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Cache-Control", "no-store"}};
    web.body = bridge_page_script(self->bridge.invoke_key(), BridgeTransport::http);
    apply(res, std::move(web));
  });
  self->server.Get(".*", [self](const httplib::Request& req, httplib::Response& res) {
    // The front end's files are the same for everybody; what the page does with the back end is not.
    const bool guarded = req.path.starts_with(kBytesPathPrefix) || asset_path_for(req.path) == "/index.html";
    if (guarded && self->browser_of(req).empty()) {
      return refuse(res, 403, "no session: open the address veldaquist-host printed");
    }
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
  self->server.widen_backlog();
  self->thread = std::thread([self] { self->server.listen_after_bind(); });
  // Connections made before the thread accepts wait in the listen backlog.
  return std::unique_ptr<ServeHost>(new ServeHost(std::move(impl)));
}

ServeHost::ServeHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServeHost::~ServeHost() {
  stop();
}

int ServeHost::port() const {
  return impl_->port;
}

std::string ServeHost::issue_open_url() {
  return impl_->issue_open_url();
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
  impl_->server.shut_down();
}

}  // namespace tovik
