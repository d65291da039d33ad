#!/usr/bin/env python3
"""CPython's times for bench/list_kit_bench.cc on the same list document.

Reads the document that bench-list-kit saved (run it first) and prints the median over
repeated runs of json.loads plus the canonical json.dumps (sort_keys, "," and ":",
ensure_ascii off), which is what the kit's decode plus jsonText produce, and of the two
halves alone. Checks that CPython's canonical text is byte-equal to the document.
"""
import json
import os
import statistics
import time

RUNS = 15


def median_ms(fn):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def main():
    path = os.environ.get("TAVREL_LISTKIT_BENCH_FILE", "/tmp/tavrel-listkit-bench.json")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    value = json.loads(text)

    def dump(v):
        return json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False)

    same = dump(value) == text
    print("document: %d items, %d bytes; CPython's canonical text is %s" % (
        len(value["items"]), len(text.encode()), "the same" if same else "DIFFERENT"))
    print("loads + dumps   %8.1f ms (median of %d)" % (median_ms(lambda: dump(json.loads(text))), RUNS))
    print("loads           %8.1f ms" % median_ms(lambda: json.loads(text)))
    print("dumps           %8.1f ms" % median_ms(lambda: dump(value)))


if __name__ == "__main__":
    main()
