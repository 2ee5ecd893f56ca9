// The outline exchange, its repair retry and the closing rule.
#include "slides/outline_pass.hpp"

#include <utility>

#include "core/log.hpp"
#include "core/text.hpp"
#include "slides/content_pass.hpp"
#include "slides/generator.hpp"

namespace tovik {

namespace {

// Asks the chat model for a deck outline and turns the reply into a slide plan that ends with a
// closing slide. run_outline_pass sends the prompts, and when the reply does not parse it sends
// one further request that shows the model its own answer and the error. The parsed outline then
// goes through normalize_outline, which plans the slides, enforces the closing slide and cuts the
// deck's texts. Failures come back as errors, and an outline that parses but holds no usable
// slides is not asked for again.
constexpr std::string_view kLog = "tovik_lib::slides::generator";
// Limits the count a caller can request and is also quoted in the prompt as the upper end of the
// free choice. The size of the finished plan is bounded separately by kMaxPlannedSlides.
constexpr std::uint64_t kMaxTargetSlides = 30;
// Bounds how much of a failed reply is sent back with the repair request, so a very long answer
// does not inflate the second exchange.
constexpr std::size_t kEchoChars = 1200;
// The title, subtitle and description caps repeat the 90, 140 and 280 characters promised in the
// system prompt. They are enforced here because a model may overrun them, so both places should
// change together.
constexpr std::size_t kTitleCap = 90;
constexpr std::size_t kSubtitleCap = 140;
constexpr std::size_t kDescriptionCap = 280;
constexpr std::size_t kIntentCap = 240;

}  // namespace

// The rule about ending with "closing" is also enforced in code by normalize_outline; the
// grouping, ordering and coverage rules rest on the model following this text.
const std::string_view kOutlineSystemPrompt =
    "You design presentation slide decks from grounded source material.\n"
    "\n"
    "Return a single JSON object with this exact shape (no markdown fences, no commentary):\n"
    "\n"
    "{\n"
    "  \"title\": \"<\u226490-char deck title>\",\n"
    "  \"subtitle\": \"<\u2264140-char optional subtitle, may be empty>\",\n"
    "  \"description\": \"<\u2264280-char one-sentence summary of what the deck covers>\",\n"
    "  \"slides\": [\n"
    "    {\n"
    "      \"title\": \"<\u226490-char slide title>\",\n"
    "      \"layout_hint\": \"<one of: title_slide, section_header, title_and_content, two_column, "
    "three_column, quote_slide, stats_highlight, diagram_focus, image_right, image_full, comparison_table, "
    "closing>\",\n"
    "      \"intent\": \"<one sentence on what this slide should accomplish>\",\n"
    "      \"topics\": [\"<exact source section / sub-topic 1>\", \"<sub-topic 2>\", ...],\n"
    "      \"citation_hints\": [<optional integer indices into the grounding excerpts list>]\n"
    "    }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Coverage rules (most important \u2014 read carefully):\n"
    "- Read every grounding excerpt before deciding the structure. The deck must cover the major topics "
    "present in the source \u2014 do not drop sections.\n"
    "- The `topics` array is the slide's NON-NEGOTIABLE CHECKLIST. List every section, chapter, item, or "
    "sub-topic the slide must address, in the order they should appear inside the slide. Use the source's "
    "exact section names / labels (e.g. 'Bab 3: Metodologi', 'Project: Alpha (2024)', 'Education', "
    "'Skills'). Single-topic slides still get a one-element array. `title_slide` and `closing` may use an "
    "empty array.\n"
    "- When the user asks for fewer slides than there are sections, GROUP related sections under one slide "
    "and put EACH grouped section as its own item in `topics`. Do not silently skip content. Example: 12 "
    "chapters into 6 content slides \u2192 each content slide lists 2 chapters in its `topics`.\n"
    "- When the user asks for more slides than there are sections, split the largest sections into "
    "multiple focused slides; each slide's `topics` should still list the specific sub-topics it "
    "addresses.\n"
    "- `intent` is the one-sentence summary; `topics` is the contract. They must agree \u2014 every name in "
    "`topics` should be reflected in `intent` and vice versa. The downstream content pass treats `topics` "
    "as authoritative.\n"
    "\n"
    "Ordering rules (critical):\n"
    "- For CVs, resumes, portfolios, project lists, work histories, or any content where items have dates: "
    "order slides REVERSE-CHRONOLOGICALLY (most recent first). The newest experience or project should "
    "appear before older ones.\n"
    "- Example: a project from Oct 2025 must come before a project from Feb 2025; a job from 2024 must come "
    "before a job from 2022.\n"
    "- For non-time-based content, follow the natural reading order of the source document (top to bottom, "
    "section by section). Do not shuffle sections without reason.\n"
    "- When grouping multiple time-bound items into one slide (e.g. 'Projects'), still list them inside "
    "that slide newest-first, AND list them newest-first in `topics`.\n"
    "\n"
    "Layout rules:\n"
    "- Stay strictly within what the documents say. Don't invent topics.\n"
    "- First slide is always layout_hint=\"title_slide\". Last slide is always \"closing\".\n"
    "- Use \"section_header\" sparingly \u2014 only if the deck has 2+ clear chapters.\n"
    "- Pick varied layouts: not every slide should be \"title_and_content\". Use \"two_column\" for "
    "comparisons, \"stats_highlight\" only when 3\u20134 concrete numbers exist.\n"
    "- When a slide has 4+ items in `topics`, prefer \"two_column\" or \"three_column\" so each topic gets "
    "a dedicated region instead of being squashed into a single bullets block.\n"
    "- Use \"diagram_focus\" only when the topic genuinely benefits from a diagram.\n"
    "- Follow the slide count directive in the user message. The hard cap is 40 regardless.\n"
    "- Pure JSON \u2014 no commentary outside the object.";

// Words the slide count for the user message. Without a target the model is given a range to
// choose from; with one it is given an exact count that includes the opening and closing slides.
std::string outline_count_directive(const std::optional<std::uint64_t>& target_slides) {
  if (!target_slides) {
    return "Target slide count: choose what fits the source \u2014 typically 6\u2013" +
           std::to_string(kMaxTargetSlides) +
           ". Use fewer slides for short or single-topic documents and more only when the source has enough "
           "distinct sections to fill them. The deck MUST start with a `title_slide` and MUST end with a "
           "`closing` slide that summarises the key takeaways.";
  }
  // Brings the request into 1 to 30: 0 becomes 1 and 50 becomes 30.
  const std::uint64_t n = *target_slides == 0 ? 1 : std::min(*target_slides, kMaxTargetSlides);
  // Leaves out the opening and closing slides, so a target of 10 budgets 8 for content. The test
  // for small counts is needed because the subtraction is unsigned and 1 - 2 would wrap to a huge
  // number.
  const std::uint64_t m = n < 2 ? 0 : n - 2;
  return "Target slide count: exactly " + std::to_string(n) +
         " slides INCLUDING a `title_slide` as slide 1 and a `closing` slide as slide " + std::to_string(n) +
         " that wraps up the deck with key takeaways. Budget the remaining " + std::to_string(m) +
         " slide(s) for content. Aim for this exact count; do not pad.";
}

// Puts the options first and the excerpts last, followed by the request for JSON. Only the focus
// has a fallback; a blank tone, audience or language leaves its label with nothing after it.
std::string outline_user_message(const SlideGenerationOptions& options, std::string_view excerpts) {
  std::string focus(trim_white_space(options.focus));
  if (focus.empty()) focus = "general overview of the documents";
  std::string out = "Focus: " + focus + "\n";
  out += "Tone: " + std::string(trim_white_space(options.tone)) + "\n";
  out += "Audience: " + std::string(trim_white_space(options.audience)) + "\n";
  out += "Language: " + std::string(trim_white_space(options.language)) + "\n";
  out += "\nDensity: " + std::string(density_text(options.density)) + "\n";
  out += outline_count_directive(options.target_slides) + "\n";
  out += "\nGrounding excerpts:\n\n";
  // The excerpts go in exactly as given, without trimming or cutting, so their size is up to the
  // caller.
  out += excerpts;
  out += "\n\nReturn the outline JSON now.";
  return out;
}

Result<OutlineRaw> parse_outline_json(std::string_view reply) {
  return read_model_reply(reply, [](std::string_view text) { return read_outline_raw(text); });
}

// Takes the parsed outline by value and consumes it. It fails both when the model gave no slides
// and when planning leaves none, with separate messages so that the two cases can be told apart.
Result<OutlineResult> normalize_outline(OutlineRaw raw) {
  if (raw.slides.empty()) {
    return fail(
        AppError::other("the model returned no outline slides \u2014 try again with a more specific focus"));
  }
  OutlineResult out;
  // Only the slides are moved out here; the title, subtitle and description of raw are still
  // intact and are read further down.
  out.plan = plan_slides_from_outline(std::move(raw.slides), kMaxPlannedSlides);
  if (out.plan.empty()) return fail(AppError::other("outline contained no usable slides after validation"));

  // This reference is good only until the plan grows. The branch that appends does not touch it
  // afterwards, and the other branch does not change the plan's size.
  SlidePlan& last = out.plan.back();
  // The hint is compared after normalize_layout, so the test depends on the layout the text maps
  // to and not on its exact spelling.
  if (normalize_layout(last.layout_hint) != SlideLayout::closing) {
    // With room left, a closing slide is added and no planned content is lost, though the deck
    // becomes one slide longer than the model's plan. A full plan cannot grow, so its last slide
    // is converted instead.
    if (out.plan.size() < kMaxPlannedSlides) {
      out.plan.push_back(SlidePlan{"Key takeaways",
                                   "closing",
                                   "Wrap up the deck: summarise the most important takeaways from the source "
                                   "and end with a clear closing thought or call to action.",
                                   {},
                                   {}});
    } else {
      last.layout_hint = "closing";
      // The system prompt calls topics a binding checklist for the content pass, so leaving them
      // would pull the converted slide back to its old subject.
      last.topics.clear();
      if (trim_white_space(last.intent).empty()) {
        last.intent =
            "Wrap up the deck: summarise the key takeaways from the source and end with a clear closing "
            "thought.";
      } else {
        // The wrap-up instruction goes in front, so the model's own intent is what gives way when
        // the combined text exceeds 240 characters.
        last.intent = slides::clamp_chars(
            "Wrap up the deck \u2014 summarise the key takeaways and close out. Original intent: " +
                last.intent,
            kIntentCap);
      }
    }
  }
  // A title is one line: the model's line breaks and tabs become spaces (a deck refuses them).
  out.title = slides::clamp_chars(trim_white_space(single_line(raw.title)), kTitleCap);
  std::string subtitle = slides::clamp_chars(trim_white_space(single_line(raw.subtitle)), kSubtitleCap);
  // A subtitle that is blank after trimming stays unset and is not stored as an empty string.
  if (!subtitle.empty()) out.subtitle = std::move(subtitle);
  // Unlike the title and subtitle, the description is not passed through single_line, so line
  // breaks inside it are kept.
  out.description = slides::clamp_chars(trim_white_space(raw.description), kDescriptionCap);
  return out;
}

// Runs at most two exchanges. The second happens only when the first reply arrived but could not
// be parsed; a failed or cancelled call is returned at once.
Result<OutlineResult> run_outline_pass(const SlideGenerationOptions& options, std::string_view excerpts,
                                       const std::shared_ptr<ChatProvider>& provider,
                                       const CancelTokenPtr& token) {
  std::vector<ChatMessage> messages{ChatMessage{"system", std::string(kOutlineSystemPrompt)},
                                    ChatMessage{"user", outline_user_message(options, excerpts)}};
  // The messages are passed as a copy here because the repair request has to extend the same
  // conversation.
  auto first = complete_chat(provider, messages, token);
  if (!first) return fail(std::move(first).error());
  auto parsed = parse_outline_json(*first);
  if (!parsed) {
    const std::string error = app_error_fmt(parsed.error());
    log_warn(kLog, "outline JSON parse failed \u2014 retrying with repair prompt", {{"error", error}});
    // Adding the reply as an assistant turn lets the model see what it is being asked to repeat.
    // The original prompts are still at the front, so the source excerpts are available to it
    // again.
    messages.push_back(ChatMessage{"assistant", slides::truncate_chars(*first, kEchoChars)});
    messages.push_back(
        ChatMessage{"user", "Your previous response could not be parsed as JSON. Error: " + error +
                                ". Please repeat the response as strict JSON only. No markdown, "
                                "no commentary."});
    // Nothing needs the conversation after this call, so it is moved.
    auto second = complete_chat(provider, std::move(messages), token);
    if (!second) return fail(std::move(second).error());
    // Overwrites the failed result, so the code after this block sees one outcome whichever
    // attempt succeeded.
    parsed = parse_outline_json(*second);
    if (!parsed) {
      return fail(
          AppError::other("outline JSON parse still failed after retry: " + app_error_fmt(parsed.error())));
    }
  }
  return normalize_outline(std::move(*parsed));
}

}  // namespace tovik
