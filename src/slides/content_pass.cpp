// The content exchange of one slide, its prompt texts, the reply reading and the coverage retry.
#include "slides/content_pass.hpp"

#include <utility>
#include <variant>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "slides/excerpts.hpp"
#include "slides/generator.hpp"
#include "slides/lenient_block.hpp"
#include "slides/reply_records.hpp"

namespace tovik {

namespace {

// Turns one planned slide into a written one through at most two chat exchanges.
// write_slide_content drives it: it sends the fixed prompt with a message built from the plan, and
// parse_slide_blocks reads the reply into blocks, citations and notes. missing_topics then
// compares the slide's text with the planned topics, and a gap leads to one retry in the same
// conversation. The better of the two slides is returned, and a failure before a first slide
// exists becomes a placeholder. No state is kept between calls.
constexpr std::string_view kLog = "tovik_lib::slides::generator";
// Counts the blocks of the finished slide, including a title block added from the reply's title
// field.
constexpr std::size_t kMaxSlideBlocks = 12;
// Well above the 90 characters the prompt asks for, so a title that runs somewhat over is kept
// whole.
constexpr std::size_t kTitleCap = 600;
// The same figure is written in the prompt as the limit for speaker_notes; change both together.
constexpr std::size_t kNotesCap = 4000;
// Bounds how much of an unreadable reply ends up in the failure text, which becomes part of the
// slide's status.
constexpr std::size_t kRawQuoteChars = 800;
// Bounds how much of the first reply is sent back to the model in the retry.
constexpr std::size_t kEchoChars = 1600;

std::string trimmed(std::string_view text) {
  return std::string(trim_white_space(text));
}

// The trailing space keeps neighbouring texts apart: "cloud" and "native" become "cloud native ",
// not "cloudnative", which would hide or invent matches in the topic search.
void append_text(std::string& out, std::string_view text) {
  out += text;
  out += ' ';
}

// Works on the raw JSON, before any block is converted, and looks at the top level only; a title
// inside a column does not count.
bool has_title_element(const std::vector<Json>& blocks) {
  for (const Json& b : blocks) {
    if (!b.is_object()) continue;
    auto kind = b.find("kind");
    // The type is tested before the value is read as a string, so a number or null under "kind"
    // just means this is not a title.
    if (kind != b.end() && kind->is_string() && kind->get<std::string>() == "title") return true;
  }
  return false;
}

}  // namespace

// The keys and block kinds shown here are the contract parse_slide_blocks relies on, so a renamed
// key must change in the reading code as well. Citations are asked for as header numbers starting
// at 1, and the parser subtracts one. The demand for one element per topic, and for notes that
// mention each topic, gives missing_topics text to find. The header's extern declaration gives
// this const external linkage.
const std::string_view kContentSystemPrompt =
    "You write the body of a single presentation slide grounded in source excerpts.\n"
    "\n"
    "Return one JSON object with this exact shape (no markdown fences, no prose):\n"
    "\n"
    "{\n"
    "  \"title\": \"<\u226490-char slide title>\",\n"
    "  \"layout\": \"<one of: title_slide, section_header, title_and_content, two_column, three_column, "
    "quote_slide, stats_highlight, diagram_focus, image_right, image_full, comparison_table, closing>\",\n"
    "  \"blocks\": [<see block shapes below>],\n"
    "  \"speaker_notes\": \"<\u22644000 chars markdown notes the presenter will read>\",\n"
    "  \"citations\": [<the header numbers of the excerpts used, such as 12 for [12]>]\n"
    "}\n"
    "\n"
    "Block shapes (each must include \"kind\"):\n"
    "\n"
    "  { \"kind\": \"title\", \"text\": \"...\", \"level\": 1|2|3 }\n"
    "  { \"kind\": \"subtitle\", \"text\": \"...\" }\n"
    "  { \"kind\": \"paragraph\", \"text\": \"...\", \"emphasis\": \"normal\"|\"lead\"|\"quote\" }\n"
    "  { \"kind\": \"bullets\", \"items\": [{\"text\":\"...\",\"depth\":0|1|2}], \"style\": "
    "\"disc\"|\"number\"|\"check\" }\n"
    "  { \"kind\": \"columns\", \"columns\": [{\"heading\":\"...\",\"blocks\":[...]}, ...] }\n"
    "  { \"kind\": \"stats\", \"items\": [{\"value\":\"42%\",\"label\":\"...\"}] }\n"
    "  { \"kind\": \"quote\", \"text\": \"...\", \"attribution\": \"...\" }\n"
    "  { \"kind\": \"table\", \"headers\":[\"...\"], \"rows\":[[\"...\"]] }\n"
    "  { \"kind\": \"code\", \"language\": \"...\", \"source\": \"...\" }\n"
    "  { \"kind\": \"callout\", \"text\": \"...\", \"tone\": \"info\"|\"success\"|\"warn\"|\"insight\" }\n"
    "\n"
    "Layout rules:\n"
    "- title_slide \u2192 exactly 1 title block + optional 1 subtitle block; no bullets.\n"
    "- section_header \u2192 1 title block, optional 1 paragraph block.\n"
    "- title_and_content \u2192 1 title block + 1 bullets block or 1 paragraph. The bullets block must "
    "contain ONE bullet per Required topic (see below); use a paragraph only when the slide has a single "
    "topic.\n"
    "- two_column \u2192 1 title + 1 columns block with exactly 2 columns. Each column covers ONE Required "
    "topic.\n"
    "- three_column \u2192 1 title + 1 columns block with exactly 3 columns. Each column covers ONE "
    "Required topic.\n"
    "- quote_slide \u2192 1 quote block (with attribution if available in the source).\n"
    "- stats_highlight \u2192 1 title + 1 stats block (3\u20134 items).\n"
    "- diagram_focus \u2192 1 title + 1 paragraph block (the diagram itself comes from a separate pass).\n"
    "- image_right \u2192 1 title + 1 paragraph + 1 bullets, the bullets one entry per Required topic.\n"
    "- image_full \u2192 1 title + 1 paragraph (image filled by user).\n"
    "- comparison_table \u2192 1 title + 1 table block, ONE row per Required topic; columns are the "
    "comparison axes.\n"
    "- closing \u2192 1 title + 1 bullets block of 3\u20135 short takeaways summarising the deck (one "
    "concrete point per bullet, drawn from the source); a paragraph instead ONLY when the source genuinely "
    "yields a single closing thought; never leave the slide title-only.\n"
    "\n"
    "REQUIRED TOPICS \u2014 non-negotiable checklist:\n"
    "- The user message contains a numbered `Required topics` list. Every item MUST be addressed in the "
    "slide body. Dropping a topic is a hard failure.\n"
    "- One topic \u2192 one block element (one bullet, one column, one table row, one stat, or its own "
    "paragraph). NEVER fold two topics into a single bullet, and NEVER discard a topic because the source "
    "is thin. When grounding is sparse, write a short, honest line on what the source does say.\n"
    "- Preserve the order of the list: topic 1 comes first in the slide body, topic N last.\n"
    "- For two_column / three_column the number of columns MUST equal the number of topics (2 or 3); each "
    "column's `heading` is the topic name and its blocks cover that topic only.\n"
    "- For title_and_content with 2+ topics use a bullets block with exactly one bullet per topic; never "
    "collapse them into a paragraph.\n"
    "- For comparison_table with 2+ topics use one row per topic, with the topic name in the leftmost "
    "column.\n"
    "- For title_slide or closing the list may be empty; the slide then falls back to the intent.\n"
    "\n"
    "Coverage rules:\n"
    "- When the source has lists (skills, projects, experience, dates, technologies), use concrete items "
    "and numbers rather than vague abstractions.\n"
    "- Prefer `bullets` over a long paragraph for enumerable content (skills, responsibilities, "
    "achievements); use `paragraph` only for narrative prose.\n"
    "- Do NOT add slide-level summary bullets that are not in `Required topics`. The checklist is "
    "exhaustive.\n"
    "\n"
    "Ordering rules within a slide:\n"
    "- Order dated items (projects, jobs, education, publications) REVERSE-CHRONOLOGICALLY, newest first, "
    "inside bullets, columns, tables and stats, while preserving the order of `Required topics`.\n"
    "- For two_column / three_column layouts of time-bound items, the leftmost column holds the most "
    "recent item and the rightmost the oldest.\n"
    "- Other enumerable content keeps the source's order unless a different order serves the slide's "
    "intent better.\n"
    "\n"
    "Content quality rules:\n"
    "- Use only the grounding excerpts. Do NOT invent statistics, names, technologies, or claims.\n"
    "- Lead each bullet with the most concrete fact from the source (a date, number, technology, or named "
    "system) rather than a vague verb phrase.\n"
    "- Bullet text \u2264 110 chars each, with parallel grammatical structure within a block.\n"
    "- Paragraph text \u2264 320 chars; stats values \u2264 24 chars.\n"
    "- Always include the time period (month + year, or year range) when summarising a project, job, or "
    "experience.\n"
    "- List a tech stack explicitly instead of paraphrasing it away.\n"
    "- Speaker notes are full sentences the presenter will say out loud, expanding on the slide with the "
    "surrounding context from the source. Notes must mention every Required topic.\n"
    "- Cite by the number in each excerpt's header (12 for an excerpt headed [12]), only for the excerpts "
    "you actually used; an excerpt without a number in its header cannot be cited.\n"
    "- Reply in the requested language; if 'auto', match the documents.\n"
    "- Pure JSON \u2014 no markdown fences, no preface, no apology.";

std::string_view density_text(Density density) {
  // No default case, so a compiler can warn when a new density has no text.
  switch (density) {
    case Density::light:
      return "light (more whitespace, 3 bullets max)";
    case Density::balanced:
      return "balanced (4\u20135 bullets, normal density)";
    case Density::dense:
      return "dense (6\u20137 bullets, more text per slide)";
  }
  // Reached only by a value outside the three enumerators, which is treated as balanced.
  return "balanced (4\u20135 bullets, normal density)";
}

std::string required_topics_text(const std::vector<std::string>& topics) {
  // An empty list is stated outright, because the system prompt tells the model to look for this
  // section and to fall back to the intent.
  if (topics.empty()) return "Required topics: (none \u2014 single-topic slide; follow the intent)";
  std::string out = "Required topics (cover EVERY item, in this order):\n";
  // Topics "Cost" and "Risk" give "  1. Cost" and "  2. Risk" on their own lines, followed by
  // "Total: 2 topic(s)."
  for (std::size_t i = 0; i < topics.size(); ++i)
    out += "  " + std::to_string(i + 1) + ". " + topics[i] + "\n";
  out += "Total: " + std::to_string(topics.size()) +
         " topic(s). Your slide body MUST contain a distinct block element for each.";
  return out;
}

std::string content_user_message(std::size_t position, const SlidePlan& plan, SlideLayout layout,
                                 const SlideGenerationOptions& options, std::string_view excerpts) {
  // Position 0 is announced as slide #1.
  std::string out = "Slide #" + std::to_string(position + 1) + " of the deck.\n";
  out += "Suggested title: " + plan.title + "\n";
  // This is the layout already resolved from the plan's hint, so the model sees one of the known
  // names even when the hint was unusable.
  out += "Layout: " + std::string(layout_name(layout)) + "\n";
  out += "Intent: " + plan.intent + "\n";
  out += required_topics_text(plan.topics) + "\n";
  out += "Tone: " + trimmed(options.tone) + "\n";
  out += "Audience: " + trimmed(options.audience) + "\n";
  out += "Language: " + trimmed(options.language) + "\n";
  out += "Density: " + std::string(density_text(options.density)) + "\n";
  out += "\nGrounding excerpts (cite by the number in each excerpt's header):\n\n";
  // Inserted unchanged, because the model cites by the numbers in the excerpt headers.
  out += excerpts;
  out += "\n\nReturn the slide JSON now.";
  return out;
}

std::string coverage_retry_message(const std::vector<std::string>& missing) {
  std::string lines;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    // The line feed goes between entries, so the last one runs straight into the blank line that
    // follows the list.
    if (k > 0) lines += '\n';
    // Numbering restarts at 1: if the second and fifth planned topics are missing, they appear
    // here as 1 and 2.
    lines += "  " + std::to_string(k + 1) + ". " + missing[k];
  }
  // Asks for the whole slide, not just the missing parts, since the second reply is parsed on its
  // own and never merged with the first.
  return "Your previous response did not address every Required topic. The following topics are missing "
         "from the slide body:\n" +
         lines +
         "\n\nRe-emit the slide as strict JSON. Cover EVERY Required topic from the original list (the ones "
         "you already had AND the missing ones above), each as its own bullet, column, table row, or stat. "
         "Preserve the original ordering. No commentary outside the JSON.";
}

std::expected<Slide, std::string> parse_slide_blocks(std::string_view reply, const std::string& id,
                                                     SlideLayout fallback, std::uint64_t citation_count) {
  // The blocks in the raw record are still JSON values, so each can be converted, and rejected, on
  // its own below.
  auto raw = read_model_reply(reply, [](std::string_view text) { return read_slide_raw(text); });
  if (!raw) {
    return std::unexpected(app_error_fmt(raw.error()) + "\n--- raw output ---\n" +
                           slides::truncate_chars(reply, kRawQuoteChars));
  }
  Slide slide;
  slide.id = id;
  slide.index = 0;
  // A layout name the model returns in recognisable form wins over the planned one; the fallback
  // covers a missing or unknown name.
  slide.layout = normalize_layout(raw->layout).value_or(fallback);
  const std::string_view title = trim_white_space(raw->title);
  // The title field becomes a block only when the blocks bring no title of their own, otherwise
  // the slide would show it twice. It goes in first, so it heads the slide and takes one of the
  // twelve places.
  if (!has_title_element(raw->blocks) && !title.empty()) {
    slide.blocks.push_back(SlideBlock{SlideBlock::Title{slides::clamp_chars(title, kTitleCap), 1}});
  }
  for (Json& value : raw->blocks) {
    // Each value is moved out, which is why the loop takes it by non-const reference; raw->blocks
    // must not be read after this.
    auto block = lenient_block_from_value(std::move(value));
    if (!block) {
      // One bad block costs only itself; the rest of the slide is still used.
      log_debug(kLog, "skipping malformed block", {{"slide", id}, {"error", block.error()}});
      continue;
    }
    // Tested after conversion, so malformed blocks use up no place. With a title added above, at
    // most eleven more fit.
    if (slide.blocks.size() == kMaxSlideBlocks) break;
    // Clamping may yield nothing, in which case the block is dropped without a log line.
    if (auto clamped = clamp_block(std::move(*block))) slide.blocks.push_back(std::move(*clamped));
  }
  // A title added from the title field is enough to pass this check.
  if (slide.blocks.empty()) return std::unexpected(std::string("slide produced no usable blocks"));
  for (std::uint64_t n : raw->citations) {
    // The lower bound also protects the unsigned subtraction, as 0 - 1 would wrap to a huge index.
    // With five excerpts, 1 becomes 0 and 5 becomes 4, while 0 and 6 are dropped. Reply order and
    // repeats are kept.
    if (n >= 1 && n <= citation_count) slide.citations.push_back(n - 1);
  }
  slide.speaker_notes = slides::clamp_chars(trim_white_space(raw->speaker_notes), kNotesCap);
  return slide;
}

void append_block_text(const std::vector<SlideBlock>& blocks, std::string& out) {
  for (const SlideBlock& block : blocks) {
    // The branch is picked at compile time from the decayed type. A kind without a branch adds
    // nothing, as Spacer does, so a new kind that holds text needs one here or its topics will
    // count as missing.
    std::visit(
        [&out](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, SlideBlock::Title> || std::is_same_v<T, SlideBlock::Subtitle> ||
                        std::is_same_v<T, SlideBlock::Paragraph> || std::is_same_v<T, SlideBlock::Callout>) {
            append_text(out, b.text);
          } else if constexpr (std::is_same_v<T, SlideBlock::Bullets>) {
            for (const BulletItem& item : b.items) append_text(out, item.text);
          } else if constexpr (std::is_same_v<T, SlideBlock::Columns>) {
            for (const ColumnContent& column : b.columns) {
              if (column.heading) append_text(out, *column.heading);
              // Nested blocks append to the same string, so text at any depth counts towards
              // coverage.
              append_block_text(column.blocks, out);
            }
          } else if constexpr (std::is_same_v<T, SlideBlock::Stats>) {
            for (const StatItem& item : b.items) {
              append_text(out, item.value);
              append_text(out, item.label);
            }
          } else if constexpr (std::is_same_v<T, SlideBlock::Quote>) {
            append_text(out, b.text);
            if (b.attribution) append_text(out, *b.attribution);
          } else if constexpr (std::is_same_v<T, SlideBlock::Table>) {
            for (const std::string& header : b.headers) append_text(out, header);
            for (const auto& row : b.rows) {
              for (const std::string& cell : row) append_text(out, cell);
            }
          } else if constexpr (std::is_same_v<T, SlideBlock::Code>) {
            // The language tag is left out, since it is not slide content.
            append_text(out, b.source);
          } else if constexpr (std::is_same_v<T, SlideBlock::Image>) {
            if (b.caption) append_text(out, *b.caption);
            append_text(out, b.alt);
          }
        },
        block.value);
  }
}

std::vector<std::string> missing_topics(const Slide& slide, const std::vector<std::string>& topics) {
  std::vector<std::string> missing;
  if (topics.empty()) return missing;
  std::string text;
  append_block_text(slide.blocks, text);
  text += ' ';
  // Speaker notes are searched along with the body, so a topic mentioned only there counts as
  // covered.
  text += slide.speaker_notes;
  // Text and topics go through the same lowering, which makes the comparison ignore case.
  const std::string lowered = unicode_lower(text);
  for (const std::string& topic : topics) {
    const std::string lower_topic = unicode_lower(topic);
    // The whole phrase is tried first. An empty topic is found at position 0 and so counts as
    // covered.
    if (lowered.find(lower_topic) != std::string::npos) continue;
    const std::vector<std::string> words = word_pieces(lower_topic);
    std::size_t found = 0;
    // Words are looked up as plain substrings, so "plan" is also found inside "planning".
    for (const std::string& w : words) found += lowered.find(w) != std::string::npos ? 1 : 0;
    // Half, rounded up: one word needs 1 hit, three need 2 and four need 2.
    const std::size_t needed = (words.size() + 1) / 2;
    // The test for no words is needed because needed is then 0 and found < 0 could never hold. A
    // topic made only of short words, such as "AI", is therefore missing unless the phrase itself
    // was found.
    if (words.empty() || found < needed) missing.push_back(topic);
  }
  return missing;
}

Slide write_slide_content(const std::shared_ptr<ChatProvider>& provider, std::string_view excerpts,
                          std::uint64_t citation_count, std::size_t position, const SlidePlan& plan,
                          const SlideGenerationOptions& options, const CancelTokenPtr& token) {
  // The id is made once and used for the placeholder and for both parsed slides, so the outcome
  // does not change its form.
  const std::string id = "s-" + std::to_string(position) + "-" + new_hex_id();
  // Without a usable hint, the first slide becomes a title slide and later ones title and content.
  const SlideLayout layout =
      normalize_layout(plan.layout_hint)
          .value_or(position == 0 ? SlideLayout::title_slide : SlideLayout::title_and_content);
  // Checked before anything is sent, so a cancelled run starts no model call.
  if (token->is_cancelled()) return failed_slide_placeholder(id, layout, "cancelled");

  std::vector<ChatMessage> conversation{
      ChatMessage{"system", std::string(kContentSystemPrompt)},
      ChatMessage{"user", content_user_message(position, plan, layout, options, excerpts)}};
  // The conversation is not given away here, because a retry extends it.
  auto first = complete_chat(provider, conversation, token);
  if (!first) {
    // Cancellation during the call gives the same plain reason as the check before it, without the
    // "model call failed" prefix.
    if (first.error().kind() == ErrorKind::cancelled)
      return failed_slide_placeholder(id, layout, "cancelled");
    return failed_slide_placeholder(id, layout, "model call failed: " + app_error_fmt(first.error()));
  }
  auto slide_a = parse_slide_blocks(*first, id, layout, citation_count);
  // An unreadable first reply ends the work; the retry is only for missing topics.
  if (!slide_a) return failed_slide_placeholder(id, layout, "could not parse slide JSON: " + slide_a.error());

  const std::vector<std::string> missing_a = missing_topics(*slide_a, plan.topics);
  // Cancelling at this point skips the retry but keeps the slide already written. The explicit
  // move is needed because the slide lives inside the expected, where a plain return would copy
  // it.
  if (missing_a.empty() || token->is_cancelled()) return std::move(*slide_a);
  log_warn(kLog, "content pass missed required topics \u2014 retrying with explicit list",
           {{"slide_id", id}, {"missing_count", std::to_string(missing_a.size())}});

  // The model's own answer goes back as its turn, so "your previous response" in the next message
  // has something to refer to.
  conversation.push_back(ChatMessage{"assistant", slides::truncate_chars(*first, kEchoChars)});
  conversation.push_back(ChatMessage{"user", coverage_retry_message(missing_a)});
  // Last use of the conversation, so it can be moved.
  auto second = complete_chat(provider, std::move(conversation), token);
  // Any failure of the second call, cancellation included, falls back to the first slide, not to a
  // placeholder.
  if (!second) {
    log_warn(kLog, "coverage retry failed \u2014 keeping first response",
             {{"error", app_error_fmt(second.error())}});
    return std::move(*slide_a);
  }
  auto slide_b = parse_slide_blocks(*second, id, layout, citation_count);
  if (!slide_b) return std::move(*slide_a);
  // The second slide must miss strictly fewer topics; it need not cover them all. If the first
  // missed three, a second missing two wins, while one missing three loses and the first is kept.
  if (missing_topics(*slide_b, plan.topics).size() < missing_a.size()) return std::move(*slide_b);
  return std::move(*slide_a);
}

}  // namespace tovik
