// The prompts of a block rewrite and the reading of the model's reply into the new block, pictures kept.
// The exchange itself runs through the command's suite against the loopback server.
#include "slides/rewrite_block.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using B = SlideBlock;

SlideBlock image_block(ImageSource src, std::optional<std::string> caption, std::string alt) {
  return B{B::Image{std::move(src), std::move(caption), std::move(alt)}};
}

// The picture shared by the image tests. No reply below contains this data, so finding it in a
// result shows that it was carried over from the original block.
const ImageSource kPicture{ImageSource::DataUrl{"image/png", "iVBORw0KGgo="}};

TEST(RewriteBlockTest, SystemPromptIsTheFixedText) {
  // The length pins the whole prompt, so any edit to its wording has to change this number as
  // well, even where the two checks below still hold.
  EXPECT_EQ(kRewriteSystemPrompt.size(), 234u);
  EXPECT_EQ(kRewriteSystemPrompt.substr(0, 55), "You rewrite a single block from a presentation slide.\n\n");
  EXPECT_NE(kRewriteSystemPrompt.find("same `kind` as"), std::string_view::npos);
}

TEST(RewriteBlockTest, UserMessageCarriesTheBlockWithKeysByNameAndTheInstructionAsGiven) {
  const SlideBlock quote{B::Quote{"Be \"bold\"\n", std::nullopt}};
  // Keys appear in alphabetical order, which makes the message predictable, and an unset
  // attribution is written as null instead of being left out. Quotes and line breaks in the block
  // are escaped as JSON, whereas the instruction is inserted raw with its outer spaces.
  EXPECT_EQ(rewrite_user_message(quote, "  shorter, please "),
            "Original block JSON:\n{\"attribution\":null,\"kind\":\"quote\",\"text\":\"Be \\\"bold\\\"\\n\"}"
            "\n\nUser instruction:\n  shorter, please \n\nReturn the rewritten block JSON now.");
  const SlideBlock bullets{B::Bullets{{BulletItem{"é", 1, std::nullopt}}, BulletStyle::check}};
  EXPECT_EQ(
      rewrite_user_message(bullets, ""),
      "Original block JSON:\n{\"items\":[{\"depth\":1,\"icon\":null,\"text\":\"é\"}],\"kind\":\"bullets\","
      "\"style\":\"check\"}\n\nUser instruction:\n\n\nReturn the rewritten block JSON now.");
}

TEST(RewriteBlockTest, UserMessageLeavesEmbeddedPictureDataOut) {
  // Three million characters stand for a large embedded picture. With them in the message, the
  // limit of 1000 bytes below could not hold.
  const std::string base64(3'000'000, 'A');
  const SlideBlock image = image_block(ImageSource{ImageSource::DataUrl{"image/png", base64}}, "cap", "alt");
  const SlideBlock columns{B::Columns{{ColumnContent{"h", {image}}}}};
  // The same picture is tested as a block of its own and inside a column, since the replacement
  // has to reach nested blocks too. Only the data gives way to the short marker; the MIME type
  // stays.
  for (const SlideBlock& block : {image, columns}) {
    const std::string message = rewrite_user_message(block, "x");
    EXPECT_LT(message.size(), 1000u);
    EXPECT_NE(message.find("\"base64\":\"(image data omitted)\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"mime\":\"image/png\""), std::string::npos);
  }
  // A picture given by its address is not shortened: only embedded data is left out of the
  // message.
  const SlideBlock external =
      image_block(ImageSource{ImageSource::External{"https://x/y.png"}}, std::nullopt, "");
  EXPECT_NE(rewrite_user_message(external, "x").find("https://x/y.png"), std::string::npos);
}

TEST(RewriteBlockTest, ReadsTheReplyInEveryShapeTheModelWritesIt) {
  // The original holds no picture, so nothing has to be carried over and the expected blocks
  // follow from the reply alone.
  const SlideBlock original{B::Bullets{{BulletItem{"a", 0, std::nullopt}}, BulletStyle::disc}};
  struct Case {
    const char* name;
    std::string reply;
    SlideBlock want;
  };
  // The object is found behind a byte order mark, inside a fence with any of the tags tried here,
  // or between sentences. The brace in "a } b" belongs to a string and must not end the object
  // early. Values are then tidied: " x " is trimmed, a missing depth becomes 0 and a missing style
  // disc, and 650 characters are clamped to 599 plus an ellipsis, 600 in all. The reply may also
  // change the kind of the block.
  const Case cases[] = {
      {"plain", R"({"kind":"bullets","items":[{"text":" x "}]})",
       B{B::Bullets{{BulletItem{"x", 0, std::nullopt}}, BulletStyle::disc}}},
      {"fenced json", "\uFEFF ```json\n{\"kind\":\"subtitle\",\"text\":\"s\"}\n```\n", B{B::Subtitle{"s"}}},
      {"fence with another tag", "```javascript\n{\"kind\":\"subtitle\",\"text\":\"s\"}\n```",
       B{B::Subtitle{"s"}}},
      {"prose around", "Here you go: {\"kind\":\"subtitle\",\"text\":\"a } b\"} Enjoy!",
       B{B::Subtitle{"a } b"}}},
      {"another kind", R"({"kind":"paragraph","text":"now prose"})",
       B{B::Paragraph{"now prose", Emphasis::normal}}},
      {"long text clamped", R"({"kind":"paragraph","text":")" + std::string(650, 'w') + R"("})",
       B{B::Paragraph{std::string(599, 'w') + "…", Emphasis::normal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = block_from_rewrite_reply(original, c.reply);
    ASSERT_TRUE(got) << app_error_fmt(got.error());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(RewriteBlockTest, RefusesRepliesThatGiveNoUsableBlock) {
  const SlideBlock original{B::Paragraph{"p", Emphasis::normal}};
  struct Case {
    const char* name;
    std::string reply;
    ErrorKind kind;
    std::string message;  // empty: only the kind is checked
  };
  // The error kind shows how far reading got: json means that no complete object could be parsed,
  // other that an object was read but gives no usable block. The name of the kind is
  // case-sensitive, so "Paragraph" is unknown. Emptiness is judged after trimming, so bullets with
  // only blanks, or a paragraph holding just a line break, are refused instead of wiping the
  // original.
  const Case cases[] = {
      {"no brace", "I cannot do that.", ErrorKind::json, ""},
      {"broken object", "Sure: {\"kind\": paragraph} ok", ErrorKind::json, ""},
      {"unclosed object", "{\"kind\":\"paragraph\",\"text\":\"x\"", ErrorKind::json, ""},
      {"no kind", R"({"text":"x"})", ErrorKind::other, "missing kind"},
      {"unknown kind", R"({"kind":"Paragraph","text":"x"})", ErrorKind::other,
       "unknown block kind: Paragraph"},
      {"all bullets empty", R"({"kind":"bullets","items":[{"text":" "},{"text":""}]})", ErrorKind::other,
       "rewrite produced an empty block; nothing to apply"},
      {"blank paragraph", R"({"kind":"paragraph","text":"\n"})", ErrorKind::other,
       "rewrite produced an empty block; nothing to apply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = block_from_rewrite_reply(original, c.reply);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(app_error_fmt(got.error()), c.message);
    }
  }
}

TEST(RewriteBlockTest, RewrittenImageKeepsThePicture) {
  const SlideBlock original = image_block(kPicture, "Old caption", "Old alt");
  struct Case {
    const char* name;
    std::string reply;
    SlideBlock want;
  };
  // The picture comes from the original, and the reply supplies only alt and caption. Each of the
  // two is replaced when the reply has a string for it, trimmed as with " New alt "; a missing,
  // null or numeric value keeps the old text. An empty string is still a string and does replace
  // the caption. The marker sent in place of the data may come back in src, but it never becomes
  // the picture. If the reply changes the kind, the picture goes.
  const Case cases[] = {
      {"new alt and caption", R"({"kind":"image","alt":" New alt ","caption":"New caption","query":"q"})",
       image_block(kPicture, "New caption", "New alt")},
      {"faithful copy with placeholder data",
       R"j({"kind":"image","alt":"Old alt","caption":"Old caption","src":{"type":"data_url","mime":"image/png",
          "base64":"(image data omitted)"}})j",
       image_block(kPicture, "Old caption", "Old alt")},
      {"alt and caption not strings", R"({"kind":"image","alt":1,"caption":null})",
       image_block(kPicture, "Old caption", "Old alt")},
      {"empty caption is taken", R"({"kind":"image","caption":""})", image_block(kPicture, "", "Old alt")},
      {"another kind replaces the picture", R"({"kind":"paragraph","text":"words"})",
       B{B::Paragraph{"words", Emphasis::normal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = block_from_rewrite_reply(original, c.reply);
    ASSERT_TRUE(got) << app_error_fmt(got.error());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(RewriteBlockTest, ImagesInsideRewrittenColumnsKeepTheirPicturesInOrder) {
  // A second source of a different type makes a mix-up between the two columns show in the
  // comparison.
  const ImageSource second{ImageSource::File{"pics/b.png"}};
  const SlideBlock original{B::Columns{{ColumnContent{"Left",
                                                      {B{B::Paragraph{"intro", Emphasis::normal}},
                                                       image_block(kPicture, std::nullopt, "first")}},
                                        ColumnContent{"Right", {image_block(second, "cap b", "second")}}}}};
  // The model dropped the paragraph, renamed the first alt and left the second alone.
  const std::string reply = R"({"kind":"columns","columns":[
      {"heading":"Left","blocks":[{"kind":"paragraph","text":" "},{"kind":"image","alt":"First!"}]},
      {"heading":"Right","blocks":[{"kind":"image","query":"b"}]}]})";
  auto got = block_from_rewrite_reply(original, reply);
  ASSERT_TRUE(got) << app_error_fmt(got.error());
  // Pictures are matched by their order among the images, counted across columns, not by block
  // position. The blank paragraph is dropped, so "First!" moves from index 1 to 0 and still gets
  // the first picture. The image on the right has neither alt nor caption in the reply and keeps
  // both from the second original.
  const SlideBlock want{B::Columns{{ColumnContent{"Left", {image_block(kPicture, std::nullopt, "First!")}},
                                    ColumnContent{"Right", {image_block(second, "cap b", "second")}}}}};
  EXPECT_EQ(*got, want);
}

}  // namespace
}  // namespace tovik
