// The knowledge-graph tables of an index database: writing one chunk's extraction with its processed
// mark, the next chunks still waiting for extraction, and counting and emptying the graph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "core/sqlite.hpp"
#include "kg/kg_records.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// The canonical key of an entity name: trimmed, lower-cased with full Unicode case mapping, inner
// white-space runs joined by one space. A name of only white space gives "".
std::string normalize_entity_key(std::string_view name);

// The id of the entity with `key`, inserting it (kind "concept", empty summary, no mentions) when
// missing. `db` must be inside a transaction. Kind sqlite when the insert fails.
Result<std::string> upsert_kg_entity(SqliteConnection& db, std::string_view key, std::string_view name);

// What store_kg_extraction did for one chunk.
struct KgStoreCounts {
  std::uint64_t new_entities = 0;
  std::uint64_t new_relations = 0;
  // The chunk was no longer in the index (a re-index removed it meanwhile): nothing was written.
  bool chunk_missing = false;
};

// Writes the chunk's entities, mentions, relations and processed mark in one write transaction (taken
// at its start, so a concurrent re-index cannot remove the chunk half-way). Kind sqlite on failure, and
// then nothing of the chunk stays.
Result<KgStoreCounts> store_kg_extraction(const IndexStore& store, std::string_view chunk_id,
                                          const std::vector<LlmEntity>& entities,
                                          const std::vector<LlmRelation>& relations);

// Writes (or renews) only the processed mark. Kind sqlite on failure.
Status mark_kg_chunk_processed(const IndexStore& store, std::string_view chunk_id);

// The first `limit` chunks without a processed mark, by file path (bytes) and then chunk index, each with
// score 0. Chunks whose id is in `skip` are passed over (they still count as unprocessed).
Result<std::vector<RetrievedChunk>> list_unprocessed_kg_chunks(
    const IndexStore& store, std::int64_t limit, const std::unordered_set<std::string>& skip = {});

// The four counts, read one after another without a transaction. Kind sqlite on failure.
Result<KgStatus> kg_stats(const IndexStore& store);

// Empties the four graph tables in one transaction: on failure nothing is removed. Files, chunks and the
// full-text index are left alone.
Status clear_kg(const IndexStore& store);

}  // namespace tovik
