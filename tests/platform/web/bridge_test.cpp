// The host half of the bridge: the invoke key, the granted host facilities, held calls and listeners.
#include "platform/web/bridge.hpp"

#include <gtest/gtest.h>

#include "platform/save_grants.hpp"
#include "support/fake_dialogs.hpp"
#include "support/fake_opener.hpp"

namespace tovik {
namespace {

// Drives a Bridge through handle, with fake dialogs and a fake opener in place of the desktop, and
// checks what comes back through the reply callback. The call helper records that reply in an
// Answer. In these tests the plugin: commands are answered from the fakes or the bridge's own
// listener table, or refused; other commands go to the function given to set_dispatch. The echo
// dispatch records each name it receives, so an empty list proves that a refused call stopped in
// the bridge.
struct Answer {
  bool called = false;
  bool ok = false;
  Json value;
};

class BridgeTest : public ::testing::Test {
 protected:
  // An empty key stands for the bridge's own invoke key, so a test passes a key only when it wants
  // a wrong one. The client name tells pages apart for the listener tests.
  Answer call(std::string cmd, Json payload = Json::object(), std::string key = "",
              std::string client = "main") {
    Answer answer;
    bridge.handle(
        BridgeCall{client, key.empty() ? bridge.invoke_key() : key, std::move(cmd), std::move(payload)},
        [&](bool ok, Json value) {
          answer.called = true;
          answer.ok = ok;
          answer.value = std::move(value);
        });
    return answer;
  }
  void install_echo() {
    bridge.set_dispatch([this](std::string name, Json payload, BridgeReply reply) {
      dispatched.push_back(name);
      reply(true, Json{{"cmd", name}, {"payload", payload}});
    });
  }

  FakeDialogs dialogs;
  FakeOpener opener;
  // Members are built in declaration order, so the fakes must stay above the bridge that is
  // constructed from them.
  Bridge bridge{make_invoke_key(), dialogs, opener};
  std::vector<std::string> dispatched;
};

TEST_F(BridgeTest, InvokeKeysAreLongRandomHex) {
  const std::string a = make_invoke_key();
  const std::string b = make_invoke_key();
  // 64 hex digits at four bits each make a 256-bit key.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(BridgeTest, CallsWithoutTheInvokeKeyNeverReachTheBackEnd) {
  install_echo();
  std::string wrong = bridge.invoke_key();
  // The last digit is swapped for another valid one, so this key has the right length and differs
  // only at its end. With the short key and the real key plus one extra character, it catches a
  // comparison that stops early or accepts a matching prefix.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::string keys[] = {wrong, "x", bridge.invoke_key() + "0"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    Answer answer = call("get_settings", Json::object(), key);
    EXPECT_TRUE(answer.called);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(std::string(kInvalidInvokeKeyText)));
  }
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(BridgeTest, CallsBeforeTheBackEndIsReadyWaitAndRunInOrder) {
  Answer first = call("get_settings");
  Answer second = call("list_workspaces", Json{{"x", 1}});
  EXPECT_FALSE(first.called);
  EXPECT_FALSE(second.called);
  std::vector<std::string> order;
  // Setting the dispatch is what releases the held calls: no further call is made before the order
  // is checked.
  bridge.set_dispatch([&](std::string name, Json, BridgeReply reply) {
    order.push_back(name);
    reply(true, Json());
  });
  EXPECT_EQ(order, (std::vector<std::string>{"get_settings", "list_workspaces"}));
}

TEST_F(BridgeTest, UngrantedPluginCommandsAreRefusedWithAPlainString) {
  install_echo();
  // Sharing a prefix with a granted command is not enough: plugin:dialog|ask2 is refused although
  // other dialog commands are answered, and so is a bare plugin: with nothing after it.
  const std::string names[] = {"plugin:window|set_title", "plugin:global-shortcut|register",
                               "plugin:fs|read_file",     "plugin:dialog|ask2",
                               "plugin:shell|execute",    "plugin:"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Answer answer = call(name);
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.value.is_string());
    EXPECT_EQ(answer.value.get<std::string>(), plugin_refused_text(name));
  }
  // The echo dispatch would have recorded a refused name that fell through to the back end as an
  // ordinary command.
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(BridgeTest, ShellOpenHandsOnlyAllowedAddressesToTheSystem) {
  Answer web = call("plugin:shell|open", Json{{"path", "https://example.org/keys"}});
  EXPECT_TRUE(web.ok);
  Answer file = call("plugin:shell|open", Json{{"path", "file:///etc/passwd"}});
  EXPECT_FALSE(file.ok);
  Answer script = call("plugin:shell|open", Json{{"path", "javascript:alert(1)"}});
  EXPECT_FALSE(script.ok);
  // The two refused addresses are absent, so they were stopped before the opener was asked.
  EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://example.org/keys"});

  // A mailto address is allowed, so this refusal can only come from the opener; its message
  // reaches the page behind an io: prefix.
  opener.fail_next("no handler");
  Answer failed = call("plugin:shell|open", Json{{"path", "mailto:a@example.org"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, Json("io: no handler"));
}

TEST_F(BridgeTest, DialogsAnswerWithPathsListsOrNull) {
  // One entry is used up by each open call, in order. A single choice comes back as a plain
  // string, a multiple choice as an array, and an empty entry acts as a cancelled dialog.
  dialogs.open_answers = {{"/home/u/a.pdf"}, {"/a.md", "/b.txt"}, {}};
  Json options = {
      {"options",
       {{"multiple", false}, {"filters", {{{"name", "Documents"}, {"extensions", {"pdf", "md"}}}}}}}};
  EXPECT_EQ(call("plugin:dialog|open", options).value, Json("/home/u/a.pdf"));
  EXPECT_EQ(call("plugin:dialog|open", Json{{"options", {{"multiple", true}}}}).value,
            Json({"/a.md", "/b.txt"}));
  Answer cancelled = call("plugin:dialog|open", Json{{"options", {{"directory", true}}}});
  // Cancelling is a successful call with a null value, so the page can tell it from a failure.
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  ASSERT_EQ(dialogs.opened.size(), 3u);
  ASSERT_EQ(dialogs.opened[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.opened[0].filters[0].extensions, (std::vector<std::string>{"pdf", "md"}));
  EXPECT_TRUE(dialogs.opened[2].directory);

  dialogs.save_answers = {std::string("/tmp/deck.pptx")};
  EXPECT_EQ(call("plugin:dialog|save", Json{{"options", {{"defaultPath", "deck.pptx"}}}}).value,
            Json("/tmp/deck.pptx"));
  EXPECT_EQ(dialogs.saved.at(0).default_path, "deck.pptx");
  // The answer grants one export write to that path; a cancelled dialog grants nothing.
  EXPECT_TRUE(save_dialog_grants().take("/tmp/deck.pptx"));
  // The first take used the grant up, so the same path is refused the second time.
  EXPECT_FALSE(save_dialog_grants().take("/tmp/deck.pptx"));
  // The only queued save answer is already spent, so this dialog counts as cancelled.
  EXPECT_TRUE(call("plugin:dialog|save").value.is_null());

  // Only one answer is queued: the first confirm gets true and the second falls back to false.
  dialogs.confirm_answers = {true};
  EXPECT_EQ(call("plugin:dialog|confirm", Json{{"message", "Delete?"}}).value, Json(true));
  EXPECT_EQ(call("plugin:dialog|confirm", Json{{"message", "Again?"}}).value, Json(false));
  EXPECT_TRUE(call("plugin:dialog|message", Json{{"message", "Hello"}}).ok);
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Hello"});
}

TEST(BridgeCallTextTest, OnlyTheExportByteListIsReadAsBytes) {
  // Two lists are named bytes. The one at payload.args.bytes becomes binary, while the one at the
  // top level stays an ordinary array, so the place in the message decides and not the name alone.
  auto call = parse_call_text(
      R"({"key":"k","cmd":"slides_export_write","payload":{"args":{"path":"/a","bytes":[1,2,255]}},"bytes":[1]})");
  ASSERT_TRUE(call.has_value()) << call.error();
  const Json& bytes = (*call)["payload"]["args"]["bytes"];
  ASSERT_TRUE(bytes.is_binary());
  // The binary value is a byte vector that also carries a subtype; the cast to its base compares
  // the bytes alone.
  EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(bytes.get_binary()),
            (std::vector<std::uint8_t>{1, 2, 255}));
  EXPECT_TRUE((*call)["bytes"].is_array());
  // A repeated key fails the whole parse instead of letting one of the two values win.
  EXPECT_FALSE(parse_call_text(R"({"cmd":"x","cmd":"y"})").has_value());
}

TEST_F(BridgeTest, ListenersReceiveTheirEventsPerClientAndUnlistenOnlyTheirOwn) {
  // The handler number is chosen by the page, while the answer's value is the event id that
  // unlisten needs later. The target may be left out, as the next two calls do.
  Answer a = call("plugin:event|listen",
                  Json{{"event", "chat:token"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  Answer b = call("plugin:event|listen", Json{{"event", "chat:token"}, {"handler", 9}}, "", "other-page");
  Answer c = call("plugin:event|listen", Json{{"event", "quick_ask:open"}, {"handler", 8}});
  ASSERT_TRUE(a.ok && b.ok && c.ok);

  auto deliveries = bridge.deliveries("chat:token");
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].client, "main");
  // Each handler is paired with its event id, here 7 with the id returned to the first call.
  EXPECT_EQ(deliveries[0].handlers, Json::array({Json::array({7, a.value})}));
  EXPECT_EQ(deliveries[1].client, "other-page");
  EXPECT_TRUE(bridge.deliveries("indexing:progress").empty());

  // Another page cannot remove this page's listener.
  call("plugin:event|unlisten", Json{{"event", "chat:token"}, {"eventId", a.value}}, "", "other-page");
  EXPECT_EQ(bridge.deliveries("chat:token").size(), 2u);
  call("plugin:event|unlisten", Json{{"event", "chat:token"}, {"eventId", a.value}});
  EXPECT_EQ(bridge.deliveries("chat:token").size(), 1u);

  // This drops the quick_ask:open listener, which was never unlistened by its id.
  bridge.forget_client("main");
  EXPECT_TRUE(bridge.deliveries("quick_ask:open").empty());
}

TEST_F(BridgeTest, ANewDocumentKeepsOnlyItsOwnListeners) {
  // Both pages use the same event and handler number, so only the client name can decide which
  // listener survives.
  call("plugin:event|listen", Json{{"event", "chat:token"}, {"handler", 1}}, "", "old-page");
  call("plugin:event|listen", Json{{"event", "chat:token"}, {"handler", 1}}, "", "new-page");
  bridge.forget_clients_except("new-page");
  auto deliveries = bridge.deliveries("chat:token");
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].client, "new-page");
}

TEST_F(BridgeTest, MalformedListenCallsAreRefused) {
  // In order: no fields, no handler, a negative handler, a name with a space and an exclamation
  // mark, and an empty name.
  const Json payloads[] = {Json::object(), Json{{"event", "chat:token"}},
                           Json{{"event", "chat:token"}, {"handler", -1}},
                           Json{{"event", "bad name!"}, {"handler", 1}}, Json{{"event", ""}, {"handler", 1}}};
  for (const Json& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    Answer answer = call("plugin:event|listen", payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.is_string());
  }
}

}  // namespace
}  // namespace tovik
