#!/usr/bin/env python3
"""Search on realistic text: builds moment databases from this machine's own documents and
times `tavrel --db F search Q` beside the bare FTS5 statement on the same file.

    bench/search_corpus.py build --moments 100000 [--data DIR]
    bench/search_corpus.py run --moments 100000 [--runs 5] [--data DIR]
    bench/search_corpus.py all [--sizes 100000,300000,1000000]

The documents are package descriptions (dpkg status), manual pages rendered to text
(English, Russian and German where present) and files under /usr/share/doc. Each moment is
a screenful cut from one document, with a window title and, for browser moments, a URL;
47% of the texts are over 1,600 characters, as real screens are. The documents are cached
in DIR/docs.json and each database is DIR/search-<N>.sqlite (DIR defaults to
/work/data-search, outside the repository: the 1M file is several gigabytes).

Every timing is a whole process (start, open, query, exit), the median of --runs runs. The
bare statement is run by `bench-search-corpus bare`, linked with the same SQLite as
`tavrel`: "SELECT rowid, bm25(..) FROM snapshots_fts WHERE snapshots_fts MATCH ? ORDER BY
bm25(..) LIMIT 20" with the typed words, each quoted, joined with AND.
"""
import argparse
import gzip
import json
import os
import random
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUERIES = ["fingerprint", "system", "memory leak", "regular expression", "config*",
           "пользователя", "the", "file", "zzqxwvhardly"]
APPS = [("org.mozilla.firefox", "Firefox"), ("com.apple.Terminal", "Terminal"),
        ("com.microsoft.VSCode", "Code"), ("com.apple.Preview", "Preview"),
        ("com.apple.Safari", "Safari"), ("com.apple.TextEdit", "TextEdit")]


def binary(name):
    for build in ("build", "build/release"):
        path = os.path.join(ROOT, build, name)
        if os.path.exists(path):
            return path
    sys.exit(f"{name} is not built (cmake --build build -t {os.path.basename(name)})")


def render_manual(path):
    try:
        with gzip.open(path, "rb") as f:
            source = f.read()
        out = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-P-cbou"], input=source,
                             capture_output=True, timeout=30).stdout.decode("utf-8", "replace")
    except (OSError, subprocess.SubprocessError, EOFError):
        return None
    name = os.path.basename(path)[:-3]
    return {"title": name.rsplit(".", 1)[0] + "(" + name.rsplit(".", 1)[-1] + ")",
            "url": "", "kind": "man", "text": out}


def collect_documents(limit_english_manuals=1500):
    docs = []
    # Package descriptions.
    with open("/var/lib/dpkg/status", encoding="utf-8", errors="replace") as f:
        for block in f.read().split("\n\n"):
            package, description, inside = None, [], False
            for line in block.splitlines():
                if line.startswith("Package: "):
                    package = line[9:]
                elif line.startswith("Description: "):
                    description.append(line[13:])
                    inside = True
                elif inside and line.startswith(" "):
                    description.append(" " + line.strip().replace(" .", ""))
                else:
                    inside = False
            if package and description:
                docs.append({"title": package, "url": "https://packages.debian.org/bookworm/"
                             + package, "kind": "pkg", "text": "\n".join(description)})
    # Documentation files.
    for base, _, files in os.walk("/usr/share/doc"):
        for name in files:
            path = os.path.join(base, name)
            if os.path.islink(path):
                continue
            try:
                if name.endswith(".gz"):
                    with gzip.open(path, "rb") as f:
                        raw = f.read(400_000)
                elif name.split(".")[-1] in ("txt", "md", "rst", "html") or name.isupper() \
                        or name in ("copyright", "changelog", "README", "NEWS"):
                    with open(path, "rb") as f:
                        raw = f.read(400_000)
                else:
                    continue
                text = raw.decode("utf-8")
            except (OSError, UnicodeDecodeError, EOFError, gzip.BadGzipFile):
                continue
            if len(text) > 200:
                docs.append({"title": name, "url": "file://" + path, "kind": "doc", "text": text})
    # Manual pages: every Russian and German one, and a sample of the English ones.
    manuals = []
    for lang in ("ru", "de"):
        for base, _, files in os.walk(f"/usr/share/man/{lang}"):
            manuals += [os.path.join(base, n) for n in files if n.endswith(".gz")]
    english = sorted(os.path.join(b, n) for d in ("man1", "man3", "man5", "man7", "man8")
                     for b, _, fs in os.walk(f"/usr/share/man/{d}") for n in fs
                     if n.endswith(".gz"))
    random.Random(7).shuffle(english)
    manuals += english[:limit_english_manuals]
    with ThreadPoolExecutor(2) as pool:
        for i, doc in enumerate(pool.map(render_manual, manuals)):
            if doc and len(doc["text"]) > 200:
                docs.append(doc)
            if i % 100 == 0:
                print(f"\rmanual pages {i}/{len(manuals)}", end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    return docs


def documents(data):
    cache = os.path.join(data, "docs.json")
    if not os.path.exists(cache):
        os.makedirs(data, exist_ok=True)
        docs = collect_documents()
        with open(cache + ".tmp", "w", encoding="utf-8") as f:
            json.dump(docs, f, ensure_ascii=False)
        os.replace(cache + ".tmp", cache)
    with open(cache, encoding="utf-8") as f:
        return json.load(f)


def screen_length(rng):
    # 47% over 1,600 characters, spread up to a long scrolled page; the rest short.
    if rng.random() < 0.47:
        return int(1601 * (6.0 ** rng.random()))
    return int(60 * (26.0 ** rng.random()))


def moments(docs, count, rng):
    long_docs = [d for d in docs if len(d["text"]) > 3000]
    start = 1_700_000_000_000
    for i in range(count):
        length = screen_length(rng)
        pool = long_docs if length > 1600 else docs
        doc = pool[rng.randrange(len(pool))]
        text = doc["text"]
        if len(text) > length:
            at = rng.randrange(len(text) - length)
            line = text.rfind("\n", 0, at)
            at = line + 1 if line >= 0 and at - line < 200 else at
            text = text[at:at + length]
        bundle, app = APPS[{"pkg": 0, "doc": 2, "man": 1}[doc["kind"]] if rng.random() < 0.7
                           else rng.randrange(len(APPS))]
        url = doc["url"] if bundle in ("org.mozilla.firefox", "com.apple.Safari") else ""
        domain = url.split("/")[2] if url.startswith("https://") else ""
        title = f"{doc['title']} — {app}"
        fields = [str(start + i * 30_000), bundle, app, title, url, domain, text]
        yield "\x1f".join(f.replace("\x1f", " ").replace("\x1e", " ") for f in fields) + "\x1e"


def database(data, n):
    return os.path.join(data, f"search-{n}.sqlite")


def build(data, n):
    path = database(data, n)
    if os.path.exists(path):
        return path
    docs = documents(data)
    building = path + ".building"
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(building + suffix):
            os.remove(building + suffix)
    proc = subprocess.Popen([binary("bench/bench-search-corpus"), "build", building],
                            stdin=subprocess.PIPE)
    rng = random.Random(n)
    long_texts = 0
    for m in moments(docs, n, rng):
        long_texts += len(m.rsplit("\x1f", 1)[1]) > 1601
        proc.stdin.write(m.encode("utf-8"))
    proc.stdin.close()
    if proc.wait() != 0:
        sys.exit("building the database failed")
    os.replace(building, path)
    print(f"{path}: {n} moments, {100 * long_texts / n:.0f}% over 1,600 characters",
          file=sys.stderr)
    return path


def typed_expression(query):
    words = []
    for w in query.split():
        star = w.endswith("*")
        w = w.rstrip("*")
        words.append('"' + w.replace('"', '""') + '"' + ("*" if star else ""))
    return " AND ".join(words)


def timed(commands, runs):
    """Medians of whole-process times, the commands interleaved run by run so that a change
    in the machine's load touches them alike."""
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            t = time.perf_counter()
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            times[i].append(time.perf_counter() - t)
    return [statistics.median(t) for t in times]


def run(data, n, runs, tavrel=None, before=None):
    path = build(data, n)
    tavrel, bare = tavrel or binary("cli/tavrel"), binary("bench/bench-search-corpus")
    print(f"# {n} moments, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}, "
          f"medians of {runs} runs")
    head = f"{'query':<22}{'tavrel s':>10}{'bare s':>9}{'ratio':>7}"
    if before:
        head += f"{'before s':>10}{'ratio':>7}"
    print(head)
    for q in QUERIES:
        commands = [[tavrel, "--db", path, "search", q], [bare, "bare", path, typed_expression(q)]]
        if before:
            commands.append([before, "--db", path, "search", q])
        for argv in commands:
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # warm
        t = timed(commands, runs)
        line = f"{q:<22}{t[0]:>10.3f}{t[1]:>9.3f}{t[0] / t[1]:>7.2f}"
        if before:
            line += f"{t[2]:>10.3f}{t[2] / t[1]:>7.2f}"
        print(line, flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("command", choices=["build", "run", "all"])
    p.add_argument("--moments", type=int, default=100_000)
    p.add_argument("--sizes", default="100000,300000,1000000")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--tavrel", help="the tavrel program to time (default: this build's)")
    p.add_argument("--before", help="another tavrel program to time beside it")
    p.add_argument("--data", default=os.environ.get("TAVREL_SEARCH_DATA", "/work/data-search"))
    a = p.parse_args()
    if a.command == "build":
        build(a.data, a.moments)
    elif a.command == "run":
        run(a.data, a.moments, a.runs, a.tavrel, a.before)
    else:
        for n in (int(s) for s in a.sizes.split(",")):
            run(a.data, n, a.runs, a.tavrel, a.before)


if __name__ == "__main__":
    main()
