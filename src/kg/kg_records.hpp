// The records of the knowledge graph: what the model's answer is read into, the graph's counts, and the
// statistics and progress of an extraction run, with their JSON forms (keys in wire order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tovik {

// One entity named by the model. Plain value.
struct LlmEntity {
  std::string name;
  std::optional<std::string> kind;
  std::optional<std::string> summary;
};

// One directed relation named by the model, its endpoints given by entity name. Plain value.
struct LlmRelation {
  std::string source;
  std::string label;
  std::string target;
};

// The model's whole answer for one chunk; an empty one has two empty lists. Plain value.
struct LlmEnvelope {
  std::vector<LlmEntity> entities;
  std::vector<LlmRelation> relations;
};

// Row counts of a workspace's graph and of its chunks. Plain value.
struct KgStatus {
  std::uint64_t entity_count = 0;
  std::uint64_t relation_count = 0;
  std::uint64_t processed_chunks = 0;
  std::uint64_t total_chunks = 0;
};
Json kg_status_to_json(const KgStatus& status);

// What one extraction run did. `failed` counts chunks whose model call failed. Plain value.
struct KgExtractStats {
  std::uint64_t processed = 0;
  std::uint64_t new_entities = 0;
  std::uint64_t new_relations = 0;
  std::uint64_t failed = 0;
};
Json kg_extract_stats_to_json(const KgExtractStats& stats);

// The payload of "kg:progress". `current_file` is absent (null) in a run's first event. Plain value.
struct KgProgress {
  std::string workspace_id;
  std::uint64_t total = 0;
  KgExtractStats so_far;
  std::optional<std::string> current_file;
};
Json kg_progress_to_json(const KgProgress& progress);

// A 32-bit float as JSON written with its shortest decimal form ("0.1", not "0.10000000149011612").
Json json_float(float value);

}  // namespace tovik
