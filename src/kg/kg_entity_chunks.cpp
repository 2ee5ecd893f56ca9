// The previews are made after the connection is released.
#include "kg/kg_entity_chunks.hpp"

#include "kg/kg_text.hpp"

namespace tovik {

// Reads the chunks joined to one entity's mention rows into a list and turns such a list into JSON
// in the same order; the first failing row discards all rows read before it.
Result<std::vector<RetrievedChunk>> list_entity_chunks(const IndexStore& store, std::string_view entity_id) {
  return store.with_connection([&](SqliteConnection& db) -> Result<std::vector<RetrievedChunk>> {
    // The inner join skips a mention that has no matching chunk row. map_chunk_row receives
    // nothing but the statement, so this column list has to stay in step with what it expects.
    auto stmt = db.prepare(
        "SELECT c.id, c.file_path, c.chunk_index, c.page, c.text FROM kg_mentions m "
        "JOIN chunks c ON c.id = m.chunk_id WHERE m.entity_id = ?1 ORDER BY c.file_path, c.chunk_index");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, entity_id); !b) return fail(std::move(b).error());
    std::vector<RetrievedChunk> out;
    for (;;) {
      auto step = stmt->step();
      if (!step) return fail(std::move(step).error());
      if (!*step) return out;
      auto chunk = map_chunk_row(*stmt);
      if (!chunk) return fail(std::move(chunk).error());
      out.push_back(std::move(*chunk));
    }
  });
}

Json kg_entity_chunks_to_json(const std::vector<RetrievedChunk>& chunks) {
  Json out = Json::array();
  for (const RetrievedChunk& chunk : chunks) {
    Json item = Json::object();
    item["chunk_id"] = chunk.id;
    item["file_path"] = chunk.file_path;
    item["chunk_index"] = chunk.chunk_index;
    // A chunk without a page still gets the key, as null, so each item has the same five members.
    item["page"] = chunk.page ? Json(*chunk.page) : Json(nullptr);
    item["preview"] = collapsed_preview(chunk.text, kEntityChunkPreviewChars);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tovik
