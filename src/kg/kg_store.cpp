// All SQL of the knowledge-graph rows. Writes run under BEGIN IMMEDIATE: the write lock is taken before
// the first read, so the checks made inside a transaction (does the chunk still exist?) stay true.
#include "kg/kg_store.hpp"

#include <optional>

#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"

namespace tovik {
namespace {

// A lookup that fails counts as finding nothing: the insert that follows then reports the trouble.
std::optional<std::string> find_one_id(SqliteConnection& db, std::string_view sql,
                                       std::initializer_list<std::string_view> params) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::nullopt;
  int index = 1;
  // Parameters are bound in list order from 1, so the first one fills ?1.
  for (std::string_view p : params) {
    if (!stmt->bind(index++, p)) return std::nullopt;
  }
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SqliteType::text) return std::nullopt;
  return stmt->column_text(0);
}

// Keeps "no such row" (false) apart from a failed query (an error), unlike find_one_id: the caller
// skips the chunk on the first and gives up on the second.
Result<bool> chunk_exists(SqliteConnection& db, std::string_view chunk_id) {
  auto stmt = db.prepare("SELECT 1 FROM chunks WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto bound = stmt->bind(1, chunk_id); !bound) return fail(std::move(bound).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  return *row;
}

// Takes the connection rather than the store, so that it can run inside store_kg_extraction's
// transaction as well as alone. REPLACE lets a chunk that already has a mark be marked again with
// the new time instead of failing on the conflict.
Status write_processed_mark(SqliteConnection& db, std::string_view chunk_id, std::int64_t now) {
  auto stmt =
      db.prepare("INSERT OR REPLACE INTO kg_processed_chunks (chunk_id, processed_at) VALUES (?1, ?2)");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = stmt->bind(1, chunk_id); !b) return b;
  if (auto b = stmt->bind(2, now); !b) return b;
  return stmt->run();
}

// For statements whose single parameter, ?1, is the id.
Status run_with_id(SqliteConnection& db, std::string_view sql, std::string_view id) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = stmt->bind(1, std::string_view(id)); !b) return b;
  return stmt->run();
}

// Steps 4.1 to 4.5 for one listed entity.
Status store_entity(SqliteConnection& db, std::string_view chunk_id, const LlmEntity& entity,
                    KgStoreCounts& counts) {
  const std::string key = normalize_entity_key(entity.name);
  // A name of nothing but white space has no key to be found by; it is passed over without failing
  // the chunk.
  if (key.empty()) return {};
  // Entities are matched by normalized key, so a different spelling of the same name reuses the
  // row, which keeps its first name and kind.
  std::optional<std::string> id = find_one_id(db, "SELECT id FROM kg_entities WHERE key = ?1", {key});
  if (!id) {
    id = uuid_v4();
    // The mention count starts at 0 even though this chunk mentions the entity; the mention step
    // below raises it, for new and known entities alike.
    auto insert = db.prepare(
        "INSERT INTO kg_entities (id, key, name, kind, summary, mention_count) VALUES (?1, ?2, ?3, ?4, ?5, "
        "0)");
    if (!insert) return fail(std::move(insert).error());
    // Owned copies: an empty view may carry no pointer, which SQLite would store as NULL.
    const std::string kind(entity.kind ? trim_white_space(*entity.kind) : std::string_view("concept"));
    const std::string summary(entity.summary ? trim_white_space(*entity.summary) : std::string_view());
    if (auto b = insert->bind(1, std::string_view(*id)); !b) return b;
    if (auto b = insert->bind(2, std::string_view(key)); !b) return b;
    if (auto b = insert->bind(3, trim_white_space(entity.name)); !b) return b;
    if (auto b = insert->bind(4, std::string_view(kind)); !b) return b;
    if (auto b = insert->bind(5, std::string_view(summary)); !b) return b;
    if (auto ran = insert->run(); !ran) return ran;
    ++counts.new_entities;
  }
  // The pair of entity and chunk is stored once. If an answer lists both "Rust" and "rust", the
  // second insert is ignored and the mention count goes up by 1, not 2.
  auto mention = db.prepare("INSERT OR IGNORE INTO kg_mentions (entity_id, chunk_id) VALUES (?1, ?2)");
  if (!mention) return fail(std::move(mention).error());
  if (auto b = mention->bind(1, std::string_view(*id)); !b) return b;
  if (auto b = mention->bind(2, chunk_id); !b) return b;
  if (auto ran = mention->run(); !ran) return ran;
  // Must be read straight after the mention insert, because any later write on this connection
  // replaces the value. 1 means a new pair, 0 an ignored one.
  if (db.changes() == 1) {
    if (auto ran =
            run_with_id(db, "UPDATE kg_entities SET mention_count = mention_count + 1 WHERE id = ?1", *id);
        !ran) {
      return ran;
    }
  }
  if (entity.summary) {
    const std::string_view summary = trim_white_space(*entity.summary);
    if (!summary.empty()) {
      // The condition in the WHERE clause lets a summary fill an empty place but not overwrite
      // one, so the first non-empty summary stays. For an entity just inserted with its summary
      // the update matches no row.
      auto update = db.prepare(
          "UPDATE kg_entities SET summary = ?1 WHERE id = ?2 AND (summary IS NULL OR summary = '')");
      if (!update) return fail(std::move(update).error());
      if (auto b = update->bind(1, summary); !b) return b;
      if (auto b = update->bind(2, std::string_view(*id)); !b) return b;
      if (auto ran = update->run(); !ran) return ran;
    }
  }
  return {};
}

// Steps 5.1 to 5.6 for one relation.
Status store_relation(SqliteConnection& db, std::string_view chunk_id, const LlmRelation& relation,
                      KgStoreCounts& counts) {
  const std::string source_key = normalize_entity_key(relation.source);
  const std::string target_key = normalize_entity_key(relation.target);
  const std::string_view label = trim_white_space(relation.label);
  // A relation needs both ends and a label; if one is blank it is dropped and the rest of the
  // answer is still stored.
  if (source_key.empty() || target_key.empty() || label.empty()) return {};
  // The model may name an end that it did not list as an entity, so a missing one is created here.
  // `new_entities` counts just the rows inserted by store_entity, not these.
  auto source_id = upsert_kg_entity(db, source_key, relation.source);
  if (!source_id) return fail(std::move(source_id).error());
  auto target_id = upsert_kg_entity(db, target_key, relation.target);
  if (!target_id) return fail(std::move(target_id).error());
  // The ends are compared by id after normalization, so "Rust" to " rust" counts as a relation of
  // an entity to itself and is not stored. An entity created just above stays.
  if (*source_id == *target_id) return {};
  // Direction is part of the match, so A to B and B to A are separate rows. SQLite's built-in
  // lower() folds ASCII letters only, which makes "Uses" and "uses" equal while labels that differ
  // in the case of other letters stay apart.
  if (auto existing = find_one_id(
          db,
          "SELECT id FROM kg_relations WHERE source_id = ?1 AND target_id = ?2 AND lower(label) = lower(?3)",
          {*source_id, *target_id, label})) {
    // A repeat only adds weight: seen three times, a relation has weight 3.0 and still carries the
    // label and evidence chunk of its first sighting.
    return run_with_id(db, "UPDATE kg_relations SET weight = weight + 1.0 WHERE id = ?1", *existing);
  }
  auto insert = db.prepare(
      "INSERT INTO kg_relations (id, source_id, target_id, label, evidence_chunk_id, weight) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 1.0)");
  if (!insert) return fail(std::move(insert).error());
  if (auto b = insert->bind(1, std::string_view(uuid_v4())); !b) return b;
  if (auto b = insert->bind(2, std::string_view(*source_id)); !b) return b;
  if (auto b = insert->bind(3, std::string_view(*target_id)); !b) return b;
  if (auto b = insert->bind(4, label); !b) return b;
  if (auto b = insert->bind(5, chunk_id); !b) return b;
  if (auto ran = insert->run(); !ran) return ran;
  ++counts.new_relations;
  return {};
}

Result<std::uint64_t> count_rows(SqliteConnection& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  // The column type is checked before the read because SQLite would otherwise convert another type
  // to a number without an error.
  if (!*row || stmt->column_type(0) != SqliteType::integer)
    return fail(AppError::sqlite("count returned no integer"));
  const std::int64_t n = stmt->column_int64(0);
  // A negative value would become a huge count when cast to unsigned, so it is cut to 0.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

// Builds the key that entities are matched by: trimmed, lower-cased, with each run of white space
// reduced to one space. "  Graph \t Store " becomes "graph store". Stored keys come from this
// function, so changing its result would stop existing entities from being found. An empty result
// means that the name has no usable text.
std::string normalize_entity_key(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return {};
  const std::string lowered = unicode_lower(trimmed);
  std::string key;
  key.reserve(lowered.size());
  bool gap = false;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const std::size_t start = pos;
    const auto scalar = next_scalar(lowered, pos);
    if (scalar && is_white_space(*scalar)) {
      // A gap is just noted here and written when the next visible character arrives, so the key
      // can neither begin nor end with a space.
      gap = !key.empty();
      continue;
    }
    if (gap) key.push_back(' ');
    gap = false;
    // Copies the bytes just read rather than the decoded scalar, so input that does not decode is
    // kept as it stands. The loop relies on next_scalar moving `pos` forward in that case too.
    key.append(lowered, start, pos - start);
  }
  return key;
}

// Returns the id for `key`, inserting a bare entity if there is none. An existing row is left
// untouched, whatever `name` says. `key` must already be normalized, while `name` is trimmed here.
// The lookup and the insert are two statements, so they belong inside a transaction, as in
// store_relation.
Result<std::string> upsert_kg_entity(SqliteConnection& db, std::string_view key, std::string_view name) {
  if (auto found = find_one_id(db, "SELECT id FROM kg_entities WHERE key = ?1", {key})) return *found;
  const std::string id = uuid_v4();
  // The empty summary and zero mentions leave room for store_entity, which fills both in when a
  // later chunk lists this entity.
  auto insert = db.prepare(
      "INSERT INTO kg_entities (id, key, name, kind, summary, mention_count) VALUES (?1, ?2, ?3, ?4, '', 0)");
  if (!insert) return fail(std::move(insert).error());
  if (auto b = insert->bind(1, std::string_view(id)); !b) return fail(std::move(b).error());
  if (auto b = insert->bind(2, std::string_view(key)); !b) return fail(std::move(b).error());
  if (auto b = insert->bind(3, trim_white_space(name)); !b) return fail(std::move(b).error());
  if (auto b = insert->bind(4, std::string_view("concept")); !b) return fail(std::move(b).error());
  if (auto ran = insert->run(); !ran) return fail(std::move(ran).error());
  return id;
}

Result<KgStoreCounts> store_kg_extraction(const IndexStore& store, std::string_view chunk_id,
                                          const std::vector<LlmEntity>& entities,
                                          const std::vector<LlmRelation>& relations) {
  return store.with_connection([&](SqliteConnection& db) -> Result<KgStoreCounts> {
    KgStoreCounts counts;
    const std::int64_t now = now_unix_ms();
    // The check, the graph rows and the mark share one transaction, so that a chunk's rows and its
    // mark belong together. The counts live outside the lambda and are returned only if the
    // transaction succeeds.
    Status written = with_transaction(db, [&]() -> Status {
      auto exists = chunk_exists(db, chunk_id);
      if (!exists) return fail(std::move(exists).error());
      if (!*exists) {
        // Not an error: the transaction ends successfully with nothing written, and the flag tells
        // the caller why the counts are 0.
        counts.chunk_missing = true;
        return {};
      }
      // Entities go before relations, so that relation ends find the listed rows with their kind
      // and summary. In the other order upsert_kg_entity would create them first as plain
      // concepts, and the kind given by the model would be lost.
      for (const LlmEntity& entity : entities) {
        if (auto stored = store_entity(db, chunk_id, entity, counts); !stored) return stored;
      }
      for (const LlmRelation& relation : relations) {
        if (auto stored = store_relation(db, chunk_id, relation, counts); !stored) return stored;
      }
      // Written even when both lists are empty, since otherwise a chunk without any entities would
      // be sent to the model in every run.
      return write_processed_mark(db, chunk_id, now);
    });
    if (!written) return fail(std::move(written).error());
    return counts;
  });
}

// Writes the mark alone, without graph rows and without checking that the chunk still exists. The
// extraction run uses it for replies that could not be used.
Status mark_kg_chunk_processed(const IndexStore& store, std::string_view chunk_id) {
  return store.with_connection(
      [&](SqliteConnection& db) { return write_processed_mark(db, chunk_id, now_unix_ms()); });
}

Result<std::vector<RetrievedChunk>> list_unprocessed_kg_chunks(const IndexStore& store, std::int64_t limit,
                                                               const std::unordered_set<std::string>& skip) {
  // SQLite reads a negative LIMIT as no limit, so such values are answered here without a query.
  if (limit <= 0) return std::vector<RetrievedChunk>{};
  // Skipped chunks are still unprocessed, so reading that many more rows always leaves `limit` others.
  const std::int64_t wanted = limit + static_cast<std::int64_t>(skip.size());
  return store.with_connection([&](SqliteConnection& db) -> Result<std::vector<RetrievedChunk>> {
    // The outer join with the NULL test keeps chunks that have no mark. Ordering by file and chunk
    // index makes repeated calls go through the files in a steady order.
    auto stmt = db.prepare(
        "SELECT c.id, c.file_path, c.chunk_index, c.page, c.text FROM chunks c "
        "LEFT JOIN kg_processed_chunks p ON p.chunk_id = c.id WHERE p.chunk_id IS NULL "
        "ORDER BY c.file_path, c.chunk_index LIMIT ?1");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, wanted); !b) return fail(std::move(b).error());
    std::vector<RetrievedChunk> out;
    // With a limit of 8 and 3 skipped ids, up to 11 rows are requested. If just one of the three
    // turns up, the loop stops after 9 rows, so the batch does not exceed the limit.
    while (static_cast<std::int64_t>(out.size()) < limit) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row).error());
      if (!*row) break;
      auto chunk = map_chunk_row(*stmt);
      if (!chunk) return fail(std::move(chunk).error());
      if (skip.contains(chunk->id)) continue;
      out.push_back(std::move(*chunk));
    }
    return out;
  });
}

// Marks are counted in their own table, without a join to `chunks`, so nothing here forces
// `processed_chunks` to stay within `total_chunks`; run_kg_extraction allows for that when it
// works out its total.
Result<KgStatus> kg_stats(const IndexStore& store) {
  return store.with_connection([](SqliteConnection& db) -> Result<KgStatus> {
    KgStatus status;
    auto entities = count_rows(db, "SELECT COUNT(*) FROM kg_entities");
    if (!entities) return fail(std::move(entities).error());
    auto relations = count_rows(db, "SELECT COUNT(*) FROM kg_relations");
    if (!relations) return fail(std::move(relations).error());
    auto processed = count_rows(db, "SELECT COUNT(*) FROM kg_processed_chunks");
    if (!processed) return fail(std::move(processed).error());
    auto chunks = count_rows(db, "SELECT COUNT(*) FROM chunks");
    if (!chunks) return fail(std::move(chunks).error());
    status.entity_count = *entities;
    status.relation_count = *relations;
    status.processed_chunks = *processed;
    status.total_chunks = *chunks;
    return status;
  });
}

// Empties the graph and leaves the chunks themselves alone. Relations and mentions go before the
// entities whose ids they hold. Removing the marks as well makes every chunk unprocessed again, so
// the next run rebuilds the graph from the start; with the marks left in place it would find
// nothing to do. One transaction covers all four deletions.
Status clear_kg(const IndexStore& store) {
  return store.with_connection([](SqliteConnection& db) {
    return with_transaction(db, [&]() -> Status {
      for (std::string_view sql : {"DELETE FROM kg_relations", "DELETE FROM kg_mentions",
                                   "DELETE FROM kg_entities", "DELETE FROM kg_processed_chunks"}) {
        if (auto ran = db.exec(sql); !ran) return ran;
      }
      return {};
    });
  });
}

}  // namespace tovik
