// The usage log: recording on and off, the line format, reading past bad lines, and the size trim.
#include "telemetry/telemetry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/time.hpp"
#include "support/temporaries.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string event_line_for(std::int64_t ts, const std::string& kind) {
  return "{\"ts\":" + std::to_string(ts) + ",\"kind\":\"" + kind + "\"}\n";
}

std::vector<Event> read_all(Telemetry& sink) {
  std::unique_lock lock(sink.write_lock());
  auto events = sink.read_events(lock);
  EXPECT_TRUE(events.has_value());
  return events ? *events : std::vector<Event>{};
}

TEST(TelemetryTest, RecordingWhileOffTouchesNothing) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  Telemetry sink(path, false);
  sink.record_event("app_start");
  EXPECT_FALSE(std::filesystem::exists(path));

  spit(path, event_line_for(1, "old"));
  sink.record_event("app_start", Json{{"x", 1}});
  EXPECT_EQ(slurp(path), event_line_for(1, "old"));

  sink.set_enabled(true);
  sink.record_event("now");
  EXPECT_EQ(read_all(sink).size(), 2u);
}

TEST(TelemetryTest, LineFormatLeavesOutAbsentDataAndReadsNullAsAbsent) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  Telemetry sink(path, true);
  const std::int64_t before = now_unix_ms();
  sink.record_event("app_start");
  sink.record_event("watcher_start", Json{{"workspace_id", "w1"}, {"note", "café"}});
  const std::int64_t after = now_unix_ms();

  const auto lines = lines_of(slurp(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("\"data\""), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].starts_with("{\"ts\":")) << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with(",\"kind\":\"watcher_start\",\"data\":{\"workspace_id\":\"w1\",\"note\":\"café\"}}"))
      << lines[1];
  EXPECT_EQ(slurp(path).find('\r'), std::string::npos);

  const auto events = read_all(sink);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_GE(events[0].ts, before);
  EXPECT_LE(events[1].ts, after);
  EXPECT_FALSE(events[0].data.has_value());
  EXPECT_EQ(events[1].data, (Json{{"workspace_id", "w1"}, {"note", "café"}}));

  spit(path, "{\"ts\":5,\"kind\":\"by_hand\",\"data\":null}\n");
  const auto by_hand = read_all(sink);
  ASSERT_EQ(by_hand.size(), 1u);
  EXPECT_FALSE(by_hand[0].data.has_value());
  EXPECT_EQ(to_json_text(event_to_json(by_hand[0])), "{\"ts\":5,\"kind\":\"by_hand\"}");
}

TEST(TelemetryTest, ParseEventLineAcceptsOnlyEvents) {
  struct Case {
    std::string line;
    std::optional<Event> want;
  };
  const Case cases[] = {
      {R"({"ts":1,"kind":"a"})", Event{1, "a", std::nullopt}},
      {R"({"ts":-5,"kind":"neg"})", Event{-5, "neg", std::nullopt}},
      {R"(  {"kind":"b","ts":2}  )", Event{2, "b", std::nullopt}},
      {R"({"ts":3,"kind":"c","data":null})", Event{3, "c", std::nullopt}},
      {R"({"ts":4,"kind":"d","data":[1,"x"],"extra":true})", Event{4, "d", Json::array({1, "x"})}},
      {R"({"ts":9223372036854775807,"kind":"max"})", Event{9223372036854775807LL, "max", std::nullopt}},
      {R"({"ts":9223372036854775808,"kind":"too_big"})", std::nullopt},
      {R"({"ts":1.0,"kind":"float"})", std::nullopt},
      {R"({"ts":"1","kind":"string_ts"})", std::nullopt},
      {R"({"kind":"no_ts"})", std::nullopt},
      {R"({"ts":1})", std::nullopt},
      {R"({"ts":1,"kind":5})", std::nullopt},
      {R"({"ts":1,"kind":null})", std::nullopt},
      {R"({"ts":1,"kind":"a","kind":"b"})", std::nullopt},
      {R"({"ts":1,"kind":"a"} x)", std::nullopt},
      {R"({"ts":1,"kind":"a"}{})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {"", std::nullopt},
      {"   \t ", std::nullopt},
      {"\xef\xbb\xbf{\"ts\":1,\"kind\":\"bom\"}", std::nullopt},
      {"{\"ts\":1,\"kind\":\"\xff\"}", std::nullopt},
      {R"({"ts":1,"kind":"a")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_event_line(c.line), c.want);
  }
}

TEST(TelemetryTest, ReadingSkipsBadLinesAndKeepsOrder) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  Telemetry sink(path, false);
  EXPECT_TRUE(read_all(sink).empty()) << "a missing file reads as an empty log";

  spit(path, event_line_for(1, "one") + "\n   \n" + "not json\n" + "{\"ts\":2,\"kind\":\"two\"}\r\n" +
                 "{\"ts\":-3,\"kind\":\"three\"}" /* no final line feed */);
  const auto events = read_all(sink);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, "one");
  EXPECT_EQ(events[1].kind, "two");
  EXPECT_EQ(events[2].ts, -3);
}

TEST(TelemetryTest, ReadingAFolderInPlaceOfTheLogIsAnIoError) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  std::filesystem::create_directories(path);
  Telemetry sink(path, true);
  std::unique_lock lock(sink.write_lock());
  auto events = sink.read_events(lock);
  ASSERT_FALSE(events.has_value());
  EXPECT_EQ(app_error_kind(events.error()), "io");
  lock.unlock();
  sink.record_event("dropped");  // the failure is only logged
}

TEST(TelemetryTest, RecentEventsReturnsTheNewestInFileOrder) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  spit(path, event_line_for(1, "a") + event_line_for(2, "b") + event_line_for(3, "c"));
  Telemetry sink(path, false);
  struct Case {
    std::uint64_t n;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {{0, {}}, {1, {"c"}}, {2, {"b", "c"}}, {3, {"a", "b", "c"}}, {100, {"a", "b", "c"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    auto events = sink.recent_events(c.n);
    ASSERT_TRUE(events.has_value());
    std::vector<std::string> kinds;
    for (const Event& e : *events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

// Fills the log with `count` events and pads it with a blank line so that appending one event of
// kind "edge" brings the file to exactly `final_size` bytes.
void prepare_log(const std::filesystem::path& path, int count, std::uint64_t final_size,
                 const std::string& extra = "") {
  std::string body;
  for (int i = 0; i < count; ++i) body += event_line_for(i, "e" + std::to_string(i));
  body += extra;
  const std::uint64_t appended = event_line_for(now_unix_ms(), "edge").size();
  ASSERT_LT(body.size() + appended + 1, final_size);
  const std::uint64_t pad = final_size - appended - body.size();
  body += std::string(pad - 1, ' ') + "\n";
  spit(path, body);
}

TEST(TelemetryTest, TrimStartsOneByteAboveTheThreshold) {
  for (const std::uint64_t final_size : {kTelemetryTrimThreshold, kTelemetryTrimThreshold + 1}) {
    SCOPED_TRACE(final_size);
    TempFolder dir;
    const auto path = dir.path() / "telemetry.jsonl";
    prepare_log(path, 3000, final_size);
    Telemetry sink(path, true);
    sink.record_event("edge");

    const auto events = read_all(sink);
    if (final_size == kTelemetryTrimThreshold) {
      EXPECT_EQ(std::filesystem::file_size(path), kTelemetryTrimThreshold);
      ASSERT_EQ(events.size(), 3001u);
    } else {
      ASSERT_EQ(events.size(), kTelemetryKeptEvents);
      EXPECT_EQ(events.front().kind, "e501");
      EXPECT_EQ(events.back().kind, "edge");
      EXPECT_EQ(lines_of(slurp(path)).size(), kTelemetryKeptEvents) << "blank lines are not kept";
      EXPECT_TRUE(temporary_files(dir.path()).empty());
    }
  }
}

TEST(TelemetryTest, TrimDropsMalformedLines) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  prepare_log(path, 3000, kTelemetryTrimThreshold + 500, "{\"broken\":\n");
  Telemetry sink(path, false);
  EXPECT_EQ(read_all(sink).size(), 3000u);

  sink.set_enabled(true);
  sink.record_event("edge");
  const auto lines = lines_of(slurp(path));
  ASSERT_EQ(lines.size(), kTelemetryKeptEvents);
  for (const std::string& line : lines) ASSERT_TRUE(parse_event_line(line).has_value()) << line;
  EXPECT_TRUE(lines.back().find("\"edge\"") != std::string::npos);
}

TEST(TelemetryTest, ConcurrentRecordsNeverInterleave) {
  TempFolder dir;
  const auto path = dir.path() / "telemetry.jsonl";
  Telemetry sink(path, true);
  constexpr int kThreads = 4;
  constexpr int kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sink, t] {
      for (int i = 0; i < kEach; ++i) sink.record_event("k" + std::to_string(t), Json{{"i", i}});
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = lines_of(slurp(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const std::string& line : lines) ASSERT_TRUE(parse_event_line(line).has_value()) << line;
}

}  // namespace
}  // namespace tovik
