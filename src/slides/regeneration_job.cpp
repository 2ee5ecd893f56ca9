// One slide rewritten in place: plan, excerpts, exchange, and a save that keeps every other edit.
#include "slides/regeneration_job.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "slides/content_pass.hpp"
#include "slides/folder_lock.hpp"
#include "slides/generator.hpp"
#include "slides/join_error.hpp"
#include "slides/slide_events.hpp"
#include "slides/store.hpp"

namespace tovik {
namespace {

// Rebuilds a plan from a stored slide, has the provider write a new one, and puts it into a
// freshly loaded copy of the deck. run_slide_regeneration is the outer shell: it turns exceptions
// into errors, releases the request's token and reports the outcome as events, while
// regenerate_slide does the work and returns early on the first failure. The deck is loaded twice,
// first to plan and number the excerpts, then under the folder lock to save. Citation positions
// made against the first load therefore have to be translated by rebase_citations before they are
// stored.
constexpr std::string_view kLog = "tovik_lib::commands::slides";
constexpr std::size_t kMaxTopics = 8;
constexpr std::size_t kTopicCap = 100;
constexpr std::size_t kIntentFromNotes = 180;
constexpr std::size_t kExcerptChars = 18'000;
constexpr std::string_view kSeparator = "\n\n--- additional context ---\n\n";

void add_topic(std::vector<std::string>& topics, std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (!t.empty()) topics.push_back(slides::clamp_chars(t, kTopicCap));
}

// The item's text before its first ".", ":", "–" or "—".
std::string_view topic_head(std::string_view text) {
  // An absent mark makes find return npos, the largest value, so min leaves the cut where it was.
  // "Costs: down 2.5%" gives "Costs", the colon coming before the point; a text that starts with a
  // mark gives an empty head, which add_topic drops.
  std::size_t cut = text.size();
  for (std::string_view mark : {std::string_view("."), std::string_view(":"), std::string_view("\u2013"),
                                std::string_view("\u2014")}) {
    cut = std::min(cut, text.find(mark));
  }
  return text.substr(0, cut);
}

std::optional<std::size_t> find_slide(const SlideDeck& deck, std::string_view id) {
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    if (deck.slides[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

SlidePlan plan_from_slide(const Slide& slide, const std::optional<std::string>& hint) {
  SlidePlan plan;
  for (const SlideBlock& block : slide.blocks) {
    if (const auto* t = std::get_if<SlideBlock::Title>(&block.value)) {
      plan.title = t->text;
      break;
    }
  }
  plan.layout_hint = std::string(layout_name(slide.layout));
  // A hint that is present but empty still counts and gives an empty intent; the notes are used
  // only when there is no hint at all.
  plan.intent = hint ? *hint : std::string(tovik::truncate_chars(slide.speaker_notes, kIntentFromNotes));
  for (const SlideBlock& block : slide.blocks) {
    if (const auto* bullets = std::get_if<SlideBlock::Bullets>(&block.value)) {
      // Bullets and table rows only fill an empty list, so a second bullet list adds nothing once
      // the first has given a topic. Column headings are added to whatever is there.
      if (plan.topics.empty()) {
        for (const BulletItem& item : bullets->items) add_topic(plan.topics, topic_head(item.text));
      }
    } else if (const auto* columns = std::get_if<SlideBlock::Columns>(&block.value)) {
      for (const ColumnContent& column : columns->columns) {
        if (column.heading) add_topic(plan.topics, *column.heading);
      }
    } else if (const auto* table = std::get_if<SlideBlock::Table>(&block.value)) {
      if (plan.topics.empty()) {
        for (const auto& row : table->rows) {
          if (!row.empty()) add_topic(plan.topics, row.front());
        }
      }
    }
    // Checked between blocks, so one block can overshoot: twelve bullets give twelve topics here,
    // and the resize after the loop brings them down to eight.
    if (plan.topics.size() >= kMaxTopics) break;
  }
  if (plan.topics.size() > kMaxTopics) plan.topics.resize(kMaxTopics);
  return plan;
}

RegenerationExcerpts regeneration_excerpts(const ChunkCorpus& corpus, const SlidePlan& plan,
                                           const std::vector<DeckCitation>& citations,
                                           std::string_view focus) {
  CitationBook book(citations);
  std::string text = rank_excerpts_for_slide(corpus, plan, book);
  text += kSeparator;
  text += numbered_grounding_block(corpus, focus, book);
  // The cut shortens only the text. The list keeps the citations of entries that fell past the
  // limit, so the numbers still visible stay valid positions in it.
  return {std::string(tovik::truncate_chars(text, kExcerptChars)), book.citations()};
}

std::vector<std::uint64_t> rebase_citations(const std::vector<std::uint64_t>& cited,
                                            const std::vector<DeckCitation>& from,
                                            std::vector<DeckCitation>& into) {
  // The list moves into the book and comes back after the loop; until then `into` must not be
  // read, and leaving early would lose the deck's citations.
  CitationBook book(std::move(into));
  std::vector<std::uint64_t> out;
  for (std::uint64_t position : cited) {
    // A position past the end of `from` names no passage and is skipped.
    if (position >= from.size()) continue;
    // The book numbers from 1, while slides store positions from 0. If `into` holds five passages
    // and the cited one is new, it gets number 6 and is stored as 5; citing it again gives 5
    // again.
    if (std::optional<std::uint64_t> n = book.take(from[position])) out.push_back(*n - 1);
  }
  into = book.citations();
  return out;
}

Result<Slide> regenerate_slide(EventSink& events, const RegenerationRequest& r) {
  emit_slides_progress(events, r.request_id, r.workspace_id, r.deck_id, GenerationPhase::content,
                       "Regenerating slide\u2026");
  auto store = open_index_db(r.data_dir);
  if (!store) return fail(std::move(store).error());
  auto rows = run_slide_work("join error", [&] { return list_all_chunks(*store); });
  if (!rows) return fail(std::move(rows).error());
  auto deck = run_slide_work("load join error", [&] { return load_deck(r.data_dir, r.deck_id); });
  if (!deck) return fail(std::move(deck).error());
  const std::optional<std::size_t> position = find_slide(*deck, r.slide_id);
  if (!position) return fail(AppError::other("slide " + r.slide_id + " not found in deck " + deck->id));
  // A reference into the deck loaded above, read again after the model exchange for id and index,
  // so this deck must not be moved or have its slide list changed before then.
  const Slide& old_slide = deck->slides[*position];

  const SlidePlan plan = plan_from_slide(old_slide, r.hint);
  const ChunkCorpus corpus(std::move(*rows));
  const RegenerationExcerpts excerpts =
      regeneration_excerpts(corpus, plan, deck->citations, deck->generation_options.focus);
  Slide slide = write_slide_content(r.provider, excerpts.text, excerpts.citations.size(), *position, plan,
                                    deck->generation_options, r.token);
  // A failed slide would replace the user's own; the stored deck stays as it is.
  if (slide.status.kind == SlideStatus::Kind::error) {
    // The exact word "cancelled" in the reason is what tells a cancelled pass from a failed one;
    // with other wording the caller would get kind other.
    if (slide.status.reason == "cancelled") return fail(AppError::cancelled());
    return fail(AppError::other(slide.status.reason));
  }
  // The old id is kept so that the search before the save, and later requests for this slide,
  // still find it.
  slide.id = old_slide.id;
  slide.index = old_slide.index;

  auto saved = run_slide_work("save join error", [&]() -> Status {
    // Reloaded under the folder lock, so an edit saved while the model was writing is kept.
    auto held = lock_slides_folder(r.data_dir);
    auto current = load_deck(r.data_dir, r.deck_id);
    if (!current) return fail(std::move(current).error());
    // Searched again by id, because the position from the first load may now belong to another
    // slide or be gone.
    const std::optional<std::size_t> at = find_slide(*current, r.slide_id);
    if (!at) return fail(AppError::other("slide " + r.slide_id + " disappeared from deck before save"));
    // The stored list may have changed since the excerpts were numbered (another regeneration, say),
    // so each cited passage is found or added again in it; only cited passages are added.
    slide.citations = rebase_citations(slide.citations, excerpts.citations, current->citations);
    // Copied rather than moved, since the same slide is returned to the caller after the save.
    current->slides[*at] = slide;
    current->updated_at = now_unix_ms();
    // The lock taken before the reload is still held here; releasing it in between would let
    // another save land and then be overwritten by this copy.
    auto summary = save_deck_locked(held, r.data_dir, *current, true, r.kept_snapshots);
    if (!summary) return fail(std::move(summary).error());
    return {};
  });
  if (!saved) return fail(std::move(saved).error());
  return slide;
}

void run_slide_regeneration(EventSink& events, ConcurrentMap<CancelTokenPtr>& request_tokens,
                            const RegenerationRequest& request) {
  Result<Slide> result = fail(AppError::other("slide regeneration did not run"));
  {
    // The inner block ends before any final event is sent, so a listener that reacts to the event
    // no longer finds this request's token. Removal compares the token too, so a newer one
    // registered under the same request id stays.
    struct TokenRelease {
      ConcurrentMap<CancelTokenPtr>& tokens;
      const RegenerationRequest& request;
      ~TokenRelease() { tokens.remove_if_equal(request.request_id, request.token); }
    } release{request_tokens, request};
    try {
      result = regenerate_slide(events, request);
    } catch (const std::exception& e) {
      result = fail(AppError::other(std::string("slide regeneration failed: ") + e.what()));
    } catch (...) {
      result = fail(AppError::other("slide regeneration failed: unknown failure"));
    }
  }
  if (result) {
    // The slide goes out before the done phase, so a listener already has the new content when the
    // job is reported finished.
    emit_slide_ready(events, request.request_id, request.workspace_id, request.deck_id, result->index,
                     *result);
    emit_slides_progress(events, request.request_id, request.workspace_id, request.deck_id,
                         GenerationPhase::done, "Slide updated.");
    return;
  }
  const std::string error = app_error_fmt(result.error());
  log_warn(kLog, "regenerate-slide failed", {{"error", error}});
  emit_slides_error(events, request.request_id, error, app_error_kind(result.error()));
}

}  // namespace tovik
