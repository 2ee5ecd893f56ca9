// The bridge's page script. Calls resolve with the back end's JSON result or reject with its failure
// value unchanged ({kind, message} or a plain string). Byte results become a Uint8Array: the window
// streams them into the page (deliverBytes, in either order with the reply), and otherwise they travel as
// a one-time URL that the page fetches; both are far cheaper than a list of numbers. The other way, an
// export's content given as a Uint8Array is streamed to the window by its web-process extension and the
// call names it by a one-use handle. Where that cannot be done, the call is refused unsent: turning a
// large export into a list of numbers could take the web process down, so only the caller, which knows
// the size, decides whether the list goes instead.
#include "platform/web/bridge_script.hpp"

#include <string>

#include "core/json.hpp"

namespace tovik {
namespace {

// Builds the JavaScript that a host runs in the page. bridge_page_script fills the placeholders of
// one long script, which publishes its functions on window.__TOVIK_IPC__ and does nothing if that
// object already exists. The other builders each make a single statement that calls one of those
// functions: deliverBatch for events, deliverReply for answers and deliverBytes for byte results.
// Every such statement tests for the object first, so it has no effect in a document where the
// page script has not run.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.__TOVIK_IPC__) return;
  const KEY = "@KEY@";
  const TRANSPORT = "@TRANSPORT@";
  const NOT_STREAMED = "@NOT_STREAMED@";
  const callbacks = new Map();
  let nextCallback = 1;
  // The extension's upload function, taken off the window so that only this script holds it.
  const sendBytes = typeof window.__TOVIK_SEND_BYTES__ === "function" ? window.__TOVIK_SEND_BYTES__ : null;
  try {
    delete window.__TOVIK_SEND_BYTES__;
  } catch (_) {}
  // Each document has its own id: events meant for a page that was since replaced are never delivered
  // to its successor, whose callback ids start again at 1.
  const session = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");

  // Pushed byte results that arrived before their reply (the usual order), and replies waiting for theirs.
  // A few at most: a result whose call is gone must not pin its memory.
  const arrived = new Map();
  const awaiting = new Map();

  function fetchBytes(path) {
    return fetch(path).then((r) => {
      if (!r.ok) throw "byte result is no longer available";
      return r.arrayBuffer();
    }).then((buffer) => new Uint8Array(buffer));
  }
  // `value` is the Uint8Array itself, or the path to fetch it from when the window could not stream it.
  function deliverBytes(id, value) {
    id = String(id);
    const resolve = awaiting.get(id);
    if (resolve) {
      awaiting.delete(id);
      resolve(value);
      return;
    }
    arrived.set(id, value);
    if (arrived.size > 4) arrived.delete(arrived.keys().next().value);
  }
  function takePushed(id) {
    return new Promise((resolve) => {
      if (arrived.has(id)) {
        const value = arrived.get(id);
        arrived.delete(id);
        resolve(value);
      } else {
        awaiting.set(id, resolve);
      }
    }).then((value) => (typeof value === "string" ? fetchBytes(value) : value));
  }

  function settle(envelope) {
    if (envelope === null || typeof envelope !== "object") throw "malformed reply from the host";
    if (typeof envelope.pushed === "string") return takePushed(envelope.pushed);
    if (typeof envelope.bytes === "string") return fetchBytes(envelope.bytes);
    if (envelope.ok) return envelope.value;
    throw envelope.error;
  }

  // An export's content at payload.args.bytes, when the page gave it as a Uint8Array.
  function exportBytes(payload) {
    const args = payload !== null && typeof payload === "object" ? payload.args : undefined;
    const bytes = args !== null && typeof args === "object" ? args.bytes : undefined;
    return bytes instanceof Uint8Array ? bytes : null;
  }
  function upload(bytes) {
    return new Promise((resolve) => {
      try {
        sendBytes(bytes, (handle) => resolve(typeof handle === "string" && handle !== "" ? handle : null));
      } catch (_) {
        resolve(null);
      }
    });
  }
  // Resolves [payload, handle]: the bytes streamed and named by the handle. Rejects with NOT_STREAMED
  // where they cannot be (the loopback server, a window without the extension, an upload the window did
  // not take).
  function withBytes(payload, bytes) {
    if (TRANSPORT !== "webkit" || !sendBytes) return Promise.reject(NOT_STREAMED);
    return upload(bytes).then((handle) => {
      if (handle === null) throw NOT_STREAMED;
      const args = { ...payload.args };
      delete args.bytes;
      return [{ ...payload, args }, handle];
    });
  }

  // The window answers a call it accepted by deliverReply(call, text, page) from the page's own script,
  // whenever the answer is ready; its message handler itself answers at once, with null, or with the
  // reply's text when it refused the call outright.
  const replies = new Map();
  let nextCall = 1;
  function deliverReply(call, text, page) {
    if (page !== session) return;
    const resolve = replies.get(call);
    if (!resolve) return;
    replies.delete(call);
    resolve(text);
  }
  function post(body) {
    const call = nextCall++;
    body.call = call;
    return new Promise((resolve, reject) => {
      replies.set(call, resolve);
      window.webkit.messageHandlers.tovik.postMessage(body).then(
        (text) => {
          if (typeof text !== "string") return;
          replies.delete(call);
          resolve(text);
        },
        (err) => {
          replies.delete(call);
          reject(err);
        },
      );
    }).then((text) => JSON.parse(text));
  }

  function send(cmd, payload, streamed) {
    const body = { key: KEY, page: session, cmd: String(cmd), payload: payload === undefined ? {} : payload };
    if (streamed) body.streamed = streamed;
    if (TRANSPORT === "webkit") return post(body);
    return fetch("/__tovik/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tovik-Invoke-Key": KEY, "X-Tovik-Session": session },
      body: JSON.stringify({ cmd: body.cmd, payload: body.payload }),
    }).then((r) => r.json());
  }

  function invoke(cmd, payload) {
    const bytes = exportBytes(payload);
    if (bytes === null) return send(cmd, payload).then(settle);
    return withBytes(payload, bytes)
      .then(([ready, streamed]) => send(cmd, ready, streamed))
      .then(settle);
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
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, deliverBatch, deliverBytes, deliverReply }),
    writable: false,
    configurable: false,
  });
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: String(message) }).catch(() => {});
  };
  window.confirm = (message) => invoke("plugin:dialog|confirm", { message: String(message) });

  // The event stream must carry the key in a header, which EventSource cannot send; a stream that breaks
  // or is refused (too many open) is opened again a second later.
  function streamEvents() {
    fetch("/__tovik/events?session=" + session, { headers: { "X-Tovik-Invoke-Key": KEY }, cache: "no-store" })
      .then((r) => {
        if (!r.ok || !r.body) throw new Error("event stream refused: " + r.status);
        const reader = r.body.pipeThrough(new TextDecoderStream()).getReader();
        let pending = "";
        const pump = () => reader.read().then(({ done, value }) => {
          if (done) throw new Error("event stream ended");
          pending += value;
          for (let end = pending.indexOf("\n\n"); end >= 0; end = pending.indexOf("\n\n")) {
            const block = pending.slice(0, end);
            pending = pending.slice(end + 2);
            if (block.startsWith("data: ")) deliverBatch(JSON.parse(block.slice(6)));
          }
          return pump();
        });
        return pump();
      })
      .catch(() => setTimeout(streamEvents, 1000));
  }
  if (TRANSPORT === "http") streamEvents();
})();
)JS";

// Replaces each occurrence from left to right, in place. `from` must not be empty: find matches an
// empty text at every position, and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // expanded again. Replacing "a" by "aa" in "ba" changes position 1, continues at position 3 and
  // stops with "baa".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The values land between double quotes in the script without any escaping, so they must hold no
// quote, backslash or line break. The hex digits of make_invoke_key meet this; a key of another
// form would have to as well, or the whole script could fail to parse.
std::string bridge_page_script(std::string_view invoke_key, BridgeTransport transport) {
  std::string script(kScript);
  // The passes run one after another over the same text, so a later pass also scans what an
  // earlier one inserted. A key holding a later placeholder would be altered; hex digits cannot
  // form one.
  replace_all(script, "@KEY@", invoke_key);
  // The script compares against exactly these two words. "webkit" sends calls through the window's
  // message handler and permits uploads; "http" sends them by fetch and starts the event stream.
  // With any other word calls would go by fetch, but no events would arrive.
  replace_all(script, "@TRANSPORT@", transport == BridgeTransport::webkit ? "webkit" : "http");
  // The value withBytes rejects with, which the caller of invoke receives as a plain string. It is
  // how a page recognises that its bytes were not sent and that it may choose to send a list.
  replace_all(script, "@NOT_STREAMED@", kBytesNotStreamedText);
  return script;
}

// Each batch element is [event, payload, handlers], with the handlers as the [handler id, event
// id] pairs that Bridge::deliveries builds. The batch [["x",1,[[5,2]]]] makes the page call its
// callback 5 with event "x", id 2 and payload 1. A handler that was unregistered meanwhile is
// skipped, and one that throws does not stop the rest.
std::string bridge_delivery_script(std::string_view batch_json, std::string_view page) {
  std::string out = "window.__TOVIK_IPC__&&window.__TOVIK_IPC__.deliverBatch(";
  // Goes in as source text and becomes an array literal, so it must be complete, valid JSON;
  // anything else would break the statement.
  out += batch_json;
  out += ",";
  // deliverBatch drops the batch when this differs from the document's own session id. It accepts
  // a call without a page, which is how the script's own event stream uses it.
  append_json_string(out, page);
  out += ");";
  return out;
}

// Settles the promise that post() stored under the number `call`. For call 7 and the reply
// {"ok":true,"value":3}, the page parses the text, settle() sees ok and invoke resolves with 3.
// The entry is removed on first delivery, so a second reply to the same call does nothing.
std::string bridge_reply_script(std::uint64_t call, std::string_view reply_text, std::string_view page) {
  std::string out = "window.__TOVIK_IPC__&&window.__TOVIK_IPC__.deliverReply(";
  // Stays an unquoted number because post() keys its map by number, and a Map does not find 7
  // under "7".
  out += std::to_string(call);
  out += ",";
  // Passed as a string literal and not as an object, since post() runs JSON.parse on what it
  // receives.
  append_json_string(out, reply_text);
  out += ",";
  // Call numbers start again at 1 in each document, so without this an answer meant for a replaced
  // page could settle an unrelated call of its successor.
  append_json_string(out, page);
  out += ");";
  return out;
}

// Tells the page to fetch a result that was announced as pushed. If the reply came first, its
// waiting promise resolves now; otherwise the path is kept until the reply asks for it. At most
// four such early results are kept, and a fifth drops the oldest.
std::string bridge_bytes_fallback_script(std::string_view id, std::string_view path) {
  std::string out = "window.__TOVIK_IPC__&&window.__TOVIK_IPC__.deliverBytes(";
  // Must equal the "pushed" text of the call's reply, which is the key both sides of the exchange
  // look up.
  append_json_string(out, id);
  out += ",";
  // Being a string is what marks the value as a path: takePushed fetches a string and hands
  // anything else to the caller as the bytes themselves. A fetch that is not answered with success
  // rejects the call.
  append_json_string(out, path);
  out += ");";
  return out;
}

}  // namespace tovik
