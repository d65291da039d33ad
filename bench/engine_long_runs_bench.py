"""CPython on the long runs of bench-engine-long-runs, for comparison.

The Python mask (scripts/oracle_mask.py) under the machine's python3: mask of ordinary screen
text and scrub (cap 300) of "a.", of a base64 blob and of one word character, each at
16 KiB and 64 KiB (its e-mail pattern backtracks over the whole run, so a MiB of "a." would
take hours); and re.finditer of the nested-repeat pattern on its ten-character subject. The
median of five rounds, CPU seconds.
Usage: python3 bench/engine_long_runs_bench.py
"""
import os
import re
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
g = {"__name__": "oracle_mask"}
exec(open(os.path.join(repo, "scripts", "oracle_mask.py"), encoding="utf-8").read(), g)
g["load_seed_words"](open(os.path.join(repo, "engine-mask", "seed_words.txt"), encoding="utf-8").read())
mask, scrub = g["mask"], g["scrub"]


def repeated(unit, size):
    return (unit * (size // len(unit) + 1))[:size]


def blob(size):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    x, out = 0x9E3779B97F4A7C15, []
    while sum(map(len, out)) < size:
        line = []
        for _ in range(76):
            x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
            x ^= x >> 7
            x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
            line.append(alphabet[x % 64])
        out.append("".join(line) + "\n")
    return "".join(out)[:size]


def seconds(fn, rounds=5):
    times = []
    for _ in range(rounds):
        start = time.process_time()
        fn()
        times.append(time.process_time() - start)
    return statistics.median(times)


screen = repeated(open("/usr/share/common-licenses/GFDL-1.3", encoding="utf-8").read(), 1 << 16)
print("mask screen text  64 KiB %9.3f s" % seconds(lambda: mask(screen)))
for name, make in [("a.", lambda n: repeated("a.", n)), ("base64", blob), ("w", lambda n: repeated("w", n))]:
    for size in (1 << 14, 1 << 16):
        text = make(size)
        print("scrub %-7s %6d KiB %9.3f s" % (name, size >> 10, seconds(lambda: scrub(text, 300), 3 if size > 1 << 14 else 5)))
        sys.stdout.flush()
pattern = re.compile(r"[\s\d]^|([ς]|([ab](?>\0|){0}|){1,3}){0,61}")
print("nested repeats finditer %9.6f s" % seconds(lambda: list(pattern.finditer("ıB\nIabςéAς"))))
