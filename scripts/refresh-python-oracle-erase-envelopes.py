"""Writes the memory erase envelopes and run erase plans of the erase tests with CPython's
json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False) and their SHA-256
(hashlib), one "<document>\t<sha256 hex>" per line. Run by
scripts/refresh-python-oracle-erase-envelopes; the ingest tests compare the journal's
canonical encoding with these bytes and digests."""
import hashlib
import json
import random
import sys

rng = random.Random(20261218)
ACCOUNT = "0123456789abcdef"
TABLES = ["episodes", "journal", "observations", "snapshots", "spans", "things"]


def dumps(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def uuid():
    return "-".join("".join(rng.choice("0123456789ABCDEF") for _ in range(n)) for n in (8, 4, 4, 4, 12))


def digest():
    return [rng.randrange(256) for _ in range(32)]


def files():
    out = []
    for i in range(rng.randrange(0, 4)):
        start = 0
        ranges = []
        for _ in range(rng.randrange(1, 4)):
            end = start + rng.randrange(1, 50)
            ranges.append({"start": start, "end": end})
            start = end + 1 + rng.randrange(0, 20)
        out.append({"runID": "20250601-12000%d" % i, "kind": "capture.jsonl",
                    "identity": {"device": rng.randrange(1 << 40), "inode": rng.randrange(1 << 62)},
                    "length": start + 1, "ranges": ranges})
    return out


def envelope(completed):
    root = {"device": rng.randrange(1 << 40), "inode": rng.randrange(1 << 62)}
    if completed:
        tables = sorted(rng.sample(TABLES, rng.randrange(0, 4)))
        state = {"completed": {"_0": {"planDigest": digest(), "counts": {
            "snapshots": rng.randrange(100), "ranges": rng.randrange(65537),
            "rows": [{"table": t, "count": rng.randrange(1, 500)} for t in tables]}}}}
    else:
        sql = {"version": 1, "snapshots": rng.randrange(10),
               "rows": [{"database": {"primary": {}}, "table": "spans",
                         "keys": [{"rowid": {"_0": k}} for k in sorted(rng.sample(range(1, 1000), 3))]}]}
        if rng.random() < 0.5:
            sql["dirtyFrom"] = rng.choice([1750000000.5, 1.0e-7, 1234567890.123456, 3.0])
        databases = [{"database": {"primary": {}}, "device": rng.randrange(1 << 40), "inode": rng.randrange(1 << 62),
                      "schema": {"kind": "memory", "cookie": rng.randrange(1 << 31), "migrations": ["a/b", "é"],
                                 "digest": digest()}}]
        state = {"pending": {"_0": {"sql": sql, "databases": databases, "files": files()}}}
    return {"version": 2, "operationID": uuid(), "accountID": ACCOUNT, "root": root, "state": state}


lines = []
for i in range(24):
    text = dumps(envelope(i % 2 == 0))
    lines.append("%s\t%s" % (text, hashlib.sha256(text.encode("utf-8")).hexdigest()))
sys.stdout.write("\n".join(lines) + "\n")
