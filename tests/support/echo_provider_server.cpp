// The echoing provider on cpp-httplib.
#include "support/echo_provider_server.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "core/hex.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "support/fake_providers.hpp"
#include "support/loopback_server.hpp"

namespace tovik {

namespace {

// Every byte escaped: "%XX", "\u00XX" or "&#N;".
std::string every_byte(std::string_view text, std::string_view style) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (style == "percent") {
      out += '%';
      append_hex_byte(out, b, HexCase::upper);
    } else if (style == "json") {
      out += "\\u00";
      append_hex_byte(out, b, HexCase::upper);
    } else {
      out += "&#" + std::to_string(b) + ";";
    }
  }
  return out;
}

// Changes only ASCII letters, whatever the locale; other bytes pass through.
std::string upper_cased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// Everything the request carried, in the forms servers have been seen to repeat it in.
std::string echo_of(const httplib::Request& req) {
  std::string out = "you sent " + req.method + " " + req.target + "\n";
  Json as_json = Json::object();
  std::string encoded;
  for (const auto& [name, value] : req.headers) {
    out += name + ": " + value + "\n";
    // A header sent twice has its own lines in the text, but here the later value replaces the
    // earlier one.
    as_json[name] = value;
    // "." and "~" escaped too, as some servers do.
    encoded += (encoded.empty() ? "" : "&") + name + "=" + percent_encode(value, "-_");
    // Multiplying before dividing keeps the cut near two thirds: a value of 30 bytes shows its
    // first 20.
    out += "cut: " + name + ": " + value.substr(0, value.size() * 2 / 3) + "...\n";
    // The length check also keeps size() - 4 from wrapping below zero. A value of 40 bytes shows
    // bytes 0 to 13 and 36 to 39.
    if (value.size() > 10)
      out += "masked: " + value.substr(0, 14) + "****" + value.substr(value.size() - 4) + "\n";
    out += "base64: " + name + ": " + base64_encoded(value) + "\n";
    out += "upper: " + name + ": " + upper_cased(value) + "\n";
    out += "every byte: " + every_byte(value, "percent") + " " + every_byte(value, "json") + " " +
           every_byte(value, "html") + "\n";
  }
  out += "as json: " + as_json.dump() + "\n";
  out += "encoded: " + encoded + "\n";
  out += "body: " + req.body + "\n";
  // The whole echo once more in base64, so a header's value stands at every place in the groups of three.
  out += "all of it in base64: " + base64_encoded(out) + "\n";
  return out;
}

}  // namespace

std::vector<std::string> answer_echo_pieces(std::string_view key) {
  std::string lower;
  std::string upper;
  for (const char c : key) {
    append_hex_byte(lower, static_cast<std::uint8_t>(c), HexCase::lower);
    append_hex_byte(upper, static_cast<std::uint8_t>(c), HexCase::upper);
  }
  const std::string text =
      "You sent " + std::string(key) + ", in hex " + lower + " and " + upper + ". That is all.";
  std::vector<std::string> pieces;
  // substr stops at the end of the text, so the last piece may be shorter. The key "ab" gives 47
  // bytes: 15 full pieces and one of two bytes.
  for (std::size_t i = 0; i < text.size(); i += 3) pieces.push_back(text.substr(i, 3));
  return pieces;
}

std::string base64_encoded(std::string_view text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, text.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // Missing bytes count as zero, so the shifts below hold for a short last group too.
      group = (group << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
    }
    // n bytes fill n + 1 characters and the rest is padding: "M" alone gives "TQ==".
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

struct EchoProviderServer::Impl {
  std::unique_ptr<LoopbackServer> http;
  mutable std::mutex mutex;
  bool embeddings_ok = false;  // guarded by mutex
  bool answer_echo = false;    // guarded by mutex
  std::size_t count = 0;       // guarded by mutex
  std::size_t streamed = 0;    // guarded by mutex

  // The order of the cases matters: answer echo, embeddings, error inside a stream, and 401 for
  // what is left.
  void handle(const httplib::Request& req, httplib::Response& res) {
    bool embed_ok = false;
    bool echo_answer = false;
    bool stream_error = false;
    // A plain text match, so "stream": true with a space is not seen as a stream. The second test
    // covers requests that ask for a stream in the path.
    const bool wants_stream = req.body.find("\"stream\":true") != std::string::npos ||
                              req.path.find(":streamGenerateContent") != std::string::npos;
    {
      // The switches are copied under the lock, so one request sees one consistent setting and the
      // reply is built without holding it.
      std::lock_guard lock(mutex);
      ++count;
      embed_ok = embeddings_ok;
      echo_answer = answer_echo;
      // The first streamed request makes the count 1 and gets the 401, the second gets the error
      // inside a stream. Requests made while the answer echo is on do not advance the turn.
      if (wants_stream && !echo_answer) stream_error = ++streamed % 2 == 0;
    }
    if (echo_answer && wants_stream && req.method == "POST" && req.path.ends_with("/chat/completions")) {
      const std::string key(credential_of(req.get_header_value("Authorization")));
      res.set_content(fake::joined(fake::openai_chat_events(answer_echo_pieces(key))), "text/event-stream");
      return;
    }
    const std::string echo = echo_of(req);
    if (embed_ok && req.method == "POST" && req.path.ends_with("/embeddings")) {
      // Without exceptions, a malformed body parses to a discarded value, which is not an object
      // and so yields an empty data list.
      Json body = Json::parse(req.body, nullptr, false);
      Json data = Json::array();
      const std::size_t n =
          body.is_object() && body.contains("input") && body["input"].is_array() ? body["input"].size() : 0;
      // The last value is the text's position, so vectors within a request differ: the third text
      // gets 0.5, 0.25, 0.125, 2.
      for (std::size_t i = 0; i < n; ++i) data.push_back({{"embedding", {0.5, 0.25, 0.125, double(i)}}});
      res.set_content(Json{{"data", data}}.dump(), "application/json");
      return;
    }
    if (stream_error) {
      const Json error = {{"type", "error"},
                          {"error", {{"type", "authentication_error"}, {"message", echo}}}};
      // dump() escapes the line breaks of the echo, so the error stays on one line, as both NDJSON
      // and a data field need.
      if (req.path == "/api/chat") {
        res.set_content(Json{{"error", echo}}.dump() + "\n", "application/x-ndjson");
      } else {
        res.set_content("event: error\ndata: " + error.dump() + "\n\n", "text/event-stream");
      }
      return;
    }
    res.status = 401;
    res.set_content("unauthorized\n" + echo, "text/plain");
  }
};

EchoProviderServer::EchoProviderServer() : impl_(std::make_unique<Impl>()) {
  // The handler holds the plain pointer; the Impl lives on the heap and keeps its address while
  // the server runs.
  Impl* impl = impl_.get();
  impl_->http = std::make_unique<LoopbackServer>([impl](httplib::Server& server) {
    const auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
      impl->handle(req, res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
  });
}

EchoProviderServer::~EchoProviderServer() {
  // http is declared before the mutex and so destroyed after it. Stopping first keeps a late
  // request from locking a destroyed mutex.
  impl_->http->stop();
}

std::string EchoProviderServer::url() const {
  return impl_->http->url();
}

void EchoProviderServer::set_embeddings_ok(bool ok) {
  std::lock_guard lock(impl_->mutex);
  impl_->embeddings_ok = ok;
}

void EchoProviderServer::set_answer_echo(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer_echo = on;
}

std::size_t EchoProviderServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->count;
}

}  // namespace tovik
