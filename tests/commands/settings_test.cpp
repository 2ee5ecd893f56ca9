// The settings commands through the command harness, with the in-memory secret store and the quick-ask
// slot over the in-memory key grab.
#include "commands/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "settings/file.hpp"
#include "settings/keyring_store.hpp"
#include "shortcut/quick_ask.hpp"
#include "support/fake_key_grabber.hpp"
#include "support/harness/command_harness.hpp"
#include "support/temporaries.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes, so comparisons before and after a command are byte for byte. A file
// that cannot be opened gives an empty string and no error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What the default accelerator `CmdOrCtrl+Shift+Space` resolves to here, with CmdOrCtrl read as
// Ctrl.
const KeyChord kDefaultChord{.ctrl = true, .shift = true, .key = "Space"};

// Runs the settings commands over a temporary config folder, with fakes for the keyring and the
// key grab. An update can touch four places: the file, the shared record, the telemetry switch and
// the grabbed hotkey. The tests check that these move together on success and stay put on a
// refusal. Member order is construction order: the hotkey slot needs the grabber, the harness
// takes the slot's address, and the folder reference points into the harness.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings are loaded from the same folder that the commands write to, so the record in memory
    // and the file start from one source.
    auto loaded = load_settings(dir_);
    ASSERT_TRUE(loaded.has_value());
    h_.use_settings(*loaded);
    // Telemetry starts switched off, which the tests for refused and failed updates rely on when
    // they expect it to be off afterwards.
    h_.state.telemetry = std::make_shared<Telemetry>(dir_ / "telemetry.jsonl", false);
    register_settings_commands(h_.registry);
    // As setup does at start: the stored accelerator is registered.
    ASSERT_TRUE(hotkey_.register_quick_ask_hotkey(loaded->quick_ask_hotkey));
  }

  CommandReply call(std::string_view name, const Json& arg = nullptr) { return h_.call(name, arg); }
  // Valid only for a reply that failed with an AppError: std::get throws when the variant holds an
  // ArgError. Tests that expect argument errors therefore inspect the reply of `call` themselves.
  static AppError app_error(const CommandReply& reply) { return std::get<AppError>(reply.error()); }
  // Wraps the patch in the argument record and flattens the error to an AppError. A patch refused
  // as an argument, such as an unknown active provider, has to go through `call` instead.
  Result<Json> update(const Json& patch) {
    auto reply = call("update_settings", Json{{"patch", patch}});
    if (!reply) return fail(app_error(reply));
    return *reply;
  }

  FakeKeyGrabber keys_;
  QuickAskHotkey hotkey_{keys_};
  CommandHarness h_{HarnessPlatform{.hotkey = &hotkey_}};
  const fs::path& dir_ = h_.state.config_dir;
};

TEST_F(SettingsCommandsTest, GetSettingsAnswersTheRecordAndWhichKeysArePresent) {
  ASSERT_TRUE(call("set_api_key", Json{{"provider", "gemini"}, {"key", "g-1"}}).has_value());
  // Written straight into the store, past the checks of set_api_key. The byte 0xff cannot occur in
  // valid UTF-8.
  h_.secrets.put_raw("tovik", "groq", "\xff");  // a credential that cannot be read shows false
  auto reply = call("get_settings");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(to_json_text((*reply)["settings"]), settings_to_json(settings_default()));
  const Json& keys = (*reply)["keys_present"];
  // One entry for each of the eleven provider names, whether or not a key is stored. Ollama shows
  // true with no key saved, and the unreadable groq entry does not make the whole reply fail.
  EXPECT_EQ(keys.size(), 11u);
  EXPECT_EQ(keys["ollama"], true);
  EXPECT_EQ(keys["gemini"], true);
  EXPECT_EQ(keys["groq"], false);
  EXPECT_EQ(keys["openai"], false);
  // The reply tells that a key is present but does not carry its text in any member.
  EXPECT_EQ(to_json_text(*reply).find("g-1"), std::string::npos);
}

TEST_F(SettingsCommandsTest, EmptyPatchRewritesTheFileAndChangesNothing) {
  // With the file gone first, its presence afterwards proves that even an empty patch writes the
  // settings out.
  fs::remove(dir_ / "config.json");
  auto result = update(Json::object());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(to_json_text(*result), settings_to_json(settings_default()));
  EXPECT_EQ(slurp(dir_ / "config.json"), settings_to_json_pretty(settings_default()));
  // An empty list of releases shows that the hotkey was left alone, not released and grabbed
  // again, which would end in the same grabbed state.
  EXPECT_TRUE(keys_.ungrabbed().empty());
  EXPECT_EQ(keys_.grabbed(), std::vector<KeyChord>{kDefaultChord});
  EXPECT_FALSE(h_.state.telemetry->is_enabled());
}

TEST_F(SettingsCommandsTest, PatchChangesOnlyTheNamedMember) {
  auto result = update(Json{{"rag", {{"top_k", 10}}}});
  ASSERT_TRUE(result.has_value());
  Settings want = settings_default();
  want.rag.top_k = 10;
  // The reply, the shared record and the file are compared with the same expected value, so a
  // change that reached just one or two of them would be noticed.
  EXPECT_EQ(to_json_text(*result), settings_to_json(want));
  EXPECT_EQ(h_.state.settings->snapshot(), want);
  const std::string file = slurp(dir_ / "config.json");
  EXPECT_EQ(file, settings_to_json_pretty(want));
  // Pins the pretty layout: 90 newlines plus one make 91 lines, as the text does not end in a
  // newline. A settings member added or removed changes this number.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n') + 1, 91);
}

TEST_F(SettingsCommandsTest, BadPatchesFailAsConfigAndLeaveFileAndRecordUntouched) {
  const std::string before = slurp(dir_ / "config.json");
  // The groups are null for a section or a text, a fraction form for a whole number (8.0), numbers
  // out of range (256, -1), versions other than the current one, a word outside a fixed set, and
  // patches that are not objects. The null patch is present in the record, so it is a config
  // error; a record without `patch` is an argument error.
  const Json patches[] = {
      Json{{"rag", nullptr}},
      Json{{"rag", {{"top_k", 8.0}}}},
      Json{{"rag", {{"chunk_overlap_pct", 256}}}},
      Json{{"version", -1}},
      // A version this program does not write would make its file pass for another layout.
      Json{{"version", 7}},
      Json{{"version", 0}},
      Json{{"ui", {{"theme", "blue"}}}},
      Json{{"providers", {{"openai", {{"base_url", nullptr}}}}}},
      Json(nullptr),
      Json(3),
      Json("text"),
  };
  for (const Json& patch : patches) {
    SCOPED_TRACE(to_json_text(patch));
    auto result = update(patch);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::config);
    // Position 0 means that the message starts with this text; what follows differs from case to
    // case.
    EXPECT_EQ(app_error_fmt(result.error()).find("config error: invalid settings patch: "), 0u)
        << app_error_fmt(result.error());
  }
  EXPECT_EQ(slurp(dir_ / "config.json"), before);
  EXPECT_EQ(h_.state.settings->snapshot(), settings_default());
}

// Each text is checked by the rule of its field; a refused patch leaves the file byte for byte and the
// record as they were. The cases run in order, so an accepted one is the state the next one patches.
TEST_F(SettingsCommandsTest, ValuesAreCheckedWhereTheyEnterAndTheFileStaysAsItWas) {
  // 10,485,760 bytes, far above the length limits of the text fields, to show that a huge value is
  // refused with a short message that does not repeat it.
  const std::string ten_mb(10 * 1024 * 1024, 'x');
  // Builds a patch with one field of one provider, so a refusal can be blamed on that field alone.
  const auto providers = [](std::string_view name, std::string_view field, const Json& value) {
    return Json{{"providers", {{name, {{field, value}}}}}};
  };
  const auto slides = [](std::string_view field, const Json& value) {
    return Json{{"slides", {{field, value}}}};
  };
  struct Case {
    const char* what;
    Json patch;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"empty address", providers("openai", "base_url", ""), "providers.openai.base_url must not be empty"},
      {"10 MB address", providers("ollama", "base_url", "http://" + ten_mb),
       "providers.ollama.base_url must be at most 2048 characters"},
      {"address with NUL", providers("anthropic", "base_url", std::string("https://a\0b", 11)),
       "providers.anthropic.base_url must not contain control characters"},
      {"address of another scheme", providers("groq", "base_url", "file:///etc/passwd"),
       "providers.groq.base_url must start with http:// or https://"},
      {"address with a blank", providers("xai", "base_url", "https://api.x.ai /v1"),
       "providers.xai.base_url must not contain blanks"},
      {"address, another case of the scheme", providers("openai", "base_url", "HTTPS://proxy.local:8443/v1"),
       ""},
      {"empty chat model", providers("openrouter", "chat_model", ""),
       "providers.openrouter.chat_model must not be empty"},
      {"blank model", providers("ollama", "embed_model", " \t"),
       "providers.ollama.embed_model must not be blank"},
      {"10 MB model", providers("gemini", "embed_model", ten_mb),
       "providers.gemini.embed_model must be at most 256 characters"},
      {"model with NUL", providers("mistral", "chat_model", std::string("m\0", 2)),
       "providers.mistral.chat_model must not contain control characters"},
      {"model with a slash and a tag", providers("ollama", "chat_model", "library/qwen2.5:7b-instruct"), ""},
      // The OpenAI-compatible server has no defaults: empty means "not configured", as it starts out.
      {"compatible server set", providers("openai_compat", "base_url", "http://127.0.0.1:8080/v1"), ""},
      {"compatible server cleared again", providers("openai_compat", "base_url", ""), ""},
      {"compatible model cleared", providers("openai_compat", "chat_model", ""), ""},
      {"compatible model with NUL", providers("openai_compat", "chat_model", std::string("a\0", 2)),
       "providers.openai_compat.chat_model must not contain control characters"},
      {"aspect ratio outside the choices", slides("default_aspect_ratio", "16:9"),
       "slides.default_aspect_ratio must be one of widescreen16x9, standard4x3, a4_portrait"},
      {"aspect ratio of 10 MB", slides("default_aspect_ratio", ten_mb),
       "slides.default_aspect_ratio must be one of widescreen16x9, standard4x3, a4_portrait"},
      {"aspect ratio among them", slides("default_aspect_ratio", "a4_portrait"), ""},
      {"density outside the choices", slides("default_density", "Dense"),
       "slides.default_density must be one of light, balanced, dense"},
      {"density among them", slides("default_density", "dense"), ""},
      {"theme id that is a path", slides("default_theme_id", "../../x"),
       "slides.default_theme_id must be a theme id (ASCII letters, digits, dash and underscore)"},
      {"theme id of 65", slides("default_theme_id", std::string(65, 't')),
       "slides.default_theme_id must be at most 64 characters"},
      {"custom theme id", slides("default_theme_id", "my_theme-2"), ""},
      {"audience of 121", slides("default_audience", std::string(121, 'a')),
       "slides.default_audience must be at most 120 characters"},
      {"export folder with NUL", slides("pptx_export_path", std::string("/tmp/\0x", 7)),
       "slides.pptx_export_path must not contain control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because an accepted case before this one has changed both the file
    // and the record.
    const std::string before = slurp(dir_ / "config.json");
    const Settings kept = h_.state.settings->snapshot();
    auto result = update(c.patch);
    if (c.refusal.empty()) {
      // The streamed message is evaluated only when the expectation fails, so `error()` is not
      // called on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << app_error_fmt(result.error());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::config);
    EXPECT_EQ(app_error_fmt(result.error()), "config error: invalid settings patch: " + c.refusal);
    EXPECT_EQ(slurp(dir_ / "config.json"), before);
    EXPECT_EQ(h_.state.settings->snapshot(), kept);
  }
  // A value stored before these rules is kept while the patch leaves it alone.
  Settings old = h_.state.settings->snapshot();
  // `replace` puts the values straight into the shared record, past the checks of a patch. Both
  // would be refused if a patch named them.
  old.slides.default_density = "whatever";
  old.providers.openai.base_url = "";
  h_.state.settings->replace(old);
  // The patch touches another section. Checking the whole merged record instead of the patched
  // members would fail here and lock the user out of unrelated changes.
  auto other = update(Json{{"rag", {{"top_k", 5}}}});
  ASSERT_TRUE(other.has_value()) << app_error_fmt(other.error());
  EXPECT_EQ(h_.state.settings->snapshot().slides.default_density, "whatever");
}

TEST_F(SettingsCommandsTest, UnknownMembersAreDroppedAndThemesAccepted) {
  // Unknown members are dropped whatever their value, null and nested objects included, while null
  // for a known section such as `rag` is refused. The known member beside them is still applied.
  auto result = update(Json{{"ui", {{"theme", "dark"}}}, {"no_such_member", nullptr}, {"other", {{"x", 1}}}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["ui"]["theme"], "dark");
  EXPECT_FALSE(result->contains("no_such_member"));
  EXPECT_EQ(slurp(dir_ / "config.json").find("no_such_member"), std::string::npos);
}

TEST_F(SettingsCommandsTest, FailedSaveLeavesTheSharedRecordAndEffectsAlone) {
  // With a plain file in place of the folder, config.json cannot be created below it, so the save
  // fails after the patch itself has been accepted.
  fs::remove_all(dir_);
  {
    std::ofstream blocker(dir_);  // a file where the folder should be
  }
  // The patch asks for two side effects, telemetry and a new hotkey, so that the test can see
  // whether either outlives the failed save.
  auto result = update(Json{{"telemetry_enabled", true}, {"quick_ask_hotkey", "Ctrl+K"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::io);
  EXPECT_EQ(h_.state.settings->snapshot(), settings_default());
  EXPECT_FALSE(h_.state.telemetry->is_enabled());
  // The new hotkey was grabbed before the save and let go again when it failed.
  EXPECT_EQ(hotkey_.registered(), kDefaultChord);
  // Checked on the grabber as well as on the slot: a slot that went back to the old chord while
  // Ctrl+K stayed grabbed would pass the check above but not this one.
  EXPECT_EQ(keys_.grabbed(), std::vector<KeyChord>{kDefaultChord});
  // Takes the blocking file away, so nothing is left at the folder's path.
  fs::remove(dir_);
}

TEST_F(SettingsCommandsTest, TelemetrySwitchAppliesAtOnce) {
  ASSERT_TRUE(update(Json{{"telemetry_enabled", true}}).has_value());
  EXPECT_TRUE(h_.state.telemetry->is_enabled());
  // An empty patch keeps telemetry on: the switch follows the merged settings, and a missing
  // member does not mean false.
  ASSERT_TRUE(update(Json::object()).has_value());
  EXPECT_TRUE(h_.state.telemetry->is_enabled());
  ASSERT_TRUE(update(Json{{"telemetry_enabled", false}}).has_value());
  EXPECT_FALSE(h_.state.telemetry->is_enabled());
}

TEST_F(SettingsCommandsTest, HotkeyIsRegisteredOnlyWhenItChanges) {
  // The baseline for the two updates that follow; neither may add a release.
  const std::size_t ungrabs = keys_.ungrabbed().size();
  // One patch names the accelerator already in use and the next does not mention it. Releasing and
  // grabbing again in either case would leave a moment in which another program could take the
  // key.
  ASSERT_TRUE(update(Json{{"quick_ask_hotkey", "CmdOrCtrl+Shift+Space"}}).has_value());
  ASSERT_TRUE(update(Json{{"rag", {{"top_k", 4}}}}).has_value());
  EXPECT_EQ(keys_.ungrabbed().size(), ungrabs);
  EXPECT_EQ(keys_.grabbed(), std::vector<KeyChord>{kDefaultChord});

  // Spaces and letter case are ignored when the accelerator is parsed, giving Ctrl+Alt+K, but the
  // text is stored and returned just as it was typed.
  auto changed = update(Json{{"quick_ask_hotkey", " ctrl + alt + k "}});
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ((*changed)["quick_ask_hotkey"], " ctrl + alt + k ");
  const KeyChord ctrl_alt_k{.ctrl = true, .alt = true, .key = "K"};
  // The list holds the new chord alone, so the old one was released and not merely joined by the
  // new one.
  EXPECT_EQ(keys_.grabbed(), std::vector<KeyChord>{ctrl_alt_k});
  EXPECT_EQ(hotkey_.registered(), ctrl_alt_k);

  // An empty accelerator turns the hotkey off.
  ASSERT_TRUE(update(Json{{"quick_ask_hotkey", ""}}).has_value());
  EXPECT_TRUE(keys_.grabbed().empty());
  EXPECT_FALSE(hotkey_.registered().has_value());
}

// An accelerator that does not parse, or one another program holds, is refused with the registration's
// text: the working hotkey stays registered, and nothing of the patch is stored or applied.
TEST_F(SettingsCommandsTest, ARefusedHotkeyChangesNothing) {
  // `want` is the start of the message, which lets the Ctrl+Bogus case leave out the parser's own
  // wording. `taken` marks a text that parses but whose grab is to be refused.
  struct Case {
    std::string_view accelerator;
    bool taken;
    std::string_view want;
  };
  const Case cases[] = {
      {"Ctrl+Shift", false, "invalid shortcut 'Ctrl+Shift': Invalid hotkey format"},
      {" Ctrl++K ", false, "invalid shortcut 'Ctrl++K': Found empty token while parsing hotkey: Ctrl++K"},
      {"Ctrl+K+Shift", false, "invalid shortcut 'Ctrl+K+Shift': Invalid hotkey format"},
      {"Ctrl+Bogus", false, "invalid shortcut 'Ctrl+Bogus': "},
      {"Ctrl+Alt+J", true, "register: the hotkey is already taken by another program"},
  };
  const std::string before = slurp(dir_ / "config.json");
  const Settings kept = h_.state.settings->snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accelerator);
    // Set up just for the text that parses, as the refusal waits for the next grab. The other
    // texts fail in parsing, and a refusal prepared for them could be left over for a later case.
    if (c.taken) keys_.refuse_next_grab("the hotkey is already taken by another program");
    // The telemetry switch is valid on its own; it is in the patch to show that a refused hotkey
    // holds back the rest as well.
    auto result = update(Json{{"quick_ask_hotkey", c.accelerator}, {"telemetry_enabled", true}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::other);
    EXPECT_TRUE(app_error_fmt(result.error()).starts_with(c.want)) << app_error_fmt(result.error());
    // Checked in each round, so a case that lost the default chord is caught at once and does not
    // blur the cases after it.
    EXPECT_EQ(hotkey_.registered(), kDefaultChord);
    EXPECT_EQ(keys_.grabbed(), std::vector<KeyChord>{kDefaultChord});
  }
  EXPECT_EQ(slurp(dir_ / "config.json"), before);
  EXPECT_EQ(h_.state.settings->snapshot(), kept);
  EXPECT_FALSE(h_.state.telemetry->is_enabled());
}

TEST_F(SettingsCommandsTest, ConcurrentPatchesAreSerialisedAndNoneIsLost) {
  // Each thread changes a member of its own; an update that raced another would drop the other's.
  const std::string providers[] = {"ollama", "openai",  "anthropic", "openai_compat",
                                   "gemini", "mistral", "cohere",    "deepseek"};
  // Eight threads patch eight different providers, so the order in which they run does not matter:
  // the end state is the same for each order if no update is lost.
  std::vector<std::thread> threads;
  for (const std::string& provider : providers) {
    threads.emplace_back([this, provider] {
      // EXPECT and not ASSERT: an ASSERT would return from this lambda alone and leave the test
      // running.
      EXPECT_TRUE(update(Json{{"providers", {{provider, {{"chat_model", "m-" + provider}}}}}}).has_value());
    });
  }
  for (auto& t : threads) t.join();
  // Turned into JSON so that the providers can be looked up by name in a loop.
  const Json now = settings_to_value(h_.state.settings->snapshot());
  for (const std::string& provider : providers) {
    EXPECT_EQ(now["providers"][provider]["chat_model"], "m-" + provider) << provider;
  }
  // The file is read back and compared with the whole record. If saving and publishing were not
  // done under one lock, the last save and the last published record could come from different
  // threads.
  auto reread = parse_settings(slurp(dir_ / "config.json"));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(*reread, h_.state.settings->snapshot());
  // No temporary file of a save is left beside config.json after the parallel writes.
  EXPECT_TRUE(temporary_files(dir_).empty());
}

TEST_F(SettingsCommandsTest, KeyCommandsRoundTrip) {
  EXPECT_EQ(*call("has_api_key", Json{{"provider", "openai"}}), false);
  // The key keeps its outer spaces, as the read from the store below confirms: blankness is
  // tested, but the key is not trimmed.
  EXPECT_EQ(*call("set_api_key", Json{{"provider", "openai"}, {"key", " sk-1 "}}), nullptr);
  EXPECT_EQ(*call("has_api_key", Json{{"provider", "openai"}}), true);
  EXPECT_EQ(*read_api_key(h_.secrets, "openai"), " sk-1 ");
  // The label is made of the user and the service, in that order: `openai` and `tovik` give
  // `openai.tovik`.
  EXPECT_EQ(h_.secrets.label_of("tovik", "openai"), "openai.tovik");
  EXPECT_EQ(*call("delete_api_key", Json{{"provider", "openai"}}), nullptr);
  EXPECT_EQ(*call("has_api_key", Json{{"provider", "openai"}}), false);
  EXPECT_EQ(*call("delete_api_key", Json{{"provider", "openai"}}), nullptr);  // nothing to remove
  // An extra member in the argument record is ignored, not refused.
  EXPECT_EQ(*call("set_api_key", Json{{"provider", "groq"}, {"key", "k"}, {"extra", 1}}), nullptr);
  // Asking and removing stay open to any name, so a key stored under another name can be removed.
  EXPECT_EQ(*call("has_api_key", Json{{"provider", "my-own"}}), false);
  EXPECT_EQ(*call("delete_api_key", Json{{"provider", "my-own"}}), nullptr);
}

// Provider names outside the eleven kinds would be saved as active (or get a key) and make every
// later question fail: they are refused as arguments and nothing is saved.
constexpr std::string_view kUnknownProviders[] = {"",       "zz",      "../../../../etc/passwd",
                                                  "OpenAI", "openai ", "my-own"};

TEST_F(SettingsCommandsTest, UpdateRefusesUnknownActiveProviders) {
  // An accepted change first makes sure that the file exists, so the comparison at the end is made
  // with real content.
  ASSERT_TRUE(update({{"active_embed_provider", "ollama"}}).has_value());
  const std::string before = slurp(dir_ / "config.json");
  const Settings kept = h_.state.settings->snapshot();
  for (std::string_view key : {"active_chat_provider", "active_embed_provider"}) {
    for (std::string_view name : kUnknownProviders) {
      SCOPED_TRACE(std::string(key) + "=" + std::string(name));
      // Uses `call` because the error is an ArgError, which `update` cannot unpack. The valid
      // `top_k` beside the bad name must not be stored either.
      auto reply = call("update_settings", Json{{"patch", {{key, name}, {"rag", {{"top_k", 3}}}}}});
      ASSERT_FALSE(reply.has_value());
      ASSERT_TRUE(std::holds_alternative<ArgError>(reply.error()));
      // The whole message is compared: it repeats the name as sent, lists the accepted names in
      // order and ends with the path of the member, such as `patch.active_chat_provider`.
      EXPECT_EQ(
          std::get<ArgError>(reply.error()).message,
          "unknown variant `" + std::string(name) +
              "`, expected one of `ollama`, `openai`, `anthropic`, `openai_compat`, `gemini`, `mistral`, "
              "`cohere`, `deepseek`, `xai`, `groq`, `openrouter` at `patch." +
              std::string(key) + "`");
    }
  }
  // A long name comes back cut short, not whole.
  auto long_name =
      call("update_settings", Json{{"patch", {{"active_chat_provider", std::string(10'000'000, 'p')}}}});
  ASSERT_FALSE(long_name.has_value());
  const std::string& refusal = std::get<ArgError>(long_name.error()).message;
  // The name is cut to its first 64 characters, followed by an ellipsis inside the quotes.
  EXPECT_TRUE(refusal.starts_with("unknown variant `" + std::string(64, 'p') + "\u2026`, expected one of"))
      << refusal.substr(0, 200);
  // The bound leaves room for the list of accepted names but not for the ten million bytes that
  // were sent.
  EXPECT_LT(refusal.size(), 400u);
  EXPECT_EQ(slurp(dir_ / "config.json"), before);
  EXPECT_EQ(h_.state.settings->snapshot(), kept);
  // Every known name is taken as it is.
  for (std::string_view name : kProviderNames) {
    SCOPED_TRACE(name);
    // Each name is accepted for both roles, so this check concerns the spelling of the name and
    // not what the provider can do.
    auto next = update({{"active_chat_provider", name}, {"active_embed_provider", name}});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ((*next)["active_embed_provider"], name);
  }
}

TEST_F(SettingsCommandsTest, SetApiKeyRefusesUnknownProviders) {
  for (std::string_view name : kUnknownProviders) {
    SCOPED_TRACE(name);
    auto reply = call("set_api_key", Json{{"provider", name}, {"key", "sk-1"}});
    ASSERT_FALSE(reply.has_value());
    ASSERT_TRUE(std::holds_alternative<ArgError>(reply.error()));
    EXPECT_NE(std::get<ArgError>(reply.error()).message.find("unknown variant `" + std::string(name) + "`"),
              std::string::npos);
  }
  // No entry was made under any of the refused names, so the check comes before the store is
  // written.
  EXPECT_EQ(h_.secrets.size(), 0u);
}

TEST_F(SettingsCommandsTest, BlankKeyIsRefusedAndKeepsTheStoredOne) {
  ASSERT_TRUE(call("set_api_key", Json{{"provider", "openai"}, {"key", "sk-old"}}).has_value());
  // Empty, spaces, mixed ASCII white space, and a wide space of three UTF-8 bytes, which a test of
  // single ASCII characters would take for a real key.
  for (std::string_view blank : {"", "   ", " \t\n", "\xe2\x80\x83"}) {  // U+2003 is white space too
    SCOPED_TRACE(blank);
    auto reply = call("set_api_key", Json{{"provider", "openai"}, {"key", blank}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(app_error(reply), AppError::config("api key must not be empty"));
  }
  // A refused key must not clear or replace the working one.
  EXPECT_EQ(*read_api_key(h_.secrets, "openai"), "sk-old");
}

TEST_F(SettingsCommandsTest, ThePatchMayRestateTheVersionButNotChangeIt) {
  // A client may send back the full record it received, version included, without being refused.
  auto same = update(Json{{"version", kSettingsVersion}});
  ASSERT_TRUE(same.has_value());
  auto changed = update(Json{{"version", 7}});
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(
      app_error_fmt(changed.error()),
      "config error: invalid settings patch: version 7 is not supported (this program writes version 1)");
  // The accepted update wrote the file and the refused one left its version at the supported
  // value.
  EXPECT_EQ(parse_settings(slurp(dir_ / "config.json"))->version, kSettingsVersion);
}

// A key is one line of printable text: control characters are refused before anything is stored, and the
// refusal does not repeat the key.
TEST_F(SettingsCommandsTest, KeysWithControlCharactersAreRefused) {
  ASSERT_TRUE(call("set_api_key", Json{{"provider", "openai"}, {"key", "sk-old"}}).has_value());
  // NUL, a line break, a tab, DEL and U+0085. The first has an explicit length of 11 (6 + 1 + 4)
  // so that the part after the NUL is kept. U+0085 is two bytes in UTF-8, so the check has to look
  // at code points and not just at bytes below 0x20.
  const std::string keys[] = {std::string("sk-new\0tail", 11), "sk-new\r\nX-Other: 1", "sk-new\tpart",
                              "sk-new\x7f", "sk-new\u0085"};
  for (const std::string& key : keys) {
    // The JSON form escapes most control characters, which keeps the trace readable.
    SCOPED_TRACE(to_json_text(Json(key)));
    auto reply = call("set_api_key", Json{{"provider", "openai"}, {"key", key}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(app_error(reply), AppError::config("api key must not contain control characters"));
  }
  EXPECT_EQ(*read_api_key(h_.secrets, "openai"), "sk-old");
  // Spaces around a key are kept as they are.
  ASSERT_TRUE(call("set_api_key", Json{{"provider", "openai"}, {"key", " sk-new "}}).has_value());
  EXPECT_EQ(*read_api_key(h_.secrets, "openai"), " sk-new ");
}

TEST_F(SettingsCommandsTest, StoreFailuresAreKeyringErrorsThatNeverHoldTheKey) {
  // From here on the store's operations fail, so what the commands still answer does not depend on
  // the keyring.
  h_.secrets.fail_always(AppError::keyring("Couldn't access platform secure storage: no bus"));
  auto set = call("set_api_key", Json{{"provider", "openai"}, {"key", "sk-secret-123"}});
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(app_error(set).kind(), ErrorKind::keyring);
  EXPECT_EQ(app_error_fmt(app_error(set)), "keyring error: Couldn't access platform secure storage: no bus");
  auto del = call("delete_api_key", Json{{"provider", "openai"}});
  ASSERT_FALSE(del.has_value());
  EXPECT_EQ(app_error(del).kind(), ErrorKind::keyring);
  // Asking about a key turns the store's failure into false, while setting and deleting report it.
  EXPECT_EQ(*call("has_api_key", Json{{"provider", "openai"}}), false);
  // Settings stay readable without a keyring. Ollama still shows true, so its entry does not
  // depend on a successful read from the store.
  auto snapshot = call("get_settings");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ((*snapshot)["keys_present"]["openai"], false);
  EXPECT_EQ((*snapshot)["keys_present"]["ollama"], true);
  auto long_key = call("set_api_key", Json{{"provider", "openai"}, {"key", std::string(1281, 'k')}});
  ASSERT_FALSE(long_key.has_value());
  // Looks for a short run of the key's letter, so a message that held even a piece of the key
  // would be found.
  EXPECT_EQ(app_error_fmt(app_error(long_key)).find("kkkk"), std::string::npos);
}

TEST_F(SettingsCommandsTest, ArgumentRecordsAreReadStrictly) {
  struct Case {
    std::string_view command;
    Json arg;
  };
  // Members are missing, null or of the wrong type, and one record is null itself. A null key is
  // an argument error and not a blank key, and a number is not turned into a provider name.
  const Case cases[] = {
      {"update_settings", Json::object()},
      {"update_settings", Json(nullptr)},
      {"set_api_key", Json{{"provider", "openai"}}},
      {"set_api_key", Json{{"provider", 1}, {"key", "k"}}},
      {"set_api_key", Json{{"provider", "openai"}, {"key", nullptr}}},
      {"delete_api_key", Json::object()},
      {"has_api_key", Json{{"provider", true}}},
  };
  const std::string before = slurp(dir_ / "config.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + to_json_text(c.arg));
    auto reply = call(c.command, c.arg);
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
  // Neither the settings file nor the secret store was touched, so arguments are read in full
  // before a command acts.
  EXPECT_EQ(slurp(dir_ / "config.json"), before);
  EXPECT_EQ(h_.secrets.size(), 0u);
}

}  // namespace
}  // namespace tovik
