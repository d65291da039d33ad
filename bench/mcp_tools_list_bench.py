#!/usr/bin/env python3
"""tools/list through tavrel-mcp: the app host's real catalogue (23 tools over a sample
database, 16 of them listed for an agent) against its scripted catalogue (8 listed).

    bench/mcp_tools_list_bench.py BUILD_DIR [calls] [runs]

Starts tests/tavrel-test-app-host of the build tree (with --db over a folder written by
tests/tavrel-test-sample-support-dir, then without), and mcp/tavrel-mcp on its socket as an
agent starts it; after initialize, sends `calls` tools/list requests one at a time and waits
for each answer. Prints each run's median and p99 in microseconds, alternating the two hosts,
then the ratio of the medians (real / scripted).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def run_host(build, folder, real):
    socket = os.path.join(folder, "tavrel.sock")
    args = [os.path.join(build, "tests", "tavrel-test-app-host"), "--socket", socket]
    if real:
        db = subprocess.check_output([os.path.join(build, "tests", "tavrel-test-sample-support-dir"),
                                      os.path.join(folder, "support")]).decode().strip()
        args += ["--db", db]
    host = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    for line in host.stdout:
        if line.strip() == "ready":
            break
    # The host reports every request on its output; keep reading it so that it never blocks.
    threading.Thread(target=lambda: [None for _ in host.stdout], daemon=True).start()
    return host, socket


def timings(build, real, calls):
    with tempfile.TemporaryDirectory() as folder:
        host, socket = run_host(build, folder, real)
        mcp = subprocess.Popen([os.path.join(build, "mcp", "tavrel-mcp"), "--socket", socket],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, bufsize=1)

        def ask(message):
            mcp.stdin.write(json.dumps(message) + "\n")
            mcp.stdin.flush()
            if "id" in message:
                return json.loads(mcp.stdout.readline())
            return None

        ask({"jsonrpc": "2.0", "id": 0, "method": "initialize",
             "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                        "clientInfo": {"name": "bench", "version": "1"}}})
        ask({"jsonrpc": "2.0", "method": "notifications/initialized"})
        out = []
        count = 0
        for i in range(calls):
            start = time.perf_counter()
            answer = ask({"jsonrpc": "2.0", "id": i + 1, "method": "tools/list"})
            out.append((time.perf_counter() - start) * 1e6)
            count = len(answer["result"]["tools"])
        mcp.stdin.close()
        mcp.wait()
        host.stdin.close()
        host.wait()
        return out, count


def main():
    build = sys.argv[1]
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    medians = {True: [], False: []}
    for run in range(runs):
        for real in (True, False):
            t, count = timings(build, real, calls)
            t.sort()
            median = statistics.median(t)
            medians[real].append(median)
            print("%-8s run %d: %d tools, median %.0f us, p99 %.0f us" %
                  ("real" if real else "scripted", run + 1, count, median,
                   t[int(len(t) * 0.99) - 1]))
    real, scripted = statistics.median(medians[True]), statistics.median(medians[False])
    print("median real %.0f us, scripted %.0f us, ratio %.2f" % (real, scripted, real / scripted))


if __name__ == "__main__":
    main()
