// A page calling a script message handler whose answers come late, in the two ways a window can answer:
//   held:   the handler keeps the reply and the value's JSCContext and answers later with a string made
//           in that context (how the window's bridge used to answer every call);
//   script: the handler answers at once, inside the handler, and the late answer goes to the page as a
//           script that resolves the call by its id (how the bridge answers now).
// WebKit makes script message values in a shared context that it drops after a few seconds without a
// message, so a held answer can outlive the context it was made for. The page keeps three slow calls
// out (held 7.5 to 37.5 s) and makes quick calls with pauses of up to 15 s between them.
// Run under an X display: bench_window_reply_delay held|script [seconds] (default 600). Prints a line a
// minute and the totals; exits 0 when the time is up and every answer the page got was the right one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
"use strict";
const pending = new Map();
let next = 1;
window.answer = (id, text) => {
  const resolve = pending.get(id);
  if (resolve) { pending.delete(id); resolve(text); }
};
function call(kind, hold) {
  const id = next++;
  const body = { id, kind, hold, filler: "x".repeat(id % 97) };
  const sent = window.webkit.messageHandlers.probe.postMessage(body);
  const answered = MODE === "held" ? sent : new Promise((resolve) => pending.set(id, resolve));
  return answered.then((text) => {
    if (text !== "answer " + id + " " + kind) window.webkit.messageHandlers.probe.postMessage({ id: 0, kind: "wrong", hold: 0, got: String(text) });
  });
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function slow() { for (;;) await call("slow", 7500 + Math.random() * 30000); }
async function quick() {
  for (;;) {
    const burst = 1 + Math.floor(Math.random() * 4);
    for (let i = 0; i < burst; ++i) await call("quick", 0);
    await sleep(Math.random() * 15000);
  }
}
slow(); slow(); slow(); quick();
</script></body></html>)HTML";

struct Counts {
  long slow = 0;
  long quick = 0;
  long wrong = 0;
};

bool g_held = true;
Counts g_counts;

struct HeldAnswer {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  WebKitWebView* view = nullptr;
  std::string text;
  long id = 0;
};

gboolean answer_late(gpointer data) {
  auto* held = static_cast<HeldAnswer*>(data);
  if (g_held) {
    JSCValue* string = jsc_value_new_string(held->context, held->text.c_str());
    webkit_script_message_reply_return_value(held->reply, string);
    g_object_unref(string);
    webkit_script_message_reply_unref(held->reply);
    g_object_unref(held->context);
  } else {
    const std::string script = "window.answer(" + std::to_string(held->id) + ", \"" + held->text + "\");";
    webkit_web_view_evaluate_javascript(held->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  delete held;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer view) {
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* id_value = jsc_value_object_get_property(value, "id");
  JSCValue* kind_value = jsc_value_object_get_property(value, "kind");
  JSCValue* hold_value = jsc_value_object_get_property(value, "hold");
  const long id = jsc_value_to_int32(id_value);
  gchar* kind = jsc_value_to_string(kind_value);
  const double hold = jsc_value_to_double(hold_value);
  g_object_unref(id_value);
  g_object_unref(kind_value);
  g_object_unref(hold_value);
  const std::string kind_text = kind;
  g_free(kind);
  if (kind_text == "wrong") {
    ++g_counts.wrong;
    JSCValue* got = jsc_value_object_get_property(value, "got");
    gchar* text = jsc_value_to_string(got);
    std::printf("WRONG ANSWER: %s\n", text);
    g_free(text);
    g_object_unref(got);
  }
  (kind_text == "slow" ? g_counts.slow : g_counts.quick) += 1;
  auto* held = new HeldAnswer{nullptr, nullptr, WEBKIT_WEB_VIEW(view),
                              "answer " + std::to_string(id) + " " + kind_text, id};
  if (g_held) {
    held->reply = webkit_script_message_reply_ref(reply);
    held->context = JSC_CONTEXT(g_object_ref(context));
  } else {
    // Answered inside the handler, while the context the value was made in is the current one.
    JSCValue* none = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
  }
  // Quick calls are answered from the main loop a moment later, as a command's answer is.
  g_timeout_add(static_cast<guint>(hold), answer_late, held);
  return TRUE;
}

gboolean report(gpointer data) {
  const auto* started = static_cast<const gint64*>(data);
  std::printf("%lds: %ld slow and %ld quick calls, %ld wrong answers\n",
              static_cast<long>((g_get_monotonic_time() - *started) / G_USEC_PER_SEC), g_counts.slow,
              g_counts.quick, g_counts.wrong);
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) return 77;
  const std::string mode = argc > 1 ? argv[1] : "held";
  if (mode != "held" && mode != "script") {
    std::fputs("usage: bench_window_reply_delay held|script [seconds]\n", stderr);
    return 2;
  }
  g_held = mode == "held";
  const guint seconds = argc > 2 ? static_cast<guint>(std::strtoul(argv[2], nullptr, 10)) : 600;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string mode_script = "window.MODE = \"" + mode + "\";";
  WebKitUserScript* script =
      webkit_user_script_new(mode_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_signal_connect(content, "script-message-with-reply-received::probe", G_CALLBACK(on_message), view);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);

  const gint64 started = g_get_monotonic_time();
  g_timeout_add_seconds(60, report, const_cast<gint64*>(&started));
  g_timeout_add_seconds(
      seconds,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  report(const_cast<gint64*>(&started));
  std::printf("%s mode: alive after %u s\n", mode.c_str(), seconds);
  return g_counts.wrong == 0 && g_counts.slow > 0 ? 0 : 1;
}
