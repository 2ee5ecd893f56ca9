// Settings value rules: each changed text is checked by the rule of its field.
#include "commands/settings_values.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "slides/custom_themes.hpp"
#include "slides/deck.hpp"

namespace tovik::commands::settings {
namespace {

// Lengths in characters: far beyond any real address, model name or folder, far below what would slow
// every later read of the settings file.
constexpr std::size_t kUrlCap = 2048;
constexpr std::size_t kModelCap = 256;
// Compared with a byte count in theme_id_rule; the ids accepted there are ASCII, so bytes and
// characters come to the same number.
constexpr std::size_t kThemeIdCap = 64;    // a theme file's id
constexpr std::size_t kAudienceCap = 120;  // as a deck's audience
constexpr std::size_t kPathCap = 4096;

using Rule = std::function<std::optional<std::string>(std::string_view text, const std::string& what)>;

// Pairs a new text with the stored one and the rule for the new one. The pointers refer into the
// two Settings records, so both records must outlive the list and stay unchanged while it is in
// use.
struct TextField {
  std::string what;
  const std::string* next;
  const std::string* current;
  Rule rule;
};

std::optional<std::string> required(std::string_view text, const std::string& what) {
  if (text.empty()) return what + " must not be empty";
  return std::nullopt;
}

// An address of the provider's API: http or https, one line without blanks. Empty only where the
// provider counts an empty address as "not configured" (the OpenAI-compatible server has no default).
Rule url_rule(bool may_be_empty) {
  // The return type is spelled out because the branches return different types: nullopt, an
  // optional and a plain string.
  return [may_be_empty](std::string_view text, const std::string& what) -> std::optional<std::string> {
    if (text.empty()) return may_be_empty ? std::nullopt : required(text, what);
    if (auto fault = plain_text_fault(text, what, kUrlCap)) return fault;
    const std::string lower = ascii_lower(text.substr(0, 8));
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
      return what + " must start with http:// or https://";
    }
    // The loop has no step of its own: next_scalar moves pos past what it read. Reading whole code
    // points lets is_white_space judge characters outside ASCII too, which a test byte by byte
    // could not.
    for (std::size_t pos = 0; pos < text.size();) {
      const auto scalar = next_scalar(text, pos);
      if (scalar && is_white_space(*scalar)) return what + " must not contain blanks";
    }
    return std::nullopt;
  };
}

// Emptiness is settled first, so may_be_empty admits "" but not "   ": a text of blanks alone
// fails for either value of the flag.
Rule model_rule(bool may_be_empty) {
  return [may_be_empty](std::string_view text, const std::string& what) -> std::optional<std::string> {
    if (text.empty()) return may_be_empty ? std::nullopt : required(text, what);
    if (trim_white_space(text).empty()) return what + " must not be blank";
    return plain_text_fault(text, what, kModelCap);
  };
}

// An empty text gets no special case here, unlike in url_rule and model_rule; what
// plain_text_fault says of it stands.
Rule text_rule(std::size_t cap) {
  return [cap](std::string_view text, const std::string& what) { return plain_text_fault(text, what, cap); };
}

// The match is exact, case included. The lambda keeps a span, not the names, so the array behind
// it must live as long as the rule. On a miss the message lists the choices in the array's order,
// joined by commas.
Rule choice_rule(std::span<const std::string_view> names) {
  return [names](std::string_view text, const std::string& what) -> std::optional<std::string> {
    if (std::find(names.begin(), names.end(), text) != names.end()) return std::nullopt;
    std::string listed;
    for (std::string_view name : names) listed += (listed.empty() ? "" : ", ") + std::string(name);
    return what + " must be one of " + listed;
  };
}

// The length is tested first, so an overlong id gets the message about length rather than the one
// about letters. The error text of check_theme_id is dropped for one that names the field.
std::optional<std::string> theme_id_rule(std::string_view text, const std::string& what) {
  if (text.size() > kThemeIdCap)
    return what + " must be at most " + std::to_string(kThemeIdCap) + " characters";
  if (auto checked = check_theme_id(text); !checked) {
    return what + " must be a theme id (ASCII letters, digits, dash and underscore)";
  }
  return std::nullopt;
}

// Field names follow the record's nesting, so "openai" yields "providers.openai.base_url". One
// flag covers the address and the models alike.
template <typename Config>
void add_provider(std::vector<TextField>& fields, std::string_view name, const Config& next,
                  const Config& current, bool may_be_empty) {
  const std::string prefix = "providers." + std::string(name) + ".";
  fields.push_back({prefix + "base_url", &next.base_url, &current.base_url, url_rule(may_be_empty)});
  // Decided at compile time for each Config: a provider type without embed_model gets no such
  // field, and the branch is discarded instead of failing to compile.
  if constexpr (requires { next.embed_model; }) {
    fields.push_back(
        {prefix + "embed_model", &next.embed_model, &current.embed_model, model_rule(may_be_empty)});
  }
  fields.push_back({prefix + "chat_model", &next.chat_model, &current.chat_model, model_rule(may_be_empty)});
}

// Every checked text of the two records, side by side.
std::vector<TextField> text_fields(const Settings& next, const Settings& current) {
  // The order of the entries decides which fault is reported when several values are wrong. A text
  // that is not listed here is not checked by settings_value_fault, so a new provider needs its
  // own line.
  std::vector<TextField> fields;
  const Providers& n = next.providers;
  const Providers& c = current.providers;
  add_provider(fields, "ollama", n.ollama, c.ollama, false);
  add_provider(fields, "openai", n.openai, c.openai, false);
  add_provider(fields, "anthropic", n.anthropic, c.anthropic, false);
  add_provider(fields, "openai_compat", n.openai_compat, c.openai_compat, true);
  add_provider(fields, "gemini", n.gemini, c.gemini, false);
  add_provider(fields, "mistral", n.mistral, c.mistral, false);
  add_provider(fields, "cohere", n.cohere, c.cohere, false);
  add_provider(fields, "deepseek", n.deepseek, c.deepseek, false);
  add_provider(fields, "xai", n.xai, c.xai, false);
  add_provider(fields, "groq", n.groq, c.groq, false);
  add_provider(fields, "openrouter", n.openrouter, c.openrouter, false);
  const SlideSettings& ns = next.slides;
  const SlideSettings& cs = current.slides;
  fields.push_back({"slides.default_theme_id", &ns.default_theme_id, &cs.default_theme_id, theme_id_rule});
  fields.push_back({"slides.default_aspect_ratio", &ns.default_aspect_ratio, &cs.default_aspect_ratio,
                    choice_rule(kAspectRatioNames)});
  fields.push_back(
      {"slides.default_density", &ns.default_density, &cs.default_density, choice_rule(kDensityNames)});
  fields.push_back(
      {"slides.default_audience", &ns.default_audience, &cs.default_audience, text_rule(kAudienceCap)});
  fields.push_back(
      {"slides.pptx_export_path", &ns.pptx_export_path, &cs.pptx_export_path, text_rule(kPathCap)});
  return fields;
}

}  // namespace

// Stops at the first fault. If openai's chat_model is "" in both records it is skipped; if it
// changes from "m" to "", model_rule runs and the result is "providers.openai.chat_model must not
// be empty".
std::optional<std::string> settings_value_fault(const Settings& next, const Settings& current) {
  for (const TextField& field : text_fields(next, current)) {
    if (*field.next == *field.current) continue;
    if (auto fault = field.rule(*field.next, field.what)) return fault;
  }
  return std::nullopt;
}

}  // namespace tovik::commands::settings
