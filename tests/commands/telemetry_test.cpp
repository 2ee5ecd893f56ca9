// The telemetry commands through the command harness: listing, counting and clearing the log,
// with telemetry on or off, and the argument record of list_telemetry_events.
#include "commands/telemetry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "support/harness/command_harness.hpp"
#include "telemetry/telemetry.hpp"

namespace tovik {
namespace {

// Puts a Telemetry over a log file in the harness's config folder, then compares what the commands
// answer with what that file holds. Most tests fill the file through write_log, which goes around
// Telemetry, so they decide how many events there are and whether a broken line sits among them.
// Recording is off at the start, and a test that wants events recorded turns it on through the
// shared state.
class TelemetryCommandsTest : public ::testing::Test {
 protected:
  TelemetryCommandsTest() {
    h_.state.telemetry = std::make_shared<Telemetry>(log_path(), false);
    register_telemetry_commands(h_.registry);
  }

  std::filesystem::path log_path() const { return h_.state.config_dir / "telemetry.jsonl"; }

  // Replaces the log with events e0, e1 and so on, one per line, numbered by ts as well. The
  // broken line follows event valid / 2, so for 3000 events it stands between e1500 and e1501.
  // With valid at 0 no broken line is written. The stream closes on return, which flushes the file
  // before a command reads it.
  void write_log(int valid, bool with_malformed) {
    std::ofstream out(log_path(), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < valid; ++i) {
      out << "{\"ts\":" << i << ",\"kind\":\"e" << i << "\"}\n";
      if (with_malformed && i == valid / 2) out << "{oops\n";
    }
  }

  CommandReply call(std::string_view name, const Json& arg = nullptr) { return h_.call(name, arg); }

  CommandHarness h_;
};

std::vector<std::string> kinds_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& e : list) out.push_back(e.at("kind").get<std::string>());
  return out;
}

TEST_F(TelemetryCommandsTest, SummaryCountsParsedEventsWhetherOnOrOff) {
  auto empty = call("telemetry_summary");
  ASSERT_TRUE(empty.has_value());
  // No log has been written yet, and that counts as zero events, not as an error. Comparing text
  // also fixes the order of the keys.
  EXPECT_EQ(to_json_text(*empty), R"({"enabled":false,"count":0})");

  write_log(3000, true);
  // The file has 3001 lines, but the broken one is not counted. The argument record is ignored
  // here.
  auto full = call("telemetry_summary", Json{{"unexpected", 1}});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(to_json_text(*full), R"({"enabled":false,"count":3000})");

  h_.state.telemetry->set_enabled(true);
  auto on = call("telemetry_summary");
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ((*on)["enabled"], true);
}

TEST_F(TelemetryCommandsTest, ListReturnsTheLastEventsOldestFirst) {
  write_log(3000, true);
  struct Case {
    Json args;
    std::size_t count;
    std::string first;
  };
  // The first kind is e(3000 - limit): the default of 200 starts at e2800 and 10 starts at e2990.
  // A limit above the number of events, up to 2^64-1, gives the whole log from e0.
  const Case cases[] = {
      {Json::object(), 200, "e2800"},
      {Json{{"limit", 10}}, 10, "e2990"},
      {Json{{"limit", 0}}, 0, ""},
      {Json{{"limit", 5000}}, 3000, "e0"},
      {Json{{"limit", 18446744073709551615ULL}}, 3000, "e0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.args));
    auto reply = call("list_telemetry_events", c.args);
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->is_array());
    ASSERT_EQ(reply->size(), c.count);
    // An empty list has no front or back to look at.
    if (c.count == 0) continue;
    EXPECT_EQ(kinds_of(*reply).front(), c.first);
    EXPECT_EQ((*reply).back()["kind"], "e2999");
  }
}

TEST_F(TelemetryCommandsTest, ListWithoutALogIsEmpty) {
  auto reply = call("list_telemetry_events", Json::object());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, Json::array());
}

TEST_F(TelemetryCommandsTest, BadLimitIsAnArgumentError) {
  // An explicit null is refused although leaving the limit out is allowed, and so are a bare
  // number and an empty array in place of the record.
  const Json bad[] = {
      Json{{"limit", -1}},   Json{{"limit", 1.5}},  Json{{"limit", nullptr}},
      Json{{"limit", "10"}}, Json{{"limit", true}}, Json(5),
      Json::array(),
  };
  // With a readable log in place, the refusals can't come from a missing file.
  write_log(3, false);
  for (const Json& args : bad) {
    SCOPED_TRACE(to_json_text(args));
    auto reply = call("list_telemetry_events", args);
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
}

TEST_F(TelemetryCommandsTest, ClearRemovesTheLogAndRecordingStartsAnew) {
  auto missing = call("clear_telemetry");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->is_null());

  write_log(10, false);
  auto cleared = call("clear_telemetry");
  ASSERT_TRUE(cleared.has_value());
  EXPECT_TRUE(cleared->is_null());
  EXPECT_FALSE(std::filesystem::exists(log_path()));

  // The fixture starts with recording off, so without this the event would not reach the log.
  h_.state.telemetry->set_enabled(true);
  h_.state.telemetry->record_event("after_clear");
  auto listed = call("list_telemetry_events", Json::object());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(kinds_of(*listed), std::vector<std::string>{"after_clear"});
}

TEST_F(TelemetryCommandsTest, UnreadableOrUndeletableLogIsAnIoError) {
  // A non-empty folder where the log should be can be neither read nor removed.
  std::filesystem::create_directories(log_path() / "inside");
  for (const std::string_view name : {"list_telemetry_events", "telemetry_summary", "clear_telemetry"}) {
    SCOPED_TRACE(name);
    auto reply = call(name, name == "list_telemetry_events" ? Json::object() : Json(nullptr));
    ASSERT_FALSE(reply.has_value());
    const auto* error = std::get_if<AppError>(&reply.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), ErrorKind::io);
    EXPECT_TRUE(app_error_fmt(*error).starts_with("io: ")) << app_error_fmt(*error);
  }
}

}  // namespace
}  // namespace tovik
