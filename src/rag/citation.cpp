// The citation record's JSON form and its snippet rule.
#include "rag/citation.hpp"

#include "core/text.hpp"

namespace tovik {

// Turns a citation into the JSON object sent to the front end, and cuts chunk text down to the
// snippet such a citation carries.
Json chat_citation_to_json(const ChatCitation& citation) {
  Json out = Json::object();
  out["n"] = citation.n;
  out["chunk_id"] = citation.chunk_id;
  out["file_path"] = citation.file_path;
  out["file_name"] = citation.file_name;
  out["page"] = citation.page ? Json(*citation.page) : Json(nullptr);
  out["snippet"] = citation.snippet;
  return out;
}

std::string citation_snippet(std::string_view text) {
  const std::string_view head = truncate_chars(text, kSnippetChars);
  // Equal byte sizes mean nothing was cut. With 241 ASCII characters, head has 240 bytes and the
  // ellipsis is added.
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "\u2026";
}

}  // namespace tovik
