// The per-chunk model call: the exact prompt, the lenient reading of replies, and the call itself
// through the OpenAI-compatible client against a loopback server.
#include "kg/kg_extract.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "llm/factory.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Pins the prompt byte for byte, so any change of wording has to be made here as well. The two
// sizes differ because each of the two en dashes takes three bytes but counts as one character:
// 1030 - 2 * 2 = 1026.
TEST(KgExtractTest, PromptIsExactlyTheTextTheModelIsGiven) {
  // A literal is broken off after each \x93 because a hex escape takes in every hex digit that
  // follows; joined up, the "15" or the "4" would become part of the escape.
  const char* const lines[] = {
      "You extract a knowledge graph from a single document chunk.",
      "Return STRICT JSON matching this schema, with no prose, no markdown, no code fences:",
      "{",
      "  \"entities\": [ { \"name\": string, \"kind\": string, \"summary\": string } ],",
      "  \"relations\": [ { \"source\": string, \"label\": string, \"target\": string } ]",
      "}",
      "",
      "Rules:",
      "- entities: 0\xE2\x80\x93"
      "15 distinct concepts that matter in the chunk. Use the canonical name as written. "
      "Skip pronouns and generic words.",
      "- kind: short lowercase label, one of: person, organization, location, product, concept, event, term, "
      "model, "
      "technology, work. If unsure, use \"concept\".",
      "- summary: 1 short sentence drawn ONLY from the chunk. Empty string if the chunk doesn't define the "
      "entity.",
      "- relations: directed triples (source, label, target). Both endpoints MUST also appear in entities. "
      "Label is "
      "1\xE2\x80\x93"
      "4 lowercase words (e.g. \"developed by\", \"is a\", \"depends on\", \"part of\").",
      "- Be faithful to the chunk. Do not invent facts. If nothing salient is present, return empty arrays.",
      "- Output the JSON object only. No commentary.",
  };
  std::string want;
  for (const char* line : lines) want += std::string(line) + "\n";
  // The loop ends each line with a newline, but the prompt has none after its last line.
  want.pop_back();
  EXPECT_EQ(kg_extraction_prompt(), want);
  EXPECT_EQ(kg_extraction_prompt().size(), 1030u);
  EXPECT_EQ(char_count(kg_extraction_prompt()), 1026u);
}

// Flattens an envelope into one line, entities before relations, so a table row can state the
// whole expected result. An absent kind or summary prints as "-" while an empty one would print as
// nothing, which keeps the two apart. An envelope with no items gives "".
std::string describe(const LlmEnvelope& e) {
  std::string out;
  for (const auto& x : e.entities) {
    out += "E(" + x.name + "|" + x.kind.value_or("-") + "|" + x.summary.value_or("-") + ")";
  }
  for (const auto& r : e.relations) out += "R(" + r.source + "|" + r.label + "|" + r.target + ")";
  return out;
}

TEST(KgExtractTest, RepliesAreReadLeniently) {
  struct Case {
    std::string_view name;
    std::string reply;
    std::string want;
  };
  // Damage anywhere in the object (a name that is a number, a repeated key, a missing bracket)
  // costs the whole reply, not just the bad item. The "cleaning" row covers smaller flaws: names
  // are trimmed and blank ones dropped, a kind outside the prompt's list is kept, a null, empty or
  // blank value counts as absent, lowercasing reaches beyond ASCII, and a relation with a blank
  // label disappears.
  const Case cases[] = {
      {"empty", "  \n ", ""},
      {"plain", R"({"entities":[{"name":"A","kind":"person","summary":"s"}],"relations":[]})",
       "E(A|person|s)"},
      {"fenced", "```json\n{\"entities\":[{\"name\":\"A\"}]}\n```", "E(A|-|-)"},
      {"prose around",
       "Sure! {\"relations\":[{\"source\":\"A\",\"label\":\"Developed By\",\"target\":\"B\"}]} Done.",
       "R(A|developed by|B)"},
      {"quote before brace", "say \"}{\" then {\"entities\":[{\"name\":\"Q\"}]}", "E(Q|-|-)"},
      {"braces inside strings", R"(x {"entities":[{"name":"a}b","summary":"\"{"}]} y)", "E(a}b|-|\"{)"},
      {"no brace", "I found nothing of note.", ""},
      {"closing brace first", "} {\"entities\":[{\"name\":\"A\"}]}", ""},
      {"unbalanced", "{\"entities\":[", ""},
      {"entities null", "here {\"entities\":null}", ""},
      {"name not a string", R"({"entities":[{"name":5}]})", ""},
      {"duplicate key", R"({"entities":[],"entities":[{"name":"A"}]})", ""},
      {"entities only", R"({"entities":[{"name":"Solo"}]})", "E(Solo|-|-)"},
      {"cleaning",
       R"({"entities":[{"name":"  Vector Index ","kind":" Technology ","summary":"  "},{"name":"   "},)"
       R"({"name":"Q","kind":"mineral"},{"name":"K","kind":null},{"name":"L","kind":""},{"name":"M","kind":"ÄRZTE"}],)"
       R"("relations":[{"source":" A ","label":"  ","target":"B"},{"source":"A","label":" Is A ","target":" B "}]})",
       "E(Vector Index|technology|-)E(Q|mineral|-)E(K|-|-)E(L|-|-)E(M|ärzte|-)R(A|is a|B)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser has no error result: an unreadable reply and one that found nothing both come out
    // as an empty envelope.
    EXPECT_EQ(describe(parse_llm_envelope(c.reply)), c.want);
  }
}

TEST(KgExtractTest, CollectorKeepsTextAndTheLastErrorItem) {
  // All five items are sent before anything reads, so the capacity must hold them all.
  auto [tx, rx] = make_channel<StreamItem>(8);
  ASSERT_TRUE(tx.send(StreamItem::token("a")));
  ASSERT_TRUE(tx.send(StreamItem::error("first")));
  ASSERT_TRUE(tx.send(StreamItem::token("b")));
  ASSERT_TRUE(tx.send(StreamItem::done()));
  // Sent after done and still expected below, so the collector must read on until the channel
  // closes and let a later error replace an earlier one.
  ASSERT_TRUE(tx.send(StreamItem::error("second")));
  tx.close();
  const CollectedStream got = collect_stream(std::move(rx));
  EXPECT_EQ(got.text, "ab");
  EXPECT_EQ(got.error, "second");
}

// Runs the real provider client against a local server. Members are destroyed in reverse order, so
// the fixture lets go of the provider before the settings, the secrets and the server it was built
// with.
class KgExtractCallTest : public ::testing::Test {
 protected:
  // The server's address must be in the settings before the provider is built from them. A failed
  // assertion here keeps the test body from running, so chat_ is not used while null.
  void SetUp() override {
    settings_.active_chat_provider = "openai_compat";
    settings_.providers.openai_compat.base_url = server_.url() + "/v1";
    settings_.providers.openai_compat.chat_model = "chat-m";
    auto built = build_chat_provider(settings_, secrets_, "openai_compat");
    ASSERT_TRUE(built) << app_error_fmt(built.error());
    chat_ = *built;
  }

  std::vector<RecordedRequest> calls() const { return server_.requests(); }

  FakeHttpServer server_;
  FakeSecretStore secrets_;
  Settings settings_;
  std::shared_ptr<ChatProvider> chat_;
};

TEST_F(KgExtractCallTest, SendsPromptAndTrimmedChunkAndReadsTheStreamedReply) {
  // The reply is cut in the middle of the "name" key and again before the closing fence. No piece
  // is valid JSON alone, so the text has to be joined before it is parsed.
  server_.on("POST", "/v1/chat/completions",
             fake::sse_reply(
                 fake::openai_chat_events({"```json\n{\"entities\":[{\"na", "me\":\"Alpha\"}]}", "\n```"})));
  // Of these 6018 characters only the 5000 x's may reach the model: the leading blanks are trimmed
  // away and the tail falls to the length limit.
  std::string text(1000, ' ');
  text += std::string(5000, 'x') + "  tail-that-is-cut";
  auto got = extract_chunk(*chat_, text, CancelToken::make());
  ASSERT_TRUE(got) << app_error_fmt(got.error());
  EXPECT_EQ(describe(*got), "E(Alpha|-|-)");
  // Asserted before the request is indexed below; it also shows that one chunk costs exactly one
  // request.
  ASSERT_EQ(calls().size(), 1u);
  const Json body = Json::parse(calls()[0].body);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], std::string(kg_extraction_prompt()));
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_EQ(body["messages"][1]["content"], "CHUNK:\n" + std::string(5000, 'x') + "\n\nReturn the JSON now.");
}

// A blank chunk is a success with an empty envelope, not an error. The text ends in an ideographic
// space (U+3000), so a check for ASCII blanks alone would send a request and fail here.
TEST_F(KgExtractCallTest, BlankChunkMakesNoCall) {
  auto got = extract_chunk(*chat_, " \n\t\u3000", CancelToken::make());
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->entities.empty());
  EXPECT_TRUE(calls().empty());
}

TEST_F(KgExtractCallTest, ProviderFailuresComeBackUnchanged) {
  server_.on("POST", "/v1/chat/completions", FakeReply::json(401, R"({"error":{"message":"bad key"}})"));
  auto got = extract_chunk(*chat_, "text", CancelToken::make());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::provider_api);

  // The token is cancelled before the call starts, so the outcome does not hang on timing.
  // Cancelling must come back as its own error kind, not as a provider failure.
  CancelTokenPtr cancelled = CancelToken::make();
  cancelled->cancel();
  server_.on("POST", "/v1/chat/completions", FakeReply{.hold_head = true});
  auto stopped = extract_chunk(*chat_, "text", cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), ErrorKind::cancelled);
}

}  // namespace
}  // namespace tovik
