# Asks CPython 3.12 (Unicode 15.0.0) for the answers of the send and resume rules of the
# capture import: the cleared text of a field, its words, the block and prompt matches, the
# search for a keyed word fingerprint in a text (hashlib's BLAKE2b), the moment of a snap
# event (round(t - ms / 1000, 3)) and the roundings of the send data (round(x, 1) and
# round(x, 2)). The program holds a transcription of those rules in Python.
#
# Run inside Pyodide by scripts/refresh-python-oracle-ingest; prints
# tests/fixtures/ingest/sends-python.golden on standard output. Inputs are hand-picked and
# drawn by a seeded generator, so a refresh regenerates the same inputs and only the
# answers can change.
#
# Format: one JSON array per line: the operation's name, its arguments, then its answer.
import hashlib
import json
import random
import re
import sys

rng = random.Random(20251219)
WORDS = re.compile(r"\w+")
MAX_TRIES = 50000
out = []


def emit(*fields):
    out.append(json.dumps(list(fields), ensure_ascii=True))


def words(t):
    return [] if t is None else [m.group().lower() for m in WORDS.finditer(t)]


def text_diff(a, b):
    n = min(len(a), len(b))
    p = 0
    while p < n and a[p] == b[p]:
        p += 1
    s = 0
    while s < n - p and a[len(a) - 1 - s] == b[len(b) - 1 - s]:
        s += 1
    return p, len(a) - s, len(b) - s


def cleared_text(before, after, labels):
    b = (before or "").strip()
    a = (after or "").strip()
    if not words(b):
        return None
    if not a or a in labels:
        return b
    if len(a) <= 2 and len(b) > 4:
        return b
    s, end_b, end_a = text_diff(before or "", after or "")
    removed = (before or "")[s:end_b]
    if s == end_a and len(words(removed)) >= 3:
        return removed.strip()
    return None


def block_match(cw, text):
    bw = words(text)
    cs = set(cw)
    if not cs:
        return 0.0, False
    score = len(set(bw) & cs) / len(cs)
    if score < 0.7:
        return score, False
    if len(cs) >= 3:
        return score, True
    plain = [w for w in bw if not w.isdecimal()]
    if plain and sum(1 for w in plain if w in cs) * 2 >= len(plain):
        return score, True
    return score, bw[:len(cw)] == cw and len(bw) < 13


def prompt_match(cs, sw):
    cover = len(sw & cs) / len(cs) if cs else 0.0
    back = len(cs & sw) / len(sw) if sw else 0.0
    ok = (cover >= 0.7 and (len(cs) >= 3 or back >= 0.5)) or (back >= 0.7 and len(sw) >= 8)
    return max(cover, back), ok


def send_print(ws, key):
    digest = hashlib.blake2b(" ".join(ws).encode(), digest_size=8, key=key.encode()[:64])
    return "f:" + digest.hexdigest()


def bucket(n):
    if n <= 0:
        return 0, 0
    if n == 1:
        return 1, 1
    b = 2
    while b < n:
        b *= 2
    return b // 2 + 1, b


def locate(print_, low, high, text, key):
    ws = [(m.group().lower(), m.start(), m.end()) for m in WORDS.finditer(text)]
    n = len(ws)
    budget = 0
    if n == 0 or n < low:
        return None, budget
    plain = sum(1 for w in ws if not w[0].isdecimal())
    for size in range(low, min(n, high) + 1):
        short = high <= 2 and 2 * size < plain
        for start in range(0, n - size + 1):
            if short and (n > 12 or start > 0):
                continue
            budget += 1
            if budget > MAX_TRIES:
                return None, budget
            if send_print([w[0] for w in ws[start:start + size]], key) == print_:
                return [ws[start][1], ws[start + size - 1][2]], budget
    return None, budget


POOL = ["hello", "there", "Hello", "THERE", "friend", "how", "are", "you", "12", "04", "2024",
        "İstanbul", "straße", "STRASSE", "привет", "Отправлено", "日本語", "x_1", "café",
        "cafe\u0301", "٣", "½", "a", "b", "c", "sent"]
SEPS = [" ", "  ", ", ", ".", "\n", "\t", "!", " - ", ":", ""]


def text(k):
    return "".join(rng.choice(POOL) + rng.choice(SEPS) for _ in range(k))


# Snap moments and roundings.
MOMENTS = [(100.0, 250), (25.0, 0), (10.0, 1), (1.0005, 0), (2.0015, 0), (5.0, 0.5),
           (1749550000.1234, 0.4), (0.0, 1500), (1749550000.0005, 0), (-1.0, 0.5)]
for _ in range(150):
    MOMENTS.append((round(rng.uniform(1.7e9, 1.8e9), rng.randint(0, 6)),
                    rng.choice([0, 1, 0.5, 250, rng.uniform(0, 2000)])))
for t, ms in MOMENTS:
    emit("snapMoment", t, ms, round(t - ms / 1000, 3))
ROUNDS = [(0.125, 2), (0.375, 2), (2 / 3, 2), (0.5, 2), (0.05, 1), (0.25, 1), (8.0, 1),
          (40.049999, 1), (-0.05, 1), (1e16 + 2, 1)]
for _ in range(100):
    a, b = rng.randint(0, 40), rng.randint(1, 40)
    ROUNDS.append((a / b, 2))
    ROUNDS.append((rng.uniform(1.7e9, 1.8e9) - rng.uniform(1.7e9, 1.8e9), 1))
for x, n in ROUNDS:
    emit("round", x, n, round(x, n))

# Words and cleared texts.
CLEARED = [
    ("  hello world  ", "", []), ("hello world", None, []),
    ("hello world", " Type a message ", ["Type a message"]), ("hello there", "ok", []),
    ("hi", "ok", []), ("one two three four five", "one two", []),
    ("one two three four", "one two", []), ("one two three four five", "one two x", []),
    ("..., !!", "", []), (None, "", []), ("one two three four five", "three four five", []),
    ("İstanbul straße", "x", []), ("abcde", "é", []), ("a b c d e f", "a f", []),
    ("a b c d e f", "a b f", []), ("Message", "Message", ["Message"]),
]
for _ in range(250):
    before = text(rng.randint(0, 8))
    r = rng.random()
    if r < 0.25:
        after = ""
    elif r < 0.5:
        cut = rng.randint(0, len(before))
        after = before[:cut]
    elif r < 0.7:
        lo = rng.randint(0, len(before))
        hi = rng.randint(lo, len(before))
        after = before[:lo] + before[hi:]
    else:
        after = text(rng.randint(0, 3))
    labels = rng.choice([[], ["Message"], [after.strip()]])
    CLEARED.append((before, after, labels))
for before, after, labels in CLEARED:
    emit("words", before, words(before))
    emit("clearedText", before, after, labels, cleared_text(before, after, set(labels)))

# Block and prompt matches.
BLOCKS = [(["hello"], "Sent 12:04 hello"), (["hello", "there"], "hello there and many more"),
          (["hello", "there"], "x y z w hello there"), (["a", "b", "c"], "a b"),
          ([], "x"), (["a"], None), (["a", "b", "c", "d"], "A b, c zz"),
          (["hello", "there"], "hello there a b c d e f g h i j k l")]
for _ in range(250):
    cw = words(text(rng.randint(0, 5)))
    BLOCKS.append((cw, text(rng.randint(0, 14)) if rng.random() < 0.9 else None))
for cw, block in BLOCKS:
    score, ok = block_match(cw, block)
    emit("blockMatch", cw, block, [score, ok])
for _ in range(200):
    cs = sorted(set(words(text(rng.randint(0, 10)))))
    sw = sorted(set(words(text(rng.randint(0, 12)))))
    score, ok = prompt_match(set(cs), set(sw))
    emit("promptMatch", cs, sw, [score, ok])

# Fingerprint search.
KEYS = ["capture key", "", "k" * 80, "ключ"]
LOCATE = [(["hello", "world"], "Hey, HELLO   world!"), (["hello", "world"], "42 hello world"),
          (["hello", "world"], "hello world " + " ".join("w%d" % i for i in range(18))),
          (["one", "two", "three", "four", "five"], "zero One two three four FIVE six"),
          (["straße"], "STRASSE straße"), (["i̇stanbul"], "İstanbul")]
for _ in range(200):
    t = text(rng.randint(0, 16))
    ws = words(t)
    if ws and rng.random() < 0.7:
        lo = rng.randint(0, len(ws) - 1)
        hi = rng.randint(lo + 1, min(len(ws), lo + 9))
        LOCATE.append((ws[lo:hi], t))
    else:
        LOCATE.append((words(text(rng.randint(1, 4))), t))
for cleared_words, t in LOCATE:
    key = rng.choice(KEYS)
    low, high = bucket(len(cleared_words))
    p = send_print(cleared_words, key)
    span, used = locate(p, low, high, t, key)
    emit("locate", p, low, high, t, key, [span, used])

print("# CPython %s, generated by scripts/refresh-python-oracle-ingest; do not edit."
      % sys.version.split()[0])
print("\n".join(out))
