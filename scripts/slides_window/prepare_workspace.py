#!/usr/bin/env python3
"""Prepares a throw-away configuration for a slides run in the real window, through veldaquist-host
(JSON lines): the OpenAI-compatible provider pointed at a fake model, onboarding done, a workspace of
harbour notes indexed, and optionally a stored timing deck (40 slides, two diagrams, two large images).

The caller sets HOME and XDG_* (the host reads the configuration folder from XDG_CONFIG_HOME, like the
program) and runs this inside a D-Bus session with a keyring.

Usage: prepare_workspace.py HOST_BIN MODEL_URL DOCS_DIR [--timing-deck IMAGE1 IMAGE2]
Prints the workspace id on the last line.
"""
import base64
import json
import subprocess
import sys
import time

HTML_LABEL_SVG = (
    '<svg xmlns="http://www.w3.org/2000/svg" width="520" height="220" viewBox="0 0 520 220">'
    '<rect x="10" y="80" width="150" height="60" rx="8" fill="#dbeafe" stroke="#1d4ed8"/>'
    '<foreignObject x="10" y="95" width="150" height="30"><div xmlns="http://www.w3.org/1999/xhtml" '
    'style="text-align:center;font:16px sans-serif">Collect data</div></foreignObject>'
    '<path d="M160 110 L340 110" stroke="#334155" stroke-width="2"/>'
    '<rect x="340" y="80" width="170" height="60" rx="8" fill="#fef3c7" stroke="#d97706"/>'
    '<foreignObject x="340" y="95" width="170" height="30"><div xmlns="http://www.w3.org/1999/xhtml" '
    'style="text-align:center;font:16px sans-serif">Train model</div></foreignObject></svg>')


class Host:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1)
        self.next_id = 0

    def call(self, cmd, payload=None):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "payload": payload or {}}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError(f"host ended during {cmd}")
            msg = json.loads(line)
            if msg.get("id") == self.next_id:
                if not msg.get("ok"):
                    raise RuntimeError(f"{cmd}: {msg.get('error')}")
                return msg.get("result")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def title(text, level=1):
    return {"kind": "title", "text": text, "level": level}


def timing_deck(workspace_id, images):
    def slide(i, layout, blocks, **extra):
        s = {"id": f"t{i:02d}", "index": i, "layout": layout, "blocks": blocks,
             "speaker_notes": f"Notes for slide {i + 1}.\nA second line.", "citations": [],
             "status": {"status": "ok"}}
        s.update(extra)
        return s

    flow = ("flowchart LR\n  A[Collect data] --> B{Quality check}\n  B -->|passes| C[Train model]\n"
            "  B -->|fails| D[Clean again]\n  C --> E[Publish results]")
    seq = ("sequenceDiagram\n  participant Ship\n  participant Harbour master\n"
           "  Ship->>Harbour master: Request berth\n  Harbour master-->>Ship: Berth 4 at 17:00")
    slides = []
    for i in range(40):
        if i == 0:
            slides.append(slide(i, "title_slide", [title("Forty slides in the window"),
                                                   {"kind": "subtitle", "text": "Timing deck: diagrams and large images"}]))
        elif i == 5:
            # A diagram whose stored picture has HTML labels (foreignObject), as an older Mermaid setup wrote it.
            slides.append(slide(i, "diagram_focus", [title("Pipeline (HTML-label picture stored)"),
                                                     {"kind": "paragraph", "text": "Labels must survive the picture exports.", "emphasis": "normal"}],
                                diagram={"kind": "flowchart", "mermaid_source": flow, "cached_svg": HTML_LABEL_SVG}))
        elif i == 12:
            slides.append(slide(i, "diagram_focus", [title("Berth request (no stored picture)")],
                                diagram={"kind": "sequence", "mermaid_source": seq, "cached_svg": None}))
        elif i in (20, 30):
            mime, data = images[0 if i == 20 else 1]
            slides.append(slide(i, "image_right", [title(f"Large image {1 if i == 20 else 2}"),
                                                   {"kind": "paragraph", "text": "About one megabyte of PNG.", "emphasis": "lead"},
                                                   {"kind": "image", "src": {"type": "data_url", "mime": mime, "base64": data},
                                                    "caption": "Embedded data URL", "alt": "A generated texture"}]))
        elif i % 4 == 1:
            slides.append(slide(i, "title_and_content", [title(f"Slide {i + 1}: bullets"),
                                                         {"kind": "bullets", "style": "disc", "items": [
                                                             {"text": f"Point {k + 1} about the harbour", "depth": k % 2} for k in range(5)]}]))
        elif i % 4 == 2:
            slides.append(slide(i, "comparison_table", [title(f"Slide {i + 1}: table"),
                                                        {"kind": "table", "headers": ["Berth", "Depth", "Boats"],
                                                         "rows": [[f"B{r}", f"{8 + r} m", str(3 * r)] for r in range(6)]}]))
        elif i % 4 == 3:
            slides.append(slide(i, "stats_highlight", [title(f"Slide {i + 1}: stats"),
                                                       {"kind": "stats", "items": [{"value": "1887", "label": "built"},
                                                                                   {"value": "40", "label": "boats"},
                                                                                   {"value": "2×", "label": "ferries"}]}]))
        else:
            slides.append(slide(i, "two_column", [title(f"Slide {i + 1}: columns"),
                                                  {"kind": "columns", "columns": [
                                                      {"heading": "Then", "blocks": [{"kind": "paragraph", "text": "Sail and oar.", "emphasis": "normal"}]},
                                                      {"heading": "Now", "blocks": [{"kind": "paragraph", "text": "Diesel and radar.", "emphasis": "normal"}]}]}]))
    now = int(time.time() * 1000)
    return {"id": "timing-forty", "workspace_id": workspace_id, "title": "Forty slides timing deck",
            "description": "Two diagrams and two large images", "theme_id": "minimal-light",
            "aspect_ratio": "widescreen16x9", "slides": slides, "citations": [], "version": 1,
            "created_at": now, "updated_at": now}


def main():
    host_bin, model_url, docs = sys.argv[1:4]
    images = []
    if len(sys.argv) > 4 and sys.argv[4] == "--timing-deck":
        for path in sys.argv[5:7]:
            mime = "image/jpeg" if path.lower().endswith((".jpg", ".jpeg")) else "image/png"
            with open(path, "rb") as f:
                images.append((mime, base64.b64encode(f.read()).decode()))
    host = Host(host_bin)
    host.call("update_settings", {"args": {"patch": {
        "providers": {"openai_compat": {"base_url": model_url, "chat_model": "fake-chat", "embed_model": "fake-embed"}},
        "active_chat_provider": "openai_compat", "active_embed_provider": "openai_compat", "ui": {"theme": "light"}}}})
    host.call("complete_onboarding", {"args": {"chat_provider": "openai_compat", "embed_provider": "openai_compat"}})
    created = host.call("create_workspace", {"args": {"name": "Harbour notes", "sources": [{"kind": "folder", "path": docs}],
                                                      "retrieval_mode": "embeddings", "embedding_provider": "openai_compat"}})
    wid = created["workspace"]["id"]
    host.call("index_workspace", {"args": {"id": wid, "force_reindex": False}})
    for _ in range(200):
        stats = host.call("get_workspace_stats", {"id": wid})
        if stats.get("chunk_count", 0) > 0:
            break
        time.sleep(0.1)
    else:
        raise RuntimeError("workspace not indexed")
    time.sleep(1.0)  # let the indexing job end before the host goes
    if images:
        summary = host.call("slides_save", {"args": {"workspace_id": wid, "deck": timing_deck(wid, images), "take_snapshot": False}})
        print(f"timing deck stored: {summary['slide_count']} slides", file=sys.stderr)
    host.close()
    print(wid)


if __name__ == "__main__":
    main()
