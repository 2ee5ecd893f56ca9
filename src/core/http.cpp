// HTTP on libcurl's multi interface: one easy handle per request, driven from the caller's thread with
// curl_multi_poll, so a cancelling thread can interrupt any wait with curl_multi_wakeup.
#include "core/http.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <expected>
#include <mutex>
#include <string>
#include <utility>

#include <curl/curl.h>

#include "core/hex.hpp"
#include "core/secure_wipe.hpp"
#include "core/shared_library.hpp"
#include "core/text.hpp"

namespace tovik {

using namespace std::literals;

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's functions, bound at the first request instead of linked: the library and its TLS stack cost
// start-up time in every run, and most runs make no request. The types come from curl.h's declarations;
// easy_setopt and easy_getinfo keep their variadic type and are called through it as declared.
struct CurlApi {
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// CURLOPT_PROTOCOLS_STR came with 7.85.0, CURLOPT_PREREQFUNCTION with 7.80.0.
constexpr unsigned kOldestUsableCurl = 0x075500;
// The same version as the number above, for the error message, so the two change together. The
// number holds one byte each for major, minor and patch: 0x07 is 7, 0x55 is 85, 0x00 is 0.
constexpr std::string_view kOldestUsableCurlText = "7.85.0";
// Covers only the headers of the build; the library found at run time is checked again in
// load_curl_api.
static_assert(LIBCURL_VERSION_NUM >= kOldestUsableCurl,
              "the build's curl headers lack options the requests use");

// Opens the library, binds the table, checks the version and then initialises curl, in that order:
// nothing may be called before check() has confirmed the bindings. Each failure comes back as a
// text that send() turns into an http error.
std::expected<CurlApi, std::string> load_curl_api() {
  constexpr std::string_view kDescription = "the HTTP library";
  constexpr std::string_view kSoname = "libcurl.so.4";
  auto library = SharedLibrary::open(std::string(kDescription), std::string(kSoname));
  if (!library) return std::unexpected(library.error());
  CurlApi api;
  library->bind("curl_version_info", api.version_info);
  library->bind("curl_global_init", api.global_init);
  library->bind("curl_easy_init", api.easy_init);
  library->bind("curl_easy_setopt", api.easy_setopt);
  library->bind("curl_easy_getinfo", api.easy_getinfo);
  library->bind("curl_easy_cleanup", api.easy_cleanup);
  library->bind("curl_easy_strerror", api.easy_strerror);
  library->bind("curl_multi_init", api.multi_init);
  library->bind("curl_multi_add_handle", api.multi_add_handle);
  library->bind("curl_multi_remove_handle", api.multi_remove_handle);
  library->bind("curl_multi_perform", api.multi_perform);
  library->bind("curl_multi_poll", api.multi_poll);
  library->bind("curl_multi_wakeup", api.multi_wakeup);
  library->bind("curl_multi_info_read", api.multi_info_read);
  library->bind("curl_multi_cleanup", api.multi_cleanup);
  library->bind("curl_slist_append", api.slist_append);
  library->bind("curl_slist_free_all", api.slist_free_all);
  if (auto bound = library->check(); !bound) return std::unexpected(bound.error());
  // The same soname spans many releases; an older one would refuse the protocol allow-list and the
  // pre-request hook, which a request must not go without.
  const curl_version_info_data* version = api.version_info(CURLVERSION_NOW);
  if (version == nullptr || version->version_num < kOldestUsableCurl) {
    const std::string found =
        version != nullptr && version->version != nullptr ? version->version : "unknown";
    return std::unexpected(std::string(kDescription) + " (" + std::string(kSoname) + ") is version " + found +
                           "; this program needs " + std::string(kOldestUsableCurlText) +
                           " or later (it was built with " LIBCURL_VERSION ")");
  }
  // curl_global_init is not thread-safe; it runs here, inside the one-time load, before any other call.
  if (const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(std::string(kDescription) + " (" + std::string(kSoname) +
                           ") could not be initialised: " + api.easy_strerror(code));
  }
  return api;
}

// Loads libcurl once per process; later calls return the same table or the same failure. Thread-safe.
const std::expected<CurlApi, std::string>& load_curl() {
  // A function-local static is initialised by one thread while other first callers wait, which
  // gives curl_global_init its single run.
  static const std::expected<CurlApi, std::string> api = load_curl_api();
  return api;
}

// The bound functions. Called only after load_curl() has succeeded: send() checks it first, and every
// other call works on a handle made after that.
const CurlApi& curl() {
  return *load_curl();
}

// Lets a cancel callback wake the poll without outliving the multi handle: the stream clears `multi`
// under the mutex before cleaning it up.
struct Waker {
  std::mutex mutex;
  CURLM* multi = nullptr;  // guarded by mutex
};

// A value with CR, LF or NUL would let outside text add headers of its own.
bool is_unsafe_header_text(std::string_view text) {
  // The views are searched by length, so a NUL inside is seen here; send() later passes the line
  // as a C string, which would end at it.
  return text.find_first_of("\r\n"sv) != text.npos || text.find('\0') != text.npos;
}

// Overwrites the header copies curl holds (an API key travels in one) before they are freed.
void wipe_and_free(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data == nullptr) continue;
    // Writes through a volatile pointer cannot be dropped as dead stores before the free.
    volatile char* p = item->data;
    // The length is taken once, before the first byte becomes zero; measured again in the loop it
    // would be 0 and the rest of the text would stay.
    for (std::size_t i = 0, n = std::strlen(item->data); i < n; ++i) p[i] = 0;
  }
  curl().slist_free_all(list);
}

// The reason phrase for a status code, as a view of a literal that stays valid for the whole run.
// A code without an entry, such as 306 or 299, gives an empty view, which http_status_text
// replaces with a placeholder.
std::string_view standard_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

// Changes only A to Z, independent of the locale, and leaves other bytes alone; request_secrets
// compares header and parameter names through it.
std::string ascii_lower_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "%XX" decoded and "+" read as a blank; a malformed escape is kept as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%', so "%4" at the end of the text is never read
    // past. "%41+%zz" becomes "A %zz".
    const std::optional<std::uint8_t> escaped =
        text[i] == '%' && i + 2 < text.size() ? hex_byte_value(text[i + 1], text[i + 2]) : std::nullopt;
    if (escaped) {
      out.push_back(static_cast<char>(*escaped));
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_url_delimiter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         c == '(' || c == ')' || c == '`';
}

}  // namespace

// The state of one transfer. curl holds raw pointers to this object, its error buffer and its
// body, so it can be neither copied nor moved and lives on the heap until the easy handle is gone.
struct HttpStream::Impl {
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    // Tear-down runs from the outside in: first no new wake-up can come, then the handles go, and
    // last the memory they pointed to is wiped.
    if (cancel && callback_id != 0) cancel->remove_callback(callback_id);
    {
      // A cancel callback already running finds `multi` cleared and does nothing.
      std::lock_guard lock(waker->mutex);
      waker->multi = nullptr;
    }
    // The easy handle leaves the multi handle before either is cleaned up, the order libcurl asks
    // for.
    if (multi != nullptr && easy != nullptr) curl().multi_remove_handle(multi, easy);
    if (easy != nullptr) curl().easy_cleanup(easy);
    if (multi != nullptr) curl().multi_cleanup(multi);
    // The easy handle refers to this list without copying it, so it is freed only after
    // easy_cleanup.
    wipe_and_free(headers);
    secure_wipe(url);
    secure_wipe(body);
  }

  // curl calls this from multi_perform, on the thread that runs pump(), so the fields need no
  // lock. Returning n accepts the block; any other count makes curl end the transfer.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const std::size_t n = size * count;
    // A server that never stops sending must not fill memory: past the cap the transfer is ended (a short
    // count is curl's write error) and the stream reports the cap.
    if (self->limits.max_body_bytes != 0 && n > self->limits.max_body_bytes - self->body_bytes) {
      // curl itself reports only a write error; transport_error looks at this flag first to name
      // the real cause.
      self->body_too_large = true;
      return 0;
    }
    self->body_bytes += n;
    self->pending.append(data, n);
    self->last_activity = Clock::now();
    return n;
  }

  // curl passes one complete header line per call, line ending included. Only the status line and
  // the blank line that closes a head matter here; other lines just restart the idle clock.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    self->last_activity = Clock::now();
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim 1xx head is followed by the real one.
      self->head_done = false;
      const std::size_t space = line.find(' ');
      int code = 0;
      // Reads the digits after the first blank: "HTTP/1.1 200 OK" gives 200. A line without a
      // blank starts the loop at its end and leaves the code at 0.
      for (std::size_t i = space == line.npos ? line.size() : space + 1; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        code = code * 10 + (line[i] - '0');
      }
      self->status = code;
    } else if (line == "\r\n" || line == "\n") {
      // The blank line after a 1xx head does not count, so send() goes on waiting for the final
      // status.
      if (self->status >= 200) self->head_done = true;
    }
    return n;
  }

  // Called once the connection stands, just before the request goes out: the idle clock starts here.
  static int on_connected(void* self_ptr, char*, char*, int, int) {
    static_cast<Impl*>(self_ptr)->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  // Turns curl's result into an error for the caller. The text in errbuf is more specific than
  // easy_strerror, which serves only when curl left the buffer empty.
  AppError transport_error(CURLcode code) const {
    if (body_too_large) {
      return AppError::http("the reply is larger than " + std::to_string(limits.max_body_bytes) + " bytes");
    }
    std::string text =
        errbuf[0] != '\0' ? std::string(errbuf.data()) : std::string(curl().easy_strerror(code));
    return AppError::http(scrub(text));
  }

  // Error texts never carry the request's query or its secrets (an API key may travel in either).
  std::string scrub(std::string_view text) const {
    // Hides the query of any URL in the text, not just this request's; the steps after it look for
    // the request's own query and secrets standing without a URL around them.
    std::string out = redact_url_queries(text);
    const std::size_t q = url.find('?');
    if (q != std::string::npos && q + 1 < url.size()) {
      const std::string query = url.substr(q + 1);
      for (std::size_t at = out.find(query); at != std::string::npos; at = out.find(query, at)) {
        out.replace(at, query.size(), "<redacted>");
      }
    }
    return secrets.redact(out);
  }

  // Drives the transfer until `ready()` holds, the transfer ends, the token fires or a limit runs out.
  template <typename Ready>
  Status pump(Ready ready) {
    while (true) {
      // Checked at the top of every round, before any data is handed over, so a cancelled stream
      // reports the cancellation even when bytes are waiting in `pending`.
      if (cancel && cancel->is_cancelled()) return fail(AppError::cancelled());
      int running = 0;
      // Runs before the idle check below, so bytes that already arrived while the caller was busy
      // are taken in and restart the clock instead of being counted as silence.
      curl().multi_perform(multi, &running);
      int left = 0;
      // curl delivers the completion message once, so its outcome is kept in `finished` and
      // `result` for later calls. A later pump() then returns at once instead of waiting for a
      // message that will not come again.
      while (CURLMsg* msg = curl().multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          finished = true;
          result = msg->data.result;
        }
      }
      // Success means only that waiting is over. The caller has to test its own condition first
      // and then `result`, since a failed transfer also arrives here.
      if (ready() || finished) return {};
      // The upper bound of one wait in milliseconds; socket activity, curl's own timers or a
      // wake-up end it earlier.
      int wait_ms = 1000;
      // Buffered requests are bounded by curl's total timeout, set in send(), so the idle limit
      // applies to streams alone.
      if (mode == HttpMode::streamed && limits.idle.count() > 0) {
        const auto idle_for =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity);
        if (idle_for >= limits.idle) {
          return fail(AppError::http("operation timed out: no data received for " +
                                     std::to_string(limits.idle.count()) + " ms"));
        }
        // Sleeps no longer than the idle time left. The extra millisecond makes up for idle_for
        // being rounded down: with a limit of 30000 ms and 29800 ms idle, the wait is 201 ms.
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, (limits.idle - idle_for).count() + 1));
      }
      // A wake-up sent between the cancel check and this call is not lost: curl remembers it and
      // the poll returns immediately.
      curl().multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }

  HttpLimits limits;
  HttpMode mode = HttpMode::buffered;
  std::string url;
  // curl reads the request body straight from this string, so it must not change or go away while
  // the easy handle exists.
  std::string body;
  SecretRedactor secrets;
  CancelTokenPtr cancel;
  // 0 means no callback was registered; the destructor relies on it.
  std::uint64_t callback_id = 0;
  // Shared with the cancel callback, which may still be running when this object is destroyed.
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // Given to curl by address and zero-filled, so an empty string means curl wrote no message.
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  Clock::time_point last_activity = Clock::now();
  // Body bytes received but not yet handed out. They can arrive together with the head, while
  // send() is still running, and wait here for the first next_chunk().
  std::string pending;
  std::size_t body_bytes = 0;   // of the body received so far
  bool body_too_large = false;  // the body passed limits.max_body_bytes
  // 0 until a status line has been read.
  int status = 0;
  bool head_done = false;
  bool finished = false;
  // Has meaning only once `finished` is set.
  CURLcode result = CURLE_OK;
};

HttpStream::HttpStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
HttpStream::~HttpStream() = default;

int HttpStream::status() const {
  return impl_->status;
}

// Gives whatever body bytes have gathered since the last call, of no fixed size; an empty optional
// marks the end of the body, and repeated calls after the end give it again.
Result<std::optional<std::string>> HttpStream::next_chunk() {
  Impl& s = *impl_;
  if (auto pumped = s.pump([&] { return !s.pending.empty(); }); !pumped) return fail(pumped.error());
  // Bytes come before the transfer's error: when a connection breaks after some data, this call
  // returns the data and the next one the failure.
  if (!s.pending.empty()) return std::optional<std::string>(std::exchange(s.pending, {}));
  if (s.result != CURLE_OK) return fail(s.transport_error(s.result));
  return std::optional<std::string>();
}

// Joins the chunks up to the end of the body. A failure on the way discards what was collected, so
// a cut-off body is never returned as a whole one.
Result<std::string> HttpStream::read_all() {
  std::string out;
  while (true) {
    auto chunk = next_chunk();
    if (!chunk) return fail(chunk.error());
    if (!*chunk) return out;
    out += **chunk;
  }
}

// Best effort: an error or cancellation just ends the reading, and what came before it is
// returned.
std::string HttpStream::read_prefix(std::size_t max_bytes) {
  std::string out;
  while (out.size() < max_bytes) {
    auto chunk = next_chunk();
    if (!chunk || !*chunk) break;
    // The rest of the last chunk is dropped. With a limit of 10 and chunks of 6 and 7 bytes, 4
    // bytes of the second are kept and 3 can no longer be read from the stream.
    out.append(**chunk, 0, max_bytes - out.size());
  }
  return out;
}

std::string HttpStream::redact(std::string_view text) const {
  return impl_->scrub(text);
}

// Rebuilds the error with its free text scrubbed; for provider_api that is the second field, while
// the first is passed on unchanged. Kinds not listed are returned as they are.
AppError HttpStream::redact(const AppError& error) const {
  switch (error.kind()) {
    case ErrorKind::provider_api:
      return AppError::provider_api(error.first(), redact(error.second()));
    case ErrorKind::http:
      return AppError::http(redact(error.first()));
    case ErrorKind::other:
      return AppError::other(redact(error.first()));
    default:
      return error;
  }
}

HttpClient::HttpClient(HttpLimits limits) : limits_(limits) {}

// Builds the transfer and drives it until the final response head is in, then hands it over as a
// stream with the body still to be read. On every early return the Impl destructor releases what
// exists so far.
Result<std::unique_ptr<HttpStream>> HttpClient::send(const HttpRequest& request, HttpMode mode,
                                                     CancelTokenPtr cancel) const {
  if (const auto& loaded = load_curl(); !loaded) return fail(AppError::http(loaded.error()));
  auto impl = std::make_unique<HttpStream::Impl>();
  impl->limits = limits_;
  impl->mode = mode;
  impl->url = request.url;
  impl->body = request.body;
  // Gathered before the transfer starts, so that each error text of the transfer can be redacted.
  impl->secrets = request_secrets(request);
  for (const HttpHeader& header : request.headers) {
    if (is_unsafe_header_text(header.name) || is_unsafe_header_text(header.value)) {
      return fail(AppError::http("invalid header value for " + header.name));
    }
    std::string line = header.name + ": " + header.value;
    // On failure curl returns null and leaves the old list intact. Keeping the result apart in
    // `next` preserves the pointer to that list, so the destructor can still wipe and free it.
    curl_slist* next = curl().slist_append(impl->headers, line.c_str());
    secure_wipe(line);
    if (next == nullptr) return fail(AppError::http("out of memory building the request headers"));
    impl->headers = next;
  }
  // curl would otherwise ask for "100 Continue" before a large body and wait for it.
  if (curl_slist* next = curl().slist_append(impl->headers, "Expect:"); next != nullptr) impl->headers = next;

  impl->multi = curl().multi_init();
  impl->easy = curl().easy_init();
  // One of the two may exist without the other; the destructor tests each on its own.
  if (impl->multi == nullptr || impl->easy == nullptr)
    return fail(AppError::http("cannot create an HTTP handle"));
  CURL* e = impl->easy;
  // Every option is checked: a library that ignored the protocol allow-list, the pre-request hook or the
  // time limits would send the request without the guards it relies on.
  CURLcode set = CURLE_OK;
  const char* failed_option = nullptr;
  // Stops at the first refusal, so failed_option names the option that caused `set`. The value
  // goes into a variadic call that converts nothing, so each must already have the type curl
  // expects: a long, a pointer or a curl_off_t.
  auto option = [&](const char* name, CURLoption id, auto value) {
    if (set != CURLE_OK) return;
    set = curl().easy_setopt(e, id, value);
    if (set != CURLE_OK) failed_option = name;
  };
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  option("NOSIGNAL", CURLOPT_NOSIGNAL, 1L);
  option("ERRORBUFFER", CURLOPT_ERRORBUFFER, impl->errbuf.data());
  option("PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, "http,https");
  option("URL", CURLOPT_URL, impl->url.c_str());
  option("HTTPHEADER", CURLOPT_HTTPHEADER, impl->headers);
  option("WRITEFUNCTION", CURLOPT_WRITEFUNCTION, &HttpStream::Impl::on_body);
  option("WRITEDATA", CURLOPT_WRITEDATA, impl.get());
  option("HEADERFUNCTION", CURLOPT_HEADERFUNCTION, &HttpStream::Impl::on_header);
  option("HEADERDATA", CURLOPT_HEADERDATA, impl.get());
  option("PREREQFUNCTION", CURLOPT_PREREQFUNCTION, &HttpStream::Impl::on_connected);
  option("PREREQDATA", CURLOPT_PREREQDATA, impl.get());
  // Without a limit here, curl's own default connect timeout stays in force.
  if (limits_.connect.count() > 0)
    option("CONNECTTIMEOUT_MS", CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connect.count()));
  // This timeout covers the transfer from start to end and would cut off a long but lively stream,
  // so only buffered requests get it.
  if (mode == HttpMode::buffered && limits_.total.count() > 0) {
    option("TIMEOUT_MS", CURLOPT_TIMEOUT_MS, long(limits_.total.count()));
  }
  if (request.method == "GET") {
    option("HTTPGET", CURLOPT_HTTPGET, 1L);
  } else {
    // Sets the method to POST as well. curl keeps the pointer and does not copy the data; the
    // explicit size lets the body contain NUL bytes.
    option("POSTFIELDS", CURLOPT_POSTFIELDS, impl->body.data());
    option("POSTFIELDSIZE_LARGE", CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(impl->body.size()));
    // Replaces just the method word: a PUT is sent like a POST, body included, under the name PUT.
    if (request.method != "POST") option("CUSTOMREQUEST", CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (set != CURLE_OK) {
    // The message names the option, never its value: the URL may carry a key.
    return fail(AppError::http("the HTTP library refused the request option " + std::string(failed_option) +
                               ": " + curl().easy_strerror(set)));
  }
  curl().multi_add_handle(impl->multi, e);
  // Set without the mutex because no other thread can know the waker before on_cancel below.
  impl->waker->multi = impl->multi;
  if (cancel) {
    impl->cancel = cancel;
    // Captures the waker and not the Impl, so a callback that outlives the stream touches only
    // memory it owns a share of.
    impl->callback_id = cancel->on_cancel([waker = impl->waker] {
      std::lock_guard lock(waker->mutex);
      if (waker->multi != nullptr) curl().multi_wakeup(waker->multi);
    });
  }
  // Leaves the time spent on the set-up above out of the idle limit.
  impl->last_activity = Clock::now();

  HttpStream::Impl& s = *impl;
  // A transfer that fails after its head is complete still yields a stream; next_chunk() reports
  // that failure.
  if (auto pumped = s.pump([&] { return s.head_done; }); !pumped) return fail(pumped.error());
  if (!s.head_done) {
    if (s.result != CURLE_OK) return fail(s.transport_error(s.result));
    // The transfer ended without a head line we recognised; take curl's view of the status.
    long code = 0;
    curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    if (code == 0) return fail(AppError::http("the server sent no response"));
    s.status = static_cast<int>(code);
  }
  // Moving the unique_ptr leaves the Impl at its address, so the pointers given to curl stay
  // valid.
  return std::make_unique<HttpStream>(std::move(impl));
}

// Sends and reads the whole reply. An error means the exchange itself failed; a reply such as 404
// is a normal result whose status the caller has to check.
Result<HttpResponse> HttpClient::fetch(const HttpRequest& request) const {
  auto stream = send(request, HttpMode::buffered);
  if (!stream) return fail(stream.error());
  auto body = (*stream)->read_all();
  if (!body) return fail(body.error());
  return HttpResponse{(*stream)->status(), std::move(*body)};
}

bool http_success(int status) {
  return status >= 200 && status <= 299;
}

// 404 gives "404 Not Found", 299 gives "299 <unknown status code>".
std::string http_status_text(int status) {
  const std::string_view reason = standard_reason(status);
  return std::to_string(status) + " " + std::string(reason.empty() ? "<unknown status code>"sv : reason);
}

std::string redact_url_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t scheme = text.find("://", pos);
    if (scheme == text.npos) break;
    std::size_t end = scheme + 3;
    while (end < text.size() && !is_url_delimiter(text[end])) ++end;
    // The search may run on into later text, so a '?' at or beyond `end` does not belong to this
    // URL.
    const std::size_t query = text.find('?', scheme);
    if (query != text.npos && query < end) {
      out.append(text.substr(pos, query + 1 - pos));
      out.append("<redacted>");
    } else {
      out.append(text.substr(pos, end - pos));
    }
    pos = end;
  }
  // The text after the last URL, or all of it when there was none.
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

// Collects what must not show up in messages: the secrets the request lists, the values of known
// credential headers and those of known key parameters in the URL.
SecretRedactor request_secrets(const HttpRequest& request) {
  SecretRedactor out;
  for (const std::string& secret : request.secrets) out.add(secret);
  for (const HttpHeader& header : request.headers) {
    const std::string name = ascii_lower_copy(header.name);
    if (name == "authorization" || name == "proxy-authorization" || name == "x-api-key" ||
        name == "api-key" || name == "x-goog-api-key") {
      out.add(header.value);
      // A message may quote the credential without the rest of the header value, so both are
      // added.
      out.add(credential_of(header.value));
    }
  }
  const std::size_t q = request.url.find('?');
  if (q != std::string::npos) {
    std::string_view query = std::string_view(request.url).substr(q + 1);
    // A fragment is not part of the query and would otherwise stick to the last value.
    if (const std::size_t hash = query.find('#'); hash != query.npos) query = query.substr(0, hash);
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      // Without a further '&', amp is npos and the pair is the whole remainder. "key=abc&x=1"
      // gives "key=abc", then "x=1".
      const std::string_view pair = query.substr(0, amp);
      const std::size_t eq = pair.find('=');
      if (eq != pair.npos) {
        const std::string name = ascii_lower_copy(pair.substr(0, eq));
        if (name == "key" || name == "api_key" || name == "apikey" || name == "access_token" ||
            name == "token") {
          const std::string_view value = pair.substr(eq + 1);
          out.add(value);
          std::string decoded = percent_decode(value);
          // A message may show the value in either form: for "key=a%2Bb" both "a%2Bb" and "a+b"
          // are added. The local decoded copy is wiped afterwards.
          out.add(decoded);
          secure_wipe(decoded);
        }
      }
      query = amp == query.npos ? std::string_view{} : query.substr(amp + 1);
    }
  }
  return out;
}

// Keeps ASCII letters, digits and the characters in `kept`; every other byte becomes an escape,
// marks such as '-' included unless the caller lists them. With "/" kept, "a b/é" in UTF-8 becomes
// "a%20b/%C3%A9".
std::string percent_encode(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Bytes above 127 may be negative as char; the unsigned value is needed for the range tests
    // and the digits.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        kept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      append_hex_byte(out, b, HexCase::upper);
    }
  }
  return out;
}

std::string join_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string out(base);
  out.append(path);
  return out;
}

}  // namespace tovik
