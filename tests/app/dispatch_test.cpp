// Dispatch: exact name matching, where each command takes its argument from, the shapes of failures,
// and calls running side by side on the pool.
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <string>

#include "core/pool.hpp"
#include "core/task_group.hpp"
#include "platform/hotkey.hpp"
#include "shortcut/quick_ask.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Builds a small command registry with handlers that echo, fail or throw, and drives it through a
// real dispatcher and thread pool. The fixture's call helper turns the callback interface into a
// blocking one: it sends a name and a JSON payload, waits for the worker's callback, and hands
// back the success flag and value as one Answer. Most tests compare that pair with exact JSON. The
// last one needs overlapping calls, so it goes to dispatch_command directly with its own registry
// on the shared pool.
struct Answer {
  bool ok = false;
  Json value;
};

struct EchoArgs {
  std::string question;
};
// A missing or mistyped question is not reported by req itself but comes out of finish(), whose
// text ends up in the dispatcher's reply. Keys that are not asked for, such as extra in the cases
// below, cause no error.
std::expected<void, std::string> read_args(const Json& value, EchoArgs& out) {
  ArgReader reader(value);
  reader.req("question", out.question);
  return reader.finish();
}

class DispatchTest : public ::testing::Test {
 protected:
  // The body runs after dispatcher_ has been built from the still empty registry_, so the tests
  // also rely on the dispatcher seeing commands added later.
  DispatchTest() {
    // Real command names with stand-in handlers: one of each argument source.
    registry_.add("ask", with_args<EchoArgs>([](CommandContext&, EchoArgs args) -> Result<Json> {
                    return Json{{"echo", args.question}};
                  }));
    registry_.add("get_workspace_stats",
                  [](CommandContext&, const Json& arg) -> CommandReply { return arg; });
    registry_.add("list_workspaces",
                  without_args([](CommandContext&) -> Result<Json> { return Json::array(); }));
    registry_.add("cancel_ask", without_args([](CommandContext&) -> Result<Json> {
                    return fail(AppError::missing_api_key("openai"));
                  }));
    registry_.add("summarize_chunk",
                  without_args([](CommandContext&) -> Result<Json> { throw std::runtime_error("boom"); }));
  }

  // Blocks the test thread until the callback has delivered the answer, which is why the promise
  // can be captured by reference. A command that never answered would hang the test here instead
  // of failing it.
  Answer call(std::string name, Json payload) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    dispatch_or_reject(dispatcher_, std::move(name), std::move(payload), [&promise](bool ok, Json value) {
      promise.set_value(Answer{ok, std::move(value)});
    });
    return future.get();
  }

  // Declaration order matters: each object is built after the ones passed to it, and destruction
  // runs backwards, so the dispatcher and then the pool go before the registry, services and state
  // they were given.
  AppState state_;
  FakeEventSink events_;
  FakeSecretStore secrets_;
  NoKeyGrabber keys_;
  QuickAskHotkey hotkey_{keys_};
  TaskGroup jobs_;
  AppServices services_{events_, secrets_, hotkey_, jobs_};
  CommandRegistry registry_;
  ThreadPool pool_{4};
  Dispatcher dispatcher_{registry_, CommandContext{state_, services_}, pool_};
};

TEST_F(DispatchTest, UnknownNamesAreNotFound) {
  // Near misses of registered names: other case, stray spaces, a prefix, a trailing newline. None
  // may be trimmed or folded into a match.
  const std::string names[] = {"Ask",
                               "ask ",
                               " ask",
                               "ASK",
                               "as",
                               "",
                               "telemetry_summary",
                               "plugin:ask",
                               std::string(30, 'a'),
                               "list_workspaces\n"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // For an unknown name dispatch_command returns false and leaves the callback uncalled;
    // dispatch_or_reject, used by call below, turns the same outcome into a rejected answer.
    EXPECT_FALSE(
        dispatcher_.dispatch_command(name, Json::object(), [](bool, Json) { FAIL() << "answered"; }));
    const Answer answer = call(name, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json("Command " + name + " not found"));
  }
}

TEST_F(DispatchTest, ArgumentsComeFromTheCommandsKey) {
  struct Case {
    std::string name;
    Json payload;
    bool ok;
    Json value;
  };
  // The typed command reads under args, the raw one under id, and the one without arguments
  // ignores the payload, even when it is a plain string. With both id and args present,
  // get_workspace_stats answers "w1" from the top level. A null args counts as present, so it
  // fails on its type and not as a missing key.
  const Case cases[] = {
      {"ask", Json{{"args", {{"question", "why?"}}}}, true, Json{{"echo", "why?"}}},
      {"ask", Json{{"args", {{"question", "q"}, {"extra", 1}}}}, true, Json{{"echo", "q"}}},
      {"ask", Json::object(), false,
       Json("invalid args `args` for command `ask`: command ask missing required key args")},
      {"ask", Json{{"question", "q"}}, false,
       Json("invalid args `args` for command `ask`: command ask missing required key args")},
      {"ask", Json{{"args", {{"question", 5}}}}, false,
       Json("invalid args `args` for command `ask`: invalid type: integer, expected a string at `question`")},
      {"ask", Json{{"args", nullptr}}, false,
       Json("invalid args `args` for command `ask`: invalid type: null, expected a map")},
      {"get_workspace_stats", Json{{"id", "w1"}, {"args", {{"id", "other"}}}}, true, Json("w1")},
      {"get_workspace_stats", Json{{"args", {{"id", "w1"}}}}, false,
       Json("invalid args `id` for command `get_workspace_stats`: command get_workspace_stats missing "
            "required key id")},
      {"list_workspaces", Json::object(), true, Json::array()},
      {"list_workspaces", Json{{"args", 1}, {"junk", {1, 2}}}, true, Json::array()},
      {"list_workspaces", Json("not even an object"), true, Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + to_json_text(c.payload));
    const Answer answer = call(c.name, c.payload);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.value);
  }
}

TEST_F(DispatchTest, CommandFailuresAnswerTheErrorObject) {
  const Answer failed = call("cancel_ask", Json{{"args", Json::object()}});
  EXPECT_FALSE(failed.ok);
  // Comparing the serialized text also pins the order of the keys. Failures inside a command are
  // objects with kind and message, whereas unknown names and bad arguments give plain strings.
  EXPECT_EQ(to_json_text(failed.value),
            R"({"kind":"missing_api_key","message":"api key for 'openai' is missing — set it in Settings"})");

  // The exception's what() text becomes the message, under the kind other.
  const Answer threw = call("summarize_chunk", Json{{"args", Json::object()}});
  EXPECT_FALSE(threw.ok);
  EXPECT_EQ(to_json_text(threw.value), R"({"kind":"other","message":"boom"})");

  // The pool survives a throwing command.
  EXPECT_TRUE(call("list_workspaces", Json::object()).ok);
}

TEST_F(DispatchTest, CallsRunSideBySideOffTheCallingThread) {
  // Each call waits until the other has started: they only both finish when they run at once.
  std::latch both_started(2);
  const auto caller = std::this_thread::get_id();
  // The handler captures this test's latch, so it goes into a local registry and not the
  // fixture's. The pool is still the fixture's, and it needs at least two free threads for the
  // latch to open.
  CommandRegistry registry;
  registry.add("ask", without_args([&](CommandContext&) -> Result<Json> {
                 EXPECT_NE(std::this_thread::get_id(), caller);
                 both_started.arrive_and_wait();
                 return Json("done");
               }));
  Dispatcher dispatcher(registry, CommandContext{state_, services_}, pool_);
  std::promise<Answer> first;
  std::promise<Answer> second;
  // This has to return before the command finishes: the handler is held at the latch until the
  // second call below is running.
  ASSERT_TRUE(dispatcher.dispatch_command("ask", Json{{"args", Json::object()}}, [&](bool ok, Json v) {
    first.set_value({ok, std::move(v)});
  }));
  ASSERT_TRUE(dispatcher.dispatch_command("ask", Json{{"args", Json::object()}}, [&](bool ok, Json v) {
    second.set_value({ok, std::move(v)});
  }));
  EXPECT_EQ(first.get_future().get().value, Json("done"));
  EXPECT_EQ(second.get_future().get().value, Json("done"));
  // A worker may still be leaving its callback when get() returns. Draining the pool first keeps
  // the local promises, latch and registry alive until no task can touch them.
  pool_.wait_idle();
}

}  // namespace
}  // namespace tovik
