// Keeping the secrets a request carried out of the texts made from its reply: a server, gateway or proxy
// may repeat what it was sent (headers, query, body) in an error, whole, in part or encoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The secrets of one request, found in a text however the reply repeats them. Not thread-safe for add;
// once filled, redact may be called from any thread. Its copies of the secrets are wiped when it goes.
//
// A text is searched as written and decoded once and twice over, escapes of each kind undone wherever
// they stand: percent-encoding (any letter case, of some bytes or of all), JSON and C escapes ("\/",
// "\u00e9", "\x41"), and HTML character references ("&amp;", "&#115;", "&#x73;"). Letter case is ignored
// throughout (a reply may upper-case what it repeats) and "+" stands for a blank. A secret is also found
// in base64, in either alphabet, on its own or inside a longer encoded text (the "Bearer {key}" header, a
// JSON body), whatever its place in the encoded groups, and as hexadecimal digits (either letter case).
// Encodings a reply has no reason to produce (base64 of base64, rot13, the secret reversed,
// quoted-printable) are not looked for: each would add forms that ordinary text matches by chance.
class SecretRedactor {
 public:
  SecretRedactor() = default;
  ~SecretRedactor();
  SecretRedactor(const SecretRedactor& other) = default;
  SecretRedactor& operator=(const SecretRedactor& other);
  SecretRedactor(SecretRedactor&& other) noexcept = default;
  SecretRedactor& operator=(SecretRedactor&& other) noexcept;

  // Adds `secret` in its written form, its base64 forms and its hexadecimal form. An empty text adds
  // nothing.
  void add(std::string_view secret);
  bool empty() const { return forms_.empty(); }

  // `text` with every stretch that repeats a secret replaced by "<redacted>". A stretch is a whole
  // form, or at least kMinPartial consecutive bytes of one (a reply that cut the secret short or
  // masked a part of it); forms shorter than that count only whole. A stretch found in a decoded text
  // blanks the whole escapes it was decoded from.
  std::string redact(std::string_view text) const;
  // The bytes of `text` that redact would blank, one flag a byte.
  std::vector<bool> marks(std::string_view text) const;
  // `text` with every run of marked bytes replaced by "<redacted>"; `hit` has one flag a byte.
  static std::string blank(std::string_view text, const std::vector<bool>& hit);
  // The length of the longest form looked for: a repeat never reaches further than this (plus the
  // encoded character on either side of a base64 form and its padding).
  std::size_t longest_form() const;

  static constexpr std::size_t kMinPartial = 12;

 private:
  struct Form {
    std::string folded;   // letter case and "+" folded as the searched text is
    bool base64 = false;  // a match reaches out over the encoded group around it
  };
  void wipe();
  std::vector<Form> forms_;
};

// Redacts a text that arrives in pieces (a streamed reply), where a secret may be split over several of
// them. Each piece is held back until enough text follows it that no secret can still be completed
// across it: the hold-back is as long as the longest form of a secret, so text flows on with that much
// delay, never waiting for the whole reply. Not thread-safe; the redactor must outlive this object.
class StreamRedactor {
 public:
  explicit StreamRedactor(const SecretRedactor& secrets);
  ~StreamRedactor();
  StreamRedactor(const StreamRedactor&) = delete;
  StreamRedactor& operator=(const StreamRedactor&) = delete;

  // Takes the next piece; gives the redacted text that is now safe to pass on (often empty).
  std::string feed(std::string_view piece);
  // Gives the rest, redacted, at the end of the text.
  std::string finish();

 private:
  const SecretRedactor& secrets_;
  std::size_t hold_ = 0;
  std::string pending_;
};

// The credential of an Authorization-style header value: the part after the scheme word ("Bearer x"
// gives "x"), or the whole value when it has no scheme.
std::string_view credential_of(std::string_view header_value);

}  // namespace tovik
