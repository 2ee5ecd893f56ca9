// The bridge's page script. Calls resolve with the back end's JSON result or reject with its failure
// value unchanged ({kind, message} or a plain string); byte results travel as a one-time URL that the
// page fetches as an ArrayBuffer, which is far cheaper than a list of numbers.
#include "platform/web/bridge_script.hpp"

#include "core/json.hpp"

namespace tovik {
namespace {

constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.__TOVIK_IPC__) return;
  const KEY = "@KEY@";
  const TRANSPORT = "@TRANSPORT@";
  const callbacks = new Map();
  let nextCallback = 1;
  // Each document has its own id: events meant for a page that was since replaced are never delivered
  // to its successor, whose callback ids start again at 1.
  const session = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");

  function settle(envelope) {
    if (envelope === null || typeof envelope !== "object") throw "malformed reply from the host";
    if (typeof envelope.bytes === "string") {
      return fetch(envelope.bytes).then((r) => {
        if (!r.ok) throw "byte result is no longer available";
        return r.arrayBuffer();
      }).then((buffer) => new Uint8Array(buffer));
    }
    if (envelope.ok) return envelope.value;
    throw envelope.error;
  }

  function send(cmd, payload) {
    const body = { key: KEY, page: session, cmd: String(cmd), payload: payload === undefined ? {} : payload };
    if (TRANSPORT === "webkit") {
      return window.webkit.messageHandlers.tovik.postMessage(body).then((text) => JSON.parse(text));
    }
    return fetch("/__tovik/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tovik-Invoke-Key": KEY, "X-Tovik-Session": session },
      body: JSON.stringify({ cmd: body.cmd, payload: body.payload }),
    }).then((r) => r.json());
  }

  function invoke(cmd, payload) {
    return send(cmd, payload).then(settle);
  }
  function transformCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function deliverBatch(batch, page) {
    if (page !== undefined && page !== session) return;
    for (const [event, payload, handlers] of batch) {
      for (const [handler, id] of handlers) {
        const fn = callbacks.get(handler);
        if (!fn) continue;
        try {
          fn({ event, id, payload });
        } catch (err) {
          console.error(err);
        }
      }
    }
  }

  Object.defineProperty(window, "__TOVIK_IPC__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, deliverBatch }),
    writable: false,
    configurable: false,
  });
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: String(message) }).catch(() => {});
  };
  window.confirm = (message) => invoke("plugin:dialog|confirm", { message: String(message) });

  if (TRANSPORT === "http") {
    const source = new EventSource("/__tovik/events?session=" + session);
    source.onmessage = (m) => deliverBatch(JSON.parse(m.data));
  }
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_page_script(std::string_view invoke_key, BridgeTransport transport) {
  std::string script(kScript);
  replace_all(script, "@KEY@", invoke_key);
  replace_all(script, "@TRANSPORT@", transport == BridgeTransport::webkit ? "webkit" : "http");
  return script;
}

std::string bridge_delivery_script(std::string_view batch_json, std::string_view page) {
  std::string out = "window.__TOVIK_IPC__&&window.__TOVIK_IPC__.deliverBatch(";
  out += batch_json;
  out += ",";
  append_json_string(out, page);
  out += ");";
  return out;
}

}  // namespace tovik
