// Knowledge-graph extraction through the real veldaquist-host over an indexed workspace of real documents:
// progress and completion, status counts, a second run that finds nothing new, a forced run, replies the
// model wraps in prose or breaks, and both graphs with coordinates in [-1, 1]. (Cancellation mid-call is
// covered in-process, where the test can hold the model call while it cancels.)
#include <gtest/gtest.h>

#include <filesystem>

#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::DocumentFolder;

// A reply with the JSON inside a code fence and prose on both sides. It holds two entities, one
// with a null kind, and one relation that refers to them by name.
const std::string kFenced =
    "Here is the graph:\n```json\n{\"entities\":[{\"name\":\"Harbour\",\"kind\":\"Place\",\"summary\":"
    "\"Where ships berth.\"},{\"name\":\"Crane\",\"kind\":null}],\"relations\":[{\"source\":\"Crane\","
    "\"label\":\"Stands at\",\"target\":\"Harbour\"}]}\n```\nHope this helps.";

// Every test starts from a workspace that is already indexed, because extraction reads the chunks
// in the index and would find nothing to do without them.
class KgHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = settings_default();
    settings.providers.ollama.base_url = embed_.url();
    // The path added here must agree with the route set in model_answers, or the host's chat calls
    // would miss the canned reply.
    settings.providers.openai_compat.base_url = chat_.url() + "/v1";
    settings.providers.openai_compat.chat_model = "compat-chat";
    settings.active_chat_provider = "openai_compat";
    settings.active_embed_provider = "ollama";
    settings.onboarded = true;
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings);
    ASSERT_NE(host_, nullptr);
    HostWorkspace ws;
    ASSERT_TRUE(create_host_workspace(*host_, "Docs", docs_.docs(), {{"embedding_provider", "ollama"}}, ws));
    id_ = ws.id;
    ASSERT_TRUE(index_host_workspace(*host_, id_));
  }
  Json args_call(std::string_view cmd, Json args) { return call_with_args(*host_, cmd, std::move(args)); }
  Json ws() const { return Json{{"workspace_id", id_}}; }
  // Every chat call gets the same text until this is called again, and the loop over broken
  // replies relies on the later text taking over.
  void model_answers(const std::string& text) {
    chat_.on("POST", "/v1/chat/completions", fake::sse_reply(fake::openai_chat_events({text})));
  }

  DocumentFolder docs_;
  HostHome home_{docs_.root()};
  FakeEmbedServer embed_{8};
  FakeHttpServer chat_;
  std::unique_ptr<HostProcess> host_;  // after the servers: the host ends before they and the folder go
  std::string id_;
};

TEST_F(KgHostTest, ExtractAgainForceAndBothGraphs) {
  model_answers(kFenced);
  // Events from before this point belong to the setup. The waits below start from the mark so that
  // they cannot match an older event.
  const std::size_t mark = host_->events().size();
  Json first = args_call("extract_workspace_kg", ws());
  ASSERT_EQ(first["ok"], true) << to_json_text(first);
  // How many chunks the documents give depends on how they are split, so the number is kept from
  // this run and compared with later ones instead of being fixed here.
  const std::int64_t processed = first["result"]["processed"];
  EXPECT_GT(processed, 0);
  // Each chunk gets the same reply, and entities that come back again are merged, so the count
  // stays at two however many chunks were read.
  EXPECT_EQ(first["result"]["new_entities"], 2);
  EXPECT_EQ(first["result"]["failed"], 0);
  ASSERT_FALSE(host_->wait_for_event("kg:progress", mark).is_null());
  ASSERT_FALSE(host_->wait_for_event("kg:complete", mark).is_null());

  Json status = args_call("get_workspace_kg_status", ws());
  EXPECT_EQ(status["result"]["entity_count"], 2) << to_json_text(status);
  EXPECT_EQ(status["result"]["relation_count"], 1);
  EXPECT_EQ(status["result"]["processed_chunks"], processed);
  EXPECT_EQ(status["result"]["total_chunks"], processed);

  Json again = args_call("extract_workspace_kg", ws());
  // All chunks are marked as handled by now, so an unforced run has none left to read.
  EXPECT_EQ(to_json_text(again["result"]),
            R"({"processed":0,"new_entities":0,"new_relations":0,"failed":0})");
  Json forced = args_call("extract_workspace_kg", {{"workspace_id", id_}, {"force", true}});
  EXPECT_EQ(forced["result"]["processed"], processed) << to_json_text(forced);
  // The forced run starts from an emptied graph, so the same two entities count as new once more.
  EXPECT_EQ(forced["result"]["new_entities"], 2);

  for (const std::string command : {"build_workspace_kg_graph", "build_workspace_graph"}) {
    SCOPED_TRACE(command);
    Json graph = args_call(command, ws());
    ASSERT_EQ(graph["ok"], true) << to_json_text(graph);
    // An empty node list would let the coordinate checks below pass without looking at anything.
    ASSERT_FALSE(graph["result"]["nodes"].empty());
    for (const Json& node : graph["result"]["nodes"]) {
      EXPECT_TRUE(node.contains("cluster"));
      for (const char* axis : {"x", "y", "z"}) {
        EXPECT_GE(node[axis].get<double>(), -1.0);
        EXPECT_LE(node[axis].get<double>(), 1.0);
      }
    }
  }
}

TEST_F(KgHostTest, RepliesInProseOrBrokenAreReadOrSkipped) {
  struct Case {
    const char* name;
    std::string reply;
    int entities;
  };
  const Case cases[] = {
      {"wrapped in prose", "Sure! {\"entities\":[{\"name\":\"Tide\"}],\"relations\":[]} Anything else?", 1},
      {"broken", "{\"entities\": [ {\"name\": ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing also drops the marks on handled chunks. Without it the second case would read no
    // chunk at all, and its expected zero would hold without the broken reply ever being parsed.
    ASSERT_EQ(args_call("clear_workspace_kg", ws())["ok"], true);
    model_answers(c.reply);
    Json run = args_call("extract_workspace_kg", ws());
    // A reply that cannot be parsed does not fail the command; it only adds no entities.
    ASSERT_EQ(run["ok"], true) << to_json_text(run);
    EXPECT_EQ(run["result"]["new_entities"], c.entities) << to_json_text(run);
    EXPECT_EQ(args_call("get_workspace_kg_status", ws())["result"]["entity_count"], c.entities);
  }
}

}  // namespace
}  // namespace tovik
