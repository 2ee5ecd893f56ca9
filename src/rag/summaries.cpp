// The model call runs on the calling thread and the collector on a thread of its own, joined before the
// result is read, as the reply is consumed while it streams.
#include "rag/summaries.hpp"

#include <exception>
#include <unordered_map>

#include "core/text.hpp"
#include "llm/chat_exchange.hpp"
#include "rag/prompts.hpp"

namespace tovik {

// Looks up stored chunks by id and turns one of them into a short preview: its text is cut to an
// excerpt, wrapped in a system and a user message and sent through one chat exchange. Each step
// runs only when the one before it succeeded.
Result<std::vector<RetrievedChunk>> get_chunks_by_ids(const IndexStore& store,
                                                      const std::vector<std::string>& ids) {
  std::vector<RetrievedChunk> out;
  if (ids.empty()) return out;
  std::string sql = "SELECT id, file_path, chunk_index, page, text FROM chunks WHERE id IN (";
  // Only question marks enter the SQL text, one per id, repeats included: three ids give IN
  // (?,?,?).
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  auto found = store.with_connection(
      [&](SqliteConnection& db) -> Result<std::unordered_map<std::string, RetrievedChunk>> {
        auto query = db.prepare(sql);
        if (!query) return fail(std::move(query).error());
        for (std::size_t i = 0; i < ids.size(); ++i) {
          if (auto bound = query->bind(static_cast<int>(i + 1), std::string_view(ids[i])); !bound) {
            return fail(std::move(bound).error());
          }
        }
        // The query has no ORDER BY, so rows may arrive in any order; the map lets the last loop
        // restore the order of ids.
        std::unordered_map<std::string, RetrievedChunk> by_id;
        while (true) {
          auto more = query->step();
          if (!more) return fail(std::move(more).error());
          if (!*more) break;
          auto chunk = map_chunk_row(*query);
          if (!chunk) return fail(std::move(chunk).error());
          std::string id = chunk->id;
          by_id.insert_or_assign(std::move(id), std::move(*chunk));
        }
        return by_id;
      });
  if (!found) return fail(std::move(found).error());
  for (const std::string& id : ids) {
    // Extracting removes the entry, so a repeated id finds nothing the second time and the chunk
    // can be moved out.
    auto node = found->extract(id);
    if (!node.empty()) out.push_back(std::move(node.mapped()));
  }
  return out;
}

std::string summary_excerpt(std::string_view chunk_text) {
  // The cut comes before the trim, so a chunk that opens with 4000 spaces gives an empty excerpt
  // even when words follow.
  return std::string(trim_white_space(truncate_chars(chunk_text, kSummaryExcerptChars)));
}

Result<std::string> summarize_stored_chunk(ChatProvider& chat, const IndexStore& store,
                                           const std::string& chunk_id) {
  auto chunks = get_chunks_by_ids(store, {chunk_id});
  if (!chunks) return fail(std::move(chunks).error());
  // The lookup reports an unknown id as an empty list, not as a failure, so it becomes an error
  // here.
  if (chunks->empty()) return fail(AppError::other("chunk not found"));
  const std::string excerpt = summary_excerpt(chunks->front().text);
  if (excerpt.empty()) return std::string();

  std::vector<ChatMessage> messages = {
      {"system", std::string(summary_system_prompt())},
      {"user", "CHUNK:\n" + excerpt + "\n\nWrite the preview now."},
  };
  // Never registered and never cancelled: there is no cancel command for summaries.
  CancelTokenPtr token = CancelToken::make();
  ChatExchange exchange;
  try {
    exchange = run_chat_exchange(chat, std::move(messages), token);
  } catch (const std::exception& e) {
    return fail(AppError::other(e.what()));
  }
  auto& [streamed, collected, collector_failure] = exchange;
  // The provider's own error is reported ahead of a collector failure or a stream error; in all
  // three cases text already collected is dropped, so no partial preview is returned.
  if (!streamed) return fail(std::move(streamed).error());
  if (collector_failure) return fail(AppError::other("summary collector join error: " + *collector_failure));
  if (collected.error) return fail(AppError::other("summary stream error: " + *collected.error));
  return std::string(trim_white_space(collected.text));
}

}  // namespace tovik
