// Secret forms, the decoded views of a text, and the scan that blanks secrets out of reply-derived texts.
#include "core/redact.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/hex.hpp"
#include "core/secure_wipe.hpp"
#include "core/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kRedacted = "<redacted>";
// Base64 forms shorter than this (of secrets of a few bytes) would match ordinary words.
constexpr std::size_t kMinBase64Form = 8;
// The text as written, decoded once, decoded twice (an escape inside an escape: JSON of a URL).
constexpr int kDecodeRounds = 2;

char fold(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '+' ? ' ' : c;
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

// The number that `digits` hex (or decimal) digits at `at` spell, or nothing.
std::optional<std::uint32_t> number_at(std::string_view text, std::size_t at, std::size_t digits, int base) {
  if (digits == 0 || at + digits > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const int d = hex_digit_value(text[i]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  return value;
}

// How many digits of `base` stand at `at`, at most `max`.
std::size_t digit_run(std::string_view text, std::size_t at, int base, std::size_t max) {
  std::size_t n = 0;
  while (at + n < text.size() && n < max) {
    const int d = hex_digit_value(text[at + n]);
    if (d < 0 || d >= base) break;
    ++n;
  }
  return n;
}

struct Decoded {
  std::string bytes;
  std::size_t consumed = 0;
};

std::string utf8_of(std::uint32_t code_point) {
  std::string out;
  if (code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF)) {
    append_utf8(out, static_cast<char32_t>(code_point));
  }
  return out;
}

// "\uXXXX", with a following low surrogate when it is a high one.
std::optional<Decoded> decode_u_escape(std::string_view text, std::size_t at) {
  auto unit = number_at(text, at + 2, 4, 16);
  if (!unit) return std::nullopt;
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
    auto low = number_at(text, at + 8, 4, 16);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      return Decoded{utf8_of(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)), 12};
    }
  }
  std::string bytes = utf8_of(*unit);
  if (bytes.empty()) return std::nullopt;
  return Decoded{std::move(bytes), 6};
}

std::optional<Decoded> decode_backslash(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return std::nullopt;
  const char next = text[at + 1];
  switch (next) {
    case 'u':
      return decode_u_escape(text, at);
    case 'x':
      if (auto byte = number_at(text, at + 2, 2, 16))
        return Decoded{std::string(1, static_cast<char>(*byte)), 4};
      return std::nullopt;
    case 'b':
      return Decoded{"\b", 2};
    case 'f':
      return Decoded{"\f", 2};
    case 'n':
      return Decoded{"\n", 2};
    case 'r':
      return Decoded{"\r", 2};
    case 't':
      return Decoded{"\t", 2};
    case '"':
    case '\'':
    case '\\':
    case '/':
      return Decoded{std::string(1, next), 2};
    default:
      return std::nullopt;
  }
}

// "&amp;" and the other named references of the characters that HTML escapes, "&#115;" and "&#x73;" (the
// semicolon may be left out of a numeric one).
std::optional<Decoded> decode_entity(std::string_view text, std::size_t at) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [name, c] : kNamed) {
    if (text.size() - at >= name.size() && std::equal(name.begin(), name.end(), text.begin() + at,
                                                      [](char a, char b) { return a == fold(b); })) {
      return Decoded{std::string(1, c), name.size()};
    }
  }
  if (text.substr(at, 2) != "&#") return std::nullopt;
  const bool hex = at + 2 < text.size() && (text[at + 2] == 'x' || text[at + 2] == 'X');
  const std::size_t first = at + (hex ? 3 : 2);
  const int base = hex ? 16 : 10;
  const std::size_t digits = digit_run(text, first, base, 7);
  auto value = number_at(text, first, digits, base);
  if (!value) return std::nullopt;
  std::string bytes = utf8_of(*value);
  if (bytes.empty()) return std::nullopt;
  std::size_t consumed = first + digits - at;
  if (first + digits < text.size() && text[first + digits] == ';') ++consumed;
  return Decoded{std::move(bytes), consumed};
}

std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '%':
      if (auto byte = number_at(text, at + 1, 2, 16))
        return Decoded{std::string(1, static_cast<char>(*byte)), 3};
      return std::nullopt;
    case '\\':
      return decode_backslash(text, at);
    case '&':
      return decode_entity(text, at);
    default:
      return std::nullopt;
  }
}

// A view of the text: its bytes, and for each byte the stretch of the original text it stands for.
struct Layer {
  std::string bytes;
  std::vector<std::uint32_t> begin;  // empty for the text as written: byte i stands for itself
  std::vector<std::uint32_t> end;

  std::uint32_t origin_begin(std::size_t i) const {
    return begin.empty() ? static_cast<std::uint32_t>(i) : begin[i];
  }
  std::uint32_t origin_end(std::size_t i) const {
    return end.empty() ? static_cast<std::uint32_t>(i + 1) : end[i];
  }
};

// `layer` with every escape undone once; nothing when it holds none.
std::optional<Layer> decode_layer(const Layer& layer) {
  const std::string_view text = layer.bytes;
  if (text.find_first_of("%\\&") == std::string_view::npos) return std::nullopt;
  Layer out;
  out.bytes.reserve(text.size());
  out.begin.reserve(text.size());
  out.end.reserve(text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size();) {
    auto decoded = decode_at(text, i);
    const std::size_t consumed = decoded ? decoded->consumed : 1;
    const std::uint32_t from = layer.origin_begin(i);
    const std::uint32_t to = layer.origin_end(i + consumed - 1);
    const std::string_view bytes = decoded ? std::string_view(decoded->bytes) : text.substr(i, 1);
    for (const char b : bytes) {
      out.bytes.push_back(b);
      out.begin.push_back(from);
      out.end.push_back(to);
    }
    changed = changed || decoded.has_value();
    i += consumed;
  }
  if (!changed) return std::nullopt;
  return out;
}

// The base64 characters that only the secret's bits decide, when the secret starts `offset` bytes into a
// group of three of a longer encoded text; `url` picks the "-_" alphabet.
std::string base64_core(std::string_view secret, std::size_t offset, bool url) {
  static constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* alphabet = url ? kUrl : kStandard;
  std::string stream(offset, '\0');
  stream.append(secret);
  stream.append(2, '\0');
  std::string encoded;
  for (std::size_t i = 0; i + 3 <= stream.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(stream[i]) << 16) |
                                (static_cast<unsigned char>(stream[i + 1]) << 8) |
                                static_cast<unsigned char>(stream[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) encoded.push_back(alphabet[(group >> shift) & 0x3F]);
  }
  // Character j holds bits 6j to 6j+5: it is the secret's alone when they all lie in its bytes.
  const std::size_t first = (8 * offset + 5) / 6;
  const std::size_t last = 8 * (offset + secret.size()) / 6;
  std::string core = last > first ? encoded.substr(first, last - first) : std::string();
  secure_wipe(stream);
  secure_wipe(encoded);
  return core;
}

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '-' || c == '_';
}

// Marks in `hit` every byte of `text` (already folded) that a form covers: each whole occurrence, and for
// the longer forms each run of kMinPartial bytes that also occurs in one. A base64 match also takes the
// encoded character on either side, which mixes the secret's bits with its neighbours', and the padding.
class Marker {
 public:
  explicit Marker(const std::vector<std::pair<std::string_view, bool>>& forms) : forms_(forms) {
    for (const auto& [form, base64] : forms_) {
      if (form.size() <= SecretRedactor::kMinPartial) continue;
      for (std::size_t i = 0; i + SecretRedactor::kMinPartial <= form.size(); ++i) {
        bool& b = windows_[form.substr(i, SecretRedactor::kMinPartial)];
        b = b || base64;
      }
    }
  }

  void mark(std::string_view text, std::vector<bool>& hit) const {
    constexpr std::size_t w = SecretRedactor::kMinPartial;
    for (const auto& [form, base64] : forms_) {
      if (form.size() > w) continue;
      for (std::size_t at = text.find(form); at != text.npos; at = text.find(form, at + 1)) {
        cover(text, at, at + form.size(), base64, hit);
      }
    }
    if (windows_.empty()) return;
    for (std::size_t i = 0; i + w <= text.size(); ++i) {
      if (auto it = windows_.find(text.substr(i, w)); it != windows_.end())
        cover(text, i, i + w, it->second, hit);
    }
  }

 private:
  static void cover(std::string_view text, std::size_t from, std::size_t to, bool base64,
                    std::vector<bool>& hit) {
    if (base64) {
      if (from > 0 && base64_char(text[from - 1])) --from;
      if (to < text.size() && base64_char(text[to])) ++to;
      while (to < text.size() && text[to] == '=') ++to;
    }
    std::fill(hit.begin() + static_cast<std::ptrdiff_t>(from), hit.begin() + static_cast<std::ptrdiff_t>(to),
              true);
  }

  const std::vector<std::pair<std::string_view, bool>>& forms_;
  std::unordered_map<std::string_view, bool> windows_;
};

}  // namespace

SecretRedactor::~SecretRedactor() {
  wipe();
}

SecretRedactor& SecretRedactor::operator=(const SecretRedactor& other) {
  if (this != &other) {
    wipe();
    forms_ = other.forms_;
  }
  return *this;
}

SecretRedactor& SecretRedactor::operator=(SecretRedactor&& other) noexcept {
  if (this != &other) {
    wipe();
    forms_ = std::move(other.forms_);
  }
  return *this;
}

void SecretRedactor::wipe() {
  for (Form& form : forms_) secure_wipe(form.folded);
  forms_.clear();
}

void SecretRedactor::add(std::string_view secret) {
  if (secret.empty()) return;
  std::vector<Form> forms;
  forms.push_back(Form{folded(secret), false});
  // Lower-case digits; the search folds the text's letter case, so upper-case digits match as well.
  std::string hex;
  for (const char c : secret) append_hex_byte(hex, static_cast<std::uint8_t>(c));
  forms.push_back(Form{std::move(hex), false});
  for (const bool url : {false, true}) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
      std::string core = base64_core(secret, offset, url);
      if (core.size() >= kMinBase64Form) forms.push_back(Form{folded(core), true});
      secure_wipe(core);
    }
  }
  for (Form& form : forms) {
    const auto same =
        std::find_if(forms_.begin(), forms_.end(), [&](const Form& f) { return f.folded == form.folded; });
    if (same == forms_.end()) {
      forms_.push_back(std::move(form));
    } else {
      same->base64 = same->base64 || form.base64;
      secure_wipe(form.folded);
    }
  }
}

std::vector<bool> SecretRedactor::marks(std::string_view text) const {
  std::vector<bool> hit(text.size(), false);
  if (forms_.empty() || text.empty()) return hit;
  std::vector<std::pair<std::string_view, bool>> forms;
  for (const Form& form : forms_) forms.emplace_back(form.folded, form.base64);
  const Marker marker(forms);

  Layer layer{std::string(text), {}, {}};
  for (int round = 0;; ++round) {
    std::string view = folded(layer.bytes);
    std::vector<bool> layer_hit(view.size(), false);
    marker.mark(view, layer_hit);
    secure_wipe(view);
    for (std::size_t i = 0; i < layer_hit.size(); ++i) {
      if (!layer_hit[i]) continue;
      std::fill(hit.begin() + layer.origin_begin(i), hit.begin() + layer.origin_end(i), true);
    }
    auto next = round < kDecodeRounds ? decode_layer(layer) : std::nullopt;
    secure_wipe(layer.bytes);
    if (!next) break;
    layer = std::move(*next);
  }
  return hit;
}

std::string SecretRedactor::blank(std::string_view text, const std::vector<bool>& hit) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!hit[i]) {
      out.push_back(text[i++]);
      continue;
    }
    out += kRedacted;
    while (i < text.size() && hit[i]) ++i;
  }
  return out;
}

std::string SecretRedactor::redact(std::string_view text) const {
  if (forms_.empty() || text.empty()) return std::string(text);
  return blank(text, marks(text));
}

std::size_t SecretRedactor::longest_form() const {
  std::size_t longest = 0;
  for (const Form& form : forms_) longest = std::max(longest, form.folded.size());
  return longest;
}

StreamRedactor::StreamRedactor(const SecretRedactor& secrets)
    // A base64 match also takes one encoded character on either side and up to two of padding.
    : secrets_(secrets), hold_(secrets.empty() ? 0 : secrets.longest_form() + 4) {
  // Room for the hold-back and a few pieces, so that the buffer is seldom moved (and the old one, which
  // may hold a secret, freed unwiped).
  pending_.reserve(4 * hold_ + 256);
}

StreamRedactor::~StreamRedactor() {
  secure_wipe(pending_);
}

std::string StreamRedactor::feed(std::string_view piece) {
  if (hold_ == 0) return std::string(piece);
  pending_.append(piece);
  if (pending_.size() <= hold_) return {};
  // Everything before `cut` is passed on: a secret that is still to be completed starts inside the last
  // hold_ bytes, and a repeat that is already here and reaches over the cut is held back whole.
  const std::vector<bool> hit = secrets_.marks(pending_);
  std::size_t cut = pending_.size() - hold_;
  while (cut > 0 && hit[cut] && hit[cut - 1]) --cut;
  // Never split a character: a piece of the page's text must be UTF-8 on its own.
  while (cut > 0 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80) --cut;
  if (cut == 0) return {};
  std::string out = SecretRedactor::blank(std::string_view(pending_).substr(0, cut), hit);
  pending_.erase(0, cut);  // the buffer's whole capacity is wiped when the text ends
  return out;
}

std::string StreamRedactor::finish() {
  std::string out = secrets_.redact(pending_);
  secure_wipe(pending_);
  pending_.clear();
  return out;
}

std::string_view credential_of(std::string_view header_value) {
  while (header_value.starts_with(' ')) header_value.remove_prefix(1);
  const std::size_t blank = header_value.find(' ');
  if (blank == header_value.npos) return header_value;
  std::string_view rest = header_value.substr(blank + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return rest.empty() ? header_value : rest;
}

}  // namespace tovik
