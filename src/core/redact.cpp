// Secret forms and the scan that blanks them out of reply-derived texts.
#include "core/redact.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/secure_wipe.hpp"

namespace tovik {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

bool unreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == '~';
}

std::string percent_form(std::string_view text, bool lower_hex, bool plus_for_blank) {
  const char* hex = lower_hex ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      out.push_back(c);
    } else if (plus_for_blank && b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    }
  }
  return out;
}

void append_u_escape(std::string& out, unsigned unit, bool lower_hex) {
  const char* hex = lower_hex ? "0123456789abcdef" : "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

// The inside of a JSON string holding `text`. Non-ASCII is written as is, or as \uXXXX (with surrogate
// pairs) when `ascii_only`; invalid UTF-8 bytes are kept as they are.
std::string json_form(std::string_view text, bool escape_slash, bool ascii_only, bool lower_hex) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    switch (b) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (b == '/' && escape_slash) {
      out += "\\/";
    } else if (b < 0x20) {
      append_u_escape(out, b, lower_hex);
    } else if (b < 0x80 || !ascii_only) {
      out.push_back(static_cast<char>(b));
    } else {
      // Decode one UTF-8 sequence; a malformed one is copied byte by byte.
      const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (len == 1 || i + len > text.size()) {
        out.push_back(static_cast<char>(b));
        continue;
      }
      unsigned cp = b & (0xFF >> (len + 1));
      bool ok = true;
      for (std::size_t k = 1; k < len; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        ok = ok && (next & 0xC0) == 0x80;
        cp = (cp << 6) | (next & 0x3F);
      }
      if (!ok) {
        out.push_back(static_cast<char>(b));
        continue;
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        append_u_escape(out, 0xD800 + (cp >> 10), lower_hex);
        append_u_escape(out, 0xDC00 + (cp & 0x3FF), lower_hex);
      } else {
        append_u_escape(out, cp, lower_hex);
      }
      i += len - 1;
    }
  }
  return out;
}

// Marks in `hit` every byte of `text` covered by `form`: each whole occurrence, and for a long form each
// run of kMinPartial bytes that also occurs in it.
void mark(std::string_view text, std::string_view form, std::vector<bool>& hit) {
  constexpr std::size_t w = SecretRedactor::kMinPartial;
  if (form.size() <= w) {
    for (std::size_t at = text.find(form); at != text.npos; at = text.find(form, at + 1)) {
      std::fill(hit.begin() + at, hit.begin() + at + form.size(), true);
    }
    return;
  }
  if (text.size() < w) return;
  std::unordered_set<std::string_view> windows;
  for (std::size_t i = 0; i + w <= form.size(); ++i) windows.insert(form.substr(i, w));
  for (std::size_t i = 0; i + w <= text.size(); ++i) {
    if (windows.contains(text.substr(i, w))) std::fill(hit.begin() + i, hit.begin() + i + w, true);
  }
}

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
  for (std::string& form : forms_) secure_wipe(form);
  forms_.clear();
}

void SecretRedactor::add(std::string_view secret) {
  if (secret.empty()) return;
  std::vector<std::string> forms;
  forms.emplace_back(secret);
  for (const bool lower : {false, true}) {
    for (const bool plus : {false, true}) forms.push_back(percent_form(secret, lower, plus));
    for (const bool slash : {false, true}) {
      for (const bool ascii : {false, true}) forms.push_back(json_form(secret, slash, ascii, lower));
    }
  }
  for (std::string& form : forms) {
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) {
      forms_.push_back(std::move(form));
    } else {
      secure_wipe(form);
    }
  }
}

std::string SecretRedactor::redact(std::string_view text) const {
  if (forms_.empty() || text.empty()) return std::string(text);
  std::vector<bool> hit(text.size(), false);
  for (const std::string& form : forms_) mark(text, form, hit);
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

std::string_view credential_of(std::string_view header_value) {
  while (header_value.starts_with(' ')) header_value.remove_prefix(1);
  const std::size_t blank = header_value.find(' ');
  if (blank == header_value.npos) return header_value;
  std::string_view rest = header_value.substr(blank + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return rest.empty() ? header_value : rest;
}

}  // namespace tovik
