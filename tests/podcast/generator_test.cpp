// The episode passes: the fixed prompts byte for byte, the user messages, the three readings of a model
// reply and the error texts with the reply cut, the outline clamps and the dialogue normalisation.
#include "podcast/generator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "llm/http_clients.hpp"
#include "llm/openai.hpp"
#include "podcast/prompts.hpp"
#include "support/fake_podcast_model.hpp"

namespace tovik {
namespace {

// kOutlinePrompt: the text as the model receives it, line by line.
const std::string kOutlinePrompt =
    "You are a podcast producer. Given grounding excerpts from the user's documents, draft a tight outline "
    "for an audio episode. Output strict JSON only:\n"
    "\n"
    "{\n"
    "  \"beats\": [\n"
    "    { \"heading\": \"<short title for this beat>\", \"note\": \"<one sentence on what to cover>\" }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- Aim for 4–7 beats. No more.\n"
    "- Stay strictly within what the documents say. Don't invent topics.\n"
    "- Order the beats so a listener can follow without prior context: hook → setup → details → implication "
    "→ wrap.\n"
    "- No markdown, no commentary outside the JSON object.";

// kDialoguePrompt: the text as the model receives it, line by line.
const std::string kDialoguePrompt =
    "You are scripting a two-host podcast based on the user's documents. Two hosts:\n"
    "\n"
    "- HOST: warm, curious generalist who asks the questions a smart listener would.\n"
    "- EXPERT: subject-matter expert. Explains, gives concrete examples from the documents, occasionally "
    "pushes back when the host oversimplifies.\n"
    "\n"
    "Output strict JSON only:\n"
    "\n"
    "{\n"
    "  \"title\": \"<≤80-char title that would make someone click play>\",\n"
    "  \"description\": \"<1–2 sentences, ≤240 chars, no spoilers>\",\n"
    "  \"turns\": [\n"
    "    { \"speaker\": \"host\" | \"expert\", \"text\": \"<one spoken turn>\" }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- Stay strictly faithful to the grounding excerpts. Do not invent statistics, names, or claims.\n"
    "- Alternate speakers most of the time. Two consecutive turns from the same speaker only when the topic "
    "genuinely needs it.\n"
    "- Each turn should sound like natural speech: contractions, pauses, the occasional 'right' or 'so'. "
    "Avoid bulleted lists, headings, or markdown — this is meant to be read aloud.\n"
    "- Open with a hook. Close with a single concise takeaway in the EXPERT's voice.\n"
    "- 12–24 turns total, depending on density of source material.\n"
    "- No URLs, no citation brackets, no stage directions.\n"
    "- Reply in the requested language; if 'auto', match the language of the documents.\n"
    "- No commentary outside the JSON object. Do not wrap the JSON in markdown fences.";

TEST(PodcastGeneratorTest, SystemPromptsAreSentExactly) {
  // These are byte counts, not characters: each dash, arrow and "≤" in the prompts takes three
  // bytes in UTF-8. They guard the copies above, so an edit made to both the copy and the real
  // prompt still fails here until the count is changed too.
  EXPECT_EQ(kOutlinePrompt.size(), 543u);
  EXPECT_EQ(kDialoguePrompt.size(), 1318u);
  EXPECT_EQ(podcast_outline_system_prompt(), kOutlinePrompt);
  EXPECT_EQ(podcast_dialogue_system_prompt(), kDialoguePrompt);
}

TEST(PodcastGeneratorTest, OutlineUserMessageUsesTrimmedOptions) {
  PodcastGenerationOptions options;
  options.focus = "  the budget  ";
  options.tone = " calm ";
  options.language = " fr ";
  // The options are trimmed but the excerpts are not: the two newlines ending the excerpt text
  // stay and the message adds two of its own, hence four in a row before the closing request.
  EXPECT_EQ(podcast_outline_user_message(options, "[1] a.md\ntext\n\n"),
            "Focus: the budget\nTone: calm\nLanguage: fr\n\nGrounding excerpts:\n\n[1] a.md\ntext\n\n\n\n"
            "Return the outline JSON now.");
  // An unset focus is replaced by the general wording, while tone and language come from the
  // option defaults.
  const PodcastGenerationOptions defaults;
  EXPECT_EQ(
      podcast_outline_user_message(defaults, "X"),
      "Focus: general overview of the documents\nTone: friendly, curious, and engaging \u2014 like NPR's "
      "Planet Money\nLanguage: auto\n\nGrounding excerpts:\n\nX\n\nReturn the outline JSON now.");
}

TEST(PodcastGeneratorTest, DialogueUserMessageClampsTheTargetAndListsTheBeats) {
  const std::vector<PodcastBeat> beats = {{"Hook", "Why it matters"}, {"Setup", "The numbers"}};
  struct Case {
    std::uint64_t target;
    std::string shown;
  };
  // The target is held between 8 and 32, ends included: 7 is shown as 8 and 33 as 32. Zero is not
  // special, it is raised to 8 like any other low number.
  const Case cases[] = {{0, "8"}, {7, "8"}, {8, "8"}, {18, "18"}, {32, "32"}, {33, "32"}, {100, "32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    PodcastGenerationOptions options;
    // Spaces alone count as no focus, because the fallback is chosen after trimming.
    options.focus = "   ";
    options.target_turns = c.target;
    EXPECT_EQ(podcast_dialogue_user_message(options, beats, "E"),
              "Focus: general overview of the documents\nTone: " + default_podcast_tone() +
                  "\nLanguage: auto\nTarget length: about " + c.shown +
                  " turns.\n\nOutline:\n1. Hook \u2014 Why it matters\n2. Setup \u2014 The numbers\n\n"
                  "Grounding excerpts:\n\nE\n\nReturn the dialogue JSON now.");
  }
  EXPECT_EQ(podcast_outline_text({}), "");
}

TEST(PodcastGeneratorTest, RepliesAreReadWholeThenByTheirFirstObject) {
  struct Case {
    std::string name;
    std::string reply;
    std::vector<PodcastBeat> want;
  };
  // Several rows pin one detail each. The bare fence follows a byte order mark and a space, which
  // must not hide it. In "brace in a string" the search for the object's end has to skip braces
  // inside strings and step over escaped quotes; otherwise it would stop at "A}". A beat may also
  // be an array read by position, heading first. Unknown keys are ignored, and a missing "beats"
  // gives an empty list instead of an error, leaving the refusal to clamp_outline.
  const Case cases[] = {
      {"plain", R"({"beats":[{"heading":"A","note":"a"}]})", {{"A", "a"}}},
      {"fenced json", "```json\n{\"beats\":[{\"heading\":\"A\",\"note\":\"a\"}]}\n```", {{"A", "a"}}},
      {"fenced bare",
       "\xEF\xBB\xBF ```\n{\"beats\":[{\"note\":\"a\",\"heading\":\"A\"}]}\n``` ",
       {{"A", "a"}}},
      {"prose around",
       "Sure! {\"beats\":[{\"heading\":\"A\",\"note\":\"a\"}]} Hope that helps.",
       {{"A", "a"}}},
      {"brace in a string",
       "Here: {\"beats\":[{\"heading\":\"A}\",\"note\":\"say \\\"}\\\" twice\"}]} bye",
       {{"A}", "say \"}\" twice"}}},
      {"array form", R"({"beats":[["A","a"]], "extra": 1})", {{"A", "a"}}},
      {"missing beats", R"({"other":[]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_outline_json(c.reply);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->beats, c.want);
  }
}

TEST(PodcastGeneratorTest, UnreadableRepliesFail) {
  // A reply that is valid JSON can still fail on its shape: a missing note, a repeated key or a
  // string where the list belongs is refused, not patched up with a default.
  const std::string cases[] = {
      "no json here at all",
      R"({"beats":[{"heading":"A"}]})",                          // a beat needs its note
      R"({"beats":[{"heading":"A","note":"a"}], "beats": []})",  // a key given twice
      R"({"beats":"many"})",
      "Sure! {\"beats\": [ {\"heading\": \"A\", ",  // never closes
  };
  for (const std::string& reply : cases) {
    SCOPED_TRACE(reply);
    EXPECT_FALSE(parse_outline_json(reply).has_value());
  }
  // A number is not converted to text for the speaker, even though unknown speaker names are
  // accepted later by normalize_dialogue.
  EXPECT_FALSE(parse_dialogue_json(R"({"turns":[{"speaker":1,"text":"x"}]})").has_value());
}

TEST(PodcastGeneratorTest, ParseErrorsQuoteTheRawReplyCut) {
  // The outline error quotes at most 600 characters, so 700 are cut and an ellipsis marks the cut.
  const std::string long_reply(700, 'x');
  const AppError outline = outline_parse_error(long_reply, "expected value at line 1 column 1");
  EXPECT_EQ(outline.kind(), ErrorKind::other);
  EXPECT_EQ(app_error_fmt(outline),
            "could not parse outline JSON from the model: json: expected value at line 1 column 1\n\n"
            "Raw output (truncated):\n" +
                std::string(600, 'x') + "\u2026");
  // The dialogue limit is 800 characters, not bytes. This reply has 801 characters in 803 bytes:
  // the first "é" is the 800th and stays whole, the second is dropped. A cut at 800 bytes would
  // split the first "é" and leave invalid UTF-8.
  const std::string dialogue_reply = std::string(799, 'y') + "\u00e9\u00e9";
  EXPECT_EQ(app_error_fmt(dialogue_parse_error(dialogue_reply, "e")),
            "could not parse dialogue JSON from the model: json: e\n\nRaw output (truncated):\n" +
                std::string(799, 'y') + "\u00e9\u2026");
  // The "(truncated)" label is fixed text and appears even when the reply is quoted in full; the
  // ellipsis alone tells whether something was cut.
  EXPECT_EQ(app_error_fmt(outline_parse_error("short", "e")),
            "could not parse outline JSON from the model: json: e\n\nRaw output (truncated):\nshort");
}

TEST(PodcastGeneratorTest, OutlineKeepsTheFirstEightBeatsWithAHeading) {
  OutlineResponse ten;
  // Headings run from h0 to h9, so the last one kept shows where the cut fell.
  for (int i = 0; i < 10; ++i) ten.beats.push_back({"h" + std::to_string(i), "n"});
  auto kept = clamp_outline(ten);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 8u);
  EXPECT_EQ(kept->back().heading, "h7");

  // The list is cut to eight before beats without a heading are removed. With h2 blanked, h0 to h7
  // are taken and seven remain; h8 does not move up.
  ten.beats[2].heading = "";
  kept = clamp_outline(ten);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 7u);  // the ninth beat does not take the dropped one's place
  EXPECT_EQ(kept->back().heading, "h7");

  // Headings are not trimmed here, so three spaces count as a heading and the beat stays. Notes
  // are cut at 240 characters and headings at 80, each with an ellipsis added on top of the limit.
  OutlineResponse spaces{{{"   ", std::string(300, 'n')}, {std::string(100, 'h'), "n"}}};
  kept = clamp_outline(spaces);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].heading, "   ");
  EXPECT_EQ((*kept)[0].note, std::string(240, 'n') + "\u2026");
  EXPECT_EQ((*kept)[1].heading, std::string(80, 'h') + "\u2026");
  // 80 letters plus the ellipsis make 81 characters; size() would give 83, as the ellipsis takes
  // three bytes.
  EXPECT_EQ(char_count((*kept)[1].heading), 81u);

  // An outline whose beats all lack a heading gives an empty list as a success. The error below is
  // kept for a reply that had no beats to begin with, so callers can receive an empty outline.
  kept = clamp_outline(OutlineResponse{{{"", "a"}}});
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->empty());

  auto none = clamp_outline(OutlineResponse{});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(app_error_fmt(none.error()),
            "the model returned no outline beats; try again with a more specific focus");
}

TEST(PodcastGeneratorTest, SpeakersAreReadLoosely) {
  struct Case {
    std::string speaker;
    PodcastSpeaker want;
  };
  // The name is trimmed and compared without regard to case, but it must match as a whole: "Expert
  // 1" is not the expert. Whatever does not match becomes the host, so an odd name never fails the
  // dialogue.
  const Case cases[] = {{" Expert ", PodcastSpeaker::expert}, {"EXPERT", PodcastSpeaker::expert},
                        {"expert", PodcastSpeaker::expert},   {"Expert 1", PodcastSpeaker::host},
                        {"guest", PodcastSpeaker::host},      {"", PodcastSpeaker::host},
                        {"host", PodcastSpeaker::host}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speaker);
    auto dialogue = normalize_dialogue(RawDialogue{"t", "d", {{c.speaker, "hello"}}});
    ASSERT_TRUE(dialogue.has_value());
    EXPECT_EQ(dialogue->turns[0].speaker, c.want);
  }
}

TEST(PodcastGeneratorTest, NormalizeDialogueSkipsBlankTurnsAndCaps) {
  RawDialogue raw;
  raw.title = "  " + std::string(90, 'T') + " ";
  raw.description = " " + std::string(250, 'D');
  // Builds 140 turns, blank and spoken in alternation, of which 70 are spoken. The cap of 60
  // counts spoken turns only: if blanks counted too, just 30 would come through and "turn 59"
  // would be missing.
  for (int i = 0; i < 70; ++i) {
    raw.turns.push_back({"host", "   "});
    raw.turns.push_back({i % 2 ? "expert" : "host", "  turn " + std::to_string(i) + "  "});
  }
  // Slot 0 is blank, so slot 1 holds the first spoken turn, which ends up as turn 0 of the result.
  raw.turns[1].text = std::string(1300, 'w');
  auto dialogue = normalize_dialogue(raw);
  ASSERT_TRUE(dialogue.has_value());
  ASSERT_EQ(dialogue->turns.size(), 60u);
  // Indexes number the kept turns without gaps, not their places in the raw reply.
  for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(dialogue->turns[i].index, i);
  EXPECT_EQ(dialogue->turns[0].text, std::string(1200, 'w') + "\u2026");
  EXPECT_EQ(dialogue->turns[59].text, "turn 59");
  // Title and description are trimmed before they are cut, so the leading spaces take nothing from
  // the 80 and 240 characters.
  EXPECT_EQ(dialogue->title, std::string(80, 'T') + "\u2026");
  EXPECT_EQ(dialogue->description, std::string(240, 'D') + "\u2026");

  // Only the title has a fallback; an empty description stays empty.
  auto untitled = normalize_dialogue(RawDialogue{"  ", "", {{"expert", "only one"}}});
  ASSERT_TRUE(untitled.has_value());
  EXPECT_EQ(untitled->title, "Untitled episode");
  EXPECT_EQ(untitled->description, "");

  // A list holding only blank turns is refused just like an empty one, since the check comes after
  // the blanks are skipped. A newline counts as blank.
  for (const RawDialogue& empty :
       {RawDialogue{"t", "d", {}}, RawDialogue{"t", "d", {{"host", " \n "}, {"expert", ""}}}}) {
    auto refused = normalize_dialogue(empty);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(app_error_fmt(refused.error()), "the model returned no dialogue turns; try regenerating");
  }
}

TEST(PodcastGeneratorTest, OptionsTakeDefaultsAndRefuseWrongTypes) {
  // Null stands for options not given and yields the defaults; the empty array further down is
  // refused, although it holds nothing either.
  auto defaults = read_podcast_options(Json(nullptr));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->target_turns, 18u);
  EXPECT_EQ(defaults->tone, "friendly, curious, and engaging \u2014 like NPR's Planet Money");
  EXPECT_EQ(defaults->language, "auto");

  // Reading keeps values as given: the focus is not trimmed and 40 is not lowered to 32, as both
  // happen when the user message is built. Unknown keys are ignored.
  auto given =
      read_podcast_options(Json{{"language", "de"}, {"focus", " x "}, {"other", 1}, {"target_turns", 40}});
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->focus, " x ");
  EXPECT_EQ(given->target_turns, 40u);
  EXPECT_EQ(given->language, "de");

  // A negative or fractional target is an error, not rounded or clamped, so a bad value cannot
  // quietly turn into a valid count.
  for (const Json& bad :
       {Json{{"target_turns", -1}}, Json{{"target_turns", 1.5}}, Json{{"tone", 3}}, Json::array()}) {
    SCOPED_TRACE(to_json_text(bad));
    EXPECT_FALSE(read_podcast_options(bad).has_value());
  }
}

// The passes against a loopback OpenAI-style server.
class PodcastPassesTest : public ::testing::Test {
 protected:
  std::shared_ptr<ChatProvider> provider() {
    return std::make_shared<OpenAiProvider>(model_.base_url(), "embed", "chat", "", provider_http_client(),
                                            true);
  }
  // GoogleTest builds a new fixture for each test, so scripted replies and recorded requests do
  // not carry over from one test to the next.
  FakePodcastModel model_;
};

TEST_F(PodcastPassesTest, BothPassesSendTheirTwoMessages) {
  // The outline reply is fenced and the dialogue reply sits in prose, so both passes also prove
  // that they use the tolerant reading, not a plain JSON parse.
  model_.answer_outline({"```json\n" + FakePodcastModel::outline_json({{"Hook", "why"}}) + "\n```"});
  model_.answer_dialogue(
      {"Sure! " + FakePodcastModel::dialogue_json("Title", "Desc", {{"host", "Hi"}, {"Expert", "Hello"}}) +
       " Enjoy."});
  PodcastGenerationOptions options;
  auto beats = generate_outline(provider(), CancelToken::make(), options, "EXC");
  ASSERT_TRUE(beats.has_value()) << app_error_fmt(beats.error());
  ASSERT_EQ(beats->size(), 1u);
  // The second pass works on the beats the first one returned, so the order of the two calls
  // matters here.
  auto dialogue = generate_dialogue(provider(), CancelToken::make(), options, *beats, "EXC");
  ASSERT_TRUE(dialogue.has_value()) << app_error_fmt(dialogue.error());
  EXPECT_EQ(dialogue->title, "Title");
  ASSERT_EQ(dialogue->turns.size(), 2u);
  EXPECT_EQ(dialogue->turns[1].speaker, PodcastSpeaker::expert);

  // Requests are listed in the order they arrived: the outline first, then the dialogue. The count
  // of two also shows that neither pass asked the model twice.
  const std::vector<Json> sent = model_.requests();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0]["messages"].size(), 2u);
  EXPECT_EQ(sent[0]["messages"][0]["role"], "system");
  EXPECT_EQ(sent[0]["messages"][0]["content"], kOutlinePrompt);
  EXPECT_EQ(sent[0]["messages"][1]["content"], podcast_outline_user_message(options, "EXC"));
  EXPECT_EQ(sent[1]["messages"][0]["content"], kDialoguePrompt);
  EXPECT_EQ(sent[1]["messages"][1]["content"], podcast_dialogue_user_message(options, *beats, "EXC"));
}

TEST_F(PodcastPassesTest, ABrokenReplyEndsInTheParseErrorWithTheReplyCut) {
  // Without a brace in the text, no reading finds an object, and 650 characters are enough to pass
  // the 600 limit.
  const std::string prose(650, 'p');
  model_.answer_outline({prose});
  auto beats = generate_outline(provider(), CancelToken::make(), {}, "EXC");
  ASSERT_FALSE(beats.has_value());
  const std::string text = app_error_fmt(beats.error());
  // The parser's own message stands between these two parts; checking only the start and the end
  // keeps the test independent of its wording.
  EXPECT_TRUE(text.starts_with("could not parse outline JSON from the model: json: ")) << text;
  EXPECT_TRUE(text.ends_with("\n\nRaw output (truncated):\n" + std::string(600, 'p') + "\u2026")) << text;
}

TEST_F(PodcastPassesTest, CancellingDuringAHeldReplyEndsTheCall) {
  model_.answer_outline({FakePodcastModel::outline_json({{"A", "a"}}), /*hold=*/true});
  CancelTokenPtr cancel = CancelToken::make();
  // generate_outline blocks this thread, so the cancel has to come from another one. Waiting for
  // the first request makes sure the call is already under way; cancelling earlier would only test
  // a token that was set beforehand.
  std::thread canceller([&] {
    model_.wait_for_requests(1);
    cancel->cancel();
  });
  auto beats = generate_outline(provider(), cancel, {}, "EXC");
  // Joined before the assertions, because a failed ASSERT returns from the test at once and
  // destroying a thread that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(beats.has_value());
  EXPECT_EQ(beats.error().kind(), ErrorKind::cancelled);
}

}  // namespace
}  // namespace tovik
