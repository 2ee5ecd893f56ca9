// The extraction prompt and the reading of the model's answer. The reply is read leniently: whatever
// cannot be read becomes an empty envelope (logged), so one odd answer never stops a run.
#include "kg/kg_extract.hpp"

#include <exception>
#include <utility>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tovik {
namespace {

// Asks a chat model for the entities and relations in one chunk and turns its reply into a cleaned
// envelope. The reply is first parsed whole; if that fails, the first balanced object in it is cut
// out and parsed instead. Both routes pass the same type checks and the same cleaning. A failed
// exchange reaches the caller as an error, whereas a reply that arrived but cannot be read counts
// as a chunk with nothing in it.
constexpr std::string_view kLogTarget = "tovik_lib::rag::kg";
constexpr std::size_t kRawLogChars = 200;

// Line feeds are single "\n"; the two ranges use EN DASH (U+2013).
constexpr std::string_view kPrompt =
    "You extract a knowledge graph from a single document chunk.\n"
    "Return STRICT JSON matching this schema, with no prose, no markdown, no code fences:\n"
    "{\n"
    "  \"entities\": [ { \"name\": string, \"kind\": string, \"summary\": string } ],\n"
    "  \"relations\": [ { \"source\": string, \"label\": string, \"target\": string } ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- entities: 0\u201315 distinct concepts that matter in the chunk. Use the canonical name as written. "
    "Skip pronouns and generic words.\n"
    "- kind: short lowercase label, one of: person, organization, location, product, concept, event, term, "
    "model, technology, work. If unsure, use \"concept\".\n"
    "- summary: 1 short sentence drawn ONLY from the chunk. Empty string if the chunk doesn't define the "
    "entity.\n"
    "- relations: directed triples (source, label, target). Both endpoints MUST also appear in entities. "
    "Label is 1\u20134 lowercase words (e.g. \"developed by\", \"is a\", \"depends on\", \"part of\").\n"
    "- Be faithful to the chunk. Do not invent facts. If nothing salient is present, return empty arrays.\n"
    "- Output the JSON object only. No commentary.";

// The first 200 characters of the reply with line feeds as spaces, for the warnings.
std::string raw_for_log(std::string_view reply) {
  // Cutting before copying means a long reply costs no more than its first 200 characters here.
  std::string raw(truncate_chars(reply, kRawLogChars));
  for (char& c : raw) {
    if (c == '\n') c = ' ';
  }
  return raw;
}

// A string member: missing gives "", anything but a string is unreadable.
bool read_text(const Json& object, std::string_view key, std::string& out) {
  auto it = object.find(key);
  // `out` is left as it was, so "missing gives empty" holds because callers pass a fresh string. A
  // null is refused here, unlike in read_opt_text.
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// An optional string member: missing or null gives nothing.
bool read_opt_text(const Json& object, std::string_view key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Missing lists stay empty, so {} is a valid envelope, and unknown members are ignored. One bad
// item rejects everything: with names "A" and 5 in `entities`, "A" is lost too.
std::expected<LlmEnvelope, std::string> envelope_from_json(const Json& value) {
  if (!value.is_object())
    return std::unexpected("invalid type: " + std::string(json_type_name(value)) + ", expected an object");
  LlmEnvelope out;
  if (auto it = value.find("entities"); it != value.end()) {
    // A list given as null is refused; only leaving the member out counts as empty.
    if (!it->is_array())
      return std::unexpected("invalid type: " + std::string(json_type_name(*it)) +
                             ", expected a sequence at `entities`");
    for (const Json& item : *it) {
      LlmEntity entity;
      if (!item.is_object() || !read_text(item, "name", entity.name) ||
          !read_opt_text(item, "kind", entity.kind) || !read_opt_text(item, "summary", entity.summary)) {
        return std::unexpected(std::string("invalid entity in `entities`"));
      }
      out.entities.push_back(std::move(entity));
    }
  }
  if (auto it = value.find("relations"); it != value.end()) {
    if (!it->is_array())
      return std::unexpected("invalid type: " + std::string(json_type_name(*it)) +
                             ", expected a sequence at `relations`");
    for (const Json& item : *it) {
      LlmRelation relation;
      if (!item.is_object() || !read_text(item, "source", relation.source) ||
          !read_text(item, "label", relation.label) || !read_text(item, "target", relation.target)) {
        return std::unexpected(std::string("invalid relation in `relations`"));
      }
      out.relations.push_back(std::move(relation));
    }
  }
  return out;
}

// Syntax errors and wrong shapes come back as the same kind of text error, so the caller can treat
// both alike.
std::expected<LlmEnvelope, std::string> read_envelope(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return envelope_from_json(*parsed);
}

// The first balanced object, scanning bytes; a quote starts a string even before the first brace.
std::optional<std::string_view> first_balanced_object(std::string_view reply) {
  // Comparing single bytes works for UTF-8, since no byte of a multi-byte character equals a
  // quote, a brace or a backslash.
  int depth = 0;
  bool in_string = false;
  bool escape = false;
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    // Braces inside strings do not count: in {"a":"}"} the first closing brace is skipped and the
    // second ends the object.
    if (in_string) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      // Only an outermost brace sets the start; nested objects just raise the depth.
      if (depth == 0) start = i;
      ++depth;
    } else if (c == '}') {
      --depth;
      // Both braces are included: a start of 4 and an end at 12 give 9 bytes.
      if (depth == 0 && start) return reply.substr(*start, i - *start + 1);
      // A closing brace before any opening one ends the search, even if an object follows later.
      if (depth < 0) return std::nullopt;
    }
  }
  // Reached when no object was opened or the reply broke off before its object or a string was
  // closed.
  return std::nullopt;
}

// Missing and blank text both become nothing, so later code has one case for "not given".
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text, bool lower) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return lower ? unicode_lower(trimmed) : std::string(trimmed);
}

// Entity names and relation endpoints keep their case; only kinds and labels are lowered.
// Endpoints are not compared with the entity list, and duplicates stay.
LlmEnvelope cleaned(LlmEnvelope in) {
  LlmEnvelope out;
  for (LlmEntity& entity : in.entities) {
    std::string name(trim_white_space(entity.name));
    if (name.empty()) continue;
    out.entities.push_back(LlmEntity{std::move(name), trimmed_or_none(entity.kind, true),
                                     trimmed_or_none(entity.summary, false)});
  }
  for (LlmRelation& relation : in.relations) {
    std::string source(trim_white_space(relation.source));
    std::string target(trim_white_space(relation.target));
    std::string label = unicode_lower(trim_white_space(relation.label));
    // A triple needs all three parts. A member missing from the JSON arrives as an empty string
    // and is dropped here, without spoiling the rest of the envelope.
    if (source.empty() || target.empty() || label.empty()) continue;
    out.relations.push_back(LlmRelation{std::move(source), std::move(label), std::move(target)});
  }
  return out;
}

}  // namespace

std::string_view kg_extraction_prompt() {
  return kPrompt;
}

LlmEnvelope parse_llm_envelope(std::string_view reply) {
  const std::string_view trimmed = trim_white_space(reply);
  if (trimmed.empty()) return {};
  // The error of this first try is not logged, because the second try may still succeed. A reply
  // wrapped in a code fence fails here and is read below.
  if (auto direct = read_envelope(trimmed)) return cleaned(std::move(*direct));
  const auto object = first_balanced_object(reply);
  if (!object) {
    log_warn(kLogTarget, "kg extractor: no JSON object found", {{"raw", raw_for_log(reply)}});
    return {};
  }
  auto found = read_envelope(*object);
  // This also catches a well-formed object with a wrong member type: it fails the first try, is
  // cut out again and fails for the same reason.
  if (!found) {
    log_warn(kLogTarget, "kg extractor: JSON parse failed",
             {{"error", found.error()}, {"raw", raw_for_log(reply)}});
    return {};
  }
  return cleaned(std::move(*found));
}

Result<LlmEnvelope> extract_chunk(ChatProvider& chat, std::string_view chunk_text,
                                  const CancelTokenPtr& cancel) {
  const std::string_view prepared = trim_white_space(truncate_chars(chunk_text, kKgChunkChars));
  if (prepared.empty()) return LlmEnvelope{};
  std::vector<ChatMessage> messages = {
      {"system", std::string(kPrompt)},
      {"user", "CHUNK:\n" + std::string(prepared) + "\n\nReturn the JSON now."},
  };
  // Declared outside the try block so that its parts can be examined after it.
  ChatExchange exchange;
  try {
    exchange = run_chat_exchange(chat, std::move(messages), cancel);
  } catch (const std::exception& e) {
    return fail(AppError::other(e.what()));
  }
  auto& [streamed, collected, collector_failure] = exchange;
  // The text is parsed only after all three checks pass, so a reply cut short by an error is not
  // taken for a full answer. If several failed, the stream's own error is the one reported.
  if (!streamed) return fail(std::move(streamed).error());
  if (collector_failure) return fail(AppError::other("kg collector join: " + *collector_failure));
  if (collected.error) return fail(AppError::other("kg stream error: " + *collected.error));
  return parse_llm_envelope(collected.text);
}

}  // namespace tovik
