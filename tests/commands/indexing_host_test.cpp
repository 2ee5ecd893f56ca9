// The indexing road through the real veldaquist-host: a workspace over real documents is indexed with
// its events, a second run skips what did not change, a cancelled run answers cancelled, a saved file is
// picked up by the watcher and re-indexed on its own, and a question is answered from the documents with
// page-numbered citations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <sqlite3.h>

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

  // A forced run cancelled while its first embedding call is held answers cancelled and ends with a
  // completion that carries the error; the index keeps what it had.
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
  EXPECT_EQ(std::count(after_cancel.begin(), after_cancel.end(), "indexing:complete"), 1);
  EXPECT_EQ(after_cancel.back(), "indexing:complete");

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

// Through the real host, a watched folder as a new user's disk can hold it: links to the process
// environment and to a private file, a NUL-filled ".txt", two names that are not UTF-8, then a deleted
// file and an automatic run that is cancelled.
TEST_F(IndexingHostTest, HostileFilesDeletionsAndAutomaticRunsThroughTheHost) {
  const fs::path docs = docs_.docs();
  const std::string secret = "PRIVATE-KEY-41d9e2";
  const fs::path outside = docs_.root() / "private" / "id_rsa";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << secret << "\n";
  fs::create_symlink("/proc/self/environ", docs / "env.txt");
  fs::create_symlink(outside, docs / "key.txt");
  {
    std::ofstream zeros(docs / "zeros.txt", std::ios::binary);
    // Below the text limit of one file, so that it is read (one block) and refused as no text.
    zeros.seekp(16 * 1024 * 1024 - 1);
    zeros.put('\0');
  }
  std::ofstream(docs / "caf\xE9.md") << "A Latin-1 name about tide tables.\n";
  std::ofstream(docs / "caf\xE8.md") << "Another Latin-1 name about ferry times.\n";

  Json created = call("create_workspace", {{"name", "Docs"},
                                           {"sources", {{{"kind", "folder"}, {"path", docs.string()}}}},
                                           {"embedding_provider", "ollama"}});
  ASSERT_EQ(created["ok"], true) << to_json_text(created);
  const std::string id = created["result"]["workspace"]["id"];
  const fs::path db =
      fs::path(created["result"]["workspace"]["data_dir"].get<std::string>()) / "index.sqlite";

  std::size_t mark = host_->events().size();
  Json first = call("index_workspace", {{"id", id}});
  ASSERT_EQ(first["ok"], true) << to_json_text(first);
  // Five documents (one broken), two Latin-1 names, three refused files.
  EXPECT_EQ(to_json_text(first["result"]), R"({"total":10,"indexed":6,"skipped":0,"errors":4})");
  std::map<std::string, std::string> reported;
  for (std::size_t i = mark; i < host_->events().size(); ++i) {
    const Json& e = host_->events()[i];
    if (e["event"] == "indexing:file_error") reported[e["payload"]["file"]] = e["payload"]["error"];
  }
  EXPECT_EQ(reported["env.txt"], "invalid path: env.txt points outside the workspace");
  EXPECT_EQ(reported["key.txt"], "invalid path: key.txt points outside the workspace");
  EXPECT_EQ(reported["zeros.txt"], "parse error in " + (docs / "zeros.txt").string() + ": not a text file");
  EXPECT_EQ(reported.count("caf\uFFFD.md"), 0u);
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto count = [&](const std::string& sql) {
      sqlite3_stmt* stmt = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
      const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
      sqlite3_finalize(stmt);
      return n;
    };
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE instr(text, '" + secret + "') > 0"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE instr(text, '" + secret + "') > 0"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE instr(text, 'HOME=') > 0"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE instr(text, 'tide tables') > 0"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE instr(text, 'ferry times') > 0"), 1);
    EXPECT_EQ(count("SELECT count(DISTINCT file_path) FROM chunks WHERE file_path LIKE '%caf%'"), 2);
    sqlite3_close(raw);
  }
  for (const auto& request : embed_.requests()) {
    for (const auto& text : request.input) EXPECT_EQ(text.find(secret), std::string::npos);
  }

  // Watched with automatic re-indexing: a deleted file leaves the index, the stats and the answers.
  ASSERT_EQ(call("start_watching", {{"workspace_id", id}})["ok"], true);
  mark = host_->events().size();
  fs::remove(docs / DocumentFolder::kMarkdown);
  Json automatic = host_->wait_for_event("indexing:complete", mark);
  ASSERT_FALSE(automatic.is_null());
  EXPECT_EQ(automatic["payload"]["triggered_by"], "watcher");
  EXPECT_EQ(automatic["payload"]["stats"]["total"], 9) << to_json_text(automatic);
  Json stats = host_->call("get_workspace_stats", Json{{"id", id}});
  EXPECT_EQ(stats["result"]["file_count"], 9) << to_json_text(stats);  // the files on disk

  chat_.on("POST", "/chat/completions", fake::sse_reply(fake::openai_chat_events({"Answer [1]."})));
  mark = host_->events().size();
  Json asked =
      call("ask", {{"workspace_id", id}, {"question", "What do the notes say about harbour cranes?"}});
  ASSERT_EQ(asked["ok"], true) << to_json_text(asked);
  Json citations = host_->wait_for_event("chat:citations", mark);
  ASSERT_FALSE(citations.is_null());
  ASSERT_FALSE(citations["payload"]["citations"].empty());
  for (const Json& c : citations["payload"]["citations"]) {
    EXPECT_NE(c["file_name"], "notes.md") << to_json_text(c);
    EXPECT_NE(c["file_path"], (docs / DocumentFolder::kMarkdown).string());
  }
  ASSERT_FALSE(host_->wait_for_event("chat:done", mark).is_null());

  // An automatic run cancelled while it embeds still ends with the terminal event, carrying the error.
  const std::size_t next_request = embed_.requests().size() + 1;
  embed_.hold_request(next_request);
  mark = host_->events().size();
  docs_.append(DocumentFolder::kText, "\nA new line about the night ferry.\n");
  embed_.wait_for_requests(next_request);
  EXPECT_EQ(call("cancel_indexing", {{"id", id}})["ok"], true);
  embed_.release();
  Json ended = host_->wait_for_event("indexing:complete", mark);
  ASSERT_FALSE(ended.is_null());
  EXPECT_EQ(ended["payload"]["triggered_by"], "watcher");
  EXPECT_EQ(to_json_text(ended["payload"]["error"]),
            R"({"kind":"cancelled","message":"operation cancelled"})");
  ASSERT_EQ(call("stop_watching", {{"workspace_id", id}})["ok"], true);
}

}  // namespace
}  // namespace tovik
