// The slides commands through the command harness: save and get with stamping,
// history and restore, listing and deletion, themes, argument records, refusals, and the export writer.
#include "commands/slides.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "commands/workspaces.hpp"
#include "core/fs.hpp"
#include "platform/save_grants.hpp"
#include "platform/web/page_uploads.hpp"
#include "settings/file.hpp"
#include "slides/generator.hpp"
#include "slides/slide.hpp"
#include "support/deck_fixture.hpp"
#include "support/harness/command_harness.hpp"
#include "workspace/creation.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// The commands are called by name through the harness registry and work on real files. SetUp
// creates one workspace by its own command and keeps its id in ws_ and its slides folder in
// slides_. Tests pass Json records to call or save, turn failures into text with error_text, and
// use tree to see what is on disk.
class SlidesCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(h_.docs() / "a.md") << "a";
    auto loaded = load_settings(h_.state.config_dir);
    ASSERT_TRUE(loaded.has_value());
    h_.use_settings(*loaded);
    h_.state.telemetry = std::make_shared<Telemetry>(h_.state.config_dir / "telemetry.jsonl", true);
    register_workspaces_commands(h_.registry);
    register_slides_commands(h_.registry);
    auto created =
        call("create_workspace",
             Json{{"name", "Docs"},
                  {"sources", Json::array({Json{{"kind", "folder"}, {"path", h_.docs().string()}}})},
                  {"retrieval_mode", "full_context"}});
    ASSERT_TRUE(created.has_value()) << error_text(created);
    ws_ = (*created)["workspace"]["id"].get<std::string>();
    slides_ = fs::path((*created)["workspace"]["data_dir"].get<std::string>()) / "slides";
  }

  CommandReply call(std::string_view name, const Json& arg = nullptr) { return h_.call(name, arg); }
  // Gives "<ok>" for success, "kind: message" for an error of the command and "args: message" for
  // a refused argument record, so one string comparison tells the three apart.
  static std::string error_text(const CommandReply& reply) {
    if (reply) return "<ok>";
    if (auto* app = std::get_if<AppError>(&reply.error()))
      return std::string(app_error_kind(*app)) + ": " + app_error_fmt(*app);
    return "args: " + std::get<ArgError>(reply.error()).message;
  }
  CommandReply save(const Json& deck, std::optional<bool> snapshot = std::nullopt) {
    Json args = Json{{"workspace_id", ws_}, {"deck", deck}};
    // Without a value the key is left out altogether, because a null take_snapshot is refused.
    if (snapshot) args["take_snapshot"] = *snapshot;
    return call("slides_save", args);
  }
  // Folders are listed as "<dir>", so a new empty folder also counts as a change. Because an error
  // code is passed, a slides folder that does not exist gives an empty map and no exception.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(slides_, ec)) {
      out[fs::relative(entry.path(), slides_).string()] =
          entry.is_regular_file() ? read_file_bytes(entry.path()).value_or("?") : "<dir>";
    }
    return out;
  }

  CommandHarness h_;
  const fs::path& dir_ = h_.root();
  fs::path slides_;
  std::string ws_;
};

TEST_F(SlidesCommandsTest, SaveStampsAndGetReturnsTheStampedDeck) {
  Json deck = fake::full_deck_json("q3", "");
  // A created_at of 0 is taken as not yet set and becomes the time of the save, the same as
  // updated_at. The version 7 is not kept: the stored deck has version 1.
  deck["created_at"] = 0;
  deck["version"] = 7;
  auto summary = save(deck);
  ASSERT_TRUE(summary.has_value()) << error_text(summary);
  EXPECT_EQ((*summary)["created_at"], (*summary)["updated_at"]);
  EXPECT_EQ((*summary)["workspace_id"], ws_);
  EXPECT_EQ((*summary)["slide_count"], 12);

  auto got = call("slides_get", Json{{"workspace_id", ws_}, {"id", "q3"}});
  ASSERT_TRUE(got.has_value()) << error_text(got);
  // The expected deck is the one sent, with the four stamped members replaced. Comparing text
  // shows that nothing else was changed or reordered.
  Json want = deck;
  want["workspace_id"] = ws_;
  want["version"] = 1;
  want["created_at"] = (*summary)["created_at"];
  want["updated_at"] = (*summary)["updated_at"];
  EXPECT_EQ(to_json_text(*got), to_json_text(want));

  // A second save keeps created_at; a deck naming another workspace is stored as this workspace's, in
  // the deck file, the index and the answer alike.
  Json again = *got;
  again["workspace_id"] = "elsewhere";
  auto second = save(again);
  ASSERT_TRUE(second.has_value()) << error_text(second);
  EXPECT_EQ((*second)["created_at"], (*summary)["created_at"]);
  EXPECT_EQ((*second)["workspace_id"], ws_);
  auto stored = call("slides_get", Json{{"workspace_id", ws_}, {"id", "q3"}});
  ASSERT_TRUE(stored.has_value()) << error_text(stored);
  EXPECT_EQ((*stored)["workspace_id"], ws_);
  auto listed = call("slides_list", Json{{"workspace_id", ws_}});
  ASSERT_TRUE(listed.has_value()) << error_text(listed);
  EXPECT_EQ((*listed)[0]["workspace_id"], ws_);
}

TEST_F(SlidesCommandsTest, HistoryListsAndRestores) {
  Json deck = fake::minimal_deck_json("d1", ws_);
  ASSERT_TRUE(save(deck).has_value());
  // The first save has no earlier deck to keep, so the history is still empty.
  auto history = call("slides_history_list", Json{{"workspace_id", ws_}, {"id", "d1"}});
  ASSERT_TRUE(history.has_value()) << error_text(history);
  EXPECT_EQ(*history, Json::array());

  deck["title"] = "Second";
  // With take_snapshot false the first title is overwritten and leaves no entry; the third save
  // omits the flag and keeps the deck it replaces. The history then holds one entry, titled
  // Second.
  ASSERT_TRUE(save(deck, false).has_value());
  EXPECT_EQ(call("slides_history_list", Json{{"workspace_id", ws_}, {"id", "d1"}})->size(), 0u);
  deck["title"] = "Third";
  ASSERT_TRUE(save(deck).has_value());
  history = call("slides_history_list", Json{{"workspace_id", ws_}, {"id", "d1"}});
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0]["title"], "Second");

  auto restored = call("slides_history_restore",
                       Json{{"workspace_id", ws_}, {"id", "d1"}, {"version", (*history)[0]["version"]}});
  ASSERT_TRUE(restored.has_value()) << error_text(restored);
  EXPECT_EQ((*restored)["title"], "Second");
  EXPECT_EQ((*call("slides_get", Json{{"workspace_id", ws_}, {"id", "d1"}}))["title"], "Second");
  // A restore adds to the history as well: the list grows from 1 to 2 entries.
  EXPECT_EQ(call("slides_history_list", Json{{"workspace_id", ws_}, {"id", "d1"}})->size(), 2u);

  auto missing = call("slides_history_restore", Json{{"workspace_id", ws_}, {"id", "d1"}, {"version", 5}});
  EXPECT_EQ(error_text(missing), "other: snapshot not found: deck=d1 version=5");
}

// Every status a slide is given (by the editor while it waits for a regeneration, by a cancelled or
// failed generation) is stored by slides_save, read back by slides_get and kept through a snapshot.
TEST_F(SlidesCommandsTest, EverySlideStatusRoundTripsThroughSaveGetAndHistory) {
  // Made by the generator's own function, so the last case follows whatever status a failed slide
  // is given there.
  const Json placeholder = slide_to_value(failed_slide_placeholder(
      "s-3-0badc0de", SlideLayout::title_and_content, "generation cancelled before this slide finished"));
  struct Case {
    const char* name;
    Json status;
  };
  const Case cases[] = {
      {"ok", Json{{"status", "ok"}}},
      {"pending", Json{{"status", "pending"}}},
      {"cancelled", Json{{"status", "cancelled"}}},
      {"error with a reason", Json{{"status", "error"}, {"reason", "model call failed: connection refused"}}},
      {"error with an empty reason", Json{{"status", "error"}, {"reason", ""}}},
      {"placeholder of a failed slide", placeholder["status"]},
  };
  Json deck = fake::minimal_deck_json("statuses", ws_, std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) deck["slides"][i]["status"] = cases[i].status;
  auto saved = save(deck);
  ASSERT_TRUE(saved.has_value()) << error_text(saved);
  const auto statuses_of = [](const Json& stored) {
    std::vector<Json> out;
    for (const Json& slide : stored["slides"]) out.push_back(slide["status"]);
    return out;
  };

  auto got = call("slides_get", Json{{"workspace_id", ws_}, {"id", "statuses"}});
  ASSERT_TRUE(got.has_value()) << error_text(got);
  const std::vector<Json> read = statuses_of(*got);
  ASSERT_EQ(read.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(read[i], cases[i].status);
  }

  // The deck as read back saves again, and the snapshot of its first version restores every status.
  Json again = *got;
  again["title"] = "Second";
  ASSERT_TRUE(save(again).has_value());
  auto history = call("slides_history_list", Json{{"workspace_id", ws_}, {"id", "statuses"}});
  ASSERT_TRUE(history.has_value() && history->size() == 1u) << error_text(history);
  auto restored =
      call("slides_history_restore",
           Json{{"workspace_id", ws_}, {"id", "statuses"}, {"version", (*history)[0]["version"]}});
  ASSERT_TRUE(restored.has_value()) << error_text(restored);
  EXPECT_EQ(statuses_of(*restored), read);
}

TEST_F(SlidesCommandsTest, RefusalsLeaveTheSlidesTreeAsItWas) {
  ASSERT_TRUE(save(fake::minimal_deck_json("d1", ws_)).has_value());
  const auto before = tree();
  struct Case {
    const char* name;
    Json deck;
    const char* want;
  };
  // The deck of 41 slides reuses the id of the stored d1, so a write made before the check would
  // change the tree. A deck is stored as its id plus .json, so the id index would take the place
  // of index.json. The NUL case passes the length 3, since the text would otherwise end at the
  // NUL.
  const Case cases[] = {
      {"41 slides", fake::minimal_deck_json("d1", ws_, 41),
       "other: invalid slide deck: deck exceeds hard slide cap"},
      {"index", fake::minimal_deck_json("index", ws_), "invalid_path: invalid path: index"},
      {"../x", fake::minimal_deck_json("../x", ws_), "invalid_path: invalid path: ../x"},
      {"NUL", fake::minimal_deck_json(std::string("a\0b", 3), ws_), "invalid_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = error_text(save(c.deck));
    EXPECT_TRUE(got.starts_with(c.want)) << got;
    EXPECT_EQ(tree(), before);
  }
  EXPECT_TRUE(error_text(call("slides_get", Json{{"workspace_id", ws_}, {"id", "index"}}))
                  .starts_with("invalid_path"));
}

TEST_F(SlidesCommandsTest, ArgumentRecordsAreStrict) {
  struct Case {
    const char* command;
    Json args;
    const char* want;
  };
  const Json deck = fake::minimal_deck_json("d1", ws_);
  // The wanted text is matched as a prefix; where the wording is left open it is just "args:". An
  // error inside a nested record puts the member's name first, as in "deck: missing field `id`".
  // 256 is one more than a byte can hold. The last record is well formed, so it gets past the
  // reading and fails on the workspace.
  const Case cases[] = {
      {"slides_get", Json{{"workspace_id", ws_}, {"deck_id", "d1"}}, "args: missing field `id`"},
      {"slides_save", Json{{"workspace_id", ws_}, {"deck", deck}, {"take_snapshot", nullptr}},
       "args: invalid type: null"},
      {"slides_save", Json{{"workspace_id", ws_}}, "args: missing field `deck`"},
      {"slides_save", Json{{"workspace_id", ws_}, {"deck", Json::object()}},
       "args: deck: missing field `id`"},
      {"slides_history_restore", Json{{"workspace_id", ws_}, {"id", "d1"}, {"version", 1.5}}, "args:"},
      {"slides_history_restore", Json{{"workspace_id", ws_}, {"id", "d1"}, {"version", "1"}}, "args:"},
      {"slides_list", Json::object(), "args: missing field `workspace_id`"},
      {"slides_save_theme", Json{{"theme", Json{{"id", "x"}}}}, "args: theme: missing field `name`"},
      {"slides_delete_theme", Json{{"id", 3}}, "args:"},
      {"slides_export_write", Json{{"path", "/tmp/x"}, {"bytes", Json::array({1, 256})}}, "args:"},
      {"slides_get", Json{{"workspace_id", "nope"}, {"id", "d1"}},
       "workspace_not_found: workspace not found: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + to_json_text(c.args));
    const std::string got = error_text(call(c.command, c.args));
    EXPECT_TRUE(got.starts_with(c.want)) << got;
  }
  using commands::slides::RegenerateSlideArgs;
  // These records are read directly, without running their commands. A null hint counts as no
  // hint, unlike take_snapshot above, and the deck must be named by deck_id here, where slides_get
  // asks for id.
  RegenerateSlideArgs regenerate;
  EXPECT_TRUE(read_args(Json{{"workspace_id", "w"}, {"deck_id", "d"}, {"slide_id", "s"}, {"hint", nullptr}},
                        regenerate));
  EXPECT_FALSE(regenerate.hint.has_value());
  EXPECT_FALSE(read_args(Json{{"workspace_id", "w"}, {"id", "d"}, {"slide_id", "s"}}, regenerate));
  commands::slides::GenerateArgs generate;
  // An empty options object gives the default options, while one unknown density refuses the whole
  // record.
  EXPECT_TRUE(read_args(Json{{"workspace_id", "w"}, {"options", Json::object()}}, generate));
  EXPECT_EQ(generate.options, SlideGenerationOptions{});
  EXPECT_FALSE(read_args(Json{{"workspace_id", "w"}, {"options", Json{{"density", "thick"}}}}, generate));
}

TEST_F(SlidesCommandsTest, ListSurvivesABrokenIndexAndDeleteRemovesEverything) {
  EXPECT_EQ(*call("slides_list", Json{{"workspace_id", ws_}}), Json::array());
  EXPECT_TRUE(fs::is_directory(slides_));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(save(fake::minimal_deck_json("d" + std::to_string(i), ws_)).has_value());
  // Saving d0 a second time takes a snapshot, which gives the delete below a history to remove.
  ASSERT_TRUE(save(fake::minimal_deck_json("d0", ws_)).has_value());
  // A lone brace is not valid JSON, so the three decks cannot be listed from the index. The
  // temporary stream closes at the end of this statement, so the text is in the file before the
  // list is read.
  std::ofstream(slides_ / "index.json", std::ios::trunc) << "{";
  auto listed = call("slides_list", Json{{"workspace_id", ws_}});
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 3u);

  ASSERT_TRUE(call("slides_delete", Json{{"workspace_id", ws_}, {"id", "d0"}}).has_value());
  EXPECT_FALSE(fs::exists(slides_ / "d0.json"));
  EXPECT_FALSE(fs::exists(slides_ / "history" / "d0"));
  listed = call("slides_list", Json{{"workspace_id", ws_}});
  ASSERT_EQ(listed->size(), 2u);
  // Deleting an id that names no stored deck succeeds, even when the id looks like a path.
  EXPECT_TRUE(call("slides_delete", Json{{"workspace_id", ws_}, {"id", "..\\..\\x"}}).has_value());
}

TEST_F(SlidesCommandsTest, ThemesListSaveAndDelete) {
  auto themes = call("slides_list_themes");
  ASSERT_TRUE(themes.has_value());
  ASSERT_EQ(themes->size(), 8u);
  Json theme = (*themes)[0];
  theme["id"] = "mine";
  // The two greys lie on either side of the 4.5 limit: #777777 gives 4.48 and is refused, while
  // #767676 is one step darker in each channel and passes.
  theme["palette"]["fg"] = "#777777";
  EXPECT_EQ(error_text(call("slides_save_theme", Json{{"theme", theme}})),
            "other: invalid theme: palette.bg vs palette.fg contrast ratio 4.48 is below WCAG AA (4.5)");
  theme["palette"]["fg"] = "#767676";
  auto saved = call("slides_save_theme", Json{{"theme", theme}});
  ASSERT_TRUE(saved.has_value()) << error_text(saved);
  EXPECT_EQ((*saved)["built_in"], false);
  EXPECT_EQ(call("slides_list_themes")->size(), 9u);
  EXPECT_EQ(error_text(call("slides_delete_theme", Json{{"id", "cyber"}})),
            "other: cannot delete built-in theme 'cyber'");
  EXPECT_EQ(*call("slides_delete_theme", Json{{"id", "mine"}}), Json(nullptr));
  EXPECT_EQ(*call("slides_delete_theme", Json{{"id", "mine"}}), Json(nullptr));
  EXPECT_EQ(call("slides_list_themes")->size(), 8u);
}

TEST_F(SlidesCommandsTest, AspectDimensionsTable) {
  auto dims = call("slides_aspect_dimensions");
  ASSERT_TRUE(dims.has_value());
  // The text comparison also fixes the member order and the number form, 10.0 and not 10. Pixels
  // do not follow from inches by one factor: 1280 / 13.333 is about 96 but 1024 / 10.0 is 102.4,
  // so neither column can be computed from the other.
  EXPECT_EQ(
      to_json_text(*dims),
      R"([{"aspect_ratio":"widescreen16x9","width_in":13.333,"height_in":7.5,"width_px":1280,"height_px":720},)"
      R"({"aspect_ratio":"standard4x3","width_in":10.0,"height_in":7.5,"width_px":1024,"height_px":768},)"
      R"({"aspect_ratio":"a4_portrait","width_in":8.27,"height_in":11.69,"width_px":794,"height_px":1123}])");
}

TEST_F(SlidesCommandsTest, ExportWritesOnlyWhereTheSaveDialogPointed) {
  // The test creates none of these folders itself, so a granted write must be able to create the
  // parents of its target.
  const fs::path target = dir_ / "exports" / "new" / "Report.PDF";
  const Json args = Json{{"path", target.string()}, {"bytes", Json::array({37, 80, 68, 70})}};
  EXPECT_TRUE(error_text(call("slides_export_write", args)).starts_with("invalid_path"));
  EXPECT_FALSE(fs::exists(target));

  save_dialog_grants().grant(target.string());
  auto written = call("slides_export_write", args);
  ASSERT_TRUE(written.has_value()) << error_text(written);
  EXPECT_EQ(*read_file_bytes(target), "%PDF");
  auto events = h_.state.telemetry->recent_events(10);
  ASSERT_TRUE(events.has_value());
  ASSERT_FALSE(events->empty());
  EXPECT_EQ(events->back().kind, "slides:exported");
  // The format is the extension as written, capitals kept, and the path itself is not part of the
  // event.
  EXPECT_EQ(to_json_text(*events->back().data), R"({"format":"PDF","bytes":4})");
  // The grant is used up by the write.
  EXPECT_TRUE(error_text(call("slides_export_write", args)).starts_with("invalid_path"));

  // A path of spaces is refused for being empty, before the lack of a grant is noticed.
  EXPECT_EQ(error_text(call("slides_export_write", Json{{"path", "   "}, {"bytes", Json::array()}})),
            "other: export path is empty");
}

TEST_F(SlidesCommandsTest, ExportLengthCapAndOneWritePerGrant) {
  // No grant exists for this path yet, so the size message shows that the length is checked before
  // the grant. The length 268435457, one over the limit, travels as the subtype of an empty binary
  // value, so nothing that large is allocated.
  const fs::path target = dir_ / "exports" / "deck.md";
  // A byte list longer than the cap reaches the command as its length alone.
  EXPECT_EQ(error_text(call("slides_export_write",
                            Json{{"path", target.string()}, {"bytes", Json::binary({}, 268'435'457)}})),
            "other: export payload too large (268435457 bytes; max 268435456)");
  // Bytes read straight from the call's text are written as they are.
  save_dialog_grants().grant(target.string());
  auto written = call("slides_export_write",
                      Json{{"path", target.string()}, {"bytes", Json::binary({0x23, 0x20, 0x00, 0xFF})}});
  ASSERT_TRUE(written.has_value()) << error_text(written);
  EXPECT_EQ(*read_file_bytes(target), std::string("# \0\xFF", 4));

  // A failed write uses the grant up too: the page must ask the user again.
  const fs::path blocked = dir_ / "a-file" / "deck.md";
  // a-file becomes a regular file, so no folder of that name can hold deck.md and the write fails
  // with io.
  ASSERT_TRUE(write_atomic(dir_ / "a-file", "x"));
  save_dialog_grants().grant(blocked.string());
  const Json args{{"path", blocked.string()}, {"bytes", Json::array({1})}};
  EXPECT_TRUE(error_text(call("slides_export_write", args)).starts_with("io:"));
  EXPECT_TRUE(error_text(call("slides_export_write", args)).starts_with("invalid_path"));
}

// Streams `sent` to `uploads` as the window's web process does, announcing `declared` bytes.
std::string stream_upload(PageUploads& uploads, const std::string& sent, std::uint64_t declared) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::thread writer([fd = ends[1], &sent] {
    std::size_t done = 0;
    while (done < sent.size()) {
      // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed socket into an error return, where the default is a signal that ends the process.
      const ssize_t n = ::send(fd, sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  auto handle = uploads.receive(ends[0], declared);
  // The reading end is closed before the join: if receive left bytes unread, a writer waiting in
  // send now gets an error and ends. In the other order the join could wait forever.
  close(ends[0]);
  writer.join();
  EXPECT_TRUE(handle.has_value()) << handle.error();
  return handle.value_or("");
}

TEST_F(SlidesCommandsTest, StreamedExportBytesKeepTheCommandsChecks) {
  PageUploads uploads;
  const fs::path target = dir_ / "exports" / "streamed.zip";
  // Follows a call from the page: the args hold no bytes, and a handle stands beside the payload.
  // resolve_streamed_bytes works on request itself, and the command then runs with the args found
  // there. A handle that cannot be resolved gives "refused: " and the command is not run.
  auto export_call = [&](const std::string& handle) {
    Json request{{"cmd", "slides_export_write"},
                 {"payload", {{"args", {{"path", target.string()}}}}},
                 {std::string(kStreamedBytesMember), handle}};
    if (auto resolved = resolve_streamed_bytes(request, uploads); !resolved)
      return "refused: " + resolved.error();
    return error_text(call("slides_export_write", request["payload"]["args"]));
  };

  // Over the cap: the stream is not read, and the command answers its own size message.
  save_dialog_grants().grant(target.string());
  EXPECT_EQ(export_call(stream_upload(uploads, std::string(1000, 'x'), 268'435'457)),
            "other: export payload too large (268435457 bytes; max 268435456)");
  EXPECT_FALSE(fs::exists(target));

  std::string content(300'000, '\0');
  // 131 is odd, so the pattern runs through all 256 byte values, NUL included, before it repeats.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 5);
  const std::string handle = stream_upload(uploads, content, content.size());
  EXPECT_EQ(export_call(handle), "<ok>");
  EXPECT_EQ(*read_file_bytes(target), content);
  // The handle is used up, and the grant with it.
  EXPECT_EQ(export_call(handle), std::string("refused: ") + std::string(kStreamedBytesGoneText));
  // A new handle does not replace the grant: the bytes resolve, but the path is refused.
  EXPECT_TRUE(export_call(stream_upload(uploads, "ab", 2)).starts_with("invalid_path"));
}

TEST(SlidesExportFormatTest, TakesTheLastComponentsExtension) {
  struct Case {
    const char* path;
    const char* want;
  };
  // The extension is what follows the last dot of the last path component, in its own case:
  // x.tar.gz gives gz, and the dot in /a.b/file is not looked at. A name whose one dot comes first
  // has no extension, and one that is not valid UTF-8 gives an empty string.
  const Case cases[] = {{"/a/deck.pptx", "pptx"}, {"/a/Report.PDF", "PDF"}, {"/a/noext", ""},
                        {"/a/.hidden", ""},       {"/a.b/file", ""},        {"x.tar.gz", "gz"},
                        {"/a/f.\xff", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(commands::slides::export_format(c.path), c.want);
  }
}

}  // namespace
}  // namespace tovik
