#!/usr/bin/env python3
"""CPython's time for bench/pell_prepare_bench.cc on the same states.

Builds the same 1,000 episode-card states from the GPL-3 licence and the time-zone country
table, then prepares each as the decision client does (scrub every state string to 300
characters, canonical texts of state and questions, SHA-256 of the canonical five-element
array) and prints the microseconds per request (best of five rounds over all states).
"""
import hashlib
import json
import os
import time

MODEL = "vexolin-ai/pell"
HERE = os.path.dirname(os.path.abspath(__file__))


def lines_of(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n").rstrip(" \t")
            if line and not line.startswith("#"):
                out.append(line)
    return out


def canonical(v):
    return json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)


def scrub(text, cap=300):
    return text if len(text) <= cap else text[: cap - 1] + "\u2026"


def sanitize(v):
    if isinstance(v, str):
        return scrub(v)
    if isinstance(v, list):
        return [sanitize(e) for e in v]
    if isinstance(v, dict):
        return {k: sanitize(e) for k, e in v.items()}
    return v


def prepare(purpose, version, state, questions):
    s = sanitize(state)
    state_text = canonical(s)
    canonical(questions)
    if len(state_text) > 4000:
        raise ValueError("state over 4000 characters: not sent")
    return hashlib.sha256(canonical([MODEL, purpose, version, s, questions]).encode()).hexdigest()


def main():
    prose = lines_of("/usr/share/common-licenses/GPL-3")
    places = lines_of("/usr/share/zoneinfo/iso3166.tab")
    with open(os.path.join(HERE, "..", "engine-pell", "prompts", "boundary@boundary-v2.json")) as f:
        questions = json.load(f)["questions"]
    p = c = 0
    states = []
    for i in range(1000):
        things = []
        for k in range(8):
            things.append({"title": prose[p % len(prose)], "where": places[c % len(places)],
                           "kind": "doc" if k % 3 else "communication", "share": (k + 1) * 0.05})
            p += 1
            c += 1
        typed = []
        for _ in range(5):
            paragraph = ""
            while len(paragraph.encode()) < 500:
                paragraph += prose[p % len(prose)] + " "
                p += 1
            typed.append(paragraph)
        episode = {"title": places[c % len(places)], "things": things, "typed": typed,
                   "start": 1710000000.0 + i * 61.5}
        c += 1
        span = {"title": prose[p % len(prose)], "where": places[c % len(places)],
                "seconds": 120 + i % 600, "attention": "focused"}
        p += 1
        c += 1
        states.append({"episode": episode, "span": span})
    best = None
    for _ in range(5):
        start = time.perf_counter()
        for s in states:
            prepare("boundary", "boundary-v2", s, questions)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("prepare: %.2f us per request (CPython %s)" % (best / len(states) * 1e6,
                                                        __import__("sys").version.split()[0]))


main()
