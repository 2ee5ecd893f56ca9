// The workspace and source commands through the real veldaquist-host: request lines in, reply lines out,
// compared as JSON. Embeddings come from loopback fake provider servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Runs the built host program on a home folder that SetUp fills with documents and settings, so a
// test sees replies, files left on disk and the requests that reached the fake server. The
// provider addresses in the settings lead to that server, and each test registers the replies it
// needs before starting the host. Later commands use the workspace ids returned by earlier ones. A
// test closes with finish(), which must give exit code 0.
class WorkspacesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = home_.docs();
    home_.write_doc("report.pdf", "%PDF");
    home_.write_doc("notes.md", "notes");
    std::ofstream(home_.root() / "outside.pdf", std::ios::binary) << "%PDF outside";
    // The link lies in the workspace folder by name but leads out of it, which tells a check of
    // the resolved path from a check of the name alone.
    fs::create_symlink(home_.root() / "outside.pdf", docs_ / "escape.pdf");
    // Saved before a test starts the host, so embedding requests go to the loopback server from
    // the first command on.
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    settings.providers.openai_compat.base_url = server_.url();
    settings.providers.openai_compat.embed_model = "compat-embed";
    ASSERT_TRUE(home_.write_settings(settings));
  }

  std::unique_ptr<HostProcess> start_host() {
    auto host = home_.start(TOVIK_HOST_PROGRAM);
    // A failed start is only noted here, so callers assert on the pointer before using it.
    EXPECT_NE(host, nullptr);
    return host;
  }
  // Some commands take their record under an "args" key, while others, such as
  // get_workspace_stats, take the fields directly.
  Json args(Json value) const { return Json{{"args", std::move(value)}}; }
  Json folder() const { return Json{{"kind", "folder"}, {"path", docs_.string()}}; }
  fs::path data_root() const { return home_.config() / "workspaces"; }

  FakeHttpServer server_;
  HostHome home_;
  fs::path docs_;
};

TEST_F(WorkspacesHostTest, CreateListExtendReadStatsAndDelete) {
  // The length of this vector is what the workspace records as its dimension, so the three numbers
  // give the 3 expected below.
  server_.on("POST", "/api/embed", FakeReply::json(200, fake::ollama_embeddings({{0.5f, 0.25f, 1.0f}})));
  auto host = start_host();
  ASSERT_NE(host, nullptr);

  Json full =
      host->call("create_workspace",
                 args({{"name", "Full"}, {"sources", {folder()}}, {"retrieval_mode", "full_context"}}));
  ASSERT_EQ(full["ok"], true) << to_json_text(full);
  const std::string full_id = full["result"]["workspace"]["id"];
  // Full-context retrieval embeds nothing, so the dimension stays 0.
  EXPECT_EQ(full["result"]["workspace"]["embedding_dim"], 0);

  // Without a retrieval_mode the workspace uses embeddings, and the model comes from the
  // provider's settings.
  Json embedded =
      host->call("create_workspace",
                 args({{"name", "Embedded"}, {"sources", {folder()}}, {"embedding_provider", "ollama"}}));
  ASSERT_EQ(embedded["ok"], true) << to_json_text(embedded);
  const Json& ws = embedded["result"]["workspace"];
  const std::string embedded_id = ws["id"];
  EXPECT_EQ(ws["retrieval_mode"], "embeddings");
  EXPECT_EQ(ws["embedding_provider"], "ollama");
  EXPECT_EQ(ws["embedding_model"], settings_default().providers.ollama.embed_model);
  EXPECT_EQ(ws["embedding_dim"], 3);

  Json listed = host->call("list_workspaces", Json::object());
  ASSERT_EQ(listed["ok"], true);
  ASSERT_EQ(listed["result"].size(), 2u);
  // The workspace created second is listed first.
  EXPECT_EQ(listed["result"][0]["id"], embedded_id);
  EXPECT_EQ(listed["result"][1]["id"], full_id);

  Json added =
      host->call("add_workspace_sources",
                 args({{"id", full_id},
                       {"sources", {Json{{"kind", "files"}, {"paths", {(docs_ / "notes.md").string()}}}}}}));
  ASSERT_EQ(added["ok"], true) << to_json_text(added);
  // The new source follows the folder the workspace already had, and its path is stored in
  // canonical form.
  EXPECT_EQ(to_json_text(added["result"]["workspace"]["sources"][1]),
            R"({"kind":"files","paths":[")" + fs::canonical(docs_ / "notes.md").string() + R"("]})");

  Json stats = host->call("get_workspace_stats", Json{{"id", full_id}});
  EXPECT_EQ(stats["ok"], true);
  // Creating a workspace and adding sources indexes nothing: the counts are zero and both times
  // are null until a run.
  EXPECT_EQ(
      to_json_text(stats["result"]),
      R"({"file_count":0,"chunk_count":0,"indexed_files":0,"error_files":0,"last_indexed_at":null,"last_run_finished":null})");

  Json pdf = host->call("read_pdf_bytes", args({{"path", (docs_ / "report.pdf").string()}}));
  // JSON has no binary type, so the host writes the bytes of %PDF as an array of numbers.
  EXPECT_EQ(to_json_text(pdf["result"]), "[37,80,68,70]");
  // One path is plainly outside, the other is the link that leads there. The message names the
  // path as it was asked for, not the link's target.
  for (const fs::path& refused : {home_.root() / "outside.pdf", docs_ / "escape.pdf"}) {
    SCOPED_TRACE(refused.string());
    Json reply = host->call("read_pdf_bytes", args({{"path", refused.string()}}));
    EXPECT_EQ(to_json_text(reply["error"]), R"({"kind":"invalid_path","message":"invalid path: )" +
                                                refused.string() + R"( does not belong to any workspace"})");
  }

  // With delete_index false the workspace leaves the list but its index file stays. Leaving the
  // flag out, as in the next deletion, removes the whole data folder.
  Json kept = host->call("delete_workspace", args({{"id", full_id}, {"delete_index", false}}));
  EXPECT_EQ(to_json_text(kept["result"]), "null");
  EXPECT_TRUE(fs::exists(data_root() / full_id / "index.sqlite"));
  Json removed = host->call("delete_workspace", args({{"id", embedded_id}}));
  EXPECT_EQ(to_json_text(removed["result"]), "null");
  EXPECT_FALSE(fs::exists(data_root() / embedded_id));

  Json gone = host->call("delete_workspace", args({{"id", embedded_id}}));
  EXPECT_EQ(to_json_text(gone["error"]),
            R"({"kind":"workspace_not_found","message":"workspace not found: )" + embedded_id + R"("})");
  // The index kept on disk does not bring its workspace back into the list.
  EXPECT_EQ(to_json_text(host->call("list_workspaces", Json::object())["result"]), "[]");
  EXPECT_EQ(host->finish(), 0);
}

TEST_F(WorkspacesHostTest, MalformedArgumentsAnswerThePlainReaderText) {
  auto host = start_host();
  ASSERT_NE(host, nullptr);
  Json reply = host->call("create_workspace", args({{"name", "x"}, {"sources", {Json{{"kind", "web"}}}}}));
  // A record that can't be read is answered with a plain string, unlike the object with kind and
  // message that a failing command gives.
  ASSERT_TRUE(reply["error"].is_string()) << to_json_text(reply);
  EXPECT_NE(reply["error"].get<std::string>().find("unknown variant `web`"), std::string::npos);
  EXPECT_EQ(host->finish(), 0);
}

// The OpenAI-compatible client reads its optional key from the Secret Service, so this needs a session
// bus (the test script runs ctest inside one).
TEST_F(WorkspacesHostTest, EmbeddingsModeAgainstAnOpenAiCompatibleServer) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    GTEST_SKIP() << "no D-Bus session for the secret store";
  // Five numbers here, so the recorded dimension of 5 can't be mistaken for the 3 used in the
  // other tests.
  server_.on("POST", "/embeddings",
             FakeReply::json(200, fake::openai_embeddings({{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}})));
  auto host = start_host();
  ASSERT_NE(host, nullptr);
  Json reply = host->call(
      "create_workspace",
      args({{"name", "Compat"}, {"sources", {folder()}}, {"embedding_provider", "openai_compat"}}));
  ASSERT_EQ(reply["ok"], true) << to_json_text(reply);
  EXPECT_EQ(reply["result"]["workspace"]["embedding_model"], "compat-embed");
  EXPECT_EQ(reply["result"]["workspace"]["embedding_dim"], 5);
  EXPECT_EQ(host->finish(), 0);
}

// The embedding requests a Gemini server received, each as its path and the model named in its body.
std::vector<std::string> gemini_embed_calls(const FakeHttpServer& server) {
  std::vector<std::string> calls;
  for (const RecordedRequest& r : server.requests()) {
    // Chat requests go to the same server and are left out.
    if (!r.path.ends_with(":batchEmbedContents")) continue;
    auto body = parse_json_strict(r.body);
    // Stays "?" if the body is not valid JSON or lists no requests, so a malformed call shows up
    // in the comparison instead of throwing. Only the first request of a batch is read.
    std::string model = "?";
    if (body && (*body)["requests"].is_array() && !(*body)["requests"].empty())
      model = (*body)["requests"][0].value("model", "?");
    calls.push_back(r.path + " " + model);
  }
  return calls;
}

// The Gemini key goes into a keyring of the host's own: a private session bus with a gnome-keyring daemon
// whose runtime, cache and data folders lie in the test's folder, started by a wrapper around the host.
// With the inherited folders the new daemon would find the suite's running daemon and hand the bus to
// it, and the key would reach every other suite.
TEST_F(WorkspacesHostTest, GeminiWorkspaceKeepsItsRecordedModelAfterTheSettingChanges) {
  if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") !=
      0)
    GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon for a private keyring";
  const fs::path own = home_.root() / "keyring-home";
  for (const char* sub : {"run", "cache", "data"}) fs::create_directories(own / sub);
  // A runtime folder is expected to be open to its owner alone.
  fs::permissions(own / "run", fs::perms::owner_all);
  const fs::path wrapper = home_.root() / "host-with-keyring.sh";
  // The folders are exported before the bus starts, so the bus, the daemon and the host inherit
  // them. The daemon takes its password from the pipe and its output is dropped, which keeps the
  // host's input and output free for request and reply lines. The host's path is passed as $0 of
  // the inner shell, and exec puts the host in that shell's place.
  std::ofstream(wrapper) << "#!/bin/sh\nexport XDG_RUNTIME_DIR='" << (own / "run").string()
                         << "' XDG_CACHE_HOME='" << (own / "cache").string() << "' XDG_DATA_HOME='"
                         << (own / "data").string()
                         << "'\nexec dbus-run-session -- sh -c 'printf pass | gnome-keyring-daemon "
                            "--unlock --components=secrets >/dev/null 2>&1; exec \"$0\"' '"
                         << TOVIK_HOST_PROGRAM << "'\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  Settings settings = settings_default();
  settings.providers.gemini.base_url = server_.url();
  settings.providers.gemini.embed_model = "embed-then";
  settings.providers.gemini.chat_model = "gem-chat";
  settings.active_chat_provider = "gemini";
  settings.active_embed_provider = "gemini";
  // Both models get a good reply, so embedding with the wrong one would not fail by itself and has
  // to be caught in the list of calls below.
  for (const char* model : {"embed-then", "embed-now"}) {
    server_.on("POST", std::string("/models/") + model + ":batchEmbedContents",
               FakeReply::json(200, fake::gemini_embeddings({{0.5f, 0.25f, 1.0f}})));
  }
  // The marker [1] in the answer is what the single citation expected later refers to.
  server_.on("POST", "/models/gem-chat:streamGenerateContent",
             fake::sse_reply(fake::gemini_chat_events({"From ", "notes [1]."})));
  auto host = home_.start(wrapper.string(), settings);
  ASSERT_NE(host, nullptr);
  // The key must be stored before the workspace is created, since creating it already sends an
  // embedding request.
  ASSERT_EQ(host->call("set_api_key", args({{"provider", "gemini"}, {"key", "g-key"}}))["ok"], true);

  Json created = host->call("create_workspace", args({{"name", "Gem"}, {"sources", {folder()}}}));
  ASSERT_EQ(created["ok"], true) << to_json_text(created);
  const std::string id = created["result"]["workspace"]["id"];
  EXPECT_EQ(created["result"]["workspace"]["embedding_provider"], "gemini");
  EXPECT_EQ(created["result"]["workspace"]["embedding_model"], "embed-then");
  EXPECT_EQ(created["result"]["workspace"]["embedding_dim"], 3);

  // The patch names a single field, and the rest of the Gemini settings, such as the server
  // address, must survive it for the later calls to arrive.
  Json changed = host->call("update_settings",
                            args({{"patch", {{"providers", {{"gemini", {{"embed_model", "embed-now"}}}}}}}}));
  ASSERT_EQ(changed["ok"], true) << to_json_text(changed);

  // Re-indexing and a question both embed with the recorded model.
  Json indexed = host->call("index_workspace", args({{"id", id}}));
  ASSERT_EQ(indexed["ok"], true) << to_json_text(indexed);
  // The folder also holds a file with nothing but a %PDF header and a link leading outside, and
  // neither adds to this count.
  EXPECT_EQ(indexed["result"]["indexed"], 1) << to_json_text(indexed);
  // Counting the events so far makes the waits below look only at those that follow the question.
  const std::size_t mark = host->events().size();
  Json asked = host->call("ask", args({{"workspace_id", id}, {"question", "What do the notes say?"}}));
  ASSERT_EQ(asked["ok"], true) << to_json_text(asked);
  ASSERT_FALSE(host->wait_for_event("chat:done", mark).is_null());
  Json citations = host->wait_for_event("chat:citations", mark);
  ASSERT_FALSE(citations.is_null());
  EXPECT_EQ(citations["payload"]["citations"].size(), 1u) << to_json_text(citations);
  const std::string then = "/models/embed-then:batchEmbedContents models/embed-then";
  // One call each for creating, indexing and asking, and none for embed-now. The model appears
  // twice in each entry, once from the request path and once from the body.
  EXPECT_EQ(gemini_embed_calls(server_), (std::vector<std::string>{then, then, then}));
  // The last embedding call must carry the question's text, which ties the third entry to asking
  // and not to a second indexing request.
  const auto question = server_.requests_to("/models/embed-then:batchEmbedContents").back();
  EXPECT_NE(question.body.find("What do the notes say?"), std::string::npos) << question.body;

  // A workspace created now records the model configured now.
  Json later = host->call("create_workspace", args({{"name", "Later"}, {"sources", {folder()}}}));
  ASSERT_EQ(later["ok"], true) << to_json_text(later);
  EXPECT_EQ(later["result"]["workspace"]["embedding_model"], "embed-now");
  EXPECT_EQ(host->finish(), 0);
}

}  // namespace
}  // namespace tovik
