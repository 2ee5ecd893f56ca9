// The passages that mention one entity, for the panel beside the entity graph.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

inline constexpr std::size_t kEntityChunkPreviewChars = 240;

// Every chunk the entity is mentioned in, by file path and then chunk index. An unknown entity gives an
// empty list. Kind sqlite on failure.
Result<std::vector<RetrievedChunk>> list_entity_chunks(const IndexStore& store, std::string_view entity_id);

// [{chunk_id, file_path, chunk_index, page, preview}] with 240-character previews; no full text.
Json kg_entity_chunks_to_json(const std::vector<RetrievedChunk>& chunks);

}  // namespace tovik
