// The settings record's JSON forms and the "config.json" file: required and defaulted members, strict
// values, positional arrays, the 91-line layout, escaping, and loading and saving.
#include "settings/file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/fs.hpp"
#include "support/temporaries.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// The seven required members with complete values; `extra` is spliced in before the closing brace.
std::string minimal_text(std::string_view extra = "", std::string_view rag = "") {
  // Each piece brings its own punctuation. This literal ends in a comma, a caller's `rag` must
  // hold the key and a trailing comma, and `extra` must begin with one, since it follows the value
  // of "onboarded".
  std::string text = R"({"version":1,"active_chat_provider":"openai","active_embed_provider":"ollama",)"
                     R"("providers":{"ollama":{"base_url":"http://h:1","embed_model":"e","chat_model":"c"},)"
                     R"("openai":{"base_url":"u","embed_model":"e","chat_model":"c"},)"
                     R"("anthropic":{"base_url":"u","chat_model":"c"},)"
                     R"("openai_compat":{"base_url":"","embed_model":"","chat_model":""}},)";
  // An empty `rag` selects this valid block of the four required members, so a test that only
  // needs `extra` can leave it out, and one that only needs `rag` passes `{}` first.
  text +=
      rag.empty()
          ? R"("rag":{"top_k":8,"chunk_size_chars":2048,"chunk_overlap_pct":15,"max_context_chars":12000},)"
          : std::string(rag);
  text += R"("ui":{"theme":"dark"},"onboarded":true)";
  text += extra;
  text += "}";
  return text;
}

// Binary mode keeps the bytes as they lie on disk, which the exact comparisons below rely on. A
// file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SettingsFileTest, MinimalRecordTakesEveryDefaultOfTheOptionalMembers) {
  auto read = parse_settings(minimal_text());
  ASSERT_TRUE(read.has_value()) << read.error();
  // Only the values in which minimal_text differs from the defaults are set here. The chat
  // provider and the four rag numbers already equal them, so the comparison below also pins those
  // defaults.
  Settings want = settings_default();
  want.active_embed_provider = "ollama";
  want.providers.ollama = {"http://h:1", "e", "c"};
  want.providers.openai = {"u", "e", "c"};
  want.providers.anthropic = {"u", "c"};
  want.ui.theme = UiTheme::dark;
  want.onboarded = true;
  EXPECT_EQ(*read, want);
  // Literal values, because comparing against settings_default() alone would not notice a change
  // in that function itself.
  EXPECT_EQ(read->slides.default_theme_id, "minimal-light");
  EXPECT_EQ(read->providers.openai_compat.base_url, "");
}

TEST(SettingsFileTest, AcceptsTheEdgesOfEachMemberRule) {
  struct Case {
    std::string text;
    std::function<bool(const Settings&)> check;
  };
  // Two cases edit the text by position. `replace(1, 12, "")` cuts the 12 characters
  // `"version":1,` after the brace, so the version appended at the end is not a repeat. The other
  // swaps the 6 characters of `"dark"` for an object with one null member, a second accepted
  // spelling of a theme; its offset comes from the text without `extra`, which holds because
  // `extra` is added at the end.
  const Case cases[] = {
      {minimal_text(R"(,"slides":{})"),
       [](const Settings& s) { return s.slides == slide_settings_default(); }},
      {minimal_text(R"(,"unknown":{"deep":[1,2,{"x":null}]})"), [](const Settings&) { return true; }},
      {minimal_text(
           {},
           R"("rag":{"top_k":18446744073709551615,"chunk_size_chars":1,"chunk_overlap_pct":255,"max_context_chars":0},)"),
       [](const Settings& s) {
         // 18446744073709551615 is 2^64 - 1 and 255 is the largest 8-bit value. The reader checks
         // the width of the type and not the meaning, so an overlap above 100 percent passes. The
         // hybrid, pool, rrf_k and full-context members are absent from the text and take their
         // defaults.
         return s.rag.top_k == 18446744073709551615ULL && s.rag.chunk_overlap_pct == 255 &&
                s.rag.hybrid_enabled && s.rag.hybrid_pool == 30 && s.rag.rrf_k == 60 &&
                s.rag.full_context_max_chars == 400000;
       }},
      {minimal_text(R"(,"version":4294967295)").replace(1, 12, ""),
       [](const Settings& s) { return s.version == 4294967295U; }},
      {minimal_text(R"(,"ui2":1)").replace(minimal_text().find(R"("dark")"), 6, R"({"light":null})"),
       [](const Settings& s) { return s.ui.theme == UiTheme::light; }},
      {minimal_text(R"(,"quick_ask_hotkey":"","updater":{"check_on_startup":true,"endpoint":"e"})"),
       [](const Settings& s) { return s.quick_ask_hotkey.empty() && s.updater.check_on_startup; }},
      // Positional form: the seven required values, then defaults.
      {R"([1,"a","b",{"ollama":["u","e","c"],"openai":["u","e","c"],"anthropic":["u","c"],"openai_compat":["","",""]},)"
       R"([8,2048,15,12000],["system"],false])",
       [](const Settings& s) {
         // Arrays and objects may be mixed: the providers are an object whose entries are arrays.
         // Values go by declaration order, so the third of ["u","e","c"] is chat_model and the
         // first of the rag array is top_k.
         return s.active_chat_provider == "a" && s.providers.ollama.chat_model == "c" && s.rag.top_k == 8 &&
                s.slides == slide_settings_default() && s.watcher.enabled;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_settings(c.text);
    // ASSERT leaves the whole test, so later cases do not run after a text that fails to parse;
    // going on would dereference a result that holds no value.
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(c.check(*read));
  }
}

TEST(SettingsFileTest, RefusesBadRecordsNamingTheFault) {
  struct Case {
    std::string text;
    // A part of the message, not all of it, so a case may leave out the member path in front or
    // the position at the end.
    std::string_view want;
  };
  const std::string ok = minimal_text();
  // Erases the first occurrence of `member` but not the comma beside it; the caller must remove
  // that, or the text fails as bad JSON and not for the missing field. A member that is not found
  // makes erase throw.
  auto without = [&](std::string_view member) {
    std::string t = ok;
    t.erase(t.find(member), member.size());
    return t;
  };
  // Some texts hold two faults and so fix which is reported. The second "version" is 4294967296,
  // one past the 32-bit maximum, yet the repeat is named. In the array with empty providers, rag
  // and ui, the providers come first. Renaming "ollama" to "x" shows that an unknown provider is
  // skipped and the required one is then missed. 1e1 equals 10 but counts as a float because of
  // its exponent. The last two arrays have 6 and 13 values, just outside the accepted 7 to 12.
  const Case cases[] = {
      {"{}", "missing field `version` at line 1 column 2"},
      {"", "line 1 column 1"},
      {" \n\t", "unexpected end of input"},
      {"\"settings\"", "expected struct Settings"},
      {"\xEF\xBB\xBF" + ok, "byte-order mark"},
      {ok + " x", "line 1"},
      {R"({"version":1,"version":1})", "repeated member `version`"},
      {without(R"("onboarded":true)").replace(without(R"("onboarded":true)").rfind(','), 1, ""),
       "missing field `onboarded`"},
      {minimal_text({}, R"("rag":{"top_k":8,"chunk_size_chars":2048,"chunk_overlap_pct":15},)"),
       "rag: missing field `max_context_chars`"},
      {minimal_text(
           {},
           R"("rag":{"top_k":8.0,"chunk_size_chars":2048,"chunk_overlap_pct":15,"max_context_chars":1},)"),
       "rag.top_k: invalid type: float `8.0`, expected u64"},
      {minimal_text(
           {}, R"("rag":{"top_k":8,"chunk_size_chars":2048,"chunk_overlap_pct":256,"max_context_chars":1},)"),
       "rag.chunk_overlap_pct: invalid value: integer `256`, expected u8"},
      {minimal_text(
           {}, R"("rag":{"top_k":8,"chunk_size_chars":2048,"chunk_overlap_pct":-1,"max_context_chars":1},)"),
       "invalid value: integer `-1`, expected u8"},
      {minimal_text({}, R"("rag":null,)"), "rag: invalid type: null, expected struct RagConfig"},
      {ok.substr(0, ok.size() - 1) + R"(,"version":4294967296})", "repeated member"},
      {minimal_text(R"(,"quick_ask_hotkey":null)"),
       "quick_ask_hotkey: invalid type: null, expected a string"},
      {minimal_text(R"(,"watcher":{"enabled":true})"), "watcher: missing field `auto_reindex`"},
      {minimal_text(R"(,"updater":{"check_on_startup":true})"), "updater: missing field `endpoint`"},
      {minimal_text(R"(,"slides":{"default_slide_count":1e1})"), "expected u32"},
      {minimal_text(R"(,"unknown":[1,)"), "line 1"},
      {std::string(ok).replace(ok.find(R"("dark")"), 6, R"("Dark")"),
       "ui.theme: unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {std::string(ok).replace(ok.find(R"("dark")"), 6, R"("blue")"), "unknown variant `blue`"},
      {std::string(ok).replace(ok.find(R"("ollama":{)"), 10, R"("x":{)"),
       "providers: missing field `ollama`"},
      {R"([1,"a","b",{"ollama":["u","e","c"],"openai":["u","e","c"],"anthropic":["u","c"],"openai_compat":["","",""]},)"
       R"([8,2048,15,12000],["system"]])",
       "invalid length 6, expected struct Settings with at least 7 elements"},
      {R"([1,"a","b",{},[],[],false])", "providers: missing field `ollama`"},
      {R"([1,"a","b",{"ollama":["u","e","c"],"openai":["u","e","c"],"anthropic":["u","c"],"openai_compat":["","",""]},)"
       R"([8,2048,15,12000],["system"],false,[true,false],[false,""],false,"k",{},0])",
       "invalid length 13, expected struct Settings with at most 12 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_settings(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find(c.want), std::string::npos) << read.error();
  }
}

TEST(SettingsFileTest, ReportsTheLineAndColumnOfABadMember) {
  Settings s = settings_default();
  std::string text = settings_to_json_pretty(s);
  // The 10 characters replaced are the quoted key, colon, space and the 8. The search needs the
  // pretty layout and a default top_k that starts with 8.
  text.replace(text.find("\"top_k\": 8"), 10, "\"top_k\": 8.5");
  auto read = parse_settings(text);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("rag.top_k: invalid type: float `8.5`, expected u64 at line 57 column 12"),
            std::string::npos)
      << read.error();
}

TEST(SettingsFileTest, PrettyLayoutIsNinetyOneLinesInDeclarationOrder) {
  Settings s = settings_default();
  s.providers.openai_compat = {"", "", ""};
  const std::string text = settings_to_json_pretty(s);
  // 90 line breaks make 91 lines because the text ends at the closing brace without a final
  // newline. A new member in the record changes this count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 90);
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"active_chat_provider\": \"openai\",\n"));
  EXPECT_TRUE(text.ends_with("\n  }\n}"));
  EXPECT_NE(text.find("    \"openai_compat\": {\n      \"base_url\": \"\",\n      \"embed_model\": \"\",\n"
                      "      \"chat_model\": \"\"\n    },\n"),
            std::string::npos);
  // Alphabetical order would put chat_model before embed_model, so this tells declaration order
  // from sorted keys.
  EXPECT_LT(text.find("\"embed_model\": \"text-embedding-3-small\""),
            text.find("\"chat_model\": \"gpt-4o-mini\""));
  EXPECT_NE(text.find("  \"ui\": {\n    \"theme\": \"system\"\n  },\n"), std::string::npos);
  // A record full of strings that need escaping keeps the same line count.
  s.quick_ask_hotkey = "a\nb";
  s.updater.endpoint = "\t\"\x1f\xc3\xa9/\x7f";
  const std::string escaped = settings_to_json_pretty(s);
  EXPECT_EQ(std::count(escaped.begin(), escaped.end(), '\n'), 90);
  EXPECT_NE(escaped.find("\"endpoint\": \"\\t\\\"\\u001f\xc3\xa9/\x7f\""), std::string::npos);
}

TEST(SettingsFileTest, CompactTextHasNoWhiteSpaceAndAllFormsRoundTrip) {
  Settings s = settings_default();
  s.version = 4294967295U;
  // The largest 64-bit value survives only if no step goes through a double, which would round it
  // up to 2^64.
  s.rag.top_k = 18446744073709551615ULL;
  s.rag.chunk_overlap_pct = 200;
  s.ui.theme = UiTheme::dark;
  s.slides.default_audience = "caf\xc3\xa9 \"x\"";
  const std::string compact = settings_to_json(s);
  EXPECT_TRUE(compact.starts_with(R"({"version":)"));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(std::count(compact.begin(), compact.end(), ' '), 1);  // the one inside the audience string
  EXPECT_NE(compact.find(R"("theme":"dark")"), std::string::npos);

  auto from_compact = parse_settings(compact);
  ASSERT_TRUE(from_compact.has_value()) << from_compact.error();
  EXPECT_EQ(*from_compact, s);
  auto from_pretty = parse_settings(settings_to_json_pretty(s));
  ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error();
  EXPECT_EQ(*from_pretty, s);
  auto from_value = settings_from_value(settings_to_value(s));
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  EXPECT_EQ(*from_value, s);
}

TEST(SettingsFileTest, ValueFormKeepsKeysAscendingAtEveryLevel) {
  const Json value = settings_to_value(settings_default());
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Seven required members and five optional ones, the same twelve that bound the positional form.
  EXPECT_EQ(keys.size(), 12u);
  // In the text forms ollama leads the providers and top_k leads rag; here the alphabetically
  // first key does, which shows that the nested objects are sorted too.
  EXPECT_EQ(value["providers"].begin().key(), "anthropic");
  EXPECT_EQ(value["rag"].begin().key(), "chunk_overlap_pct");
  EXPECT_TRUE(value["version"].is_number_unsigned());
}

TEST(SettingsFileTest, ValueReaderIsStrictAndReportsTheSmallestBadKey) {
  struct Case {
    std::function<void(Json&)> edit;
    std::string_view want;  // empty: reads
  };
  const Case cases[] = {
      {[](Json& v) { v["rag"]["chunk_overlap_pct"] = 256; },
       "rag.chunk_overlap_pct: invalid value: integer `256`"},
      {[](Json& v) { v["version"] = -1; }, "version: invalid value: integer `-1`, expected u32"},
      {[](Json& v) { v["version"] = 4294967296ULL; }, "version: invalid value: integer `4294967296`"},
      {[](Json& v) { v["rag"]["top_k"] = 8.0; }, "rag.top_k: invalid type: float"},
      {[](Json& v) { v["rag"] = nullptr; }, "rag: invalid type: null"},
      {[](Json& v) { v["rag"].erase("top_k"); }, "rag: missing field `top_k`"},
      {[](Json& v) {
         // Both members are bad. "rag" sorts before "version", so it is the one reported, although
         // version is declared first.
         v["version"] = "x";
         v["rag"] = nullptr;
       },
       "rag: invalid type: null"},
      {[](Json& v) { v.erase("slides"); }, ""},
      {[](Json& v) { v["rag"]["top_k"] = std::int64_t{8}; }, ""},  // signed but not negative
      {[](Json& v) { v["unknown"] = nullptr; }, ""},
      {[](Json& v) { v = Json(3); }, "invalid type: integer `3`, expected struct Settings"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // A fresh value for each case, so that one edit does not carry over into the next.
    Json v = settings_to_value(settings_default());
    cases[i].edit(v);
    auto read = settings_from_value(v);
    if (cases[i].want.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Every accepted edit must read back as the plain defaults: the erased slides are filled in,
      // the signed 8 equals the default top_k, and the unknown key is ignored.
      EXPECT_EQ(*read, settings_default());
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().find(cases[i].want), std::string::npos) << read.error();
    }
  }
}

class SettingsStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tovik-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of the same name, and its files
    // would change what load_settings finds.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces any earlier content. The stream closes on return, so the bytes are written out before
  // the test loads them.
  void write(std::string_view name, std::string_view bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
  }
  fs::path dir_;
};

TEST_F(SettingsStorageTest, MissingFileGivesDefaultsSavedAtOnce) {
  // Neither level exists yet, so loading has to create the folders as well as the file.
  const fs::path nested = dir_ / "a" / "b";
  auto loaded = load_settings(nested);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, settings_default());
  EXPECT_EQ(slurp(nested / "config.json"), settings_to_json_pretty(settings_default()));
  EXPECT_TRUE(temporary_files(nested).empty());
}

TEST_F(SettingsStorageTest, PartialFileLoadsWithDefaultsAndIsNotRewritten) {
  const std::string text = minimal_text();
  write("config.json", text);
  auto loaded = load_settings(dir_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->onboarded);
  // The defaults for the absent members live only in memory; unlike a missing file, a readable one
  // is not saved on load.
  EXPECT_EQ(slurp(dir_ / "config.json"), text);
}

TEST_F(SettingsStorageTest, UnreadableRecordGivesDefaultsLeavesFileAndKeepsACopy) {
  const std::string cases[] = {"", "{}", "{\"version\": 1.0}", "\xEF\xBB\xBF{}", "not json at all"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Without this, a copy left by the case before could be taken for the one this case must make.
    fs::remove(dir_ / "config.json.bak");
    write("config.json", text);
    auto loaded = load_settings(dir_);
    // Loading counts as a success here, so a caller cannot tell from the result that the defaults
    // stand in for an unreadable record.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, settings_default());
    EXPECT_EQ(slurp(dir_ / "config.json"), text);
    EXPECT_EQ(slurp(dir_ / "config.json.bak"), text);
  }
}

TEST_F(SettingsStorageTest, FileThatIsNotUtf8IsAnIoErrorAndUntouched) {
  // The byte 0xff never occurs in UTF-8. The version is also of the wrong type, which alone would
  // give defaults and a copy, so the encoding fault takes precedence.
  write("config.json", "{\"version\": \"\xff\"}");
  auto loaded = load_settings(dir_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), ErrorKind::io);
  EXPECT_EQ(slurp(dir_ / "config.json"), "{\"version\": \"\xff\"}");
  EXPECT_FALSE(fs::exists(dir_ / "config.json.bak"));
}

// A temporary file left by a save that was cut short (under the name an older build used, or the name of
// this one) is neither reused nor touched.
TEST_F(SettingsStorageTest, SaveReplacesTheFileBesideALeftoverTemporary) {
  write("config.json.tmp", "half a save");
  write("config.json.0123abcd.tmp", "half another");
  Settings s = settings_default();
  s.rag.top_k = 10;
  ASSERT_TRUE(save_settings(s, dir_).has_value());
  // Exactly the two leftovers: the save has removed or renamed its own temporary file.
  EXPECT_EQ(temporary_files(dir_).size(), 2u);
  EXPECT_EQ(slurp(dir_ / "config.json.tmp"), "half a save");
  auto loaded = load_settings(dir_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, s);
}

TEST_F(SettingsStorageTest, SaveIntoAFolderThatCannotBeMadeIsAnIoError) {
  // A plain file in the path stops folder creation for any user, whereas a permission bit would
  // not stop an administrator.
  write("blocker", "a file where a folder should be");
  auto saved = save_settings(settings_default(), dir_ / "blocker" / "sub");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), ErrorKind::io);
}

TEST_F(SettingsStorageTest, UnknownMemberIsGoneAfterTheNextSave) {
  write("config.json", minimal_text(R"(,"legacy":true)"));
  auto loaded = load_settings(dir_);
  ASSERT_TRUE(loaded.has_value());
  // The loaded record has no place for an unknown member, so a load followed by a save drops it
  // from the file for good.
  ASSERT_TRUE(save_settings(*loaded, dir_).has_value());
  EXPECT_EQ(slurp(dir_ / "config.json").find("legacy"), std::string::npos);
}

}  // namespace
}  // namespace tovik
