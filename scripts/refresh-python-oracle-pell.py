# Asks CPython 3.12 for the answers of the decision client's Python-exact parts: the input
# hash and wire body of prepared requests, the answer math (top, nudged, borderline, mean),
# the reading of gateway replies (non-finite marking, float(), type names, status mapping,
# error texts) and the replay miss reports with their JSON differences.
#
# Run inside Pyodide by scripts/refresh-python-oracle-pell; prints
# tests/fixtures/engine-pell/python-pell.golden on standard output. The functions below
# transcribe the decision client's rules in Python; inputs come from a seeded generator, so
# a refresh regenerates the same inputs and only the answers can change.
#
# Format: one case per line, fields separated by TAB, the first naming the operation; every
# other field is one JSON text written with ASCII escapes (bytes as a string of hexadecimal
# digits).
#   top        <object> <order> <best or null>
#   nudged     <answers> <eps> <list of canonical texts>
#   borderline <decide name> <answers> <true or false>
#   mean       <sets> <questions or null> <canonical text>
#   prepare    <purpose> <version> <state> <questions> <{hash, body, questions_text} or {error}>
#   reply      <hex body> <response fields, or {"error": true}>
#   float      <text> <repr of float(text), or null where Python raises>
#   status     <status> <hex body> <{kind, retry, after, text}>
#   diff       <request value> <journal value> <lines>
#   miss       <request> <golden row or null> <report text>
import hashlib
import json
import math
import random
import struct
import sys

SEED = 20250307
rng = random.Random(SEED)
MODEL = "vexolin-ai/pell"
MARKER = "\u0000\uf8ffpell:not-finite\u0000"
ELLIPSIS = "\u2026"


def canonical_text(v):
    return json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)


def canonical(v):
    return json.loads(canonical_text(v))


def isnum(v):
    return isinstance(v, (bool, int, float))


def num(v):
    if isinstance(v, bool):
        return 1.0 if v else 0.0
    if isinstance(v, (int, float)):
        return float(v)
    return None


# ---- Answer math ----

def top(obj, order):
    if not obj:
        return None
    cands = [k for k in order if k in obj]
    ordered = set(order)
    cands += sorted(k for k in obj if k not in ordered)
    best, best_value = None, None
    for c in cands:
        v = num(obj[c])
        if v is None:
            continue
        if best is None or v > best_value:
            best, best_value = c, v
    return best if best is not None else cands[0]


def clamp(v):
    return min(1.0, max(0.0, v))


def nudged(answers, eps):
    if not isinstance(answers, dict):
        return []
    out = []

    def variant(q, a):
        c = dict(answers)
        c[q] = a
        out.append(c)

    for q in sorted(answers):
        a = answers[q]
        if not isinstance(a, dict):
            continue
        if isnum(a.get("noul")):
            v = a["noul"]
            for moved in (v - eps, v + eps):
                b = dict(a)
                b["noul"] = clamp(moved)
                variant(q, b)
        p = a.get("probabilities")
        if isinstance(p, dict):
            for option in sorted(p):
                if not isnum(p[option]):
                    continue
                v = p[option]
                for moved in (v - eps, v + eps):
                    pp = dict(p)
                    pp[option] = clamp(moved)
                    b = dict(a)
                    b["probabilities"] = pp
                    variant(q, b)
        if isnum(a.get("score")):
            v = a["score"]
            for moved in (v - 3 * eps, v + 3 * eps):
                b = dict(a)
                b["score"] = max(0.0, moved)
                variant(q, b)
    return out


def answer_of(answers, q):
    return answers.get(q) if isinstance(answers, dict) else None


DECIDES = {
    "top:q": lambda a: (lambda x: top(x["probabilities"], []) if isinstance(x, dict) and isinstance(x.get("probabilities"), dict) else None)(answer_of(a, "q")),
    "noul:q": lambda a: (lambda x: (num(x.get("noul")) or 0.0) >= 0.5 if isinstance(x, dict) else False)(answer_of(a, "q")),
    "score:r": lambda a: (lambda x: [(num(x.get("score")) or 0.0) >= 1.0, (num(x.get("score")) or 0.0) >= 2.0] if isinstance(x, dict) else [False, False])(answer_of(a, "r")),
    "all": lambda a: a,
}


def borderline(decide, answers, eps):
    base = canonical_text(decide(answers)).encode()
    for v in nudged(answers, eps):
        if canonical_text(decide(v)).encode() != base:
            return True
    return False


def mean(sets, questions):
    if not sets:
        return {}
    if len(sets) == 1:
        return sets[0]
    first = sets[0]
    if not isinstance(first, dict):
        return {}
    result = {}
    for q in sorted(first):
        per = [s[q] for s in sets if isinstance(s, dict) and isinstance(s.get(q), dict)]
        if not per:
            continue
        n = len(per)
        merged = dict(per[0])
        for key in ("noul", "score", "confidence"):
            if isnum(per[0].get(key)):
                vals = []
                for e in per:
                    v = e.get(key)
                    vals.append((1 if v is True else v) if isnum(v) and v != 0 else 0)
                merged[key] = sum(vals) / n
        if isinstance(per[0].get("probabilities"), dict):
            options = set()
            for e in per:
                if isinstance(e.get("probabilities"), dict):
                    options.update(e["probabilities"])
            probs = {}
            for o in sorted(options):
                vals = []
                for e in per:
                    p = e.get("probabilities")
                    v = p.get(o) if isinstance(p, dict) else None
                    if isinstance(v, bool):
                        vals.append(1 if v else 0)
                    elif isinstance(v, (int, float)):
                        vals.append(v)
                    else:
                        vals.append(0)
                probs[o] = sum(vals) / n
            merged["probabilities"] = probs
            if "choice" in merged:
                order = []
                qs = questions.get(q) if isinstance(questions, dict) else None
                if isinstance(qs, dict) and isinstance(qs.get("criteria"), dict):
                    order = list(qs["criteria"])
                merged["choice"] = top(probs, order)
        result[q] = merged
    return canonical(result)


# ---- Request ----

def scrub(text, cap=300):
    return text if len(text) <= cap else text[: cap - 1] + ELLIPSIS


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
    try:
        state_text = canonical_text(s)
        questions_text = canonical_text(questions)
    except ValueError:
        return {"error": "state is not JSON: nonFiniteFloat"}
    if len(state_text) > 4000:
        return {"error": "state over 4000 characters: not sent"}
    digest = hashlib.sha256(canonical_text([MODEL, purpose, version, s, questions]).encode()).hexdigest()
    body = json.dumps({"model": MODEL, "state": s, "questions": questions, "purpose": purpose,
                       "prompt_version": version})
    return {"hash": digest, "body": body, "questions_text": questions_text}


# ---- Reply reading ----

class Unsupported(Exception):
    pass


class Invalid(Exception):
    pass


def has_surrogate(v):
    if isinstance(v, str):
        return any(0xD800 <= ord(c) <= 0xDFFF for c in v)
    if isinstance(v, list):
        return any(has_surrogate(e) for e in v)
    if isinstance(v, dict):
        return any(has_surrogate(k) or has_surrogate(e) for k, e in v.items())
    return False


def engine_parse(data):
    """json.loads, refusing what an engine value cannot hold."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise Invalid()

    def constant(name):
        raise Unsupported()

    def floating(s):
        f = float(s)
        if math.isinf(f):
            raise Unsupported()
        return f

    def integer(s):
        i = int(s)
        if not -(2 ** 63) <= i < 2 ** 63:
            raise Unsupported()
        return i

    try:
        v = json.loads(text, parse_constant=constant, parse_float=floating, parse_int=integer)
    except json.JSONDecodeError:
        raise Invalid()
    if has_surrogate(v):
        raise Unsupported()
    return v


MARKER_JSON = b'"\\u0000\\uf8ffpell:not-finite\\u0000"'


def mark_non_finite(b):
    out = bytearray()
    i, n, replaced = 0, len(b), False
    while i < n:
        c = b[i]
        if c == 0x22:
            start = i
            i += 1
            while i < n and b[i] != 0x22:
                i += 2 if b[i] == 0x5C else 1
            if i < n:
                i += 1
            i = min(i, n)
            out += b[start:i]
            continue
        for token in (b"NaN", b"Infinity", b"-Infinity"):
            if b.startswith(token, i):
                out += MARKER_JSON
                i += len(token)
                replaced = True
                break
        else:
            if c == 0x2D or 0x30 <= c <= 0x39:
                start, is_float = i, False
                if c == 0x2D:
                    i += 1
                while i < n:
                    d = b[i]
                    if 0x30 <= d <= 0x39:
                        i += 1
                    elif d in b".eE":
                        is_float = True
                        i += 1
                    elif d in b"+-" and b[i - 1] in b"eE":
                        i += 1
                    else:
                        break
                token = bytes(b[start:i])
                value = None
                if is_float:
                    try:
                        value = float(token)
                    except ValueError:
                        pass
                if value is not None and not math.isfinite(value):
                    out += MARKER_JSON
                    replaced = True
                else:
                    out += token
                continue
            out.append(c)
            i += 1
    return bytes(out) if replaced else None


def parse_upstream(b):
    try:
        return engine_parse(b)
    except Unsupported:
        rewritten = mark_non_finite(b)
        if rewritten is None:
            raise
        return engine_parse(rewritten)


def holds_non_finite(v):
    if isinstance(v, str):
        return v == MARKER
    if isinstance(v, list):
        return any(holds_non_finite(e) for e in v)
    if isinstance(v, dict):
        return any(holds_non_finite(e) for e in v.values())
    return False


def python_float(v):
    if isinstance(v, (bool, int, float)):
        return float(v)
    if isinstance(v, str):
        try:
            return float(v)
        except ValueError:
            return None
    return None


def type_name(v):
    if isinstance(v, str) and v == MARKER:
        return "float"
    return {bool: "bool", int: "int", float: "float", str: "str", list: "list", dict: "dict",
            type(None): "NoneType"}[type(v)]


def float_text(f):
    if f is None:
        return None
    if math.isnan(f):
        return "nan"
    return repr(f)


def response(upstream):
    if not isinstance(upstream, dict):
        return {"body_type": type_name(upstream)}
    r = {}
    if "answers" in upstream:
        a = upstream["answers"]
        r["answers"] = canonical_text(a) if not holds_non_finite(a) else None
        r["not_finite"] = holds_non_finite(a)
    m = upstream.get("model")
    if isinstance(m, str) and m != MARKER:
        r["model"] = m
    usage = upstream.get("usage")
    if isinstance(usage, dict):
        for key in ("input_tokens", "output_tokens"):
            v = usage.get(key)
            if type(v) is int and v >= 0:
                r[key] = v
    meta = upstream.get("provider_metadata")
    if isinstance(meta, dict) and isinstance(meta.get("gateway"), dict):
        cost = meta["gateway"].get("cost")
        if isinstance(cost, str) and cost == MARKER:
            r["cost"] = "nan"
        elif cost is not None:
            f = python_float(cost)
            if f is not None:
                r["cost"] = float_text(f)
    tav = upstream.get("tavrel")
    if isinstance(tav, dict) and isinstance(tav.get("request_id"), str):
        r["request_id"] = tav["request_id"]
    return r


def is_budget(b):
    try:
        v = engine_parse(b)
    except (Invalid, Unsupported):
        return False
    return isinstance(v, dict) and v.get("error") == "limit_exceeded"


def retry_after(b):
    try:
        v = engine_parse(b)
    except (Invalid, Unsupported):
        return None
    if not isinstance(v, dict):
        return None
    a = v.get("retry_after")
    if type(a) is int:
        a = float(a)
    if type(a) is not float or not math.isfinite(a) or a <= 0:
        return None
    return a


def http_text(status, b):
    return "http %d: %s" % (status, b[:200].decode("utf-8", "replace"))


def status_case(status, b):
    if status == 200:
        try:
            return {"kind": "ok", "response": response(parse_upstream(b))}
        except (Invalid, Unsupported):
            return {"kind": "failure"}
    if status == 429 and is_budget(b):
        return {"kind": "budget", "text": http_text(status, b)}
    if status == 429:
        return {"kind": "http", "retry": "rateLimited", "after": retry_after(b), "text": http_text(status, b)}
    if status in (503, 504):
        return {"kind": "http", "retry": "unavailable", "after": retry_after(b), "text": http_text(status, b)}
    return {"kind": "http", "text": http_text(status, b)}


# ---- Miss reports ----

def pyeq(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return struct.pack("<d", a) == struct.pack("<d", b)
    if isinstance(a, list):
        return len(a) == len(b) and all(pyeq(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(pyeq(a[k], b[k]) for k in a)
    return a == b


def show(v):
    try:
        t = canonical_text(v)
    except ValueError:
        return "?"
    return t if len(t) <= 80 else t[:79] + ELLIPSIS


def walk(a, b, path, lines, limit=20):
    if len(lines) >= limit:
        return
    if isinstance(a, list) and isinstance(b, list):
        for i in range(min(len(a), len(b))):
            walk(a[i], b[i], "%s[%d]" % (path, i), lines, limit)
        if len(a) != len(b) and len(lines) < limit:
            lines.append("%s: %d items in the request, %d in the journal" % (path, len(a), len(b)))
        return
    if isinstance(a, dict) and isinstance(b, dict):
        for k in a:
            if len(lines) >= limit:
                return
            if k in b:
                walk(a[k], b[k], path + "." + k, lines, limit)
            else:
                lines.append("%s.%s: only in the request (%s)" % (path, k, show(a[k])))
        for k in b:
            if len(lines) >= limit:
                return
            if k not in a:
                lines.append("%s.%s: only in the journal (%s)" % (path, k, show(b[k])))
        return
    if not pyeq(a, b):
        lines.append("%s: %s vs %s" % (path, show(a), show(b)))


def miss_report(req, row):
    p = prepare(req["purpose"], req["prompt_version"], req["state"], req["questions"])
    state = sanitize(req["state"])
    text = "Pell replay miss: %s@%s subject %s hash %s" % (
        req["purpose"], req["prompt_version"], req["subject"] if req["subject"] is not None else "-", p["hash"])
    if row is None or req["subject"] is None:
        return text + "; no journal row has this purpose and subject"
    diff = []
    try:
        journal_state = engine_parse(row["state_raw"].encode()) if row.get("state_raw") is not None else None
        ok = row.get("state_raw") is not None
    except (Invalid, Unsupported):
        ok = False
    if not ok:
        diff = ["$: the journal row's state is not JSON"]
    else:
        walk(state, journal_state, "$", diff)
    if not diff and row.get("prompt_version") != req["prompt_version"]:
        diff = ["prompt_version: %s vs %s" % (req["prompt_version"], row.get("prompt_version") or "null")]
    if not diff and row.get("questions_raw") is not None and row["questions_raw"] != p["questions_text"]:
        diff = ["questions differ: %d vs %d code points" % (len(row["questions_raw"]), len(p["questions_text"]))]
    text += "; nearest row %d (%s, hash %s)" % (row["id"], row.get("prompt_version") or "-", row.get("input_hash") or "-")
    if not diff:
        return text + "; states equal (questions or version differ)"
    return text + "; state differs at:\n  " + "\n  ".join(diff)


# ---- Generators ----

TEXT = list("abcxyz AZ09_-.,:") + ["\u00e9", "e\u0301", "\u00df", "\u4e00", "\U0001F600",
                                   "\u2026", "\t", "\n", "\"", "\\", "/", "\u007f", "\u0000",
                                   "\u2028", "\ufeff", "\U00010000"]
KEYS = ["a", "b", "q", "r", "yes", "no", "\u00e9", "Z", "a b", "", "\U0001F600", "zz", "10", "9"]


def text(lo=0, hi=8):
    return "".join(rng.choice(TEXT) for _ in range(rng.randint(lo, hi)))


def number():
    return rng.choice([
        0, 1, -1, 2, 7, 2 ** 53 + 1, -(2 ** 63), 2 ** 63 - 1, 0.0, -0.0, 1.0, 0.5, 0.1, 0.05, 0.95,
        1e16, 1e-05, 1e-7, 123456.789, 1.7976931348623157e308, 5e-324, True, False,
        round(rng.random(), rng.randint(1, 17)), rng.randint(-1000, 1000) / 7,
    ])


def value(depth=0):
    r = rng.random()
    if depth > 3 or r < 0.35:
        return number()
    if r < 0.6:
        return text()
    if r < 0.65:
        return None
    if r < 0.82:
        return [value(depth + 1) for _ in range(rng.randint(0, 4))]
    return {rng.choice(KEYS) + rng.choice(["", "1", "x"]): value(depth + 1) for _ in range(rng.randint(0, 4))}


def prob():
    return rng.choice([0, 1, 0.0, 1.0, 0.5, 0.52, 0.48, 0.02, 0.98, 0.05, 0.95, 0.3, 0.7, True, False,
                       None, "0.4", round(rng.random(), 3), -0.0, 2, -1, 1e-9])


def answer():
    a = {}
    if rng.random() < 0.6:
        a["probabilities"] = {rng.choice(["yes", "no", "maybe", "\u00e9", "a", "b"]): prob()
                              for _ in range(rng.randint(0, 4))} if rng.random() < 0.93 else rng.choice([1, [], "x"])
    if rng.random() < 0.4:
        a["noul"] = prob()
    if rng.random() < 0.3:
        a["score"] = rng.choice([0, 1, 2, 3, 0.1, 1.5, 2.95, True, None, "2", -0.2])
    if rng.random() < 0.2:
        a["confidence"] = prob()
    if rng.random() < 0.3:
        a["choice"] = rng.choice(["yes", "no", None, 3])
    if rng.random() < 0.1:
        a["extra"] = value()
    return a


def answers():
    if rng.random() < 0.05:
        return rng.choice([None, [1], "x", 3])
    out = {}
    for q in rng.sample(["q", "r", "s", "\u00e9"], rng.randint(0, 3)):
        out[q] = answer() if rng.random() < 0.9 else rng.choice([1, None, "x", []])
    return out


def js(v):
    return json.dumps(v, ensure_ascii=True, allow_nan=False)


lines = ["# CPython %s, generated by scripts/refresh-python-oracle-pell; do not edit."
         % sys.version.split()[0]]


def emit(*fields):
    lines.append("\t".join(fields))


for _ in range(400):
    obj = {rng.choice(KEYS): prob() if rng.random() < 0.8 else value() for _ in range(rng.randint(0, 6))}
    order = [rng.choice(KEYS) for _ in range(rng.randint(0, 4))]
    emit("top", js(obj), js(order), js(top(obj, order)))

for _ in range(150):
    a = answers()
    eps = rng.choice([0.05, 0.05, 0.1, 0.25])
    emit("nudged", js(a), js(eps), js([canonical_text(v) for v in nudged(a, eps)]))

for _ in range(400):
    a = answers()
    name = rng.choice(sorted(DECIDES))
    emit("borderline", js(name), js(a), js(borderline(DECIDES[name], a, 0.05)))

for _ in range(250):
    sets = [answers() for _ in range(rng.randint(0, 5))]
    if len(sets) > 1 and rng.random() < 0.5:
        base = sets[0] if isinstance(sets[0], dict) else {}
        sets = [base] + [answers() for _ in sets[1:]]
    questions = rng.choice([None, {}, {"q": {"criteria": {"no": "", "yes": ""}}},
                            {"q": {"criteria": {"maybe": "", "yes": "", "no": ""}}, "r": {"criteria": []}},
                            [1]])
    emit("mean", js(sets), js(questions), js(canonical_text(mean(sets, questions))))

def ascii_text(lo, hi):
    return "".join(rng.choice("abcdefghij ") for _ in range(rng.randint(lo, hi))) + text(0, 3)


for i in range(300):
    state = value() if i % 10 else {k: text(0, 2) + ascii_text(280, 330) for k in ("a", "b", "c")}
    if i % 20 == 0:
        state = {"long": [ascii_text(250, 290) for _ in range(rng.randint(12, 15))]}
    questions = value()
    purpose, version = rng.choice([("title", "title-v4"), ("host_type", "host-v3"), ("\u00e9t\u00e9", "v\U0001F600")])
    emit("prepare", js(purpose), js(version), js(state), js(questions), js(prepare(purpose, version, state, questions)))

REPLIES = [
    b'{"answers": {"q": {"probabilities": {"A": NaN}}}}', b'{"answers": {"q": "NaN"}}', b"1e999",
    b"-1e999", b"[1, 2]", b"null", b"true", b"3", b"3.5", b'"s"', b"{", b"", b"  ", b"\xff",
    b'{"answers": {"q": {"noul": Infinity}}, "model": -Infinity}',
    b'{"answers": {"q": {"noul": 0.7}}, "model": "m", "usage": {"input_tokens": 12, "output_tokens": 3}, '
    b'"provider_metadata": {"gateway": {"cost": 0.0012}}, "tavrel": {"request_id": "r-1"}}',
    b'{"usage": {"input_tokens": 12.0, "output_tokens": -1}}',
    b'{"usage": {"input_tokens": true, "output_tokens": 99999999999999999999}}',
    b'{"provider_metadata": {"gateway": {"cost": "0.0012"}}}',
    b'{"provider_metadata": {"gateway": {"cost": " 2 "}}}',
    b'{"provider_metadata": {"gateway": {"cost": true}}}',
    b'{"provider_metadata": {"gateway": {"cost": "abc"}}}',
    b'{"provider_metadata": {"gateway": {"cost": NaN}}}',
    b'{"provider_metadata": {"gateway": {"cost": "1_000.5"}}}',
    b'{"provider_metadata": {"gateway": {"cost": "\\u0663.\\u0665"}}}',
    b'{"provider_metadata": {"gateway": {"cost": "-inf"}}}',
    b'{"provider_metadata": {"gateway": {"cost": 1e400}}}',
    b'{"answers": {"q": {"s": "\\ud800"}}, "x": NaN}',
    b'{"answers": [NaN, "\\"NaN\\"", -Infinity, 1.5e308, 1e309, -0.0]}',
    b'{"answers": {"q": {"noul": 1E+999}}, "model": "NaN"}',
    b'{"a": "unterminated \\',
    b'[12345678901234567890123, NaN]',
    b'{"answers": {"q": {}}, "tavrel": {"request_id": 4}}',
]
FRAGMENTS = [b"NaN", b"Infinity", b"-Infinity", b"1e999", b"-1.5E+400", b"1.", b"-", b"0.1", b"7",
             b'"x"', b'"NaN"', b'"\\"Infinity"', b"null", b"true", b"[]", b"{}", b"1e", b"1e-999",
             b"2.5e+3", b"-0", b"123456789012345678901"]


def random_reply():
    def frag(depth=0):
        r = rng.random()
        if depth > 2 or r < 0.5:
            return rng.choice(FRAGMENTS)
        if r < 0.75:
            return b"[" + b", ".join(frag(depth + 1) for _ in range(rng.randint(0, 3))) + b"]"
        return b"{" + b", ".join(b'"k%d": ' % i + frag(depth + 1) for i in range(rng.randint(0, 3))) + b"}"
    body = b'{"answers": {"q": ' + frag() + b'}, "provider_metadata": {"gateway": {"cost": ' + frag() + b"}}}"
    if rng.random() < 0.15:
        cut = rng.randint(0, len(body))
        body = body[:cut]
    return body


def reply_case(body):
    try:
        return response(parse_upstream(body))
    except (Invalid, Unsupported):
        return {"error": True}


for body in REPLIES + [random_reply() for _ in range(300)]:
    emit("reply", js(body.hex()), js(reply_case(body)))

FLOATS = ["0.0012", " 2 ", "1_000.5", "1__0", "_1", "1_", "1_.5", "1e5_0", "-.5", "5.", ".", "1e",
          "+1E+2", "", "   ", "0x10", "1e999", "-inFinity", "infinit", "nan", "-NaN", "+inf",
          "1\x1c", "\x1c1", "1\x0b", "\u0663.\u0665", "\u20037\u0085", "\uff11\uff10", "1\u00e9",
          "1\x00", "\x00", "١_٠", "1_\u0660", "1e-999", "4.9e-324", "2.5e-324", "1.7976931348623159e308",
          "9" * 400, "0." + "0" * 400 + "1", "  +0_0.0_0e0_1  ", "1.5\u2028", "\u00a01", "1\u180e",
          "\U0001D7D9", "\u0e51\u0e52", "1.2.3", "--1", "+-1", "1e+-5", "\u2007\u202f1\u3000"]
for t in FLOATS:
    emit("float", js(t), js(float_text(python_float(t))))
for _ in range(200):
    t = "".join(rng.choice(list("0123456789._-+eE ") + ["\u0663", "\u2003", "\uff15", "n", "a", "i", "f"])
                for _ in range(rng.randint(0, 8)))
    emit("float", js(t), js(float_text(python_float(t))))

BODIES = [b"", b'{"error": "limit_exceeded", "retry_after": 30}', b'{"retry_after": 30}',
          b'{"retry_after": 0}', b'{"retry_after": "30"}', b'{"retry_after": 2.5}',
          b'{"retry_after": -1}', b'{"retry_after": 1e999}', b'{"retry_after": NaN}',
          b'{"retry_after": true}', b'{"error": "limit_exceeded"}', b'{"error": "other"}',
          b"[1]", b"\xff\xfe", ("x" * 199 + "\u00e9tail").encode(), ("\u00e9" * 150).encode(),
          b'{"answers": {"q": {"noul": 1}}}', b"not json", b'{"retry_after": 5, "error": null}']
for status in (200, 201, 400, 404, 429, 500, 502, 503, 504):
    for b in BODIES:
        emit("status", js(status), js(b.hex()), js(status_case(status, b)))

for _ in range(300):
    a = value()
    if rng.random() < 0.5:
        b = a
        for _ in range(rng.randint(0, 3)):
            b = json.loads(json.dumps(b))
            if isinstance(b, dict) and b and rng.random() < 0.6:
                b[rng.choice(list(b))] = value()
            elif isinstance(b, list) and b:
                b[rng.randrange(len(b))] = value()
            else:
                b = value()
    else:
        b = value()
    lines_ = []
    walk(a, b, "$", lines_)
    emit("diff", js(a), js(b), js(lines_))
big_a = {"k%d" % i: i for i in range(30)}
big_b = {"k%d" % i: i + 1 for i in range(30)}
out = []
walk(big_a, big_b, "$", out)
emit("diff", js(big_a), js(big_b), js(out))

for i in range(150):
    state = value() if rng.random() < 0.7 else {"a": [1, 2, 3], "b": 1}
    req = {"purpose": "title", "prompt_version": rng.choice(["v1", "v2"]),
           "subject": rng.choice(["s1", "s1", None]), "state": state,
           "questions": rng.choice([{"q": {}}, {"q": {"text": text(0, 20)}}])}
    if prepare(req["purpose"], req["prompt_version"], req["state"], req["questions"]).get("error"):
        continue
    row = None
    if rng.random() < 0.85:
        journal_state = state if rng.random() < 0.4 else value()
        row = {"id": rng.randint(1, 99), "purpose": "title", "subject": "s1",
               "prompt_version": rng.choice(["v1", "v2", None]),
               "input_hash": rng.choice([None, "h" * 64]),
               "state_raw": rng.choice([canonical_text(sanitize(journal_state)),
                                        canonical_text(sanitize(journal_state)), "{oops", None]),
               "questions_raw": rng.choice([None, canonical_text(req["questions"]), '{"q":{"text":"other"}}'])}
        row = {k: v for k, v in row.items() if v is not None}
    emit("miss", js(req), js(row), js(miss_report(req, row)))

print("\n".join(lines))
