# Asks CPython 3.12 for the exact envelope text of task and workspace observations.
#
# Run inside Pyodide by scripts/refresh-python-oracle-observations (through the string
# oracle's runner); prints tests/fixtures/automations/python-observation-envelopes.golden.
# Inputs come from a seeded generator, so a refresh regenerates the same inputs.
#
# An envelope's text in the outbox is json.dumps(envelope, sort_keys=True,
# separators=(",", ":"), ensure_ascii=False). The generator fills every member of both
# envelope shapes: the identifiers and fixed words either as a real observation has them or
# as arbitrary text (non-ASCII, control characters, quotes and backslashes, astral characters
# without lone surrogates, empty), the integers anywhere in the 64-bit range, the closed-set
# words from their whole set.
#
# One case per line, TAB-separated:
#   task       INPUT  EXPECTED
#   workspace  INPUT  EXPECTED
# INPUT is json.dumps(envelope) (ASCII, members in the envelope's own order), EXPECTED the
# envelope's text in UTF-8. Neither holds a tab, line feed or carriage return: JSON text
# escapes them inside strings.

import json
import random
import sys
import uuid

SEED = 20261217
rng = random.Random(SEED)
out = []

TASK_FAMILY = ["question", "rewrite", "dictation", "operator"]
TASK_STAGE = ["completion", "exposure"]
TASK_OUTCOME = ["answered", "written", "unchanged", "review", "submitted", "done", "refused",
                "failed", "cancelled", "unconfirmed", "exposed"]
TASK_LATENCY = ["lt_250", "lt_500", "lt_1000", "lt_2000", "lt_5000", "lt_15000", "lt_60000",
                "ge_60000", "unknown"]
WS_KIND = ["workspace_lifecycle", "workspace_navigation", "workspace_activation",
           "workspace_action", "workspace_chat", "workspace_continuation", "workspace_health"]
WS_ENVIRONMENT = ["production", "lab_live", "lab_fixture", "design", "test", "development"]
WS_SURFACE = ["main", "island", "sidebar", "service"]
WS_FEATURE = ["workspace", "tasks", "calendar", "chat", "connections", "wiki", "settings"]
WS_ACTION = ["session", "load", "refresh", "navigate", "first_list", "create", "edit", "move",
             "complete", "delete", "schedule", "undo", "submit", "response", "history", "open",
             "close", "continuation", "engine_read", "metadata_read", "people_read",
             "facts_read", "catalogue_read", "accounts_read", "calendar_read", "calendar_tools",
             "provider_read", "render"]
WS_PHASE = ["attempted", "confirmed", "failed", "partial", "unknown", "cancelled",
            "first_visible", "started", "retired"]

ALPHABET = (list("aAzZ09 _-.,:/\\\"'{}[]") +
            ["\t", "\n", "\r", "\b", "\f", "\x00", "\x01", "\x1b", "\x1f", "\x7f", "\x80",
             "\x9f", "\u00a0", "\u00e9", "e\u0301", "\u2028", "\u2029", "\ufeff", "\ufffd",
             "\uffff", "\u65e5", "\U0001f600", "\U0001f469\u200d\U0001f4bb", "\U00010400",
             "\U0010ffff", "\U000e0041"])


def odd_text():
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randrange(0, 10)))


def uuid4():
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


def hexdigits(n):
    return "".join(rng.choice("0123456789abcdef") for _ in range(n))


def text_or_odd(real):
    # A third of the texts are arbitrary; the rest are what a real observation holds.
    return odd_text() if rng.random() < 0.33 else real


def integer(real):
    if rng.random() < 0.7:
        return real
    return rng.choice([0, -1, 1, 2 ** 53 + 1, 2 ** 63 - 1, -2 ** 63,
                       rng.randrange(-2 ** 63, 2 ** 63), rng.randrange(-1000, 1000)])


def task_envelope(plain):
    stage = rng.choice(TASK_STAGE)
    exposure = stage == "exposure"
    wire = {
        "schema_version": 1,
        "event_id": uuid4(),
        "task_id": uuid4(),
        "session_id": uuid4(),
        "source_revision": rng.choice(["unknown", hexdigits(40)]),
        "component_version": "gesture_v1",
        "task_family": rng.choice(TASK_FAMILY),
        "stage": stage,
        "outcome_code": "exposed" if exposure else rng.choice(TASK_OUTCOME[:-1]),
        "quality": "unknown",
        "unknown_reason": "not_adjudicated",
        "latency_bucket": "unknown" if exposure else rng.choice(TASK_LATENCY),
        "sampling_policy": "task_hash_v1",
        "sampling_basis_points": rng.choice([1000, 10000]),
    }
    envelope = {"schema": 1, "local_owner_scope": hexdigits(64), "wire": wire}
    if plain:
        return envelope
    for key in ("event_id", "task_id", "session_id", "source_revision", "component_version",
                "quality", "unknown_reason", "sampling_policy"):
        wire[key] = text_or_odd(wire[key])
    for key in ("task_family", "stage", "outcome_code", "latency_bucket"):
        wire[key] = rng.choice({"task_family": TASK_FAMILY, "stage": TASK_STAGE,
                                "outcome_code": TASK_OUTCOME,
                                "latency_bucket": TASK_LATENCY}[key])
    for key in ("schema_version", "sampling_basis_points"):
        wire[key] = integer(wire[key])
    envelope["schema"] = integer(1)
    envelope["local_owner_scope"] = text_or_odd(envelope["local_owner_scope"])
    return envelope


def workspace_envelope(plain):
    wire = {
        "schema_version": 1,
        "event_id": uuid4(),
        "session_id": uuid4(),
        "operation_id": uuid4(),
        "environment": rng.choice(WS_ENVIRONMENT),
        "build": rng.choice([0, rng.randrange(0, 10 ** 6), 999999999999]),
        "source_revision": rng.choice(["unknown", hexdigits(40)]),
        "surface": rng.choice(WS_SURFACE),
        "feature": rng.choice(WS_FEATURE),
        "action": rng.choice(WS_ACTION),
        "phase": rng.choice(WS_PHASE),
        "duration_ms": rng.choice([0, rng.randrange(0, 86400001), 86400000]),
        "value": rng.choice([0, rng.randrange(0, 1000001), 1000000]),
        "kind": rng.choice(WS_KIND),
    }
    envelope = {"local_owner_scope": hexdigits(64), "wire": wire}
    if plain:
        return envelope
    for key in ("event_id", "session_id", "operation_id", "source_revision"):
        wire[key] = text_or_odd(wire[key])
    for key in ("schema_version", "build", "duration_ms", "value"):
        wire[key] = integer(wire[key])
    envelope["local_owner_scope"] = text_or_odd(envelope["local_owner_scope"])
    return envelope


def emit(kind, envelope):
    canonical = json.dumps(envelope, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    assert not any(c in canonical for c in "\t\n\r")
    out.append("\t".join([kind, json.dumps(envelope), canonical]))


for i in range(200):
    emit("task", task_envelope(plain=i % 4 == 0))
for i in range(200):
    emit("workspace", workspace_envelope(plain=i % 4 == 0))

print("# CPython %s. Generated by scripts/refresh-python-oracle-observations; do not edit."
      % sys.version.split()[0])
print("\n".join(out))
