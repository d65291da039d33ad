"""CPython's re on the work of bench-pyregex, for comparison.

Runs the 60 patterns of pyregex_bench.data with finditer over the same screen-like texts
(1, 10, 50 and 200 KB) and over the sparse prose texts (10 and 200 KB) and prints MB/s of
text per full pass, then the time of the empty-everywhere scan over 1 MB. Usage: python3 bench/pyregex_bench.py
"""
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
patterns, block, text_mode = [], [], False
with open(os.path.join(here, "pyregex_bench.data"), encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if text_mode:
            block.append(line + "\n")
        elif line == "TEXT":
            text_mode = True
        elif line.startswith("P\t"):
            patterns.append(re.compile(line[2:]))
block = "".join(block)


def text_of(size):
    out = ""
    while len(out.encode()) < size:
        out += block
    data = out.encode()[:size]
    data = data[: data.rfind(b"\n") + 1]
    return data.decode()


WORDS = ["the", "meeting", "notes", "about", "quarterly", "plan", "we", "should", "review",
         "draft", "before", "friday", "and", "send", "it", "to", "everyone", "on", "team",
         "with", "a", "short", "summary", "of", "what", "changed", "since", "last", "week",
         "design"]


def sparse_text_of(size):
    # The same generator as bench-pyregex's sparseTextOf (a 32-bit LCG over the words).
    out, state, line, nxt, length = [], 12345, 0, 4096, 0
    while length < size:
        if length >= nxt:
            out.append(block)
            length += len(block.encode())
            nxt += 65536
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        w = WORDS[(state >> 16) % len(WORDS)]
        out.append(w)
        length += len(w)
        line += len(w) + 1
        if line > 72:
            out.append(".\n")
            length += 2
            line = 0
        else:
            out.append(" ")
            length += 1
    return "".join(out)


def timed(fn, min_time=1.0):
    n, start = 0, time.perf_counter()
    while True:
        fn()
        n += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_time:
            return elapsed / n


print("CPython %s re" % sys.version.split()[0])
for kb in (1, 10, 50, 200):
    text = text_of(kb * 1024)
    size = len(text.encode())
    per = timed(lambda: [list(p.finditer(text)) for p in patterns])
    print("masking pass %4d KB: %8.3f ms  %7.2f MB/s" % (kb, per * 1e3, size / per / 1e6))
for kb in (10, 200):
    text = sparse_text_of(kb * 1024)
    size = len(text.encode())
    per = timed(lambda: [list(p.finditer(text)) for p in patterns])
    print("sparse pass  %4d KB: %8.3f ms  %7.2f MB/s" % (kb, per * 1e3, size / per / 1e6))
text = text_of(1 << 20)
empty = re.compile(r"(?:\x00)*")
per = timed(lambda: list(empty.finditer(text)))
print("empty everywhere 1 MB: %.1f ms" % (per * 1e3))
