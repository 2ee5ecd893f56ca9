// The indexing road through the real veldaquist-host: a workspace over real documents is indexed with
// its events, a second run skips what did not change, a cancelled run answers cancelled, a saved file is
// picked up by the watcher and re-indexed on its own, and a question is answered from the documents with
// page-numbered citations.
#include <gtest/gtest.h>

#include <algorithm>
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

class IndexingHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = settings_default();
    settings.providers.ollama.base_url = embed_.url();
    settings.providers.openai_compat.base_url = chat_.url();
    settings.providers.openai_compat.chat_model = "compat-chat";
    settings.active_chat_provider = "openai_compat";
    settings.active_embed_provider = "ollama";
    settings.watcher.auto_reindex = true;
    settings.onboarded = true;
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings);
    ASSERT_NE(host_, nullptr);
  }
  Json call(std::string_view cmd, Json args) { return call_with_args(*host_, cmd, std::move(args)); }
  std::vector<std::string> event_names(std::size_t from) const {
    std::vector<std::string> names;
    for (std::size_t i = from; i < host_->events().size(); ++i) names.push_back(host_->events()[i]["event"]);
    return names;
  }

  DocumentFolder docs_;
  HostHome home_{docs_.root()};
  FakeEmbedServer embed_{8};
  FakeHttpServer chat_;
  std::unique_ptr<HostProcess> host_;  // last: the host ends before the servers and the folder go
};

TEST_F(IndexingHostTest, IndexSkipWatchAndAnswerFromRealDocuments) {
  Json created =
      call("create_workspace", {{"name", "Docs"},
                                {"sources", {{{"kind", "folder"}, {"path", docs_.docs().string()}}}},
                                {"embedding_provider", "ollama"}});
  ASSERT_EQ(created["ok"], true) << to_json_text(created);
  const std::string id = created["result"]["workspace"]["id"];

  // First run: 2n+1 progress events for n files, one error (the broken PDF), then complete.
  std::size_t mark = host_->events().size();
  Json first = call("index_workspace", {{"id", id}});
  ASSERT_EQ(first["ok"], true) << to_json_text(first);
  EXPECT_EQ(to_json_text(first["result"]), R"({"total":5,"indexed":4,"skipped":0,"errors":1})");
  ASSERT_FALSE(host_->wait_for_event("indexing:complete", mark).is_null());
  const auto names = event_names(mark);
  EXPECT_EQ(std::count(names.begin(), names.end(), "indexing:progress"), 11);
  EXPECT_EQ(std::count(names.begin(), names.end(), "indexing:file_error"), 1);
  EXPECT_EQ(names.back(), "indexing:complete");

  Json stats = host_->call("get_workspace_stats", Json{{"id", id}});
  ASSERT_EQ(stats["ok"], true) << to_json_text(stats);
  EXPECT_EQ(stats["result"]["indexed_files"], 4) << to_json_text(stats);
  EXPECT_EQ(stats["result"]["error_files"], 1);

  Json second = call("index_workspace", {{"id", id}});
  EXPECT_EQ(to_json_text(second["result"]), R"({"total":5,"indexed":0,"skipped":4,"errors":1})");
  Json forced = call("index_workspace", {{"id", id}, {"force_reindex", true}});
  EXPECT_EQ(to_json_text(forced["result"]), R"({"total":5,"indexed":4,"skipped":0,"errors":1})");

  // A forced run cancelled while its first embedding call is held answers cancelled and sends no
  // completion; the index keeps what it had.
  const std::size_t next_request = embed_.requests().size() + 1;
  embed_.hold_request(next_request);
  mark = host_->events().size();
  const long running = host_->send("index_workspace", Json{{"args", {{"id", id}, {"force_reindex", true}}}});
  embed_.wait_for_requests(next_request);
  Json cancel = call("cancel_indexing", {{"id", id}});
  EXPECT_EQ(cancel["ok"], true);
  EXPECT_TRUE(cancel["result"].is_null()) << to_json_text(cancel);
  embed_.release();
  Json cancelled = host_->wait_reply(running);
  EXPECT_EQ(to_json_text(cancelled["error"]), R"({"kind":"cancelled","message":"operation cancelled"})")
      << to_json_text(cancelled);
  const auto after_cancel = event_names(mark);
  EXPECT_EQ(std::count(after_cancel.begin(), after_cancel.end(), "indexing:complete"), 0);

  // Watching with automatic re-indexing: a saved Markdown file is reported and indexed on its own.
  ASSERT_EQ(call("start_watching", {{"workspace_id", id}})["ok"], true);
  mark = host_->events().size();
  docs_.append(DocumentFolder::kMarkdown, "\nA closing line about harbour cranes.\n");
  Json changed = host_->wait_for_event("watcher:changed", mark);
  ASSERT_FALSE(changed.is_null());
  EXPECT_EQ(changed["payload"]["workspace_id"], id);
  Json automatic = host_->wait_for_event("indexing:complete", mark);
  ASSERT_FALSE(automatic.is_null());
  EXPECT_EQ(automatic["payload"]["triggered_by"], "watcher");
  EXPECT_EQ(automatic["payload"]["stats"]["indexed"], 1) << to_json_text(automatic);
  ASSERT_EQ(call("stop_watching", {{"workspace_id", id}})["ok"], true);

  // An answer from the indexed documents: citations first, with the PDF's page numbers, then tokens.
  chat_.on("POST", "/chat/completions",
           fake::sse_reply(fake::openai_chat_events({"From ", "the report [1]."})));
  mark = host_->events().size();
  Json asked = call("ask", {{"workspace_id", id}, {"question", "What does the report say?"}});
  ASSERT_EQ(asked["ok"], true) << to_json_text(asked);
  ASSERT_FALSE(host_->wait_for_event("chat:done", mark).is_null());
  Json citations = host_->wait_for_event("chat:citations", mark);
  ASSERT_FALSE(citations.is_null());
  bool pdf_page = false;
  for (const Json& c : citations["payload"]["citations"]) {
    if (c["file_name"] == "report.pdf") pdf_page = pdf_page || c["page"].is_number_integer();
    if (c["file_name"] != "report.pdf") {
      EXPECT_TRUE(c["page"].is_null()) << to_json_text(c);
    }
  }
  EXPECT_TRUE(pdf_page) << to_json_text(citations);
  std::string text;
  for (std::size_t i = mark; i < host_->events().size(); ++i) {
    const Json& e = host_->events()[i];
    if (e["event"] == "chat:token") text += e["payload"]["token"].get<std::string>();
  }
  EXPECT_EQ(text, "From the report [1].");
}

}  // namespace
}  // namespace tovik
