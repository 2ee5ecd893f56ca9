#!/usr/bin/env python3
"""A fake OpenAI-compatible model on 127.0.0.1 for driving slide generation by hand or from scripts.

Speaks the real wire: GET /v1/models, POST /v1/chat/completions (streamed as server-sent events when the
request asks for it, else one JSON body) and POST /v1/embeddings (deterministic word-hash vectors). Chat
replies are chosen by the system prompt: the outline pass gets an outline of --slides slides with varied
layouts (two diagram_focus slides, one image_right), the content pass a slide body for the planned layout
that names every required topic, the imagery pass two flowcharts with labelled nodes and an image query.
A content request whose text holds "[fail]" (a regeneration hint, say) is refused with HTTP 400, so a failed
regeneration can be driven by hand.

A knowledge-graph extraction request gets the harbour entities its chunk mentions and the relations between
them (a chunk of any other document gets its most frequent capitalised words, joined in a chain); the two podcast passes get a three-beat outline and a four-turn dialogue.

Other chat requests get a one-line answer citing [1]; with --long-answers, a few paragraphs and a list that
cite [1] to [3] (a realistic transcript for timing the chat view).

Usage: fake_slides_model.py [--port 0] [--slides 8] [--delay-ms 150] [--port-file FILE] [--long-answers]
                             [--embed-delay-ms 0]
--embed-delay-ms holds each embeddings answer that long, so an indexing run can be watched and cancelled.
Prints "listening http://127.0.0.1:PORT/v1" once ready (and writes the base URL to --port-file).
"""
import argparse
import hashlib
import json
import math
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOCK = threading.Lock()
LOG = []  # (kind, seconds) per chat request, for the driver's curiosity

LAYOUTS_CYCLE = ["title_and_content", "two_column", "stats_highlight", "comparison_table", "quote_slide",
                 "three_column", "section_header"]


def outline(n):
    n = max(3, min(40, n))
    slides = [{"title": "Harbour operations", "layout_hint": "title_slide", "intent": "Open the deck",
               "topics": [], "citation_hints": [1]}]
    middle = n - 2
    specials = {1: "diagram_focus", 3: "image_right"}
    if middle > 5:
        specials[middle - 2] = "diagram_focus"
    for i in range(middle):
        layout = specials.get(i, LAYOUTS_CYCLE[i % len(LAYOUTS_CYCLE)])
        title = {"diagram_focus": f"How cargo flows ({i + 1})", "image_right": "The lighthouse"}.get(
            layout, f"Harbour topic {i + 1}")
        topics = ["lighthouse", "ferry timetable"] if layout in ("two_column", "comparison_table") else (
            ["lighthouse", "ferry timetable", "fleet"] if layout == "three_column" else ["harbour"])
        slides.append({"title": title, "layout_hint": layout, "intent": f"Explain {title.lower()}",
                       "topics": topics, "citation_hints": [1 + i % 2]})
    slides.append({"title": "Key takeaways", "layout_hint": "closing", "intent": "Wrap up", "topics": [],
                   "citation_hints": []})
    return {"title": "Harbour operations", "subtitle": "Generated from the indexed harbour notes",
            "description": "Lighthouse, ferries, fleet and tides in one deck.", "slides": slides}


def field(text, name):
    m = re.search(r"^" + re.escape(name) + r": (.*)$", text, re.M)
    return m.group(1).strip() if m else ""


def content(user):
    title = field(user, "Suggested title") or "Slide"
    layout = field(user, "Layout") or "title_and_content"
    topics = re.findall(r"^  \d+\. (.*)$", user, re.M)
    t = {"kind": "title", "text": title, "level": 1}
    bullets = lambda items: {"kind": "bullets", "style": "disc",
                             "items": [{"text": x, "depth": 0} for x in items]}
    facts = ["The lighthouse was built in 1887 from granite",
             "The ferry leaves at 9 and at 17 on weekdays",
             "A fleet of forty boats works from the harbour",
             "Spring tides are the highest of the month"]
    if layout == "title_slide":
        blocks = [t, {"kind": "subtitle", "text": "Generated in the real window from the harbour notes"}]
    elif layout == "section_header":
        blocks = [t, {"kind": "paragraph", "text": "The working harbour, section by section.", "emphasis": "lead"}]
    elif layout in ("two_column", "three_column"):
        cols = topics or ["lighthouse", "ferry timetable"]
        blocks = [t, {"kind": "columns", "columns": [
            {"heading": c.capitalize(), "blocks": [bullets([facts[k % 4], facts[(k + 1) % 4]])]}
            for k, c in enumerate(cols[:3])]}]
    elif layout == "stats_highlight":
        blocks = [t, {"kind": "stats", "items": [{"value": "1887", "label": "lighthouse built"},
                                                  {"value": "40", "label": "boats in the fleet"},
                                                  {"value": "2×", "label": "ferries a day"}]}]
    elif layout == "comparison_table":
        blocks = [t, {"kind": "table", "headers": ["Topic", "Fact", "Since"],
                      "rows": [[x, facts[k % 4], str(1887 + k)] for k, x in enumerate(topics or ["harbour"])]}]
    elif layout == "quote_slide":
        blocks = [{"kind": "quote", "text": "A harbour is only as good as its tides.",
                   "attribution": "Harbour master's notes"}]
    elif layout == "diagram_focus":
        blocks = [t, {"kind": "paragraph", "text": "Cargo moves from the quay through customs to the warehouses.",
                      "emphasis": "normal"}]
    elif layout == "image_right":
        blocks = [t, {"kind": "paragraph", "text": "Granite tower, first lit in 1888.", "emphasis": "lead"},
                  bullets(topics or ["harbour"])]
    elif layout == "closing":
        blocks = [t, bullets(facts[:3])]
    else:
        blocks = [t, bullets([f"{x}: {facts[k % 4]}" for k, x in enumerate(topics or ["harbour"])])]
    notes = f"{title}. " + " ".join(f"We cover {x}." for x in topics) + "\nSecond line of the notes."
    return {"title": title, "layout": layout, "blocks": blocks, "speaker_notes": notes, "citations": [1]}


def imagery(user):
    entries = []
    for m in re.finditer(r"^(\d+)\. layout=(\S+) title=", user, re.M):
        n, layout = int(m.group(1)), m.group(2)
        if layout == "diagram_focus":
            src = ("flowchart LR\n  Q[Quay crane] --> C{Customs check}\n  C -->|cleared| W[Warehouse]\n"
                   "  C -->|held| I[Inspection shed]\n  W --> T[Trucks out]")
            entries.append({"slide_index": n, "diagram": {"kind": "flowchart", "mermaid_source": src},
                            "image_query": None})
        elif layout == "image_right":
            entries.append({"slide_index": n, "diagram": None, "image_query": "granite lighthouse at dusk"})
    return {"entries": entries}


# Entities of the extraction reply, each with the words that make a chunk mention it; relations are kept
# when the chunk mentions both ends, so entities spread over the graph instead of all sharing every chunk.
GRAPH_ENTITIES = [
    ("Lighthouse", "location", "A granite tower built in 1887.", ("lighthouse", "tower")),
    ("Harbour", "location", "Home of a fleet of forty boats.", ("harbour", "quay")),
    ("Island ferry", "product", "Leaves at 9 and at 17 on weekdays.", ("ferry", "ferries")),
    ("Spring tides", "event", "The highest tides of the month.", ("tide",)),
    ("Customs", "organization", "Checks every container.", ("customs", "container")),
    ("Keepers", "person", "Lived at the station until 1989.", ("keeper",)),
]
GRAPH_RELATIONS = [("Lighthouse", "part of", "Harbour"), ("Island ferry", "leaves from", "Harbour"),
                   ("Spring tides", "decide", "Island ferry"), ("Customs", "works at", "Harbour"),
                   ("Keepers", "kept", "Lighthouse")]


# Words a chunk of any other document gives as its entities: capitalised words of four or more letters,
# the six most frequent, so that a workspace of real manuals gives many entities and a few hubs (words
# such as "Debian" or "This" that most chunks share), joined in the order they first appear.
def any_text_graph(user):
    text = user.removeprefix("CHUNK:\n").removesuffix("\n\nReturn the JSON now.")
    counts = {}
    for word in re.findall(r"\b[A-Z][A-Za-z]{3,}\b", text):
        counts[word] = counts.get(word, 0) + 1
    names = sorted(counts, key=lambda w: (-counts[w], text.index(w)))[:6]
    names.sort(key=text.index)
    return {"entities": [{"name": n, "kind": ["concept", "technology", "organization"][len(n) % 3],
                          "summary": f"{n} as the documents use it."} for n in names],
            "relations": [{"source": a, "label": "appears with", "target": b} for a, b in zip(names, names[1:])]}


def graph(chunk):
    text = chunk.lower()
    names = [e[0] for e in GRAPH_ENTITIES if any(w in text for w in e[3])]
    if not names:
        return any_text_graph(chunk)
    return {"entities": [{"name": n, "kind": k, "summary": s} for n, k, s, _ in GRAPH_ENTITIES if n in names],
            "relations": [{"source": a, "label": l, "target": b} for a, l, b in GRAPH_RELATIONS
                          if a in names and b in names]}


PODCAST_OUTLINE = {"beats": [{"heading": "The tower", "note": "When the lighthouse was built."},
                             {"heading": "The ferry", "note": "The ferry timetable and the tides."},
                             {"heading": "Wrap", "note": "What the harbour runs on."}]}
PODCAST_DIALOGUE = {"title": "The harbour in five minutes", "description": "A lighthouse, a ferry and the tides.",
                    "turns": [{"speaker": "host", "text": "So, when was the lighthouse built?"},
                              {"speaker": "expert", "text": "In 1887, from granite, and first lit a year later."},
                              {"speaker": "host", "text": "And the ferry?"},
                              {"speaker": "expert", "text": "It leaves at nine and at five, and the tides decide it."}]}

SHORT_ANSWER = "The harbour lighthouse was built in 1887 [1]."
LONG_ANSWER = (
    "The harbour's lighthouse was built in 1887 from granite [1], and its lamp was first lit in 1888 [1]. "
    "It still marks the channel that the fleet uses at night.\n\n"
    "**Ferries and tides**\n\n"
    "- The island ferry leaves at 9 and at 17 on weekdays [2].\n"
    "- Spring tides are the highest of the month and decide the timetable [2].\n"
    "- Customs checks every container before it reaches the warehouse [3].\n\n"
    "In short, the quay runs on the tide table: a fleet of forty boats works from it, and cargo passes "
    "customs before the warehouses [1][3]. See `harbour.md` for the full notes.")


def vector(text, dims=64):
    v = [0.0] * dims
    for w in re.findall(r"\w+", text.lower()):
        v[int(hashlib.md5(w.encode()).hexdigest(), 16) % dims] += 1.0
    if not any(v):
        v[0] = 1.0
    norm = math.sqrt(sum(x * x for x in v))
    return [x / norm for x in v]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send_json(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.rstrip("/").endswith("/models"):
            self.send_json(200, {"object": "list", "data": [{"id": "fake-chat", "object": "model"},
                                                             {"id": "fake-embed", "object": "model"}]})
        else:
            self.send_json(404, {"error": {"message": "not found"}})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}")
        if self.path.endswith("/embeddings"):
            inputs = body.get("input")
            inputs = [inputs] if isinstance(inputs, str) else inputs
            time.sleep(ARGS.embed_delay_ms / 1000.0)
            self.send_json(200, {"object": "list", "model": body.get("model"),
                                 "data": [{"object": "embedding", "index": i, "embedding": vector(t)}
                                          for i, t in enumerate(inputs)]})
            return
        if not self.path.endswith("/chat/completions"):
            self.send_json(404, {"error": {"message": "not found"}})
            return
        messages = body.get("messages", [])
        system = next((m["content"] for m in messages if m.get("role") == "system"), "")
        user = next((m["content"] for m in reversed(messages) if m.get("role") == "user"), "")
        started = time.time()
        if "[fail]" in user.lower():
            time.sleep(ARGS.delay_ms / 1000.0)
            self.send_json(400, {"error": {"message": "the fake model refuses this request on purpose",
                                           "type": "invalid_request_error"}})
            print("chat refused on purpose", flush=True)
            return
        if system.startswith("You design presentation slide decks"):
            kind, reply, pace = "outline", json.dumps(outline(ARGS.slides)), ARGS.delay_ms * 4
        elif system.startswith("You write the body of a single presentation slide"):
            kind, reply, pace = "content", json.dumps(content(messages[1]["content"])), ARGS.delay_ms * 2
        elif system.startswith("You suggest visuals"):
            kind, reply, pace = "imagery", json.dumps(imagery(user)), ARGS.delay_ms * 4
        elif system.startswith("You extract a knowledge graph"):
            kind, reply, pace = "graph", json.dumps(graph(user)), ARGS.delay_ms
        elif system.startswith("You are a podcast producer"):
            kind, reply, pace = "podcast outline", json.dumps(PODCAST_OUTLINE), ARGS.delay_ms * 2
        elif system.startswith("You are scripting a two-host podcast"):
            kind, reply, pace = "podcast dialogue", json.dumps(PODCAST_DIALOGUE), ARGS.delay_ms * 2
        else:
            kind, reply, pace = "chat", LONG_ANSWER if ARGS.long_answers else SHORT_ANSWER, ARGS.delay_ms
        pieces = [reply[i:i + 64] for i in range(0, len(reply), 64)] or [""]
        if body.get("stream"):
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            self.send_header("Connection", "close")
            self.end_headers()
            step = pace / 1000.0 / max(1, len(pieces))
            try:
                for p in pieces:
                    chunk = {"id": "chatcmpl-fake", "object": "chat.completion.chunk", "model": body.get("model"),
                             "choices": [{"index": 0, "delta": {"content": p}, "finish_reason": None}]}
                    self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
                    self.wfile.flush()
                    if step:
                        time.sleep(step)
                end = {"id": "chatcmpl-fake", "object": "chat.completion.chunk", "model": body.get("model"),
                       "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}
                self.wfile.write(f"data: {json.dumps(end)}\n\ndata: [DONE]\n\n".encode())
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        else:
            time.sleep(pace / 1000.0)
            self.send_json(200, {"id": "chatcmpl-fake", "object": "chat.completion", "model": body.get("model"),
                                 "choices": [{"index": 0, "message": {"role": "assistant", "content": reply},
                                              "finish_reason": "stop"}]})
        with LOCK:
            LOG.append((kind, round(time.time() - started, 3)))
        print(f"chat {kind} {time.time() - started:.2f}s", flush=True)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--slides", type=int, default=8)
    p.add_argument("--delay-ms", type=int, default=150)
    p.add_argument("--port-file")
    p.add_argument("--long-answers", action="store_true")
    p.add_argument("--embed-delay-ms", type=int, default=0)
    ARGS = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    url = f"http://127.0.0.1:{server.server_address[1]}/v1"
    if ARGS.port_file:
        with open(ARGS.port_file, "w") as f:
            f.write(url)
    print(f"listening {url}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
