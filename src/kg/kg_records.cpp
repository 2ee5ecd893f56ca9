// JSON forms of the knowledge-graph records; the key order is the order the front end documents.
#include "kg/kg_records.hpp"

#include <charconv>
#include <cmath>

namespace tovik {

Json kg_status_to_json(const KgStatus& status) {
  Json out = Json::object();
  out["entity_count"] = status.entity_count;
  out["relation_count"] = status.relation_count;
  out["processed_chunks"] = status.processed_chunks;
  out["total_chunks"] = status.total_chunks;
  return out;
}

Json kg_extract_stats_to_json(const KgExtractStats& stats) {
  Json out = Json::object();
  out["processed"] = stats.processed;
  out["new_entities"] = stats.new_entities;
  out["new_relations"] = stats.new_relations;
  out["failed"] = stats.failed;
  return out;
}

Json kg_progress_to_json(const KgProgress& progress) {
  Json out = Json::object();
  out["workspace_id"] = progress.workspace_id;
  out["total"] = progress.total;
  // The counters nested in `so_far` are written flat, beside the workspace id and the total.
  out["processed"] = progress.so_far.processed;
  out["new_entities"] = progress.so_far.new_entities;
  out["new_relations"] = progress.so_far.new_relations;
  out["failed"] = progress.so_far.failed;
  // The key is written even without a file, as null, so the payload has the same keys in every
  // event.
  out["current_file"] = progress.current_file ? Json(*progress.current_file) : Json(nullptr);
  return out;
}

Json json_float(float value) {
  // JSON has no form for NaN or infinity, so these become null.
  if (!std::isfinite(value)) return Json(nullptr);
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same float,
  // which fits easily in 32 characters. Parsing that text as a double gives the double nearest to
  // the short decimal, whereas a direct cast would carry the float's rounding error into the
  // output.
  const auto written = std::to_chars(text, text + sizeof(text), value);
  double wide = 0.0;
  std::from_chars(text, written.ptr, wide);
  return Json(wide);
}

}  // namespace tovik
