// Deck validation: deck-level caps, then each slide's, then each block's by its kind.
#include "slides/validate.hpp"

#include <string>

#include "core/text.hpp"

namespace tovik {
namespace {

// Decides whether a deck may be stored, without changing it, and stops at the first rule broken.
// Deck fields are checked first, then each slide, then each block of that slide by its kind; a
// block of columns sends its inner blocks through the same check again. Text caps count
// characters, while embedded image data is measured in bytes. A value equal to its cap passes. The
// store runs this before waiting for the folder lock and again while holding it, so the result
// must depend on the deck alone.
constexpr std::size_t kTitleCap = 90;
constexpr std::size_t kDescriptionCap = 280;
constexpr std::size_t kSubtitleCap = 140;
constexpr std::size_t kUserPromptCap = 2000;
constexpr std::size_t kAudienceCap = 120;
// Counts a slide's own blocks; blocks inside columns are not added to it.
constexpr std::size_t kBlockCap = 12;
constexpr std::size_t kNotesCap = 4000;
constexpr std::size_t kMermaidCap = 4000;
// Shared by titles, subtitles, paragraphs, bullets, column headings, quotes and callouts, so
// changing it moves the limit for them all.
constexpr std::size_t kBlockTextCap = 600;
constexpr std::size_t kBulletCap = 8;
// The deepest depth allowed, not a count: 0, 1 and 2 pass, which makes three levels.
constexpr std::size_t kBulletDepthCap = 2;
constexpr std::size_t kStatValueCap = 24;
constexpr std::size_t kStatLabelCap = 80;
constexpr std::size_t kAttributionCap = 120;
constexpr std::size_t kTableHeaderCap = 6;
constexpr std::size_t kTableRowCap = 12;
constexpr std::size_t kTableCellCap = 240;
constexpr std::size_t kCodeCap = 1400;
constexpr std::size_t kImageTextCap = 200;

AppError invalid(std::string_view what) {
  return AppError::other("invalid slide deck: " + std::string(what));
}

// The position counts from zero. A level of 4 in the first block of slide s1 reads "invalid slide
// deck: slide 's1' block 0 title level out of bounds".
std::unexpected<AppError> block_fault(std::string_view slide_id, std::size_t position,
                                      std::string_view check) {
  return fail(invalid("slide '" + std::string(slide_id) + "' block " + std::to_string(position) + " " +
                      std::string(check) + " out of bounds"));
}

// With a cap of 90, a text of 90 two-byte letters is 180 bytes, so it is decoded, counted as 90
// and passes; one more letter fails.
bool over(std::string_view text, std::size_t cap) {
  // Bytes bound characters from above, so short texts need no decoding.
  return text.size() > cap && char_count(text) > cap;
}
// An absent text is never over its cap.
bool over_opt(const std::optional<std::string>& text, std::size_t cap) {
  return text && over(*text, cap);
}

// The loop has no step of its own and relies on next_scalar to move pos forward, also where it
// yields no scalar. Such places are passed over, not reported as control characters.
bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto scalar = next_scalar(text, pos);
    if (scalar && is_control(*scalar)) return true;
  }
  return false;
}

Status validate_kind(const SlideBlock& block, std::string_view id, std::size_t pos) {
  return std::visit(
      [&](const auto& b) -> Status {
        using B = std::decay_t<decltype(b)>;
        // Each branch is compiled only for its own kind, which is what lets it name members the
        // other kinds lack.
        if constexpr (std::is_same_v<B, SlideBlock::Title>) {
          if (over(b.text, kBlockTextCap)) return block_fault(id, pos, "title text");
          if (b.level < 1 || b.level > 3) return block_fault(id, pos, "title level");
        } else if constexpr (std::is_same_v<B, SlideBlock::Subtitle> ||
                             std::is_same_v<B, SlideBlock::Paragraph>) {
          if (over(b.text, kBlockTextCap)) return block_fault(id, pos, "text");
        } else if constexpr (std::is_same_v<B, SlideBlock::Bullets>) {
          // An empty bullet list passes, unlike columns and stats, which need at least one entry.
          if (b.items.size() > kBulletCap) return block_fault(id, pos, "bullet count");
          for (const BulletItem& item : b.items) {
            if (over(item.text, kBlockTextCap)) return block_fault(id, pos, "bullet text");
            if (item.depth > kBulletDepthCap) return block_fault(id, pos, "bullet depth");
          }
        } else if constexpr (std::is_same_v<B, SlideBlock::Columns>) {
          if (b.columns.empty() || b.columns.size() > 3) return block_fault(id, pos, "column count");
          for (const ColumnContent& column : b.columns) {
            if (over_opt(column.heading, kBlockTextCap)) return block_fault(id, pos, "column heading");
            for (std::size_t i = 0; i < column.blocks.size(); ++i) {
              // Inner blocks are reported under the slide's id with their position in their own
              // column, so block 0 in a message can mean the first block of a column.
              if (auto nested = validate_block(column.blocks[i], id, i); !nested) return nested;
            }
          }
        } else if constexpr (std::is_same_v<B, SlideBlock::Stats>) {
          if (b.items.empty() || b.items.size() > 4) return block_fault(id, pos, "stat count");
          for (const StatItem& item : b.items) {
            if (over(item.value, kStatValueCap) || over(item.label, kStatLabelCap)) {
              return block_fault(id, pos, "stat text");
            }
          }
        } else if constexpr (std::is_same_v<B, SlideBlock::Quote>) {
          if (over(b.text, kBlockTextCap)) return block_fault(id, pos, "quote text");
          if (over_opt(b.attribution, kAttributionCap)) return block_fault(id, pos, "quote attribution");
        } else if constexpr (std::is_same_v<B, SlideBlock::Table>) {
          // A table needs one to six headers but may have no rows.
          if (b.headers.empty() || b.headers.size() > kTableHeaderCap)
            return block_fault(id, pos, "table headers");
          if (b.rows.size() > kTableRowCap) return block_fault(id, pos, "table rows");
          for (const auto& row : b.rows) {
            // Every row must be as wide as the header: with 3 headers, a row of 2 or 4 cells is
            // refused. Code that gets a checked table can pair cells with headers by index.
            if (row.size() != b.headers.size()) return block_fault(id, pos, "table row width");
            for (const std::string& cell : row) {
              if (over(cell, kTableCellCap)) return block_fault(id, pos, "table cell");
            }
          }
        } else if constexpr (std::is_same_v<B, SlideBlock::Code>) {
          if (over(b.source, kCodeCap)) return block_fault(id, pos, "code source");
        } else if constexpr (std::is_same_v<B, SlideBlock::Image>) {
          if (over(b.alt, kImageTextCap)) return block_fault(id, pos, "image alt");
          if (over_opt(b.caption, kImageTextCap)) return block_fault(id, pos, "image caption");
          // For any other kind of source get_if gives null and no size is measured.
          if (const auto* data = std::get_if<ImageSource::DataUrl>(&b.src.value)) {
            // Measures the base64 text, not the decoded image. Base64 turns 3 bytes into 4
            // characters, so 3000 image bytes count as 4000.
            if (data->base64.size() > kMaxImageBase64Bytes) return block_fault(id, pos, "image size");
          }
        } else if constexpr (std::is_same_v<B, SlideBlock::Callout>) {
          if (over(b.text, kBlockTextCap)) return block_fault(id, pos, "callout text");
        } else {
          // The last branch takes whatever kind is not named above. A new kind without a branch
          // lands here, and fails to compile unless it has a height_pct.
          if (b.height_pct < 1 || b.height_pct > 80) return block_fault(id, pos, "spacer height");
        }
        return {};
      },
      block.value);
}

}  // namespace

// Also the way back in for blocks inside columns, so a rule added for a kind applies at both
// levels.
Status validate_block(const SlideBlock& block, std::string_view slide_id, std::size_t position) {
  return validate_kind(block, slide_id, position);
}

Status validate_deck(const SlideDeck& deck) {
  // The id, the workspace id and the title must not be empty; the description, prompt and audience
  // may be.
  if (deck.id.empty()) return fail(invalid("deck id is empty"));
  if (deck.workspace_id.empty()) return fail(invalid("deck workspace_id is empty"));
  if (deck.title.empty()) return fail(invalid("deck title is empty"));
  if (over(deck.title, kTitleCap)) return fail(invalid("deck title exceeds cap"));
  // Titles are one line wherever they are shown (the deck list, window titles, exported file names).
  if (has_control(deck.title)) return fail(invalid("deck title must not contain control characters"));
  if (deck.subtitle && has_control(*deck.subtitle))
    return fail(invalid("deck subtitle must not contain control characters"));
  // The description, prompt and audience are tested for length only, so line breaks in them are
  // accepted.
  if (over(deck.description, kDescriptionCap)) return fail(invalid("deck description exceeds cap"));
  if (over_opt(deck.subtitle, kSubtitleCap)) return fail(invalid("deck subtitle exceeds cap"));
  if (over(deck.user_prompt, kUserPromptCap)) return fail(invalid("deck user_prompt exceeds cap"));
  if (over(deck.audience, kAudienceCap)) return fail(invalid("deck audience exceeds cap"));
  if (deck.slides.empty()) return fail(invalid("deck must have at least one slide"));
  if (deck.slides.size() > kMaxDeckSlides) return fail(invalid("deck exceeds hard slide cap"));
  if (deck.citations.size() > kMaxDeckCitations) return fail(invalid("deck citations exceed cap"));
  for (std::size_t s = 0; s < deck.slides.size(); ++s) {
    const Slide& slide = deck.slides[s];
    // Named by its zero-based index, as there is no id to show; the later messages use the id.
    if (slide.id.empty()) return fail(invalid("slide #" + std::to_string(s) + " has empty id"));
    if (slide.blocks.size() > kBlockCap) return fail(invalid("slide '" + slide.id + "' exceeds block cap"));
    for (std::uint64_t cited : slide.citations) {
      // Citations are referred to by zero-based index: with 3 in the deck, 0 to 2 are valid and 3
      // is not, and with none every reference fails.
      if (cited >= deck.citations.size()) {
        return fail(
            invalid("slide '" + slide.id + "' references missing citation #" + std::to_string(cited)));
      }
    }
    if (over(slide.speaker_notes, kNotesCap))
      return fail(invalid("slide '" + slide.id + "' notes exceed cap"));
    if (slide.diagram && over(slide.diagram->mermaid_source, kMermaidCap)) {
      return fail(invalid("slide '" + slide.id + "' mermaid source exceeds cap"));
    }
    for (std::size_t b = 0; b < slide.blocks.size(); ++b) {
      if (auto checked = validate_block(slide.blocks[b], slide.id, b); !checked) return checked;
    }
  }
  return {};
}

}  // namespace tovik
