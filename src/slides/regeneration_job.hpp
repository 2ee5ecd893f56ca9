// Regenerating one slide of a stored deck with the chat model: the plan rebuilt from the slide, its
// excerpts, the content exchange, and the save that replaces only that slide, with a snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/concurrent_map.hpp"
#include "core/error.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "slides/deck.hpp"
#include "slides/excerpts.hpp"
#include "slides/outline_plan.hpp"
#include "slides/store.hpp"

namespace tovik {

// Everything one regeneration needs. Plain value; the job owns its copy.
struct RegenerationRequest {
  std::string request_id;
  std::string workspace_id;
  std::string deck_id;
  std::string slide_id;
  std::optional<std::string> hint;
  std::filesystem::path data_dir;
  std::size_t kept_snapshots = kDefaultKeptSnapshots;  // slides.keep_history_versions, for the save
  std::shared_ptr<ChatProvider> provider;
  CancelTokenPtr token;
};

// The plan of a stored slide: its first title, its layout, the hint (or the first 180 characters of the
// notes) as intent, and up to 8 topics from its bullets, column headings or table rows.
SlidePlan plan_from_slide(const Slide& slide, const std::optional<std::string>& hint);

struct RegenerationExcerpts {
  std::string text;                     // what the content pass is given
  std::vector<DeckCitation> citations;  // the deck's list with the entries' new citations added
};

// The slide's own block, the separator, then the deck-wide block (its rows chosen with the deck's
// focus), all at most 18,000 characters. Both blocks number their entries through the deck's stored
// citations (CitationBook): the slide's entries first, so they take the free numbers first.
RegenerationExcerpts regeneration_excerpts(const ChunkCorpus& corpus, const SlidePlan& plan,
                                           const std::vector<DeckCitation>& citations,
                                           std::string_view focus);

// The slide's citations (positions in `from`) as positions in `into`: a cited passage already in
// `into` (by chunk id) keeps its place there; another is added at its end while it has room; one that
// finds no place is dropped. Order and repeats stay as cited.
std::vector<std::uint64_t> rebase_citations(const std::vector<std::uint64_t>& cited,
                                            const std::vector<DeckCitation>& from,
                                            std::vector<DeckCitation>& into);

// The job's steps up to the save; the new slide (id and index of the old one) once stored. A content
// pass that yields a failed slide stores nothing and fails: kind cancelled for a cancelled one, else
// other with the slide's reason.
Result<Slide> regenerate_slide(EventSink& events, const RegenerationRequest& request);

// The whole background task: the steps, then the token removed, then "slides:slide_ready" and
// "Slide updated." or "slides:error". Never throws.
void run_slide_regeneration(EventSink& events, ConcurrentMap<CancelTokenPtr>& request_tokens,
                            const RegenerationRequest& request);

}  // namespace tovik
