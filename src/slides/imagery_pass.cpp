// The imagery exchange and the rules for accepting its diagrams and image queries.
#include "slides/imagery_pass.hpp"

#include <utility>
#include <variant>

#include "core/log.hpp"
#include "core/text.hpp"
#include "slides/generator.hpp"
#include "slides/outline_plan.hpp"

namespace tovik {

namespace {

// Asks the chat model once for visuals and writes the accepted ones into the slides.
// run_imagery_pass builds the two messages, sends them, parses the reply and hands the entries to
// apply_imagery, the one step here that changes slides, so a failure before it leaves them
// untouched. The include flags act twice: the user message tells the model about them, and
// apply_imagery enforces them whatever the reply holds. The small helpers decide which diagram
// kind is stored and whether the Mermaid text starts plausibly.
constexpr std::string_view kLog = "tovik_lib::slides::generator";
constexpr std::size_t kMermaidCap = 4000;
constexpr std::size_t kQueryCap = 240;
constexpr std::size_t kMaxSlideBlocks = 12;

// Ties a diagram kind to the word its Mermaid source is expected to start with. The header must be
// lower case because header_accepted lowercases the line before comparing.
struct KindHeader {
  DiagramKind kind;
  std::string_view header;  // lower-cased
};

// Headers are matched as prefixes, so "statediagram" also accepts a first line of
// "stateDiagram-v2".
constexpr KindHeader kHeaders[] = {
    {DiagramKind::flowchart, "flowchart"}, {DiagramKind::sequence, "sequencediagram"},
    {DiagramKind::class_, "classdiagram"}, {DiagramKind::mindmap, "mindmap"},
    {DiagramKind::gantt, "gantt"},         {DiagramKind::pie, "pie"},
    {DiagramKind::state, "statediagram"},  {DiagramKind::er, "erdiagram"},
};

// Adds "graph", the other Mermaid keyword for a flowchart, which the per-kind table does not hold.
constexpr std::string_view kAnyHeader[] = {"flowchart",    "graph",        "sequencediagram",
                                           "classdiagram", "statediagram", "erdiagram",
                                           "mindmap",      "gantt",        "pie"};

// Accepts both the short names from the prompt and the Mermaid header spellings, ignoring case and
// outer white space: " SequenceDiagram " becomes sequence. An unknown or empty name falls back to
// flowchart rather than rejecting the diagram.
DiagramKind map_kind(std::string_view text) {
  const std::string key = ascii_lower(trim_white_space(text));
  if (key == "sequence" || key == "sequencediagram") return DiagramKind::sequence;
  if (key == "class" || key == "classdiagram") return DiagramKind::class_;
  if (key == "mindmap") return DiagramKind::mindmap;
  if (key == "gantt") return DiagramKind::gantt;
  if (key == "pie") return DiagramKind::pie;
  if (key == "state" || key == "statediagram") return DiagramKind::state;
  if (key == "er" || key == "erdiagram") return DiagramKind::er;
  return DiagramKind::flowchart;
}

std::string_view header_of(DiagramKind kind) {
  for (const KindHeader& h : kHeaders) {
    if (h.kind == kind) return h.header;
  }
  return "flowchart";
}

// Looks at the first line only, so a source that opens with a comment or a directive is refused. A
// header of a different kind still passes through the general list: kind flowchart with "graph TD"
// fails the first test and is accepted by the second.
bool header_accepted(DiagramKind kind, std::string_view source) {
  // Without a line break find returns npos, and substr then takes the whole source.
  std::string_view line = source.substr(0, source.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string first = ascii_lower(trim_white_space(line));
  if (first.starts_with(header_of(kind))) return true;
  for (std::string_view h : kAnyHeader) {
    if (first.starts_with(h)) return true;
  }
  return false;
}

// Checks the slide's top-level blocks; an image nested inside a columns block does not count.
bool has_image_block(const Slide& slide) {
  for (const SlideBlock& b : slide.blocks) {
    if (std::holds_alternative<SlideBlock::Image>(b.value)) return true;
  }
  return false;
}

}  // namespace

// The 1-based slide_index and the kind names are a contract with apply_imagery and map_kind, so a
// change to either needs a matching change there.
const std::string_view kImagerySystemPrompt =
    "You suggest visuals for an existing slide deck. Return strict JSON only:\n"
    "\n"
    "{\n"
    "  \"entries\": [\n"
    "    {\n"
    "      \"slide_index\": <1-based slide number>,\n"
    "      \"diagram\": { \"kind\": "
    "\"flowchart\"|\"sequence\"|\"class\"|\"mindmap\"|\"gantt\"|\"pie\"|\"state\"|\"er\", "
    "\"mermaid_source\": "
    "\"...\" } | null,\n"
    "      \"image_query\": \"<short search query>\" | null\n"
    "    }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- Only suggest a diagram for slides whose layout is 'diagram_focus' or whose intent is genuinely "
    "structural (process, hierarchy, comparison).\n"
    "- Mermaid source must be valid Mermaid v10 syntax. No HTML, no inline styles.\n"
    "- image_query strings are search queries (e.g. for Unsplash). 4\u20138 words, no quotes.\n"
    "- Skip slides that don't need either; return null for both fields.\n"
    "- One entry per slide. No commentary outside the JSON.";

std::string imagery_user_message(const std::vector<Slide>& slides, bool include_diagrams,
                                 bool include_image_suggestions) {
  std::string summary;
  const std::vector<std::string> lines = slide_summary_lines(slides, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) summary += '\n';
    summary += lines[i];
  }
  return "Slides:\n" + summary + "\n\nInclude diagrams: " + (include_diagrams ? "true" : "false") +
         "\nInclude image suggestions: " + (include_image_suggestions ? "true" : "false") +
         "\n\nReturn the imagery JSON now.";
}

Result<ImageryRaw> parse_imagery_json(std::string_view reply) {
  return read_model_reply(reply, [](std::string_view text) { return read_imagery_raw(text); });
}

// Entries may name the same slide more than once. A later valid diagram replaces an earlier one,
// whereas a second image query is skipped because the first has already added an image block.
void apply_imagery(std::vector<Slide>& slides, const std::vector<ImageryEntry>& entries,
                   bool include_diagrams, bool include_image_suggestions) {
  for (const ImageryEntry& entry : entries) {
    // The index is 1-based and unsigned, so 0 has to be refused before the subtraction below would
    // wrap. With 5 slides, 1 to 5 are accepted and 6 is skipped.
    if (entry.slide_index == 0 || entry.slide_index > slides.size()) continue;
    Slide& slide = slides[entry.slide_index - 1];
    if (include_diagrams && entry.diagram) {
      const DiagramKind kind = map_kind(entry.diagram->kind);
      std::string source = slides::clamp_chars(trim_white_space(entry.diagram->mermaid_source), kMermaidCap);
      // A refused source leaves the slide's existing diagram in place.
      if (!source.empty() && header_accepted(kind, source)) {
        slide.diagram = Diagram{kind, std::move(source), std::nullopt};
      }
    }
    if (include_image_suggestions && entry.image_query) {
      const std::string_view query = trim_white_space(*entry.image_query);
      const bool image_layout =
          slide.layout == SlideLayout::image_right || slide.layout == SlideLayout::image_full;
      // The block is appended, so a slide that already holds 12 blocks is left alone; one with 11
      // reaches the limit exactly.
      if (!query.empty() && image_layout && !has_image_block(slide) &&
          slide.blocks.size() < kMaxSlideBlocks) {
        slide.blocks.push_back(SlideBlock{
            SlideBlock::Image{ImageSource{ImageSource::AiSuggestion{slides::clamp_chars(query, kQueryCap)}},
                              std::nullopt, ""}});
      }
    }
  }
}

void run_imagery_pass(std::vector<Slide>& slides, bool include_diagrams, bool include_image_suggestions,
                      const std::shared_ptr<ChatProvider>& provider, const CancelTokenPtr& token) {
  std::vector<ChatMessage> messages{
      ChatMessage{"system", std::string(kImagerySystemPrompt)},
      ChatMessage{"user", imagery_user_message(slides, include_diagrams, include_image_suggestions)}};
  auto reply = complete_chat(provider, std::move(messages), token);
  // The pass is optional to the deck, so a failure is logged and goes no further; the caller gets
  // no sign of it.
  if (!reply) {
    log_warn(kLog, "imagery pass failed \u2014 continuing without diagrams",
             {{"error", app_error_fmt(reply.error())}});
    return;
  }
  auto parsed = parse_imagery_json(*reply);
  if (!parsed) {
    log_warn(kLog, "imagery JSON parse failed \u2014 skipping", {{"error", app_error_fmt(parsed.error())}});
    return;
  }
  apply_imagery(slides, parsed->entries, include_diagrams, include_image_suggestions);
}

}  // namespace tovik
