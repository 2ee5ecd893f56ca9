// The knowledge-graph commands end to end over a hand-built AppState: a real registry and index
// database in a temporary folder, the OpenAI-compatible client against a loopback chat server that
// returns canned extraction replies, and the events as the front end receives them.
#include "commands/kg.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "commands/graph.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

constexpr std::string_view kPath = "/v1/chat/completions";

// Two entities and one relation inside a fenced block with prose around it. "Technology" is
// capitalised and the other kind is null, so reading the reply exercises both forms.
const std::string kReply =
    "Here is the graph:\n```json\n{\"entities\":[{\"name\":\"Vector "
    "Index\",\"kind\":\"Technology\",\"summary\":"
    "\"Finds "
    "passages.\"},{\"name\":\"Query\",\"kind\":null}],\"relations\":[{\"source\":\"Query\",\"label\":"
    "\"Uses\","
    "\"target\":\"Vector Index\"}]}\n```\nHope this helps.";

// Fixture that writes its chunks straight into the index instead of running an indexing pass,
// which fixes the number of chunks, model calls and progress events each test can expect.
class KgCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.use_settings(CommandHarness::openai_compat_settings(server_.url() + "/v1"));
    register_kg_commands(app_.registry);
    register_graph_commands(app_.registry);
    reply_with(kReply);
    ws_ = app_.add_workspace({.mode = RetrievalMode::embeddings,
                              .embedding_provider = "openai_compat",
                              .embedding_model = "e",
                              .embedding_dim = 2});
    ASSERT_FALSE(ws_.id.empty());
    // Three chunks in two files, the middle one only whitespace, so a full pass handles three
    // chunks but calls the model twice. Each vector has two numbers, as the workspace's dimension
    // requires.
    ASSERT_TRUE(app_.seed(ws_, {{"a.md", 0, std::nullopt, "Queries use the vector index.", {1, 0}},
                                {"a.md", 1, std::nullopt, "   \n  ", {0.9f, 0.1f}},
                                {"b.md", 0, std::nullopt, "The vector index finds passages.", {0, 1}}}));
  }
  // The holds go first: a job still waiting for a held reply could otherwise keep wait_all from
  // returning.
  void TearDown() override {
    server_.release_holds();
    app_.jobs.wait_all();
  }

  void reply_with(const std::string& text) {
    server_.on("POST", std::string(kPath), fake::sse_reply(fake::openai_chat_events({text})));
  }

  CommandReply call(std::string_view name, const Json& arg) { return app_.call(name, arg); }
  // A failed command is recorded and answered with a null value, so the test can go on without
  // reading a result that is not there.
  Json ok(std::string_view name, const Json& arg) {
    auto reply = call(name, arg);
    EXPECT_TRUE(reply) << name << ": " << command_error_text(reply);
    return reply ? *reply : Json();
  }
  Json ws_args(bool force = false) { return Json{{"workspace_id", ws_.id}, {"force", force}}; }
  Json status() { return ok("get_workspace_kg_status", Json{{"workspace_id", ws_.id}}); }

  // Gives no kind both for a success and for an argument error, so a comparison with an expected
  // kind fails in either case.
  static std::optional<ErrorKind> error_kind(const CommandReply& reply) {
    if (reply) return std::nullopt;
    if (auto* app = std::get_if<AppError>(&reply.error())) return app->kind();
    return std::nullopt;
  }
  // Counts chat requests since the fixture was set up, not per run, so expected values grow from
  // one run to the next.
  std::size_t model_calls() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == kPath;
    return n;
  }
  std::vector<FakeEventSink::Emitted> events_named(std::string_view name) const {
    std::vector<FakeEventSink::Emitted> out;
    for (auto& e : app_.events.events())
      if (e.event == name) out.push_back(e);
    return out;
  }

  FakeHttpServer server_;
  CommandHarness app_;  // after the server: jobs are joined before it goes
  Workspace ws_;
};

TEST_F(KgCommandsTest, ExtractionReportsProgressStoresTheGraphAndSkipsHandledChunks) {
  const Json stats = ok("extract_workspace_kg", ws_args());
  // Both text chunks get the same reply, yet the second adds nothing new, because its entities and
  // relation are already in the graph.
  EXPECT_EQ(stats.dump(), R"({"processed":3,"new_entities":2,"new_relations":1,"failed":0})");
  EXPECT_EQ(model_calls(), 2u);  // the blank chunk is marked without a call

  const auto progress = events_named("kg:progress");
  // One event at the start and two for each of the three chunks: 1 + 2 * 3 = 7. The first names no
  // file, the next names the first chunk's file, and the last has all three processed.
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[0].payload.dump(), R"({"workspace_id":")" + ws_.id +
                                            R"(","total":3,"processed":0,"new_entities":0,"new_relations":0,)"
                                            R"("failed":0,"current_file":null})");
  EXPECT_EQ(progress[1].payload["current_file"], (app_.docs() / "a.md").string());
  EXPECT_EQ(progress[6].payload["processed"], 3);
  const auto complete = events_named("kg:complete");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].payload, (Json{{"workspace_id", ws_.id}, {"stats", stats}}));
  EXPECT_EQ(status().dump(),
            R"({"entity_count":2,"relation_count":1,"processed_chunks":3,"total_chunks":3})");
  // The run takes its own token out when it ends, so the workspace is free for the next job.
  EXPECT_FALSE(app_.state.job_tokens->contains(ws_.id));

  // Nothing new: one progress event with total 0 and no model call.
  const Json again = ok("extract_workspace_kg", ws_args());
  EXPECT_EQ(again.dump(), R"({"processed":0,"new_entities":0,"new_relations":0,"failed":0})");
  EXPECT_EQ(model_calls(), 2u);
  EXPECT_EQ(events_named("kg:progress").back().payload["total"], 0);

  // force empties the graph and reads everything again.
  const Json forced = ok("extract_workspace_kg", Json::array({ws_.id, true}));
  EXPECT_EQ(forced["processed"], 3);
  EXPECT_EQ(forced["new_entities"], 2);
  // Two calls from the first run, none from the second and two from the forced one.
  EXPECT_EQ(model_calls(), 4u);
  EXPECT_EQ(status()["entity_count"], 2);
}

TEST_F(KgCommandsTest, UnusableRepliesCountAsProcessedWithNothingExtracted) {
  // Text without braces, a closing brace ahead of the opening one, and valid JSON whose entity
  // list is null.
  for (const std::string reply : {"no JSON here at all", "} backwards {", "{\"entities\": null}"}) {
    SCOPED_TRACE(reply);
    reply_with(reply);
    // Forced, because the previous round marked all chunks as handled and a plain run would not
    // ask the model again.
    const Json stats = ok("extract_workspace_kg", ws_args(true));
    EXPECT_EQ(stats.dump(), R"({"processed":3,"new_entities":0,"new_relations":0,"failed":0})");
    // The chunks are marked even though nothing was extracted, unlike those whose call failed, so
    // an unusable reply is not asked for again by a plain run.
    EXPECT_EQ(status().dump(),
              R"({"entity_count":0,"relation_count":0,"processed_chunks":3,"total_chunks":3})");
  }
}

TEST_F(KgCommandsTest, ChunksWhoseCallFailedAreCountedAndTriedAgainNextRun) {
  server_.on("POST", std::string(kPath), FakeReply::json(401, R"({"error":{"message":"invalid key"}})"));
  const Json failed = ok("extract_workspace_kg", ws_args());
  // Chunks with a failed call are in processed as well as in failed: one blank chunk and two
  // failures make three.
  EXPECT_EQ(failed.dump(), R"({"processed":3,"new_entities":0,"new_relations":0,"failed":2})");
  EXPECT_EQ(status()["processed_chunks"], 1);  // only the blank chunk
  EXPECT_EQ(model_calls(), 2u);                // each failing chunk tried once per run

  reply_with(kReply);
  const Json retried = ok("extract_workspace_kg", ws_args());
  // Only the two chunks that failed are read again; the blank one kept its mark from the run
  // before.
  EXPECT_EQ(retried.dump(), R"({"processed":2,"new_entities":2,"new_relations":1,"failed":0})");
  EXPECT_EQ(status()["processed_chunks"], 3);
}

TEST_F(KgCommandsTest, ForcedRunThatCannotBuildItsProviderLeavesGraphAndJobsAlone) {
  ok("extract_workspace_kg", ws_args());
  const Json before = status();
  CancelTokenPtr running = CancelToken::make();
  // This token stands for a job already running on the workspace, which a successful start would
  // cancel and replace.
  app_.state.job_tokens->insert(ws_.id, running);
  Settings broken = app_.state.settings->snapshot();
  broken.active_chat_provider = "openai";  // no key stored
  app_.state.settings->replace(broken);

  // A forced run would empty the graph and cancel the running job. The missing key has to stop it
  // before either step, or a run that can do nothing would still cost the user the graph.
  auto reply = call("extract_workspace_kg", ws_args(true));
  EXPECT_EQ(error_kind(reply), ErrorKind::missing_api_key);
  EXPECT_EQ(status(), before);
  EXPECT_FALSE(running->is_cancelled());
  // The very same token must still be registered, not just some token under this id.
  EXPECT_EQ(app_.state.job_tokens->get(ws_.id), running);
}

TEST_F(KgCommandsTest, StartingAnExtractionCancelsTheJobRegisteredBefore) {
  CancelTokenPtr indexing = CancelToken::make();
  // Indexing and extraction share one token slot per workspace, so starting either kind of job has
  // to end the other.
  app_.state.job_tokens->insert(ws_.id, indexing);
  ok("extract_workspace_kg", ws_args());
  EXPECT_TRUE(indexing->is_cancelled());
  EXPECT_FALSE(app_.state.job_tokens->contains(ws_.id));
}

TEST_F(KgCommandsTest, CancelStopsTheRunAndLeavesTheChunkInHandUnmarked) {
  // The reply is held from its head on and is not released before the join, so the run can end
  // only if the cancel breaks off the waiting call.
  server_.on("POST", std::string(kPath), FakeReply{.hold_head = true});
  CommandReply outcome;
  std::thread runner([&] { outcome = call("extract_workspace_kg", ws_args()); });
  app_.events.wait_for(2);  // the first progress and the one before the first chunk's model call
  EXPECT_TRUE(ok("cancel_kg_extraction", Json{{"workspace_id", ws_.id}}).is_null());
  runner.join();
  EXPECT_EQ(error_kind(outcome), ErrorKind::cancelled);
  // A cancelled extraction ends without a completion event; the caller learns of it from the error
  // reply alone.
  EXPECT_TRUE(events_named("kg:complete").empty());
  // The chunk whose call was broken off stays unmarked, so the next run takes it up again.
  EXPECT_EQ(status()["processed_chunks"], 0);

  // Cancelling with no job running, or for an id that does not exist, also answers null and is no
  // error.
  EXPECT_TRUE(ok("cancel_kg_extraction", Json{{"workspace_id", ws_.id}}).is_null());
  EXPECT_TRUE(ok("cancel_kg_extraction", Json{{"workspace_id", "no-such"}}).is_null());
}

TEST_F(KgCommandsTest, GraphsAndEntityPassagesAfterExtraction) {
  ok("extract_workspace_kg", ws_args());
  const Json graph = ok("build_workspace_kg_graph", Json{{"workspace_id", ws_.id}});
  ASSERT_EQ(graph["nodes"].size(), 2u);
  EXPECT_EQ(graph["edges"].size(), 1u);
  EXPECT_EQ(graph["stats"]["entity_count"], 2);
  EXPECT_EQ(graph["sampled"], false);
  std::string index_id;
  for (const Json& node : graph["nodes"]) {
    for (const char* axis : {"x", "y", "z"}) {
      EXPECT_GE(node[axis].get<double>(), -1.0);
      EXPECT_LE(node[axis].get<double>(), 1.0);
    }
    // Ids are assigned when the graph is stored, so the node is found by name and its id kept for
    // the passage query.
    if (node["name"] == "Vector Index") {
      index_id = node["id"];
      // The reply said "Technology"; the kind is stored in lower case.
      EXPECT_EQ(node["kind"], "technology");
      // One mention for each of the two text chunks, as both got the same reply. The passage list
      // below therefore has two entries, the one from a.md first.
      EXPECT_EQ(node["mention_count"], 2);
    }
  }
  const Json passages = ok("list_kg_entity_chunks", Json{{"workspace_id", ws_.id}, {"entity_id", index_id}});
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0]["file_path"], (app_.docs() / "a.md").string());
  EXPECT_EQ(passages[1]["preview"], "The vector index finds passages.");

  // A null threshold is accepted like one left out, while text in its place is an argument error.
  const Json chunks =
      ok("build_workspace_graph", Json{{"workspace_id", ws_.id}, {"min_similarity", nullptr}});
  // This graph has a node for each chunk, the blank one included, where the graph above has one
  // for each entity.
  EXPECT_EQ(chunks["nodes"].size(), 3u);
  EXPECT_EQ(chunks["total_chunks"], 3);
  EXPECT_EQ(chunks["sampled"], false);
  EXPECT_EQ(chunks["workspace_id"], ws_.id);
}

TEST_F(KgCommandsTest, ClearEmptiesTheGraphButKeepsTheChunks) {
  ok("extract_workspace_kg", ws_args());
  EXPECT_TRUE(ok("clear_workspace_kg", Json{{"workspace_id", ws_.id}}).is_null());
  // The processed count falls to zero with the graph, so a plain extraction afterwards reads all
  // three chunks again.
  EXPECT_EQ(status().dump(),
            R"({"entity_count":0,"relation_count":0,"processed_chunks":0,"total_chunks":3})");
}

TEST_F(KgCommandsTest, UnknownWorkspaceAndBadArguments) {
  const Json missing{{"workspace_id", "nope"}};
  for (std::string_view name : {"extract_workspace_kg", "get_workspace_kg_status", "clear_workspace_kg",
                                "build_workspace_kg_graph", "build_workspace_graph"}) {
    SCOPED_TRACE(name);
    auto reply = call(name, missing);
    EXPECT_EQ(error_kind(reply), ErrorKind::workspace_not_found);
    EXPECT_EQ(command_error_text(reply), "workspace not found: nope");
  }
  // Kept apart from the loop because this command also needs an entity id. Without one it would
  // fail on its arguments before the workspace is looked up.
  EXPECT_EQ(error_kind(call("list_kg_entity_chunks", Json{{"workspace_id", "nope"}, {"entity_id", "e"}})),
            ErrorKind::workspace_not_found);

  struct Bad {
    std::string_view command;
    Json args;
  };
  // Missing fields and wrong types, the positional form with a number as id, and numbers out of
  // range for a count, such as -1 and 1.5. Most rows name a real workspace, so the arguments alone
  // are at fault.
  const Bad bad[] = {
      {"extract_workspace_kg", Json::object()},
      {"extract_workspace_kg", Json{{"workspace_id", ws_.id}, {"force", "yes"}}},
      {"extract_workspace_kg", Json::array({1})},
      {"get_workspace_kg_status", Json{{"workspace_id", 5}}},
      {"list_kg_entity_chunks", Json{{"workspace_id", ws_.id}}},
      {"build_workspace_graph", Json{{"workspace_id", ws_.id}, {"min_similarity", "high"}}},
      {"build_workspace_graph", Json{{"workspace_id", ws_.id}, {"max_nodes", -1}}},
      {"build_workspace_graph", Json{{"workspace_id", ws_.id}, {"k_neighbours", 1.5}}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args.dump());
    auto reply = call(b.command, b.args);
    ASSERT_FALSE(reply);
    // Bad arguments come back as their own error type, apart from the application errors checked
    // above.
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
  // None of the refused commands, nor those for an unknown workspace, got as far as the model.
  EXPECT_EQ(model_calls(), 0u);
}

}  // namespace
}  // namespace tovik
