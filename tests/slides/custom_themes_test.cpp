// Custom themes: colour parsing and contrast, the id rules, and the theme folder on real files.
#include "slides/custom_themes.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "core/fs.hpp"
#include "slides/builtin_themes.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;

// Each row pins one shape of the text. Three digits are doubled, so f gives 0xff = 255. Of six
// digits each pair is one channel: 0F, 17, 2A give 15, 23, 42. Surrounding blanks and leading
// hashes are dropped, and after six digits two more are ignored even when they are not hex, as in
// ZZ. Four or five digits are refused.
TEST(CustomThemesTest, ParsesHexColours) {
  struct Case {
    std::string text;
    // An empty optional means the text is refused, so a black result cannot be mistaken for a
    // failure.
    std::optional<Rgb> want;
  };
  // The row with the escaped bytes has six bytes after the hash, though fewer characters, so a
  // check on byte length alone would let it through. Its literal is split in two because a c
  // directly after \xAC would be read as part of the escape.
  const Case cases[] = {
      {"#fff", Rgb{255, 255, 255}},
      {"  #0F172A \t", Rgb{15, 23, 42}},
      {"0f172a", Rgb{15, 23, 42}},
      {"##0f172a", Rgb{15, 23, 42}},
      {"#0f172a80", Rgb{15, 23, 42}},
      {"#0f172aZZ", Rgb{15, 23, 42}},
      {"#ffff", std::nullopt},
      {"#12345", std::nullopt},
      {"", std::nullopt},
      {"#ggg", std::nullopt},
      {"#ab\xE2\x82\xAC"
       "c",
       std::nullopt},
      {"#", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hex_colour(c.text), c.want);
  }
}

TEST(CustomThemesTest, LuminanceAndContrast) {
  // White and black are compared exactly, so the channel weights must add up to 1.0f without a
  // rounding remainder.
  EXPECT_EQ(relative_luminance(255, 255, 255), 1.0f);
  EXPECT_EQ(relative_luminance(0, 0, 0), 0.0f);
  // The ratio is (lighter + 0.05) / (darker + 0.05), here 1.05 / 0.05 = 21. The darker value is
  // passed first, so the function has to order the two itself. The division in single precision
  // needs the small tolerance.
  EXPECT_NEAR(contrast_ratio(relative_luminance(0, 0, 0), 1.0f), 21.0f, 1e-4f);
}

// Gives each test a config folder of its own on the real file system and helpers to put files
// there with or without the store's checks.
class CustomThemeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep apart tests that run at the same time in
    // separate processes.
    config_ = fs::temp_directory_path() / ("tovik-themes-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed skips TearDown, and a later process may get the same id, so leftovers
    // are cleared first.
    fs::remove_all(config_);
    // The slide_themes folder inside is left out on purpose: some tests check that it is still
    // absent, others that a save creates it.
    fs::create_directories(config_);
  }
  void TearDown() override { fs::remove_all(config_); }

  // Copies the first built-in theme, so that every field a test does not name already holds a
  // usable value and a refusal can come from the changed field alone. The built_in flag is copied
  // too; tests that compare it set it themselves.
  static Theme theme(std::string id, std::string bg = "#ffffff", std::string fg = "#111111") {
    Theme t = built_in_themes()[0];
    t.id = std::move(id);
    t.palette.bg = std::move(bg);
    t.palette.fg = std::move(fg);
    return t;
  }
  // Puts a file in the theme folder without going through save_custom_theme, so it can hold what a
  // save would refuse, such as a built-in id, a wrong extension or broken text.
  void write(const std::string& name, std::string_view text) {
    fs::create_directories(config_ / "slide_themes");
    // Binary mode keeps the bytes as given for later comparison. The stream is a temporary, so the
    // file is flushed and closed before the helper returns.
    std::ofstream(config_ / "slide_themes" / name, std::ios::binary) << text;
  }
  // The ids in list order, built-in themes included: with no custom theme the result has 8
  // entries.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const Theme& t : list_themes(config_)) ids.push_back(t.id);
    return ids;
  }

  fs::path config_;
};

TEST_F(CustomThemeStoreTest, SaveChecksInOrder) {
  struct Case {
    Theme theme;
    const char* message;
  };
  // The first five rows fail on the id, the next two on a colour that does not parse, the last on
  // contrast, which needs both colours parsed. For #777777 each channel is 119 / 255 = 0.467,
  // which gives a luminance of about 0.184, and 1.05 / 0.234 = 4.48 is just under the 4.5 limit.
  const Case cases[] = {
      {theme(""), "custom theme id is empty"},
      {theme("my theme"), "custom theme id must be ascii alphanumeric / dash / underscore"},
      {theme("thème"), "custom theme id must be ascii alphanumeric / dash / underscore"},
      {theme("../x"), "custom theme id must be ascii alphanumeric / dash / underscore"},
      {theme("minimal-light"), "id 'minimal-light' clashes with a built-in theme; pick another id"},
      {theme("t", "white"), "invalid theme: palette.bg is not a hex colour"},
      {theme("t", "#fff", "#12345"), "invalid theme: palette.fg is not a hex colour"},
      {theme("t", "#ffffff", "#777777"),
       "invalid theme: palette.bg vs palette.fg contrast ratio 4.48 is below WCAG AA (4.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto saved = save_custom_theme(config_, c.theme);
    // Must stop the test here, since error() may not be read on a result that holds a value.
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), ErrorKind::other);
    EXPECT_EQ(app_error_fmt(saved.error()), c.message);
  }
  // A refusal comes before any work on disk: even the theme folder has not been created.
  EXPECT_FALSE(fs::exists(config_ / "slide_themes"));
}

TEST_F(CustomThemeStoreTest, SavesAndListsAfterTheBuiltIns) {
  // The id differs from the built-in minimal-light by case alone and is accepted, so the clash
  // check is case sensitive. #767676 on white gives about 4.54, just above the 4.5 limit that
  // #777777 misses.
  Theme input = theme("Minimal-Light", "#FFF", "#767676");
  // A caller's claim to be built in must not reach the file; the saved theme comes back with the
  // flag cleared.
  input.built_in = true;
  auto saved = save_custom_theme(config_, input);
  ASSERT_TRUE(saved.has_value()) << app_error_fmt(saved.error());
  EXPECT_FALSE(saved->built_in);
  // The colour text is kept as typed, neither expanded to six digits nor put in lower case.
  EXPECT_EQ(saved->palette.bg, "#FFF");
  const std::string text = *read_file_bytes(config_ / "slide_themes" / "Minimal-Light.json");
  // The returned theme is what was written, so a caller can show it without reading the file
  // again.
  EXPECT_EQ(text, theme_to_json_pretty(*saved));
  auto listed = list_themes(config_);
  // Eight built-in themes come first, so the one custom theme is the ninth, at index 8.
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed[8], *saved);

  // A second save under the same id replaces the file instead of failing as a duplicate.
  Theme second = theme("Minimal-Light", "#000", "#fff");
  ASSERT_TRUE(save_custom_theme(config_, second).has_value());
  EXPECT_EQ(list_themes(config_)[8].palette.bg, "#000");
  // One entry in the folder means that neither save left a temporary file or a .bad copy beside
  // the theme.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "slide_themes"), fs::directory_iterator()), 1);
}

TEST_F(CustomThemeStoreTest, ListSkipsWhatDoesNotReadAndReplacesByContentId) {
  // The theme folder does not exist yet at this point; listing treats that as no custom themes.
  EXPECT_EQ(listed_ids().size(), 8u);
  // Written straight to disk, because save_custom_theme refuses a built-in id. The flag is set to
  // show that the list does not take it from the file.
  Theme dark = theme("minimal-dark", "#000000", "#ffffff");
  dark.built_in = true;
  write("a.json", theme_to_json_pretty(dark));
  write("b.txt", theme_to_json_pretty(theme("bee")));
  // The extension is matched by case, so c.JSON is passed over like b.txt. The next file has the
  // right extension but holds an array, which is not a theme, and it does not stop the rest from
  // being listed.
  write("c.JSON", theme_to_json_pretty(theme("cee")));
  write("d.json", "[]");
  // The name and the id differ here; the list shows y, the id from the content.
  write("x.json", theme_to_json_pretty(theme("y")));
  auto listed = list_themes(config_);
  std::vector<std::string> ids;
  for (const Theme& t : listed) ids.push_back(t.id);
  // The file for minimal-dark takes the place of the built-in at index 1 and adds no ninth
  // built-in entry, while y, a new id, goes to the end.
  EXPECT_EQ(ids, (std::vector<std::string>{"minimal-light", "minimal-dark", "editorial", "corporate-blue",
                                           "vibrant-pitch", "academic", "warm-story", "cyber", "y"}));
  EXPECT_FALSE(listed[1].built_in);
  EXPECT_EQ(listed[1].palette.bg, "#000000");
}

// Deletion finds a theme by the id its file holds, as the list does: after a delete that succeeds the
// list no longer shows the id as a custom theme, and files holding other ids stay byte for byte.
TEST_F(CustomThemeStoreTest, DeleteRemovesTheFilesThatHoldTheIdWhateverTheirNames) {
  // A file that replaces a built-in theme. Deleting its id is allowed as long as such a file
  // exists, while DeleteRules shows the refusal when there is none.
  Theme dark = theme("minimal-dark", "#000000", "#ffffff");
  struct Case {
    const char* id;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> removed;
  };
  // In the row for twice both files must go, or the copy would keep the theme in the list. In the
  // row for z nothing goes: z.json does not read as a theme and z.txt is no theme file, and the
  // delete still succeeds.
  const Case cases[] = {
      {"y", {{"x.json", theme_to_json_pretty(theme("y"))}}, {"x.json"}},
      {"mine", {{"mine.json", theme_to_json_pretty(theme("mine"))}}, {"mine.json"}},
      {"twice",
       {{"twice.json", theme_to_json_pretty(theme("twice"))},
        {"copy.json", theme_to_json_pretty(theme("twice"))}},
       {"twice.json", "copy.json"}},
      {"minimal-dark", {{"a.json", theme_to_json_pretty(dark)}}, {"a.json"}},
      {"z", {{"z.json", "not a theme"}, {"z.txt", theme_to_json_pretty(theme("z"))}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The rows share one config folder, so each begins without the files of the row before.
    fs::remove_all(config_ / "slide_themes");
    for (const auto& [name, text] : c.files) write(name, text);
    // A bystander with another id, there to catch a delete that takes too much.
    write("keep.json", theme_to_json_pretty(theme("keep")));
    const std::string kept = *read_file_bytes(config_ / "slide_themes" / "keep.json");

    auto deleted = delete_custom_theme(config_, c.id);
    ASSERT_TRUE(deleted.has_value()) << app_error_fmt(deleted.error());
    for (const auto& [name, text] : c.files) {
      const bool gone = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
      EXPECT_EQ(fs::exists(config_ / "slide_themes" / name), !gone) << name;
    }
    EXPECT_EQ(*read_file_bytes(config_ / "slide_themes" / "keep.json"), kept);
    // Looking for the absence of the id would be wrong for minimal-dark: once its file is gone,
    // the built-in theme shows again under the same id.
    for (const Theme& t : list_themes(config_)) {
      if (t.id == c.id) {
        EXPECT_TRUE(t.built_in) << "still listed as a custom theme";
      }
    }
  }
  // After the last row keep.json is the one file that lists, next to the 8 built-in themes.
  EXPECT_EQ(listed_ids().size(), 9u);
}

TEST_F(CustomThemeStoreTest, DeleteRules) {
  // Also creates the theme folder, which the folder snapshot below needs in order to iterate.
  ASSERT_TRUE(save_custom_theme(config_, theme("mine")).has_value());
  struct Case {
    const char* id;
    const char* message;  // nullptr: succeeds
  };
  // Deleting is idempotent: absent was never saved and the second mine is already gone, yet both
  // succeed. The id ../config is stopped by the id rule before it can become a path.
  const Case cases[] = {
      {"cyber", "cannot delete built-in theme 'cyber'"},
      {"../config", "custom theme id must be ascii alphanumeric / dash / underscore"},
      {"", "custom theme id is empty"},
      {"absent", nullptr},
      {"mine", nullptr},
      {"mine", nullptr},
  };
  // A snapshot of names and bytes. Comparing two of them catches a file added, removed or changed,
  // and the map makes the result independent of directory order.
  const auto folder = [this] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(config_ / "slide_themes"))
      files[entry.path().filename().string()] = *read_file_bytes(entry.path());
    return files;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto before = folder();
    auto deleted = delete_custom_theme(config_, c.id);
    if (c.message) {
      EXPECT_EQ(folder(), before) << "a refused delete changed the theme folder";
    }
    if (!c.message) {
      EXPECT_TRUE(deleted.has_value());
      continue;
    }
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(app_error_fmt(deleted.error()), c.message);
  }
  EXPECT_EQ(listed_ids().size(), 8u);
}

TEST_F(CustomThemeStoreTest, FailedOverwriteKeepsThePreviousTheme) {
  ASSERT_TRUE(save_custom_theme(config_, theme("keep")).has_value());
  const std::string before = *read_file_bytes(config_ / "slide_themes" / "keep.json");
  // A file size limit below the theme's size makes the write fail part way, as a full disk would.
  rlimit old_limit{};
  // If the old limit could not be read there would be nothing to restore, so the test stops before
  // changing anything.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error that the store can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // The hard limit stays as it was, because a process without privileges can raise its soft limit
  // again only up to that.
  rlimit small = old_limit;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Nothing between lowering the limit and restoring it may leave the test early: the limit holds
  // for the whole process and would break later tests.
  auto saved = save_custom_theme(config_, theme("keep", "#000", "#fff"));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.has_value());
  // A failed write is reported as io, unlike the refused values, which are of kind other.
  EXPECT_EQ(saved.error().kind(), ErrorKind::io);
  EXPECT_EQ(*read_file_bytes(config_ / "slide_themes" / "keep.json"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "slide_themes"), fs::directory_iterator()), 1)
      << "the temporary file stayed";
}

// Saves of one theme that overlap (a user clicking save twice, two windows) all succeed and leave one
// whole file: each write has a temporary file of its own, and the theme folder's lock orders them.
TEST_F(CustomThemeStoreTest, ConcurrentSavesOfOneThemeAllSucceedAndLeaveOneWholeFile) {
  constexpr int kSaves = 100;
  std::vector<Theme> versions;
  for (int i = 0; i < kSaves; ++i) {
    Theme t = theme("burst");
    t.built_in = false;
    // The longest is 2 * 99 = 198 characters, within the 280 a description may have, so no save is
    // refused for its text.
    t.description = std::string(static_cast<std::size_t>(i * 2), 'x');  // each version of its own length
    versions.push_back(std::move(t));
  }
  // One slot for each thread, sized beforehand, so the threads share no element and need no lock.
  // The checks run later on the main thread.
  std::vector<std::string> errors(kSaves);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSaves; ++i) {
    // The index is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      auto saved = save_custom_theme(config_, versions[i]);
      if (!saved) errors[i] = app_error_fmt(saved.error());
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kSaves; ++i) EXPECT_EQ(errors[i], "") << "save " << i;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(config_ / "slide_themes")) {
    names.push_back(entry.path().filename().string());
  }
  // An exact match also rules out a leftover temporary file and a burst.json.bad, which a save
  // would have made on finding a torn file.
  EXPECT_EQ(names, std::vector<std::string>{"burst.json"});
  auto stored = theme_from_json(*read_file_bytes(config_ / "slide_themes" / "burst.json"));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // The flag is cleared on both sides so that it cannot decide the comparison. Any of the versions
  // may be the last one written; a mix of two would equal none.
  Theme expected = *stored;
  expected.built_in = false;
  EXPECT_NE(std::find(versions.begin(), versions.end(), expected), versions.end());
  EXPECT_EQ(listed_ids().back(), "burst");
}

// A theme file that does not read as its theme is not overwritten unseen: the save keeps it beside the
// new file as {id}.json.bad.
TEST_F(CustomThemeStoreTest, AFileInTheWayThatIsNotTheThemeIsKeptAsBad) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The first text is cut after 200 bytes and no longer parses. The second reads well but holds
  // another id, so replacing it would lose a different theme.
  const Case cases[] = {
      {"torn", theme_to_json_pretty(theme("kept")).substr(0, 200)},
      {"another theme's id", theme_to_json_pretty(theme("other"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the second round this overwrites the good theme from the first, and the save then
    // replaces the earlier .bad file with the new text.
    write("kept.json", c.text);
    ASSERT_TRUE(save_custom_theme(config_, theme("kept")).has_value());
    EXPECT_EQ(*read_file_bytes(config_ / "slide_themes" / "kept.json.bad"), c.text);
    EXPECT_TRUE(theme_from_json(*read_file_bytes(config_ / "slide_themes" / "kept.json")).has_value());
  }
  // A file holding this theme is simply replaced.
  const std::string bad_before = *read_file_bytes(config_ / "slide_themes" / "kept.json.bad");
  // Readable and with the right id, the old file needs no backup, so the .bad file must keep its
  // earlier bytes.
  ASSERT_TRUE(save_custom_theme(config_, theme("kept", "#000", "#fff")).has_value());
  EXPECT_EQ(*read_file_bytes(config_ / "slide_themes" / "kept.json.bad"), bad_before);
}

// The texts of a theme have the lengths a user expects and no control characters; the id stays a short
// file name; colours are colours and numbers lie in ranges a slide can use. Nothing is written for a theme
// that is refused.
TEST_F(CustomThemeStoreTest, ValuesAreCheckedAndARefusalWritesNothing) {
  const std::string ten_mb(10 * 1024 * 1024, 'n');
  // A power of two, so single precision holds it exactly.
  const float huge = 18446744073709551616.0f;  // 2^64
  struct Case {
    const char* what;
    // A std::function and not a plain function pointer, because some rows capture ten_mb or huge.
    std::function<void(Theme&)> change;
    const char* message;  // empty: saved
  };
  // Length and control characters are checked before the colour: the muted entry of 101 m's and
  // the bg_alt ending in \x7f are also no colours, but their messages name the first fault. An
  // empty bg_alt is accepted as none, while an empty error colour is refused.
  const Case cases[] = {
      {"id of 64", [](Theme& t) { t.id = std::string(64, 'i'); }, ""},
      {"id of 65", [](Theme& t) { t.id = std::string(65, 'i'); },
       "custom theme id must be at most 64 characters"},
      {"name of 100 characters (not bytes)", [](Theme& t) { t.name = "\u00e9" + std::string(99, 'n'); }, ""},
      {"name of 10 MB", [&](Theme& t) { t.name = ten_mb; },
       "invalid theme: name must be at most 100 characters"},
      {"name with NUL", [](Theme& t) { t.name = std::string("a\0b", 3); },
       "invalid theme: name must not contain control characters"},
      {"name with a line break", [](Theme& t) { t.name = "a\nb"; },
       "invalid theme: name must not contain control characters"},
      {"description of 281", [](Theme& t) { t.description = std::string(281, 'd'); },
       "invalid theme: description must be at most 280 characters"},
      {"palette entry of 101", [](Theme& t) { t.palette.muted = std::string(101, 'm'); },
       "invalid theme: palette.muted must be at most 100 characters"},
      {"palette entry holding CSS text",
       [](Theme& t) { t.palette.accent = "#888; } body { display: none }"; },
       "invalid theme: palette.accent is not a hex colour"},
      {"bg_alt with a control character", [](Theme& t) { t.palette.bg_alt = "#fff\x7f"; },
       "invalid theme: palette.bg_alt must not contain control characters"},
      {"font stack of 301", [](Theme& t) { t.typography.body_font = std::string(301, 'f'); },
       "invalid theme: typography.body_font must be at most 300 characters"},
      {"logo address of 2049", [](Theme& t) { t.decoration.logo_url = std::string(2049, 'u'); },
       "invalid theme: decoration.logo_url must be at most 2048 characters"},
      // Every colour must be a colour and every number one a slide can use.
      {"muted that is a word", [](Theme& t) { t.palette.muted = "grey"; },
       "invalid theme: palette.muted is not a hex colour"},
      {"error left empty", [](Theme& t) { t.palette.error = ""; },
       "invalid theme: palette.error is not a hex colour"},
      {"bg_alt that is no colour", [](Theme& t) { t.palette.bg_alt = "url(x)"; },
       "invalid theme: palette.bg_alt is not a hex colour"},
      {"bg_alt empty stands for none", [](Theme& t) { t.palette.bg_alt = ""; }, ""},
      {"bg_alt absent", [](Theme& t) { t.palette.bg_alt.reset(); }, ""},
      {"short and alpha forms", [](Theme& t) { t.palette.warn = "#fa0", t.palette.success = "#00aa0080"; },
       ""},
      {"negative padding", [](Theme& t) { t.spacing.slide_padding_pct = -1.0f; },
       "invalid theme: spacing.slide_padding_pct must be a number from 0 to 40"},
      {"gap of 2^64", [huge](Theme& t) { t.spacing.block_gap_pct = huge; },
       "invalid theme: spacing.block_gap_pct must be a number from 0 to 20"},
      {"infinite radius", [](Theme& t) { t.spacing.radius_px = std::numeric_limits<float>::infinity(); },
       "invalid theme: spacing.radius_px must be a number from 0 to 200"},
      {"radius that is not a number", [](Theme& t) { t.spacing.radius_px = std::nanf(""); },
       "invalid theme: spacing.radius_px must be a number from 0 to 200"},
      {"scale of zero", [](Theme& t) { t.typography.scale = 0.0f; },
       "invalid theme: typography.scale must be a number from 0.25 to 4"},
      {"weight of zero", [](Theme& t) { t.typography.heading_weight = 0; },
       "invalid theme: typography.heading_weight must be a number from 1 to 1000"},
      {"weight of 65535", [](Theme& t) { t.typography.body_weight = 65535; },
       "invalid theme: typography.body_weight must be a number from 1 to 1000"},
      {"the edges of every range",
       [](Theme& t) {
         // The ends of a range belong to it: the scale, weight, gap and radius sit at their upper
         // ends, the padding at its lower one.
         t.typography.scale = 4.0f, t.typography.heading_weight = 1000, t.spacing.slide_padding_pct = 0.0f;
         t.spacing.block_gap_pct = 20.0f, t.spacing.radius_px = 200.0f;
       },
       ""},
  };
  const fs::path file = config_ / "slide_themes" / "checked.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Theme t = theme("checked");
    c.change(t);
    // Finds no file until the first accepted row with the id checked has saved, which is why
    // presence is compared first and bytes only when both reads succeed.
    const auto before = read_file_bytes(file);
    auto saved = save_custom_theme(config_, t);
    if (*c.message == '\0') {
      EXPECT_TRUE(saved.has_value()) << app_error_fmt(saved.error());
      continue;
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), ErrorKind::other);
    EXPECT_EQ(app_error_fmt(saved.error()), c.message);
    // A refused theme leaves the one saved before byte for byte.
    const auto after = read_file_bytes(file);
    EXPECT_EQ(after.has_value(), before.has_value());
    if (before && after) {
      EXPECT_EQ(*after, *before);
    }
  }
  // Only the accepted ones were written: never the 10 MB name.
  for (const Theme& t : list_themes(config_)) EXPECT_LE(t.name.size(), 101u);
}

}  // namespace
}  // namespace tovik
