# Asks CPython 3.12 for the canonical text of the task list kit's documents and for its
# act-name normalization.
#
# Run inside Pyodide by scripts/refresh-python-oracle-listkit (through the string oracle's
# runner); prints the golden file tests/fixtures/list-kit/python-listkit.golden on standard
# output. A seeded generator builds every record of the list document, the acts, the act
# request and the act response in their written form (every key the record writes, doubles
# as floats, no unknown keys), from the field tables below, written here independently of the
# C++ kit. A refresh regenerates the same inputs, so only the answers can change.
#
# Format: one case per line, fields separated by TAB.
#   <record>  <input JSON text>  <json.dumps(json.loads(input), sort_keys=True,
#                                 separators=(",", ":"), ensure_ascii=False)>
#   norm      <name as a JSON string>  <name.strip().lower().replace("-", "_") as JSON>
# <record> is one of: list item order due right_now time ask thing obligation source merged
# back word zuzud_line zuzud_status brief question snoozed closed counts event act until
# request response option. JSON texts never hold a raw TAB or newline.

import json
import random
import sys

SEED = 20261217
rng = random.Random(SEED)

STRINGS = [
    "", "a", "plain text", "Review the quarterly report", "caf\u00e9", "na\u00efve Z\u00fcrich",
    "\u65e5\u672c\u8a9e\u306e\u30e1\u30e2", "emoji \U0001F600 \U0001F44D", "\u03a9\u03bc\u03ad\u03b3\u03b1",
    'quote"d', "back\\slash", "tab\there", "line\nbreak", "cr\rlf", "ctrl\u0001\u001f",
    "del\u007f", "nel\u0085", "sep\u2028\u2029", "bom\ufeff", "rtl \u05e9\u05dc\u05d5\u05dd",
    "https://example.com/path?q=1&r=2", "/Users/me/Documents/plan.md", "2026-01-05",
    "tomorrow", "later_today", "  padded  ", "\u0130stanbul", "stra\u00dfe", "\u1e9e",
    "Combining e\u0301", "\U0001d400\U00010400", "</script>", "null", "0",
]
WORDS_OTHER = ["HIGH", "", "category:deep work", "Zzz", "\u00fcnknown", "done? ", "sp ace"]
KEYS = ["", "a", "Zeta", "alpha", "due_soon", "\u00e9", "\u65e5", "a b", "A", "_", "~",
        "\U0001F600", "z1", "Z1", "m\u00fcnchen"]
DOUBLES = [0.0, 1.5, -2.25, 0.1, 1e16, 1e-05, 123456789.0, 1700000000.0, 1767600000.123,
           5e-324, 1.7976931348623157e308, -1e-07, 2.5e+20, 3.141592653589793, 100.0]
INTS = [0, 1, -1, 7, 42, 9223372036854775807, -9223372036854775808, 1767600000, 2 ** 53 + 1]

BAND = ["high", "middle"]
KIND = ["obligation", "working_on"]
REASON = ["start", "on_it", "top", "last", "held"]
GROUP = ["main", "check_done", "check_stale"]
MARK = ["done?", "stale?", "waits", "waiting", "back"]
ASK_KIND = ["question", "step", "ask"]
OB_KIND = ["wrote_myself", "asked_of_me", "my_turn", "assigned", "i_promised", "waiting_on",
           "said", "working_on", "agent_waits"]
SOURCE_KIND = ["record", "screen", "said", "agent"]
CLOSED_STATE = ["closed", "not_task", "dropped"]
CLOSED_BY = ["you", "record"]
ROW_KIND = ["task", "event", "waiting", "pointer", "goal"]
ZUZUD_STATE = ["sorting", "up_to_date", "offline", "paused"]
BRIEF_KIND = ["morning", "evening"]
EVENT_KIND = ["start", "add", "back", "unsnoozed", "snoozed", "mark", "close", "leave",
              "reorder", "right_now", "would_push", "push_held", "said", "said_undo", "merge",
              "unmerge"]
MODE = ["focused", "searching", "passive", "browsing", "low", "away"]
VIA = ["tasks_page", "side_island", "island", "card", "toast", "chat", "mcp", "cli", "app"]
EFFECT = ["more_important", "less_important"]
SAY_STATUS = ["applied", "none", "unclear"]
SAY_ROUTE = ["add", "pin", "focus", "snooze", "done", "not_task", "rule", "waiting_on", "none"]
ERROR_CODE = ["missing_field", "no_task", "bad_until", "not_started", "no_action",
              "already_undone", "unknown_action", "unclear", "not_closed", "not_listed",
              "not_snoozed", "no_ask", "not_open", "bad_value", "bad_json", "pell_unavailable",
              "budget", "pinned", "not_marked", "not_merged"]
UNTIL_WORDS = ["later_today", "tonight", "tomorrow", "day_after_tomorrow", "weekend",
               "next_week", "unspecified"]


def s():
    return rng.choice(STRINGS)


def i():
    return rng.choice(INTS) if rng.random() < 0.6 else rng.randint(-10 ** 6, 10 ** 12)


def d(negative_zero=True):
    r = rng.random()
    if r < 0.5:
        return rng.choice(DOUBLES)
    if r < 0.55 and negative_zero:
        return -0.0
    return rng.uniform(-1e9, 2e9) if r < 0.8 else rng.random()


def b():
    return rng.random() < 0.5


def word(known):
    return rng.choice(known) if rng.random() < 0.85 else rng.choice(WORDS_OTHER)


def opt(make, p=0.5):
    return make() if rng.random() < p else None


def many(make, low=0, high=3):
    return [make() for _ in range(rng.randint(low, high))]


def any_json(depth=0):
    r = rng.random()
    if depth > 2 or r < 0.5:
        return rng.choice([None, True, False, i(), d(), s()])
    if r < 0.75:
        return [any_json(depth + 1) for _ in range(rng.randint(0, 3))]
    return {rng.choice(KEYS): any_json(depth + 1) for _ in range(rng.randint(0, 3))}


# ---- acts ----

def until():
    r = rng.random()
    if r < 0.25:
        return rng.choice(UNTIL_WORDS)
    if r < 0.4:
        return "2026-%02d-%02d" % (rng.randint(1, 13), rng.randint(1, 40))
    if r < 0.55:
        return "2026-01-05%s%02d:%02d" % (rng.choice("T "), rng.randint(0, 23), rng.randint(0, 59))
    if r < 0.75:
        return d()
    return rng.choice(["in two hours", "", "Tomorrow", "2026-01-05T09:30Z",
                       "2026-01-05 09:30:00", "next friday", "\u0437\u0430\u0432\u0442\u0440\u0430"])


OTHER_ACTS = [
    lambda: {"action": "frobnicate", "x": i()},
    lambda: {"no_action": True, "task_id": i()},
    lambda: {"action": 5},
    lambda: {"action": None, "title": s()},
    lambda: {"action": "done"},
    lambda: {"action": "done", "task_id": 7.0},
    lambda: {"action": " Done ", "task_id": "7"},
    lambda: {"action": "add", "title": s(), "start": 1},
    lambda: {"action": "batch", "commands": [{"action": "done", "task_id": 1}, 3]},
    lambda: {},
    lambda: {"action": "snooze", "task_id": i(), "until": True},
    lambda: {"action": "focus", "task_ids": [1, "2"]},
    lambda: {"action": "rule", "person": None},
    lambda: {"action": "Move", "after": 3},
    lambda: {"action": "undo", "said_id": d()},
]

TASK_ONLY = ["done", "not_a_task", "drop", "reopen", "keep", "wake", "start", "stop"]
ACT_NAMES = TASK_ONLY + ["snooze", "add", "rename", "move", "focus", "rule", "waiting_on",
                         "ask_done", "unmerge", "batch", "undo", "say", "list", "other"]


def act(depth=0, name=None):
    name = name or rng.choice(ACT_NAMES)
    if depth > 2 and name == "batch":
        name = "done"
    o = {"action": name}
    if name in TASK_ONLY:
        o["task_id"] = i()
    elif name == "snooze":
        o["task_id"] = i()
        if b():
            o["until"] = until()
    elif name == "add":
        o["title"] = s()
        if b():
            o["start"] = True
        for key in ("until", "due"):
            if b():
                o[key] = until()
        if b():
            o["refs"] = many(s)
    elif name == "rename":
        o["task_id"] = i()
        o["title"] = s()
    elif name == "move":
        o["task_id"] = i()
        o["after"] = opt(i)
    elif name == "focus":
        if b():
            o["task_ids"] = many(i)
        if b():
            o["project"] = s()
    elif name == "rule":
        o["person"] = s()
        if b():
            o["effect"] = word(EFFECT)
    elif name == "waiting_on":
        for key, make in (("task_id", i), ("title", s), ("with", s)):
            if b():
                o[key] = make()
    elif name == "ask_done":
        o["ask_id"] = i()
    elif name == "unmerge":
        o["task_id"] = i()
        if b():
            o["obligation_id"] = i()
    elif name == "batch":
        o["commands"] = [act(depth + 1) for _ in range(rng.randint(0, 3))]
    elif name == "undo":
        o["said_id"] = i()
    elif name == "say":
        o["text"] = s()
    elif name == "other":
        return rng.choice(OTHER_ACTS)()
    return o


def request():
    o = act(name=rng.choice([n for n in ACT_NAMES if n != "other"] + ["other"]))
    for key in ("return_list", "since_rev", "via", "phrase"):
        o.pop(key, None)
    if b():
        o["return_list"] = True
    if b():
        o["since_rev"] = i()
    if b():
        o["via"] = word(VIA)
    if b():
        o["phrase"] = s()
    return o


# ---- list records ----

def due():
    return {"t": d(), "at": s(), "day": s(), "label": s()}


def order():
    return {"score": d(negative_zero=False), "why": s(),
            "contrib": {rng.choice(KEYS): d() for _ in range(rng.randint(0, 4))}, "moved": b()}


def right_now():
    return {"task_id": i(), "reason": word(REASON), "reason_text": s(), "since": opt(d),
            "pending_task_id": opt(i)}


def time_on():
    return {"today_s": i(), "total_s": i()}


def ask():
    return {"id": i(), "kind": word(ASK_KIND), "text": s(), "t": d()}


def thing():
    return {"key": s(), "kind": s(), "title": opt(s), "url": opt(s), "app": opt(s)}


def obligation():
    return {"id": i(), "kind": s(), "band": s(), "with": opt(s), "thing_key": opt(s),
            "text": s(), "opened_t": opt(d), "moments": many(s), "state": s()}


def source():
    return {"kind": word(SOURCE_KIND), "app": opt(s), "record_key": opt(s), "url": opt(s)}


def merged():
    return {"obligation_id": i(), "into": opt(i), "text": s(),
            "unmerge": act(name=rng.choice(["unmerge", "unmerge", "other"]))}


def back():
    return {"said_id": i(), "action": s(), "t": d(), "why": s(), "undo": act(),
            "close_again": act()}


def word_rec():
    return {"said_id": opt(i), "action": s(), "t": d(), "undo": act()}


def zuzud_line():
    o = {"row_kind": word(ROW_KIND), "why": opt(s), "closes_when": opt(s),
         "anchor": opt(lambda: {"start": d(), "end": opt(d)}),
         "pieces": many(lambda: {"id": i(), "title": s(), "state": s()}),
         "waiting_on": opt(s), "pointer_url": opt(s)}
    if b():
        o["calendar_key"] = s()
    if b():
        o["join_url"] = s()
    return o


def item():
    o = {"id": i(), "key": s(), "rank": i(), "title": s(), "context": opt(s),
         "context_note": opt(s), "band": word(BAND), "new": b(), "kind": word(KIND),
         "ob_kind": opt(lambda: word(OB_KIND)), "with": s(), "counterparty": opt(s),
         "where": opt(s), "project": opt(s), "due": opt(due), "state": s(),
         "marks": many(lambda: word(MARK)), "group": word(GROUP), "right_now": b(),
         "order": order(), "evidence": many(s), "asks": many(ask), "things": many(thing),
         "obligations": many(obligation, 0, 2), "first_t": opt(d), "touch_t": opt(d),
         "source": source(), "time": time_on(), "merged": many(merged, 0, 2),
         "back": opt(back, 0.3), "words": many(word_rec, 0, 2)}
    if rng.random() < 0.5:
        o.update(zuzud_line())
    return o


def snoozed():
    return {"id": i(), "key": s(), "title": s(), "context": opt(s), "context_note": opt(s),
            "due": opt(due), "where": opt(s), "until": d(), "until_at": opt(s),
            "said_id": opt(i), "undo": opt(act), "wake": act(name="wake")}


def closed():
    return {"id": i(), "key": s(), "title": s(), "state": word(CLOSED_STATE), "rule": opt(s),
            "t": d(), "by": word(CLOSED_BY), "undo": act(name=rng.choice(["undo", "reopen"])),
            "context": opt(s), "context_note": opt(s), "due": opt(due), "where": opt(s)}


def counts():
    return {key: i() for key in ("listed", "high", "middle", "check_done", "check_stale",
                                 "kept_low", "folded", "abandoned")}


def event():
    return {"id": i(), "t": d(), "kind": word(EVENT_KIND + ["zuzud"]), "task_id": opt(i),
            "data": any_json()}


def zuzud_status():
    return {"state": word(ZUZUD_STATE), "as_of": opt(d), "since": opt(d),
            "pending": max(i(), 0),
            "unsorted": many(lambda: {"id": opt(i), "title": s(), "with": opt(s)})}


def brief():
    return {"kind": word(BRIEF_KIND), "text": s(), "task_ids": many(i), "t": opt(d)}


def question():
    return {"id": i(), "t": opt(d), "task_id": opt(i), "question": s(), "options": many(s)}


def document(max_items=3):
    o = {"schema": rng.choice(["tavrel.list/1", "tavrel.list/1.7", "tavrel.list/01",
                               "tavrel.list/1.0"]),
         "t": d(), "at": opt(s), "rev": i(), "mode": opt(lambda: word(MODE)), "meeting": b(),
         "right_now": opt(right_now), "items": many(item, 0, max_items),
         "snoozed": many(snoozed, 0, 2), "closed_recent": many(closed, 0, 2),
         "counts": counts(), "digest": s()}
    if b():
        o["events"] = many(event)
    for key, make in (("zuzud_status", zuzud_status), ("brief", brief),
                      ("asks", lambda: many(question))):
        r = rng.random()
        if r < 0.4:
            o[key] = make()
        elif r < 0.6:
            o[key] = any_json()
    return o


# ---- act response ----

def option():
    return {"action": s(), "task_id": opt(i), "title": opt(s), "p": d()}


def response(depth=0):
    shape = rng.choice(["refused", "list", "batch", "full", "full"])
    if depth > 1 and shape == "batch":
        shape = "full"
    if shape == "refused":
        o = {"ok": False, "error": opt(s),
             "code": opt(lambda: rng.choice([c for c in ERROR_CODE if c != "unclear"] + ["x"]))}
        if b():
            o["action"] = s()
        return o
    if shape == "list":
        o = {"ok": True, "action": "list"}
        if rng.random() < 0.3:
            o["list"] = document(1)
        return o
    if shape == "batch":
        o = {"ok": True, "action": "batch", "said_id": opt(i), "undo": opt(act),
             "results": [response(depth + 1) for _ in range(rng.randint(0, 3))]}
        if rng.random() < 0.2:
            o["list"] = document(1)
        return o
    ok = b()
    o = {"ok": ok, "action": opt(lambda: rng.choice(TASK_ONLY + ["say", "snooze", "add", ""]))}
    if b():
        o["marks"] = many(lambda: word(MARK))
    if b():
        o["due_at"] = s()
    if b():
        o["until"] = d()
        o["until_at"] = opt(s)
    if b():
        o["status"] = word(SAY_STATUS)
    if b():
        o["routed_to"] = word(SAY_ROUTE)
    if b():
        o["options"] = many(option)
    if b():
        o["error"] = s()
    if not ok:
        o["code"] = "unclear"
    elif b():
        o["code"] = word(ERROR_CODE)
    o["said_id"] = opt(i)
    o["task_id"] = opt(i)
    if b():
        o["undo"] = act()
    if rng.random() < 0.15:
        o["list"] = document(1)
    return o


# ---- names ----

SPACES = [chr(c) for c in range(0x110000) if chr(c).isspace()]
NAME_PARTS = ["done", "Done", "DONE", "not-a-task", "Not-A-Task", "NOT_TASK", "not_task",
              "waiting-on", "Ask-Done", "\u0130", "\u00df", "\u1e9e", "\u03a3", "\u03a3\u0391\u03a3",
              "\ufb01", "\u212a", "\u0149", "\u01c5", "-", "_", "\u00c9", "\u0345", "x"]


def name():
    parts = [rng.choice(SPACES) for _ in range(rng.randint(0, 2))]
    parts += [rng.choice(NAME_PARTS) for _ in range(rng.randint(1, 2))]
    parts += [rng.choice(SPACES) for _ in range(rng.randint(0, 2))]
    return "".join(parts)


# ---- output ----

def canonical(text):
    return json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"),
                      ensure_ascii=False)


def emit(kind, value):
    text = json.dumps(value, ensure_ascii=False)
    assert "\t" not in text and "\n" not in text
    print("%s\t%s\t%s" % (kind, text, canonical(text)))


CASES = [
    ("list", lambda: document(), 14),
    ("item", item, 30),
    ("order", order, 12),
    ("due", due, 6),
    ("right_now", right_now, 10),
    ("time", time_on, 4),
    ("ask", ask, 8),
    ("thing", thing, 8),
    ("obligation", obligation, 8),
    ("source", source, 8),
    ("merged", merged, 8),
    ("back", back, 8),
    ("word", word_rec, 8),
    ("zuzud_line", zuzud_line, 16),
    ("zuzud_status", zuzud_status, 10),
    ("brief", brief, 8),
    ("question", question, 8),
    ("snoozed", snoozed, 10),
    ("closed", closed, 10),
    ("counts", counts, 4),
    ("event", event, 12),
    ("request", request, 40),
    ("response", response, 50),
    ("option", option, 8),
]

print("# Generated by scripts/refresh-python-oracle-listkit from CPython %s; do not edit."
      % sys.version.split()[0])
for kind, make, count in CASES:
    for _ in range(count):
        emit(kind, make())
# Every act by name, `other` several times, then random ones; every time form.
for n in ACT_NAMES:
    for _ in range(3):
        emit("act", act(name=n))
for _ in range(30):
    emit("act", act())
for _ in range(30):
    emit("until", {"action": "snooze", "task_id": 1, "until": until()})
for _ in range(300):
    n = name()
    print("norm\t%s\t%s" % (json.dumps(n), json.dumps(n.strip().lower().replace("-", "_"))))
