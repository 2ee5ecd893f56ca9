// Block rewriting through the real veldaquist-host: openai_compat pointed at a loopback OpenAI-style
// server by update_settings, a deck saved with slides_save, and every reading of the model's reply; the
// slides folder is compared byte for byte after each call.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/deck_fixture.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Each test has its own loopback server, home folder and host process. SetUp starts the host with
// a provider that cannot be built, saves one deck and keeps the bytes of the slides folder in
// before_. A test that needs the model calls point_at_server, then reply_with, then rewrite, which
// compares the folder with before_.
class SlidesModelHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write_doc("notes.md", "# Notes\nCosts went down.\n");
    // The custom endpoint is chosen but has no base URL yet: no provider can be built.
    Settings settings = settings_default();
    settings.active_chat_provider = "openai_compat";
    settings.providers.openai_compat.chat_model = "compat-chat";
    settings.onboarded = true;
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(
        create_host_workspace(*host_, "Docs", home_.docs(), {{"retrieval_mode", "full_context"}}, ws_));
    slides_ = ws_.data_dir / "slides";

    Json deck = fake::minimal_deck_json("d1", ws_.id, 2);
    deck["slides"][0]["id"] = "s-a";
    // The block indexes are fixed by this order: 0 title, 1 bullets, 2 image, so 3 is the first
    // index out of range. The picture is 3,000,000 characters long, far more than the request size
    // the image test allows.
    deck["slides"][0]["blocks"] = Json::array(
        {Json{{"kind", "title"}, {"text", "Costs"}, {"level", 1}},
         Json{{"kind", "bullets"},
              {"items", Json::array({Json{{"text", "one"}, {"depth", 0}, {"icon", nullptr}}})},
              {"style", "disc"}},
         Json{{"kind", "image"},
              {"src",
               Json{{"type", "data_url"}, {"mime", "image/png"}, {"base64", std::string(3'000'000, 'Q')}}},
              {"caption", "Caption"},
              {"alt", "Alt"}}});
    Json saved = call("slides_save", {{"workspace_id", ws_.id}, {"deck", deck}});
    ASSERT_EQ(saved["ok"], true) << to_json_text(saved);
    before_ = files_below(slides_);
    // Two empty maps would also compare equal, so this makes sure the snapshot really holds the
    // deck file and the index.
    ASSERT_TRUE(before_.count("d1.json") && before_.count("index.json"));
  }
  Json call(std::string_view cmd, Json args) { return call_with_args(*host_, cmd, std::move(args)); }
  // Gives the running host the base URL that SetUp left out. The "/v1" ending matters because the
  // fake server answers on /v1/chat/completions. The ASSERT returns from this helper alone, so
  // after a refused update the calling test still goes on.
  void point_at_server() {
    Json updated = call("update_settings",
                        {{"patch",
                          {{"active_chat_provider", "openai_compat"},
                           {"providers", {{"openai_compat", {{"base_url", server_.url() + "/v1"}}}}}}}});
    ASSERT_EQ(updated["ok"], true) << to_json_text(updated);
  }
  // The tokens are pieces of one reply, streamed as separate events. The loops call this again
  // before each rewrite and rely on the newest reply being the one served.
  void reply_with(const std::vector<std::string>& tokens) {
    server_.on("POST", "/v1/chat/completions", fake::sse_reply(fake::openai_chat_events(tokens)));
  }
  // The folder check runs for successful and failed calls alike, since a rewrite answers the new
  // block without storing it. It is an EXPECT because an ASSERT cannot return from a function that
  // has a result.
  Json rewrite(std::uint64_t index, const std::string& slide = "s-a", const std::string& deck = "d1") {
    Json reply = call("slides_rewrite_block", {{"workspace_id", ws_.id},
                                               {"deck_id", deck},
                                               {"slide_id", slide},
                                               {"block_index", index},
                                               {"instruction", "Make it shorter"}});
    EXPECT_EQ(files_below(slides_), before_) << "the slides folder changed";
    return reply;
  }
  std::vector<RecordedRequest> chat_requests() const { return server_.requests_to("/v1/chat/completions"); }

  FakeHttpServer server_;
  HostHome home_;
  fs::path slides_;
  HostWorkspace ws_;
  std::map<std::string, std::string> before_;
  std::unique_ptr<HostProcess> host_;  // last: the host ends before its folder and the server go
};

// The host still has no base URL, as point_at_server is not called. With a working provider the
// unknown slide and deck would answer the kind other; getting provider_not_configured for all
// three shows that the provider is built before the deck is looked up.
TEST_F(SlidesModelHostTest, ProviderErrorComesFirstEvenForAnUnknownDeck) {
  struct Case {
    const char* label;
    std::string slide;
    std::string deck;
  };
  const Case cases[] = {
      {"known block", "s-a", "d1"}, {"unknown slide", "s-zz", "d1"}, {"unknown deck", "s-a", "nope"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json reply = rewrite(0, c.slide, c.deck);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    EXPECT_EQ(reply["error"]["kind"], "provider_not_configured") << to_json_text(reply);
  }
  EXPECT_TRUE(chat_requests().empty());
}

TEST_F(SlidesModelHostTest, AnswersTheRewrittenBlockForEachReplyShape) {
  point_at_server();
  struct Case {
    const char* label;
    std::vector<std::string> tokens;
    std::uint64_t index;
    const char* block;
  };
  // The first reply is cut between two members and the second inside the string "Costs!", so the
  // pieces must be joined before parsing. Text outside the braces is dropped. Members the reply
  // leaves out are filled in: depth 0, icon null and style disc for the bullets, emphasis normal
  // for the paragraph.
  const Case cases[] = {
      {"fenced json",
       {"```json\n{\"kind\":\"bullets\",", "\"items\":[{\"text\":\"uno\"}]}\n```"},
       1,
       R"({"items":[{"depth":0,"icon":null,"text":"uno"}],"kind":"bullets","style":"disc"})"},
      {"prose around",
       {"Here it is: {\"kind\":\"title\",\"text\":\"Cost", "s!\",\"level\":2} Done."},
       0,
       R"({"kind":"title","level":2,"text":"Costs!"})"},
      {"another kind",
       {"{\"kind\":\"paragraph\",\"text\":\"One thing.\"}"},
       1,
       R"({"emphasis":"normal","kind":"paragraph","text":"One thing."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reply_with(c.tokens);
    Json reply = rewrite(c.index);
    ASSERT_EQ(reply["ok"], true) << to_json_text(reply);
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(to_json_text(reply["result"]), std::string(R"({"block":)") + c.block + "}");
  }

  // The prompts as the model receives them: the fixed system text, then the block and the instruction.
  const auto requests = chat_requests();
  // One request per case, in call order, so requests[1] belongs to "prose around", which asked for
  // block 0.
  ASSERT_EQ(requests.size(), 3u);
  auto body = parse_json_strict(requests[1].body);
  ASSERT_TRUE(body.has_value());
  ASSERT_EQ((*body)["messages"].size(), 2u);
  // Just the byte length of the system text is compared, so an edit that changes its length must
  // change this number too.
  EXPECT_EQ((*body)["messages"][0]["content"].get<std::string>().size(), 234u);
  EXPECT_EQ((*body)["messages"][1]["content"],
            "Original block JSON:\n{\"kind\":\"title\",\"level\":1,\"text\":\"Costs\"}\n\nUser instruction:\n"
            "Make it shorter\n\nReturn the rewritten block JSON now.");
}

TEST_F(SlidesModelHostTest, FailuresAnswerTheirKindAndMessage) {
  point_at_server();
  struct Case {
    const char* label;
    std::vector<std::string> tokens;
    std::uint64_t index;
    std::string slide;
    std::string deck;
    std::string kind;
    std::string message;  // empty: only the kind is checked
  };
  // The first three cases fail on the model's text: no JSON object, an object without a kind, and
  // bullets whose texts are all blank. The last four fail on the target. Their reply {} would give
  // "missing kind" if it were read, so the expected error has to come from the lookup.
  const Case cases[] = {
      {"no brace", {"Sorry, I can't."}, 0, "s-a", "d1", "json", ""},
      {"no kind", {"{\"text\":\"x\"}"}, 0, "s-a", "d1", "other", "missing kind"},
      {"empty bullets",
       {"{\"kind\":\"bullets\",\"items\":[{\"text\":\"  \"},{\"text\":\"\"}]}"},
       1,
       "s-a",
       "d1",
       "other",
       "rewrite produced an empty block; nothing to apply"},
      {"index equal to the count",
       {"{}"},
       3,
       "s-a",
       "d1",
       "other",
       "block index 3 out of range on slide s-a"},
      {"unknown slide", {"{}"}, 0, "s-zz", "d1", "other", "slide s-zz not found in deck d1"},
      {"unknown deck", {"{}"}, 0, "s-a", "nope", "other", "slide deck not found: nope"},
      {"deck id that is no file name", {"{}"}, 0, "s-a", "../d1", "invalid_path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reply_with(c.tokens);
    Json reply = rewrite(c.index, c.slide, c.deck);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    EXPECT_EQ(reply["error"]["kind"], c.kind) << to_json_text(reply);
    if (!c.message.empty()) {
      EXPECT_EQ(reply["error"]["message"], c.message);
    }
  }
}

TEST_F(SlidesModelHostTest, ProviderFailureAndBadRecordsChangeNothing) {
  point_at_server();
  server_.on("POST", "/v1/chat/completions", FakeReply::json(500, R"({"error":"overloaded"})"));
  Json failed = rewrite(0);
  ASSERT_EQ(failed["ok"], false) << to_json_text(failed);
  EXPECT_EQ(failed["error"]["kind"], "provider_api") << to_json_text(failed);
  EXPECT_NE(failed["error"]["message"].get<std::string>().find("500"), std::string::npos);

  // The bridge refuses these records with its own text; no model call is made.
  const std::size_t calls_before = chat_requests().size();
  const Json good = {{"workspace_id", ws_.id},
                     {"deck_id", "d1"},
                     {"slide_id", "s-a"},
                     {"block_index", 0},
                     {"instruction", "Shorter"}};
  auto with = [&](const char* key, Json value) {
    Json args = good;
    args[key] = std::move(value);
    return args;
  };
  auto without = [&](const char* key) {
    Json args = good;
    args.erase(key);
    return args;
  };
  Json by_id = without("deck_id");
  by_id["id"] = "d1";
  struct Case {
    const char* label;
    Json args;
    const char* names;  // the key the refusal must name
  };
  // An index must be a whole number, not negative and not quoted: -1, 1.5 and "1" are all refused.
  // The key id is not accepted in place of deck_id.
  const Case cases[] = {
      {"negative index", with("block_index", -1), "block_index"},
      {"fractional index", with("block_index", 1.5), "block_index"},
      {"quoted index", with("block_index", "1"), "block_index"},
      {"missing instruction", without("instruction"), "instruction"},
      {"null instruction", with("instruction", nullptr), "instruction"},
      {"id in place of deck_id", by_id, "deck_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json reply = call("slides_rewrite_block", c.args);
    ASSERT_EQ(reply["ok"], false) << to_json_text(reply);
    // A refused record answers a plain string, while a failed command answers an object with kind
    // and message. The type must be checked first, since get<std::string> throws on anything else.
    ASSERT_TRUE(reply["error"].is_string()) << to_json_text(reply);
    EXPECT_NE(reply["error"].get<std::string>().find(c.names), std::string::npos) << to_json_text(reply);
  }
  EXPECT_EQ(chat_requests().size(), calls_before);
  EXPECT_EQ(files_below(slides_), before_);
}

TEST_F(SlidesModelHostTest, ImageRewriteSendsNoPictureDataAndKeepsTheSource) {
  point_at_server();
  // The reply gives no src and no caption, so both must come from the saved block; alt is taken
  // from the reply.
  reply_with({"{\"kind\":\"image\",\"query\":\"a chart\",\"alt\":\"Shorter alt\"}"});
  Json reply = rewrite(2);
  ASSERT_EQ(reply["ok"], true) << to_json_text(reply).substr(0, 400);
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_LT(requests[0].body.size(), 8192u) << "the picture's bytes went to the provider";
  const Json& block = reply["result"]["block"];
  EXPECT_EQ(block["alt"], "Shorter alt");
  EXPECT_EQ(block["caption"], "Caption");
  EXPECT_EQ(block["src"]["type"], "data_url");
  EXPECT_EQ(block["src"]["mime"], "image/png");
  // Testing the comparison with EXPECT_TRUE keeps two strings of 3,000,000 characters out of the
  // failure output.
  EXPECT_TRUE(block["src"]["base64"] == std::string(3'000'000, 'Q')) << "the picture was not kept";
}

}  // namespace
}  // namespace tovik
