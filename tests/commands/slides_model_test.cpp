// slides_rewrite_block end to end over a hand-built AppState: a real workspace registry and deck store
// in a temporary folder, the OpenAI-compatible client against a loopback server speaking SSE.
#include "commands/slides_model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/fs.hpp"
#include "slides/rewrite_block.hpp"
#include "slides/store.hpp"
#include "support/deck_fixture.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using B = SlideBlock;

// Here the command runs inside the test process, and the deck is saved straight through the store.
// SetUp points the settings at the loopback server, registers the command, saves the deck and
// records the slides folder. A test then sets the reply with reply_with, builds a record with args
// and runs it with call, which checks the folder again.
class SlidesModelCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.use_settings(settings_for(server_.url() + "/v1"));
    register_slides_model_commands(app_.registry);
    workspace_ = app_.add_workspace();
    ASSERT_FALSE(workspace_.id.empty());

    auto deck = deck_from_value(fake::minimal_deck_json("d1", workspace_.id, 2));
    ASSERT_TRUE(deck) << deck.error();
    deck->slides[0].id = "s-a";
    // Indexes 0, 1 and 2 are title, bullets and image; the tests below count on this order.
    deck->slides[0].blocks = {
        B{B::Title{"Costs", 1}}, B{B::Bullets{{BulletItem{"one", 0, std::nullopt}}, BulletStyle::disc}},
        B{B::Image{ImageSource{ImageSource::DataUrl{"image/png", std::string(3'000'000, 'Q')}}, "Caption",
                   "Alt"}}};
    deck->slides[1].id = "s-a";  // a second slide with the same id: the first one counts
    deck->slides[1].blocks = {B{B::Subtitle{"second slide"}}};
    auto saved = save_deck(workspace_.data_dir, *deck, false);
    ASSERT_TRUE(saved) << app_error_fmt(saved.error());
    files_before_ = slide_files();
  }

  static Settings settings_for(const std::string& base_url) {
    return CommandHarness::openai_compat_settings(base_url);
  }

  // Every file of the workspace's slides folder with its bytes.
  std::map<std::string, std::string> slide_files() const {
    std::map<std::string, std::string> out;
    // This iterator throws if the slides folder does not exist, so the deck must be saved first. A
    // file that cannot be read is kept with the text "?" so that it still shows up in the
    // comparison.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(workspace_.data_dir) / "slides")) {
      if (entry.is_regular_file()) out[entry.path().string()] = read_file_bytes(entry.path()).value_or("?");
    }
    return out;
  }

  void reply_with(const std::vector<std::string>& tokens) {
    server_.on("POST", "/v1/chat/completions", fake::sse_reply(fake::openai_chat_events(tokens)));
  }

  Json args(std::uint64_t index, std::string slide = "s-a", std::string deck = "d1") const {
    return Json{{"workspace_id", workspace_.id},
                {"deck_id", deck},
                {"slide_id", slide},
                {"block_index", index},
                {"instruction", "Make it shorter"}};
  }

  CommandReply call(const Json& arg) {
    auto reply = app_.call("slides_rewrite_block", arg);
    EXPECT_EQ(slide_files(), files_before_) << "the deck store changed";
    return reply;
  }

  // Brings the three outcomes into one Json: a success gives the string "<ok>", an AppError an
  // object with kind and message, an ArgError a string starting with "args: ". Reading kind from
  // either string throws, so a test that expects a kind cannot pass on a refused argument record.
  static Json error_json(const CommandReply& reply) {
    if (reply) return Json("<ok>");
    if (auto* app = std::get_if<AppError>(&reply.error())) return app_error_to_json(*app);
    return Json("args: " + std::get<ArgError>(reply.error()).message);
  }

  std::vector<RecordedRequest> chat_requests() const { return server_.requests_to("/v1/chat/completions"); }

  FakeHttpServer server_;
  CommandHarness app_;  // after the server: jobs are joined before it goes
  Workspace workspace_;
  std::map<std::string, std::string> files_before_;
};

TEST_F(SlidesModelCommandsTest, AnswersTheRewrittenBlockForEachReplyShape) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::uint64_t index;
    Json want;
  };
  // Each reply leaves the reader some work: joining two pieces and dropping the code fence,
  // cutting the object out of the prose around it, or accepting a kind other than the stored one.
  // A bullet with the text "uno" and nothing else comes back with depth 0 and icon null.
  const Case cases[] = {
      {"fenced json",
       {"```json\n{\"kind\":\"bullets\",", "\"items\":[{\"text\":\"uno\"}]}\n```"},
       1,
       Json::parse(R"({"items":[{"depth":0,"icon":null,"text":"uno"}],"kind":"bullets","style":"disc"})")},
      {"prose around",
       {"Here it is: {\"kind\":\"title\",\"text\":\"Cost", "s!\",\"level\":2} Done."},
       0,
       Json::parse(R"({"kind":"title","level":2,"text":"Costs!"})")},
      {"another kind",
       {"{\"kind\":\"paragraph\",\"text\":\"One thing.\"}"},
       1,
       Json::parse(R"({"emphasis":"normal","kind":"paragraph","text":"One thing."})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply_with(c.tokens);
    auto reply = call(args(c.index));
    ASSERT_TRUE(reply) << error_json(reply);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*reply, (Json{{"block", c.want}}));
  }
}

TEST_F(SlidesModelCommandsTest, SendsTheTwoPromptsInOrder) {
  reply_with({"{\"kind\":\"title\",\"text\":\"C\"}"});
  ASSERT_TRUE(call(args(0)));
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], std::string(kRewriteSystemPrompt));
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_EQ(body["messages"][1]["content"],
            "Original block JSON:\n{\"kind\":\"title\",\"level\":1,\"text\":\"Costs\"}\n\nUser instruction:\n"
            "Make it shorter\n\nReturn the rewritten block JSON now.");
}

TEST_F(SlidesModelCommandsTest, ImageRewriteSendsNoPictureDataAndKeepsTheSource) {
  reply_with({"{\"kind\":\"image\",\"query\":\"a chart\",\"alt\":\"Shorter alt\"}"});
  auto reply = call(args(2));
  ASSERT_TRUE(reply) << error_json(reply);
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  // 4096 bytes leave room for both prompts but not for the 3,000,000 characters of the picture.
  EXPECT_LT(requests[0].body.size(), 4096u);
  const Json& block = (*reply)["block"];
  EXPECT_EQ(block["alt"], "Shorter alt");
  EXPECT_EQ(block["caption"], "Caption");
  EXPECT_EQ(block["src"]["type"], "data_url");
  // get_ref reads the string in place and throws if base64 is not a string; the length alone is
  // compared.
  EXPECT_EQ(block["src"]["base64"].get_ref<const std::string&>().size(), 3'000'000u);
}

TEST_F(SlidesModelCommandsTest, FailuresAnswerTheirKindAndMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    Json arg;
    std::string kind;
    std::string message;  // empty: only the kind is checked
  };
  // args reads the workspace id made by SetUp, so the cases are built inside the test. The reply
  // {} has no kind; where the target is wrong, the lookup error must come instead of "missing
  // kind".
  const Case cases[] = {
      {"no brace", {"Sorry, I can't."}, args(0), "json", ""},
      {"no kind", {"{\"text\":\"x\"}"}, args(0), "other", "missing kind"},
      {"empty bullets",
       {"{\"kind\":\"bullets\",\"items\":[{\"text\":\"  \"}]}"},
       args(1),
       "other",
       "rewrite produced an empty block; nothing to apply"},
      {"index equal to the count", {"{}"}, args(3), "other", "block index 3 out of range on slide s-a"},
      {"unknown slide", {"{}"}, args(0, "s-zz"), "other", "slide s-zz not found in deck d1"},
      {"unknown deck", {"{}"}, args(0, "s-a", "nope"), "other", "slide deck not found: nope"},
      {"deck id that is no file name", {"{}"}, args(0, "s-a", "../d1"), "invalid_path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply_with(c.tokens);
    auto reply = call(c.arg);
    ASSERT_FALSE(reply);
    const Json error = error_json(reply);
    EXPECT_EQ(error["kind"], c.kind) << error;
    if (!c.message.empty()) {
      EXPECT_EQ(error["message"], c.message);
    }
  }
}

TEST_F(SlidesModelCommandsTest, LastBlockAndFirstOfTwoSlidesWithOneIdAreUsed) {
  reply_with({"{\"kind\":\"subtitle\",\"text\":\"x\"}"});
  // The second slide named s-a has a single block, so index 2 would be out of range there; success
  // shows that the first slide was taken. The prompt must then contain the image, its last block.
  ASSERT_TRUE(call(args(2)));
  const Json body = Json::parse(chat_requests().at(0).body);
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("\"kind\":\"image\""), std::string::npos);
}

TEST_F(SlidesModelCommandsTest, ProviderErrorComesFirstEvenForAnUnknownDeck) {
  // The settings are replaced after SetUp, so the command must read them at call time. With both
  // deck and slide unknown, a lookup made first would answer the kind other.
  app_.state.settings->replace(settings_for(""));  // the custom endpoint without its base URL
  auto reply = call(args(0, "s-zz", "nope"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(error_json(reply)["kind"], "provider_not_configured");
  EXPECT_TRUE(chat_requests().empty());
}

TEST_F(SlidesModelCommandsTest, UnknownWorkspaceComesBeforeEverythingElse) {
  Json arg = args(0);
  // Two things are wrong at once, the workspace and the provider, and the workspace error wins.
  // Together with the test above this fixes the order: workspace, provider, then deck and slide.
  arg["workspace_id"] = "no-such-workspace";
  app_.state.settings->replace(settings_for(""));
  auto reply = call(arg);
  ASSERT_FALSE(reply);
  EXPECT_EQ(error_json(reply)["kind"], "workspace_not_found");
}

TEST_F(SlidesModelCommandsTest, ArgumentRecordIsReadStrictly) {
  // The workspace w does not exist either, so an ArgError shows that the record is read before the
  // workspace is looked up. 1.0 is refused although it is a whole value, because it is held as a
  // floating-point number.
  const Json cases[] = {
      Json{{"workspace_id", "w"}, {"deck_id", "d"}, {"slide_id", "s"}, {"instruction", "i"}},
      Json{{"workspace_id", "w"},
           {"deck_id", "d"},
           {"slide_id", "s"},
           {"block_index", -1},
           {"instruction", "i"}},
      Json{{"workspace_id", "w"},
           {"deck_id", "d"},
           {"slide_id", "s"},
           {"block_index", 1.0},
           {"instruction", "i"}},
      Json{{"workspace_id", "w"},
           {"deck_id", "d"},
           {"slide_id", "s"},
           {"block_index", 0},
           {"instruction", nullptr}},
  };
  for (const Json& arg : cases) {
    SCOPED_TRACE(arg.dump());
    auto reply = call(arg);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
}

TEST_F(SlidesModelCommandsTest, ProviderFailureIsPassedOn) {
  server_.on("POST", "/v1/chat/completions", FakeReply::json(500, R"({"error":{"message":"boom"}})"));
  auto reply = call(args(0));
  ASSERT_FALSE(reply);
  // The exact kind is left open; it must not be other, the kind given for an unknown deck or a
  // reply without a kind.
  EXPECT_NE(error_json(reply)["kind"], "other");
}

}  // namespace
}  // namespace tovik
