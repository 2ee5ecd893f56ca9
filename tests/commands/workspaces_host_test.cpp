// The workspace and source commands through the real veldaquist-host: request lines in, reply lines out,
// compared as JSON. Embeddings come from loopback fake provider servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class WorkspacesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = home_.docs();
    home_.write_doc("report.pdf", "%PDF");
    home_.write_doc("notes.md", "notes");
    std::ofstream(home_.root() / "outside.pdf", std::ios::binary) << "%PDF outside";
    fs::create_symlink(home_.root() / "outside.pdf", docs_ / "escape.pdf");
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    settings.providers.openai_compat.base_url = server_.url();
    settings.providers.openai_compat.embed_model = "compat-embed";
    ASSERT_TRUE(home_.write_settings(settings));
  }

  std::unique_ptr<HostProcess> start_host() {
    auto host = home_.start(TOVIK_HOST_PROGRAM);
    EXPECT_NE(host, nullptr);
    return host;
  }
  Json args(Json value) const { return Json{{"args", std::move(value)}}; }
  Json folder() const { return Json{{"kind", "folder"}, {"path", docs_.string()}}; }
  fs::path data_root() const { return home_.config() / "workspaces"; }

  FakeHttpServer server_;
  HostHome home_;
  fs::path docs_;
};

TEST_F(WorkspacesHostTest, CreateListExtendReadStatsAndDelete) {
  server_.on("POST", "/api/embed", FakeReply::json(200, fake::ollama_embeddings({{0.5f, 0.25f, 1.0f}})));
  auto host = start_host();
  ASSERT_NE(host, nullptr);

  Json full =
      host->call("create_workspace",
                 args({{"name", "Full"}, {"sources", {folder()}}, {"retrieval_mode", "full_context"}}));
  ASSERT_EQ(full["ok"], true) << to_json_text(full);
  const std::string full_id = full["result"]["workspace"]["id"];
  EXPECT_EQ(full["result"]["workspace"]["embedding_dim"], 0);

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
  EXPECT_EQ(listed["result"][0]["id"], embedded_id);
  EXPECT_EQ(listed["result"][1]["id"], full_id);

  Json added =
      host->call("add_workspace_sources",
                 args({{"id", full_id},
                       {"sources", {Json{{"kind", "files"}, {"paths", {(docs_ / "notes.md").string()}}}}}}));
  ASSERT_EQ(added["ok"], true) << to_json_text(added);
  EXPECT_EQ(to_json_text(added["result"]["workspace"]["sources"][1]),
            R"({"kind":"files","paths":[")" + fs::canonical(docs_ / "notes.md").string() + R"("]})");

  Json stats = host->call("get_workspace_stats", Json{{"id", full_id}});
  EXPECT_EQ(stats["ok"], true);
  EXPECT_EQ(to_json_text(stats["result"]),
            R"({"file_count":0,"chunk_count":0,"indexed_files":0,"error_files":0,"last_indexed_at":null})");

  Json pdf = host->call("read_pdf_bytes", args({{"path", (docs_ / "report.pdf").string()}}));
  EXPECT_EQ(to_json_text(pdf["result"]), "[37,80,68,70]");
  for (const fs::path& refused : {home_.root() / "outside.pdf", docs_ / "escape.pdf"}) {
    SCOPED_TRACE(refused.string());
    Json reply = host->call("read_pdf_bytes", args({{"path", refused.string()}}));
    EXPECT_EQ(to_json_text(reply["error"]), R"({"kind":"invalid_path","message":"invalid path: )" +
                                                refused.string() + R"( does not belong to any workspace"})");
  }

  Json kept = host->call("delete_workspace", args({{"id", full_id}, {"delete_index", false}}));
  EXPECT_EQ(to_json_text(kept["result"]), "null");
  EXPECT_TRUE(fs::exists(data_root() / full_id / "index.sqlite"));
  Json removed = host->call("delete_workspace", args({{"id", embedded_id}}));
  EXPECT_EQ(to_json_text(removed["result"]), "null");
  EXPECT_FALSE(fs::exists(data_root() / embedded_id));

  Json gone = host->call("delete_workspace", args({{"id", embedded_id}}));
  EXPECT_EQ(to_json_text(gone["error"]),
            R"({"kind":"workspace_not_found","message":"workspace not found: )" + embedded_id + R"("})");
  EXPECT_EQ(to_json_text(host->call("list_workspaces", Json::object())["result"]), "[]");
  EXPECT_EQ(host->finish(), 0);
}

TEST_F(WorkspacesHostTest, MalformedArgumentsAnswerThePlainReaderText) {
  auto host = start_host();
  ASSERT_NE(host, nullptr);
  Json reply = host->call("create_workspace", args({{"name", "x"}, {"sources", {Json{{"kind", "web"}}}}}));
  ASSERT_TRUE(reply["error"].is_string()) << to_json_text(reply);
  EXPECT_NE(reply["error"].get<std::string>().find("unknown variant `web`"), std::string::npos);
  EXPECT_EQ(host->finish(), 0);
}

// The OpenAI-compatible client reads its optional key from the Secret Service, so this needs a session
// bus (the test script runs ctest inside one).
TEST_F(WorkspacesHostTest, EmbeddingsModeAgainstAnOpenAiCompatibleServer) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    GTEST_SKIP() << "no D-Bus session for the secret store";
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

}  // namespace
}  // namespace tovik
