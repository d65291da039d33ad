# The agent import's Python answers, printed one per line (run under CPython 3.12 by the
# refresh script): ISO time texts through datetime.fromisoformat and, for texts with a zone,
# .timestamp(); and repr() of JSON values. Inputs are JSON-encoded ASCII so a line never
# holds a tab or a line break of its own.
#
#   iso <TAB> "text" <TAB> -                                  (refused)
#   iso <TAB> "text" <TAB> y.m.d.h.mi.s.us <TAB> offset-us|n <TAB> repr(timestamp)|-
#   repr <TAB> json <TAB> "repr text"
import json
import random
from datetime import datetime

rng = random.Random(47108)

def d2(n):
    return "%02d" % n

def date_part():
    y = rng.choice([1, 2, 1969, 1970, 2024, 2025, 2026, 2020, 9999, 1900, 2000, 4])
    ys = "%04d" % y
    m, d = rng.randint(0, 13), rng.randint(0, 32)
    w, wd = rng.randint(0, 54), rng.randint(0, 8)
    form = rng.randint(0, 7)
    if form == 0:
        return ys + "-" + d2(m) + "-" + d2(d)
    if form == 1:
        return ys + d2(m) + d2(d)
    if form == 2:
        return ys + "-W" + d2(w)
    if form == 3:
        return ys + "W" + d2(w)
    if form == 4:
        return ys + "-W" + d2(w) + "-" + str(wd % 10)
    if form == 5:
        return ys + "W" + d2(w) + str(wd % 10)
    if form == 6:
        return ys + "-" + d2(m) + d2(d)
    return ys + "-" + d2(rng.randint(1, 12)) + "-" + d2(rng.randint(1, 28))

def clock_part(zone_like=False):
    h, mi, s = rng.randint(0, 25), rng.randint(0, 61), rng.randint(0, 61)
    ext = rng.random() < 0.7
    sep = ":" if ext else ""
    n = rng.randint(1, 3)
    out = d2(h)
    if n >= 2:
        out += sep + d2(mi)
    if n >= 3:
        out += sep + d2(s)
    if rng.random() < 0.4:
        out += rng.choice([".", ","]) + "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 9)))
    return out

def zone_part():
    r = rng.random()
    if r < 0.3:
        return ""
    if r < 0.45:
        return "Z"
    return rng.choice(["+", "-"]) + clock_part(True)

def iso_text():
    text = date_part()
    if rng.random() < 0.85:
        text += rng.choice(["T", "T", "T", " ", "x", "\u00e9", "\u20ac", "7", "-", "W"])
        text += clock_part() + zone_part()
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        i = rng.randint(0, len(text))
        if rng.random() < 0.5 and i < len(text):
            text = text[:i] + text[i + 1:]
        else:
            text = text[:i] + rng.choice("0123456789:-+.,TZWz \x00") + text[i:]
    return text

fixed = [
    "2025-06-01T10:20:30.123+00:00", "2025-06-01 10:20:30", "2025-06-01", "20250601T102030Z",
    "2025-06-01T10:20:30.1234567+00:00", "2025-06-01T10:20:30+24:00", "2025-02-30T00:00:00",
    "2025-06-01T24:00:00", "2025-W01-1", "2026-W53", "2025-W53", "2025-1",
    "2025-06-01x10:20:30+00:00", "2025-01-01T10:00x+05:00", "2025-01-01T10:00:00:5",
    "2025-01-01T10:00:", "2025-01-01T10:00Zx", "2025-01-01T10:00Z", "2025-01-01T10+05",
    "2025-01-01T10:00:00+05:30:15.5", "2025-01-01T10:00:00-00:00:00.5", "2024-02-29T23:59:59.999999-23:59",
    "0001-01-01T00:00:00+00:01", "9999-12-31T23:59:59-01:00", "2025W017T01", "2025-W01-7T01",
    "2025-W01-12", "2025-W0", "2025-01-01T", "2025-01-01T1", "2025-01-01T10:00:00.", "2025-01-01T10:00:00,5Z",
    "2025-01-01\u00e910:00", "2025-01-01T10:00:00\x00", "2025-01-01T10:00\x00+01:00", "2025W011",
    "2025-W011", "2025-06-01T10:20:30.123-05:00",
]

def iso_line(text):
    try:
        d = datetime.fromisoformat(text)
    except (ValueError, TypeError):
        return "iso\t" + json.dumps(text) + "\t-"
    fields = ".".join(str(x) for x in (d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond))
    off = d.utcoffset()
    if off is None:
        return "iso\t" + json.dumps(text) + "\t" + fields + "\tn\t-"
    us = (off.days * 86400 + off.seconds) * 1000000 + off.microseconds
    return "iso\t" + json.dumps(text) + "\t" + fields + "\t" + str(us) + "\t" + repr(d.timestamp())

for text in fixed:
    print(iso_line(text))
seen = set(fixed)
while len(seen) < 3000:
    text = iso_text()
    if text in seen:
        continue
    seen.add(text)
    print(iso_line(text))

def rand_text():
    pool = ["a", "'", '"', "\\", "\t", "\n", "\r", "\x07", "\x7f", "\xa0", "\u00e9", "\u200b",
            "\u2028", "\u2029", "\U0001F600", "\ue000", "\u0378", "\u00ad", " ", "x", "\x1b",
            "\u3000", "\ufffd", "\U000E0001", "\u0600", "\U0010FFFD", "\U0001FAE8", "\u0D76"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 8)))

values = [
    [1, 2.0, "x", None, True, {"k": False}], "it's", "it's \"q\"", "\t", "\x07\xa0\u200b",
    "\U0001F600", -0.0, 1e16, 1e-05, 0.1, -7, {}, [], {"a": [1, {"b": None}], "é": "ü"},
]
for v in values:
    print("repr\t" + json.dumps(v) + "\t" + json.dumps(repr(v)))
# Every code point class that repr treats on its own, one per line.
for cp in list(range(0, 0x300)) + [0x378, 0x5ff, 0x600, 0x61c, 0x890, 0x1680, 0x180e, 0x2000,
                                   0x200b, 0x2028, 0x2029, 0x202f, 0x205f, 0x2060, 0x3000,
                                   0xd7ff, 0xe000, 0xf8ff, 0xfeff, 0xfff9, 0xfffe, 0x1f600,
                                   0x1fae8, 0x1faf8, 0x2a6df, 0x2b739, 0x31350, 0xe0001,
                                   0xe0100, 0xf0000, 0x10fffd, 0x10ffff, 0x0d76, 0x1b4e, 0x11f00]:
    s = chr(cp)
    print("repr\t" + json.dumps(s) + "\t" + json.dumps(repr(s)))
for _ in range(400):
    s = rand_text()
    print("repr\t" + json.dumps(s) + "\t" + json.dumps(repr(s)))
