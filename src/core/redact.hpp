// Keeping the secrets a request carried out of the texts made from its reply: a server, gateway or proxy
// may repeat what it was sent (headers, query, body) in an error, whole, in part or encoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The secrets of one request in every form a reply may repeat them in. Not thread-safe for add; once
// filled, redact may be called from any thread. Its copies of the secrets are wiped when it goes.
class SecretRedactor {
 public:
  SecretRedactor() = default;
  ~SecretRedactor();
  SecretRedactor(const SecretRedactor& other) = default;
  SecretRedactor& operator=(const SecretRedactor& other);
  SecretRedactor(SecretRedactor&& other) noexcept = default;
  SecretRedactor& operator=(SecretRedactor&& other) noexcept;

  // Adds `secret` as written, percent-encoded (either letter case of the hex digits, "+" for a blank)
  // and as the inside of a JSON string (with and without "\/" and "\uXXXX" escapes). An empty text
  // adds nothing.
  void add(std::string_view secret);
  bool empty() const { return forms_.empty(); }

  // `text` with every stretch that repeats a secret replaced by "<redacted>". A stretch is a whole
  // form, or at least kMinPartial consecutive bytes of one (a reply that cut the secret short or
  // masked a part of it); forms shorter than that count only whole.
  std::string redact(std::string_view text) const;

  static constexpr std::size_t kMinPartial = 12;

 private:
  void wipe();
  std::vector<std::string> forms_;
};

// The credential of an Authorization-style header value: the part after the scheme word ("Bearer x"
// gives "x"), or the whole value when it has no scheme.
std::string_view credential_of(std::string_view header_value);

}  // namespace tovik
