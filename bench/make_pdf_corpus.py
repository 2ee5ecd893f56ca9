#!/usr/bin/env python3
"""Writes a corpus of real multi-page PDFs (Helvetica text, 50 lines a page) from the plain-text documents
under /usr/share/doc, plus one 300-page PDF. Usage: make_pdf_corpus.py OUT_DIR [N_FILES]"""
import glob
import gzip
import os
import sys


def pdf_escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def write_pdf(path, lines):
    pages = [lines[i:i + 50] for i in range(0, len(lines), 50)] or [[""]]
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    kids = []
    for i, page in enumerate(pages):
        pid = 4 + 2 * i
        kids.append("%d 0 R" % pid)
        ops = ["BT", "/F1 10 Tf", "12 TL", "50 760 Td"] + ["(%s) Tj T*" % pdf_escape(l) for l in page] + ["ET"]
        stream = "\n".join(ops).encode("latin-1", "replace")
        objects[pid] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                        "/Contents %d 0 R >>" % (pid + 1)).encode()
        objects[pid + 1] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"
    objects[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(pages))).encode()
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


def text_lines(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    lines = []
    for line in text.splitlines():
        line = "".join(c if 32 <= ord(c) < 256 else " " for c in line.expandtabs(4))
        while len(line) > 95:
            lines.append(line[:95])
            line = line[95:]
        lines.append(line)
    return lines


def main():
    out_dir = sys.argv[1]
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    os.makedirs(out_dir, exist_ok=True)
    sources = sorted(glob.glob("/usr/share/doc/*/changelog*.gz") + glob.glob("/usr/share/doc/*/*.txt"))
    made = 0
    all_lines = []
    for src in sources:
        lines = text_lines(src)
        all_lines.extend(lines)
        if len(lines) < 150:
            continue
        write_pdf(os.path.join(out_dir, "doc%03d.pdf" % made), lines[:5000])
        made += 1
        if made >= wanted:
            break
    big = (all_lines * (15000 // max(1, len(all_lines)) + 1))[:15000]
    write_pdf(os.path.join(out_dir, "..", "three_hundred_pages.pdf"), big)
    print("wrote %d PDFs" % made)


if __name__ == "__main__":
    main()
