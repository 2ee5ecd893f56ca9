// The model exchange against a scripted in-process provider (the collector is what is tested here, not
// a client), the reply's first object, the cutters, layout names, short ids and the placeholder slide.
#include "slides/generator.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/text.hpp"

namespace tovik {
namespace {

// Sends its script into the channel from the calling thread, then returns its result. Records what it
// was given. Immutable script; one call at a time.
class ScriptedProvider : public ChatProvider {
 public:
  ScriptedProvider(std::vector<StreamItem> items, Status result)
      : items_(std::move(items)), result_(std::move(result)) {}

  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override {
    // The arguments are stored before the first send, so a test can still inspect them when the
    // script is cut short by a refused send.
    messages_ = std::move(messages);
    cancel_ = std::move(cancel);
    for (const StreamItem& item : items_) {
      // A collector that stops reading early makes this return its own error instead of result_,
      // so the case fails on a message it did not expect rather than passing by luck.
      if (!tx.send(item)) return fail(AppError::other("reader went away"));
    }
    // The result comes only after the whole script has gone out, which lets one case combine a
    // stream error with a provider failure and check which of the two is reported.
    return result_;
  }
  Status ping() override { return {}; }
  std::string_view name() const override { return "scripted"; }

  std::vector<ChatMessage> messages_;
  CancelTokenPtr cancel_;

 private:
  std::vector<StreamItem> items_;
  Status result_;
};

// Errors are compared by their formatted text. Cases can build the expected text through the same
// formatter, so they need not copy the wording of the missing key and cancelled errors.
std::string message_of(const AppError& e) {
  return app_error_fmt(e);
}

TEST(GeneratorTest, CompleteChatDecidesBetweenTextStreamErrorAndProviderError) {
  struct Case {
    const char* name;
    std::vector<StreamItem> items;
    Status result;
    // An empty string and nullopt differ here: "" expects success with no text, while nullopt
    // expects a failure, and only then are kind and message checked.
    std::optional<std::string> text;  // expected text, or
    ErrorKind kind = ErrorKind::other;
    std::string message;
  };
  // The order of precedence is provider error, then the last stream error, then the joined tokens.
  // Text gathered before a failure is dropped: "par" followed by a cancelled result gives only the
  // cancelled error. A stream that ends without a done item still succeeds, as the empty and
  // untrimmed cases show.
  const Case cases[] = {
      {"tokens then done",
       {StreamItem::token("Hel"), StreamItem::token("lo"), StreamItem::done()},
       {},
       "Hello",
       ErrorKind::other,
       ""},
      {"nothing at all", {}, {}, "", ErrorKind::other, ""},
      {"untrimmed", {StreamItem::token("  {} \n")}, {}, "  {} \n", ErrorKind::other, ""},
      {"last stream error wins",
       {StreamItem::token("a"), StreamItem::error("first"), StreamItem::token("b"),
        StreamItem::error("second")},
       {},
       std::nullopt,
       ErrorKind::other,
       "chat stream error: second"},
      {"error then tokens still fails",
       {StreamItem::error("late"), StreamItem::token("x"), StreamItem::done()},
       {},
       std::nullopt,
       ErrorKind::other,
       "chat stream error: late"},
      {"provider error wins over stream error",
       {StreamItem::error("stream broke")},
       fail(AppError::missing_api_key("openai")),
       std::nullopt,
       ErrorKind::missing_api_key,
       message_of(AppError::missing_api_key("openai"))},
      {"provider cancelled",
       {StreamItem::token("par"), StreamItem::done()},
       fail(AppError::cancelled()),
       std::nullopt,
       ErrorKind::cancelled,
       message_of(AppError::cancelled())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto provider = std::make_shared<ScriptedProvider>(c.items, c.result);
    auto got = complete_chat(provider, {{"user", "hi"}}, CancelToken::make());
    if (c.text) {
      ASSERT_TRUE(got) << message_of(got.error());
      EXPECT_EQ(*got, *c.text);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind(), c.kind);
      EXPECT_EQ(message_of(got.error()), c.message);
    }
  }
}

TEST(GeneratorTest, CompleteChatCarriesAThousandTokensThroughTheBoundedChannelInOrder) {
  std::vector<StreamItem> items;
  std::string want;
  // Each token is a different number with a comma, so a lost, doubled or swapped token changes the
  // joined text "0,1,2,...". The provider sends all of them before it returns, so a collector that
  // waited for the return before reading would stall once a blocking channel was full.
  for (int i = 0; i < 1000; ++i) {
    items.push_back(StreamItem::token(std::to_string(i) + ","));
    want += std::to_string(i) + ",";
  }
  items.push_back(StreamItem::done());
  auto provider = std::make_shared<ScriptedProvider>(items, Status{});
  auto got = complete_chat(provider, {}, CancelToken::make());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
}

TEST(GeneratorTest, CompleteChatPassesMessagesAndTokenUnchangedAndReleasesTheProvider) {
  auto provider =
      std::make_shared<ScriptedProvider>(std::vector<StreamItem>{StreamItem::token("ok")}, Status{});
  auto token = CancelToken::make();
  auto got = complete_chat(provider, {{"system", "S"}, {"user", "U"}}, token);
  ASSERT_TRUE(got);
  ASSERT_EQ(provider->messages_.size(), 2u);
  EXPECT_EQ(provider->messages_[0].role, "system");
  EXPECT_EQ(provider->messages_[0].content, "S");
  EXPECT_EQ(provider->messages_[1].role, "user");
  EXPECT_EQ(provider->messages_[1].content, "U");
  // This compares pointers: the provider must get the caller's own token, since cancelling a
  // separate one would not reach it.
  EXPECT_EQ(provider->cancel_, token);
  // A normal finish must leave the token untouched, because the caller may go on using it for
  // further work.
  EXPECT_FALSE(token->is_cancelled());
  // Only the test's own reference may remain on return. A worker still holding the provider would
  // make the count 2 and could outlive what the caller believes is finished.
  EXPECT_EQ(provider.use_count(), 1);
}

TEST(GeneratorTest, CompleteChatRepairsTextThatIsNotUtf8) {
  // A lone continuation byte and a sequence cut short.
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector<StreamItem>{StreamItem::token("a\x80"), StreamItem::token("b\xE2\x82")}, Status{});
  auto got = complete_chat(provider, {}, CancelToken::make());
  ASSERT_TRUE(got);
  EXPECT_TRUE(is_valid_utf8(*got));
  // Replacement goes byte by byte: the stray 0x80 gives one U+FFFD, and the cut sequence E2 82
  // gives two, not one for the whole sequence.
  EXPECT_EQ(*got, "a\uFFFDb\uFFFD\uFFFD");

  auto failing =
      std::make_shared<ScriptedProvider>(std::vector<StreamItem>{StreamItem::error("bad \xFF")}, Status{});
  auto err = complete_chat(failing, {}, CancelToken::make());
  ASSERT_FALSE(err);
  // Error text passes through the same repair as reply text, so a provider's raw bytes cannot leak
  // into a message.
  EXPECT_EQ(message_of(err.error()), "chat stream error: bad \uFFFD");
}

TEST(GeneratorTest, ExtractJsonObjectFindsTheFirstBalancedObject) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::string_view> want;
  };
  // Braces count only outside strings, so the } in "x}y" does not close the object. Balance is all
  // that is checked, not valid JSON, which is why a backslash outside a string passes. In the
  // unclosed case the depth goes 1, 2, 1 and never reaches 0, so the answer is nullopt even though
  // the inner {"b": 1} is balanced.
  const Case cases[] = {
      {"prose around", "Sure! {\"a\": \"x}y\"} Hope that helps.", "{\"a\": \"x}y\"}"},
      {"escaped quote keeps the string open", R"(x {"a": "q\"}{", "b": 1} y)", R"({"a": "q\"}{", "b": 1})"},
      {"escaped backslash ends the escape", R"({"a": "\\"} })", R"({"a": "\\"})"},
      {"nested then second object", R"({"a": {"b": 1}} {"c": 2})", R"({"a": {"b": 1}})"},
      {"closing brace before the first opening", "} {\"k\": 1}", "{\"k\": 1}"},
      {"unclosed first object, later object not tried", R"({"a": {"b": 1})", std::nullopt},
      {"no brace", "just words", std::nullopt},
      {"empty", "", std::nullopt},
      {"several-byte characters", "é {\"t\": \"héllo 🙂 {\"} ü", "{\"t\": \"héllo 🙂 {\"}"},
      {"backslash outside a string", R"({\ "a": 1})", R"({\ "a": 1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_json_object(c.text), c.want);
  }
}

TEST(GeneratorTest, ExtractJsonObjectAnswersAViewIntoItsArgument) {
  const std::string text = "before {\"a\":1} after";
  auto got = extract_json_object(text);
  ASSERT_TRUE(got);
  // "before " is 7 bytes long, so the view must start at offset 7 of the same buffer. The result
  // is therefore usable only while the argument's text lives.
  EXPECT_EQ(got->data(), text.data() + 7);
}

TEST(GeneratorTest, CuttersCountScalarValuesAndMarkTheCut) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view truncated;
    std::string_view clamped;
  };
  // The two cutters differ in whether the mark counts towards max. For "héllo!" at 5,
  // truncate_chars keeps five characters and adds the mark, six in all, while clamp_chars keeps
  // four plus the mark. At 0 the first still gives the mark and the second gives nothing.
  const Case cases[] = {
      {"", 5, "", ""},
      {"héllo", 5, "héllo", "héllo"},
      {"héllo!", 5, "héllo…", "héll…"},
      {"héllo wörld", 5, "héllo…", "héll…"},
      {"🙂🙂🙂", 3, "🙂🙂🙂", "🙂🙂🙂"},
      {"🙂🙂🙂🙂", 3, "🙂🙂🙂…", "🙂🙂…"},
      {"ab", 1, "a…", "…"},
      {"a", 1, "a", "a"},
      {"abc", 0, "…", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.max));
    EXPECT_EQ(slides::truncate_chars(c.text, c.max), c.truncated);
    EXPECT_EQ(slides::clamp_chars(c.text, c.max), c.clamped);
    // Only the clamped form is held to max, since the truncated one may run one character over.
    EXPECT_LE(char_count(slides::clamp_chars(c.text, c.max)), c.max);
  }
}

TEST(GeneratorTest, NormalizeLayoutKnowsTheAliasesAndNothingElse) {
  struct Case {
    std::string_view text;
    std::optional<SlideLayout> want;
  };
  // Outer white space is trimmed, including the no-break and ideographic spaces, but inner spaces
  // and hyphens are not turned into underscores. An unknown name gives nullopt, which leaves the
  // choice of a fallback to the caller.
  const Case cases[] = {
      {"title_slide", SlideLayout::title_slide},
      {"  Title \t", SlideLayout::title_slide},
      {"\u00A0section\u3000", SlideLayout::section_header},
      {"Content", SlideLayout::title_and_content},
      {"default", SlideLayout::title_and_content},
      {"2_column", SlideLayout::two_column},
      {"3_COLUMN", SlideLayout::three_column},
      {"quote", SlideLayout::quote_slide},
      {"numbers", SlideLayout::stats_highlight},
      {"diagram", SlideLayout::diagram_focus},
      {"image_split", SlideLayout::image_right},
      {"Hero_Image", SlideLayout::image_full},
      {"table", SlideLayout::comparison_table},
      {"thank_you", SlideLayout::closing},
      {"QA", SlideLayout::closing},
      {"two-column", std::nullopt},
      {"title slide", std::nullopt},
      {"", std::nullopt},
      {"intro", std::nullopt},
      {"TİTLE", std::nullopt},  // only A-Z are lowered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_layout(c.text), c.want);
  }
}

TEST(GeneratorTest, LayoutNameRoundTripsThroughNormalizeLayout) {
  // The loop relies on the enumerators running from 0 without gaps and on closing being the last.
  // A layout added after closing would go untested until this bound is changed.
  for (int i = 0; i <= static_cast<int>(SlideLayout::closing); ++i) {
    const auto layout = static_cast<SlideLayout>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(normalize_layout(layout_name(layout)), layout);
  }
  // The round trip alone would also accept an alias such as "table", so one canonical spelling is
  // pinned here.
  EXPECT_EQ(layout_name(SlideLayout::comparison_table), "comparison_table");
}

TEST(GeneratorTest, NewHexIdIsEightLowercaseHexDigitsAndVaries) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_hex_id();
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // Eight hex digits allow about 4.3 billion ids, so a repeat among 50 random ones is very
  // unlikely. The bound tolerates up to four repeats, yet fails for a constant or barely varying
  // source.
  EXPECT_GT(seen.size(), 45u);
}

TEST(GeneratorTest, FailedSlidePlaceholderQuotesACutErrorAndKeepsTheWholeReason) {
  const std::string error(500, 'e');
  const Slide slide = failed_slide_placeholder("s-3-abc", SlideLayout::two_column, error);
  EXPECT_EQ(slide.id, "s-3-abc");
  // The function is given no position, so the index stays 0 even though the id contains a 3.
  EXPECT_EQ(slide.index, 0u);
  EXPECT_EQ(slide.layout, SlideLayout::two_column);
  ASSERT_EQ(slide.blocks.size(), 2u);
  EXPECT_EQ(slide.blocks[0], (SlideBlock{SlideBlock::Title{"Generation failed", 1}}));
  const auto* paragraph = std::get_if<SlideBlock::Paragraph>(&slide.blocks[1].value);
  // get_if answers null when the block holds another kind, so the test must stop here before the
  // pointer is read.
  ASSERT_NE(paragraph, nullptr);
  EXPECT_EQ(paragraph->emphasis, Emphasis::normal);
  // Of the 500 characters, 200 are shown, followed by the cut mark and then the sentence's own
  // full stop. The status checked below keeps all 500.
  EXPECT_EQ(paragraph->text, "This slide could not be generated: " + std::string(200, 'e') +
                                 "…. Use \"Retry this slide\" in the editor.");
  EXPECT_TRUE(slide.speaker_notes.empty());
  EXPECT_FALSE(slide.diagram);
  EXPECT_FALSE(slide.background);
  EXPECT_TRUE(slide.citations.empty());
  EXPECT_EQ(slide.status, (SlideStatus{SlideStatus::Kind::error, error}));
}

TEST(GeneratorTest, ReadModelReplyTriesCleanedThenFirstObjectThenRawText) {
  // A reader that accepts only texts starting and ending with braces, and says what it was given.
  auto read = [](std::string_view text) -> std::expected<std::string, std::string> {
    if (!text.empty() && text.front() == '{' && text.back() == '}') return std::string(text);
    // The refusal repeats the text it was given, so a failing case reveals which attempt's error
    // was passed on.
    return std::unexpected("refused: " + std::string(text));
  };
  struct Case {
    const char* name;
    std::string_view reply;
    std::expected<std::string, std::string> want;
  };
  // The yaml fence is refused at the first attempt and read through its object. In the last case
  // three spaces follow "refused:", one from the reader and two from the reply, which shows that
  // the error belongs to the untrimmed text.
  const Case cases[] = {
      {"fenced json", "\n```json\n{\"a\":1}\n```\n", "{\"a\":1}"},
      {"other fence tag reads through the object", "```yaml\n{\"a\":1}\n```", "{\"a\":1}"},
      {"prose", "Here: {\"a\":1} done", "{\"a\":1}"},
      {"no object: raw reply's error", "  nothing  ", std::unexpected("refused:   nothing  ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_model_reply(c.reply, read), c.want);
  }
}

}  // namespace
}  // namespace tovik
