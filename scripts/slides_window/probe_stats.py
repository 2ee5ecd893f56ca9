#!/usr/bin/env python3
"""Summarises the keystroke probe's lines (see key_probe.js) in a program log.

Usage: probe_stats.py APP_LOG [SKIP_LINES] [--all]   prints count, median and p95 of TOTAL, RAF, QUEUE and INPUT
(ms), counting only keys that changed the page (every key with --all), from the probe line after the first
SKIP_LINES probe lines.
"""
import statistics
import sys


def pct(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * (len(v) - 1) + 0.5))]


def main():
    args = [a for a in sys.argv[1:] if a != "--all"]
    every_key = "--all" in sys.argv[1:]
    skip = int(args[1]) if len(args) > 1 else 0
    rows = []
    with open(args[0], errors="replace") as f:
        for line in f:
            at = line.find("keyprobe ")
            if at >= 0:
                rows.append(line[at:].split())
    rows = [r for r in rows[skip:] if len(r) >= 6 and (every_key or r[5] == "1")]
    if not rows:
        print("no probe lines")
        return
    for name, col in (("total", 2), ("raf", 6), ("queue", 3), ("input", 4), ("images", 7)):
        v = [float(r[col]) for r in rows if len(r) > col and float(r[col]) >= 0]
        if v:
            print(f"{name}: n={len(v)} median={statistics.median(v):.1f} p95={pct(v, 0.95):.1f} max={max(v):.1f}")


if __name__ == "__main__":
    main()
