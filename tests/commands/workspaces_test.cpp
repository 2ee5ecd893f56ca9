// The workspace commands through the command harness: creation in both retrieval
// modes (the embedding probe against a loopback OpenAI-style server), adding sources with its telemetry
// event, deletion with the job and watcher of the workspace, statistics, and the argument records.
#include "commands/workspaces.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rag/retriever.hpp"
#include "rag/vector_cache.hpp"
#include "settings/file.hpp"
#include "settings/keyring_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/command_harness.hpp"
#include "workspace/creation.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Drives the workspace commands by name through the harness registry and checks both the JSON
// reply and what is left behind: workspace rows, data folders, telemetry events, job tokens,
// watchers and cached vectors. The fixture points two embedding providers at a loopback server, so
// a test decides what the dimension probe receives by setting the reply for POST /embeddings
// before it creates a workspace. Tests that don't care about embeddings create in full_context
// mode, which sends no request and so needs no reply set. Failure cases tell two error kinds
// apart: ArgError for a record of the wrong shape, and AppError for a well-formed one the command
// refuses.
class WorkspacesCommandsTest : public ::testing::Test {
 protected:
  // Settings are loaded from the harness's config folder and then changed in a copy, so fields not
  // set here keep their loaded values. Both openai_compat and openai get the loopback address,
  // because one test reaches the probe through each of them.
  void SetUp() override {
    // The temporary stream closes at the end of the statement, so the file is on disk before a
    // command looks at the folder.
    std::ofstream(h_.docs() / "a.md") << "a";
    auto loaded = load_settings(h_.state.config_dir);
    ASSERT_TRUE(loaded.has_value());
    Settings settings = *loaded;
    settings.providers.openai_compat.base_url = server_.url();
    settings.providers.openai_compat.embed_model = "local-embed";
    settings.providers.openai.base_url = server_.url();
    h_.use_settings(settings);
    h_.state.telemetry = std::make_shared<Telemetry>(h_.state.config_dir / "telemetry.jsonl", true);
    register_workspaces_commands(h_.registry);
  }

  CommandReply call(std::string_view name, const Json& arg = nullptr) { return h_.call(name, arg); }
  Json folder_source() const { return Json{{"kind", "folder"}, {"path", h_.docs().string()}}; }
  // Counts the entries directly under the workspaces folder. This iterator constructor throws if
  // the folder is missing, so a result of 0 means the folder exists and is empty.
  std::size_t data_folders() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(h_.state.config_dir / "workspaces")) ++n;
    return n;
  }
  // Returns the id of a new workspace, or an empty string if creation failed. It uses EXPECT
  // because the ASSERT macros return without a value and cannot be used in a function that returns
  // a string; callers therefore carry on after a failure.
  std::string create_full_context() {
    auto reply = call("create_workspace", Json{{"name", "Docs"},
                                               {"sources", Json::array({folder_source()})},
                                               {"retrieval_mode", "full_context"}});
    EXPECT_TRUE(reply.has_value()) << command_error_text(reply);
    return reply ? (*reply)["workspace"]["id"].get<std::string>() : std::string();
  }
  // A failed read becomes an empty list, so it shows up in a test as missing events. At most the
  // 100 latest events are looked at.
  std::vector<Event> events() {
    return h_.state.telemetry->recent_events(100).value_or(std::vector<Event>{});
  }

  FakeHttpServer server_;
  CommandHarness h_;
};

TEST_F(WorkspacesCommandsTest, FullContextCreationAsksNoProviderAndIsListed) {
  // The name has leading spaces and a trailing space and tab; the reply must hold the trimmed
  // "Docs".
  auto reply = call("create_workspace", Json{{"name", "  Docs \t"},
                                             {"sources", Json::array({folder_source()})},
                                             {"retrieval_mode", "full_context"}});
  ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
  const Json& ws = (*reply)["workspace"];
  EXPECT_EQ(ws["name"], "Docs");
  EXPECT_EQ(ws["retrieval_mode"], "full_context");
  EXPECT_EQ(ws["embedding_provider"], "");
  EXPECT_EQ(ws["embedding_model"], "");
  EXPECT_EQ(ws["embedding_dim"], 0);
  // The path is pasted into the expected JSON unescaped, so this comparison relies on a docs path
  // without characters that JSON escapes, such as backslashes or quotes.
  EXPECT_EQ(to_json_text(ws["sources"]), R"([{"kind":"folder","path":")" + h_.docs().string() + R"("}])");
  EXPECT_TRUE(server_.requests().empty());

  auto listed = call("list_workspaces");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  // Comparing the serialized text makes the listing agree with the creation reply in every field,
  // and not just in the id.
  EXPECT_EQ(to_json_text((*listed)[0]), to_json_text(ws));
}

TEST_F(WorkspacesCommandsTest, EmbeddingsCreationRecordsTheProbedDimension) {
  // The reply carries one vector of four numbers, and the recorded embedding_dim of 4 below comes
  // from its length. No dimension is configured anywhere in the test.
  server_.on("POST", "/embeddings",
             FakeReply::json(200, fake::openai_embeddings({{0.1f, 0.2f, 0.3f, 0.4f}})));
  auto reply = call("create_workspace", Json{{"name", "Docs"},
                                             {"sources", Json::array({folder_source()})},
                                             {"embedding_provider", "openai_compat"}});
  ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
  const Json& ws = (*reply)["workspace"];
  EXPECT_EQ(ws["retrieval_mode"], "embeddings");
  EXPECT_EQ(ws["embedding_provider"], "openai_compat");
  EXPECT_EQ(ws["embedding_model"], "local-embed");
  EXPECT_EQ(ws["embedding_dim"], 4);
  const auto requests = server_.requests();
  // Exactly one request is allowed: creation measures the dimension with a single fixed text and
  // does not embed the files of the source folder.
  ASSERT_EQ(requests.size(), 1u);
  auto body = parse_json_strict(requests[0].body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(to_json_text((*body)["input"]), R"(["dimension probe"])");
  EXPECT_TRUE(fs::exists(h_.state.config_dir / "workspaces" / ws["id"].get<std::string>() / "index.sqlite"));
}

TEST_F(WorkspacesCommandsTest, BlankProviderArgumentFallsBackToTheActiveOne) {
  // The changed snapshot is put back as a whole, and the local copy is kept to compare the
  // recorded model with further down.
  Settings settings = h_.state.settings->snapshot();
  settings.active_embed_provider = "openai";
  h_.state.settings->replace(settings);
  // The key goes into the harness's secret store under the provider id; the Authorization header
  // checked at the end proves that the probe picked it up from there.
  ASSERT_TRUE(store_api_key(h_.secrets, "openai", "sk-probe").has_value());
  server_.on("POST", "/embeddings", FakeReply::json(200, fake::openai_embeddings({{1.0f, 2.0f}})));
  // Whitespace and an explicit null must both count as "not given". An unknown non-blank name is
  // refused as an argument error instead, which the wrong-shape test covers.
  for (const Json& provider : {Json("  "), Json(nullptr)}) {
    SCOPED_TRACE(to_json_text(provider));
    auto reply = call("create_workspace", Json{{"name", "Docs"},
                                               {"sources", Json::array({folder_source()})},
                                               {"embedding_provider", provider}});
    ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
    EXPECT_EQ((*reply)["workspace"]["embedding_provider"], "openai");
    EXPECT_EQ((*reply)["workspace"]["embedding_model"], settings.providers.openai.embed_model);
    EXPECT_EQ((*reply)["workspace"]["embedding_dim"], 2);
  }
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer sk-probe");
}

// The lookup is by exact provider id: "OpenAI" does not match "openai" and comes back unchanged,
// as does "anthropic". A configured value is returned as written, so the "models/" prefix of the
// gemini entry stays.
TEST(RecordedEmbeddingModelTest, ConfiguredModelOfEveryEmbeddingProviderAndTheNameOtherwise) {
  Settings s = settings_default();
  s.providers.openai.embed_model = "o-model";
  s.providers.ollama.embed_model = "l-model";
  s.providers.openai_compat.embed_model = "c-model";
  s.providers.gemini.embed_model = "models/g-model";
  s.providers.mistral.embed_model = "m-model";
  struct Case {
    const char* provider;
    const char* want;
  };
  for (const Case c : {Case{"openai", "o-model"}, Case{"ollama", "l-model"}, Case{"openai_compat", "c-model"},
                       Case{"gemini", "models/g-model"}, Case{"mistral", "m-model"}, Case{"OpenAI", "OpenAI"},
                       Case{"anthropic", "anthropic"}}) {
    SCOPED_TRACE(c.provider);
    EXPECT_EQ(recorded_embedding_model(s, c.provider), c.want);
  }
}

// Whatever stops the probe, nothing is created: no row and no data folder.
TEST_F(WorkspacesCommandsTest, FailedProbeOrBadInputCreatesNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    Json args;
    // Empty means that only the failure itself is checked and its wording is left open.
    std::string message;
  };
  const Json sources = Json::array({folder_source()});
  // The first two cases differ: one reply holds no vector at all, the other holds a vector of
  // length zero, which would otherwise be recorded as dimension 0. The blank name contains U+3000,
  // so trimming has to know Unicode spaces as well as ASCII ones. For the missing folder the
  // server offers a valid one-number vector, so the refusal can only come from the folder.
  const Case cases[] = {
      {"no vector", FakeReply::json(200, fake::openai_embeddings({})),
       Json{{"name", "D"}, {"sources", sources}, {"embedding_provider", "openai_compat"}}, ""},
      {"an empty vector", FakeReply::json(200, fake::openai_embeddings({{}})),
       Json{{"name", "D"}, {"sources", sources}, {"embedding_provider", "openai_compat"}},
       "provider 'openai_compat' returned an error: empty embedding"},
      {"server error", FakeReply::json(500, R"({"error":{"message":"down"}})"),
       Json{{"name", "D"}, {"sources", sources}, {"embedding_provider", "openai_compat"}}, ""},
      {"provider without embeddings", FakeReply::json(200, "{}"),
       Json{{"name", "D"}, {"sources", sources}, {"embedding_provider", "xai"}}, ""},
      {"blank name", FakeReply::json(200, "{}"), Json{{"name", " \u3000 "}, {"sources", sources}},
       "invalid path: name must not be empty"},
      {"no sources", FakeReply::json(200, "{}"), Json{{"name", "D"}, {"sources", Json::array()}},
       "invalid path: no sources selected \u2014 pick at least one folder or some files"},
      {"missing folder", FakeReply::json(200, fake::openai_embeddings({{1.0f}})),
       Json{{"name", "D"},
            {"sources", Json::array({Json{{"kind", "folder"}, {"path", (h_.docs() / "gone").string()}}})},
            {"embedding_provider", "openai_compat"}},
       "invalid path: " + (h_.docs() / "gone").string() + " is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is set again for each case and the newest reply has to win; otherwise the
    // empty-vector case would still be served the reply of the case before it.
    server_.on("POST", "/embeddings", c.reply);
    auto reply = call("create_workspace", c.args);
    ASSERT_FALSE(reply.has_value());
    // These records have the right shape, so the refusal must come from the command's own checks
    // and not from argument decoding.
    ASSERT_TRUE(std::holds_alternative<AppError>(reply.error()));
    if (!c.message.empty()) {
      EXPECT_EQ(command_error_text(reply), c.message);
    }
  }
  // Checked once after the loop: a row or folder left by any one of the cases is enough to fail
  // here.
  auto listed = call("list_workspaces");
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(data_folders(), 0u);
}

// A name is trimmed, then holds at most 100 characters (not bytes) and no control character.
TEST_F(WorkspacesCommandsTest, NamesAreCheckedForLengthAndControlCharacters) {
  struct Case {
    const char* what;
    std::string name;
    std::string message;  // empty: created, under the trimmed name
  };
  // U+00E9 takes two bytes in UTF-8, so this is 1 + 99 = 100 characters in 2 + 99 = 101 bytes. A
  // limit counted in bytes would wrongly refuse it.
  const std::string hundred = "\u00e9" + std::string(99, 'w');
  // The first name ends in a line break yet is accepted, since trimming comes before the control
  // character check; the same character between letters is refused. The NUL case passes its
  // length, 2 + 1 + 5 = 8, because the constructor without a length would stop at the NUL and
  // yield the valid name "Re". U+0085 is two bytes in UTF-8, both above 0x7F, so a check for bytes
  // below 0x20 would miss it.
  const Case cases[] = {
      {"100 characters, 101 bytes, spaces around", "  " + hundred + "\n", ""},
      {"101 characters", hundred + "w", "invalid path: name must be at most 100 characters"},
      {"10 MB", std::string(10 * 1024 * 1024, 'w'), "invalid path: name must be at most 100 characters"},
      {"NUL", std::string("Re\0ports", 8), "invalid path: name must not contain control characters"},
      {"line break inside", "Re\nports", "invalid path: name must not contain control characters"},
      {"C1 control inside", "Re\u0085ports", "invalid path: name must not contain control characters"},
      {"escape", "Re\x1b[31mports", "invalid path: name must not contain control characters"},
  };
  std::size_t created = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = call("create_workspace", Json{{"name", c.name},
                                               {"sources", Json::array({folder_source()})},
                                               {"retrieval_mode", "full_context"}});
    if (c.message.empty()) {
      ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
      EXPECT_EQ((*reply)["workspace"]["name"], hundred);
      ++created;
    } else {
      EXPECT_EQ(command_error_text(reply), c.message);
    }
  }
  auto listed = call("list_workspaces");
  ASSERT_TRUE(listed.has_value());
  // Rows and folders must both equal the number of accepted names, so a refused name leaves
  // neither behind.
  EXPECT_EQ(listed->size(), created);
  EXPECT_EQ(data_folders(), created);
}

TEST_F(WorkspacesCommandsTest, ArgumentRecordsOfTheWrongShapeAreRefusedBeforeAnyWork) {
  struct Case {
    const char* command;
    Json args;
    // Only a part of the message, searched for anywhere in the text.
    std::string fragment;
  };
  // Some records also break a rule of content, which shows the order of the checks. The "hybrid"
  // record has an empty source list, but the unknown variant is reported and not the missing
  // selection. Variant names are case-sensitive: "Folder" is refused where "folder" is accepted
  // elsewhere.
  const Case cases[] = {
      {"create_workspace", Json("x"), "expected struct CreateWorkspaceArgs"},
      {"create_workspace", Json{{"sources", Json::array()}}, "missing field `name`"},
      {"create_workspace", Json{{"name", "D"}}, "missing field `sources`"},
      {"create_workspace", Json{{"name", "D"}, {"sources", Json::array({1})}},
       "expected internally tagged enum SourceInput"},
      {"create_workspace", Json{{"name", "D"}, {"sources", Json::array({Json{{"path", "/"}}})}},
       "missing field `kind`"},
      {"create_workspace",
       Json{{"name", "D"}, {"sources", Json::array({Json{{"kind", "Folder"}, {"path", "/"}}})}},
       "unknown variant `Folder`"},
      {"create_workspace", Json{{"name", "D"}, {"sources", Json::array({Json{{"kind", "folder"}}})}},
       "struct variant SourceInput::Folder"},
      {"create_workspace",
       Json{{"name", "D"}, {"sources", Json::array({Json{{"kind", "files"}, {"paths", "/a"}}})}},
       "struct variant SourceInput::Files"},
      {"create_workspace", Json{{"name", "D"}, {"sources", Json::array()}, {"retrieval_mode", "hybrid"}},
       "unknown variant `hybrid`"},
      // A provider the page names must be one of the eleven, in either retrieval mode.
      {"create_workspace",
       Json{{"name", "D"},
            {"sources", Json::array({folder_source()})},
            {"embedding_provider", "../../../../etc/passwd"}},
       "unknown variant `../../../../etc/passwd`, expected one of `ollama`"},
      {"create_workspace",
       Json{{"name", "D"},
            {"sources", Json::array({folder_source()})},
            {"retrieval_mode", "full_context"},
            {"embedding_provider", "nobody"}},
       "unknown variant `nobody`"},
      {"add_workspace_sources", Json::array(), "expected struct AddSourcesArgs"},
      {"add_workspace_sources", Json{{"sources", Json::array()}}, "missing field `id`"},
      {"delete_workspace", Json(3), "expected struct DeleteWorkspaceArgs"},
      {"delete_workspace", Json{{"id", "x"}, {"delete_index", "yes"}}, "a boolean"},
      {"get_workspace_stats", Json(nullptr), "expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.args));
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.has_value());
    ASSERT_TRUE(std::holds_alternative<ArgError>(reply.error()));
    EXPECT_NE(std::get<ArgError>(reply.error()).message.find(c.fragment), std::string::npos)
        << std::get<ArgError>(reply.error()).message;
  }
  // The two records with a bad provider have a good name and an existing folder, so they would
  // create a workspace if the provider were not checked first.
  EXPECT_EQ(data_folders(), 0u);
}

TEST_F(WorkspacesCommandsTest, AddingSourcesRecordsTheEventEvenWhenNothingChanges) {
  const std::string id = create_full_context();
  fs::create_directories(h_.root() / "more");
  // The folder is already a source of this workspace, so the list stays at one entry, but the
  // command still succeeds and records an event.
  auto same = call("add_workspace_sources", Json{{"id", id}, {"sources", Json::array({folder_source()})}});
  ASSERT_TRUE(same.has_value()) << command_error_text(same);
  EXPECT_EQ((*same)["workspace"]["sources"].size(), 1u);
  // Sends two sources and ends with three: docs, more and the file list. The file a.md lies inside
  // the docs folder, yet the file list is kept as a source of its own.
  auto more = call(
      "add_workspace_sources",
      Json{{"id", id},
           {"sources", Json::array({Json{{"kind", "folder"}, {"path", (h_.root() / "more").string()}},
                                    Json{{"kind", "files"}, {"paths", {(h_.docs() / "a.md").string()}}}})}});
  ASSERT_TRUE(more.has_value()) << command_error_text(more);
  EXPECT_EQ((*more)["workspace"]["sources"].size(), 3u);
  auto failed =
      call("add_workspace_sources", Json{{"id", "unknown"}, {"sources", Json::array({folder_source()})}});
  EXPECT_EQ(command_error_text(failed), "workspace not found: unknown");

  std::vector<std::string> recorded;
  for (const Event& e : events()) {
    if (e.kind == "workspace_sources_added" && e.data) recorded.push_back(to_json_text(*e.data));
  }
  // source_count is the workspace's total after the call, not the number sent: the second call
  // sent two and records 3. The list has just two entries, so the call with the unknown id
  // recorded nothing.
  EXPECT_EQ(recorded, (std::vector<std::string>{R"({"workspace_id":")" + id + R"(","source_count":1})",
                                                R"({"workspace_id":")" + id + R"(","source_count":3})"}));
}

TEST_F(WorkspacesCommandsTest, DeleteStopsTheWorkspacesJobAndWatcherEvenForAnUnknownId) {
  struct Case {
    const char* name;
    bool known;
  };
  for (const Case c : {Case{"unknown id", false}, Case{"known id", true}}) {
    SCOPED_TRACE(c.name);
    const std::string id = c.known ? create_full_context() : std::string("no-such-id");
    // The test keeps its own handle on the token, so it can still see the cancellation after the
    // command has removed the entry from the job table.
    auto token = CancelToken::make();
    h_.state.job_tokens->insert(id, token);
    // A null watcher is enough here, since only the presence of the key is checked afterwards.
    h_.state.watchers->insert(id, nullptr);
    // delete_index is left out, and the known workspace's folder must still disappear: leaving it
    // out means the index is deleted. For the unknown id the job and watcher are stopped although
    // the command ends in an error.
    auto reply = call("delete_workspace", Json{{"id", id}});
    EXPECT_TRUE(token->is_cancelled());
    EXPECT_FALSE(h_.state.job_tokens->contains(id));
    EXPECT_FALSE(h_.state.watchers->contains(id));
    if (c.known) {
      ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
      EXPECT_TRUE(reply->is_null());
      EXPECT_FALSE(fs::exists(h_.state.config_dir / "workspaces" / id));
    } else {
      EXPECT_EQ(command_error_text(reply), "workspace not found: no-such-id");
    }
  }
}

TEST_F(WorkspacesCommandsTest, DeleteWithoutIndexKeepsTheDataFolder) {
  const std::string id = create_full_context();
  auto reply = call("delete_workspace", Json{{"id", id}, {"delete_index", false}});
  ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
  // The row is gone from the listing while the index file remains on disk.
  EXPECT_TRUE(fs::exists(h_.state.config_dir / "workspaces" / id / "index.sqlite"));
  EXPECT_TRUE(call("list_workspaces")->empty());
}

TEST_F(WorkspacesCommandsTest, DeleteDropsTheWorkspacesCachedVectors) {
  for (const bool delete_index : {true, false}) {
    SCOPED_TRACE(delete_index);
    const std::string id = create_full_context();
    const fs::path data = h_.state.config_dir / "workspaces" / id;
    VectorCache& cache = *h_.state.vector_cache;  // the state's own, as the commands use it
    // Taken anew in each round, so the final comparison covers just the vectors this round put
    // into the cache.
    const std::size_t before = cache.stats().bytes_held;
    {
      // The store lives in its own block so that it is closed before the delete command removes
      // the folder under it.
      auto store = open_index_db(data);
      ASSERT_TRUE(store);
      FileRecord record{"/docs/a.md", "h", 1, 1, 1, 1, FileStatus::indexed, {}};
      // The chunk and its two-number vector are written straight into the index, so the test needs
      // neither an indexing run nor an embedding reply.
      ASSERT_TRUE(
          replace_file_chunks(*store, record, {ChunkRow{"/docs/a.md", "h", 0, std::nullopt, "a", {1, 2}}}));
      // The search is what fills the cache. It asks for up to 3 hits and finds the single stored
      // chunk.
      auto found = vector_search(*store, std::vector<float>{1, 2}, 3, &cache);
      ASSERT_TRUE(found);
      ASSERT_EQ(found->size(), 1u);
    }
    // Without this check the test would also pass if the search had never cached anything.
    ASSERT_GT(cache.stats().bytes_held, before);
    auto reply = call("delete_workspace", Json{{"id", id}, {"delete_index", delete_index}});
    ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
    EXPECT_EQ(cache.stats().bytes_held, before);
  }
}

// The docs folder does hold a.md, but file_count is 0: the numbers describe what has been indexed,
// and creation alone indexes nothing. The command takes the id as a bare string, not inside a
// record.
TEST_F(WorkspacesCommandsTest, StatsOfAFreshWorkspaceAreZeroAndUnknownIdsAreNotFound) {
  const std::string id = create_full_context();
  auto stats = call("get_workspace_stats", Json(id));
  ASSERT_TRUE(stats.has_value()) << command_error_text(stats);
  EXPECT_EQ(
      to_json_text(*stats),
      R"({"file_count":0,"chunk_count":0,"indexed_files":0,"error_files":0,"last_indexed_at":null,"last_run_finished":null})");
  EXPECT_EQ(command_error_text(call("get_workspace_stats", Json("nope"))), "workspace not found: nope");
}

}  // namespace
}  // namespace tovik
