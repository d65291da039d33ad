"""Writes the mock decision model's expected answers, computed with CPython's hashlib.

Each case is a decision request in its wire JSON and the response the mock decision model
must give for it, with the fraction that hashlib gives for each question key. The
algorithm: the state as compact JSON with sorted keys ("/" unescaped, UTF-8), a NUL, the
question's key; the first four bytes of its SHA-256 digest, big-endian, over 2**32.
"""
import hashlib
import json
import math
import sys


def state_text(state):
    return json.dumps(state, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def fraction(state, key):
    digest = hashlib.sha256((state_text(state) + "\0" + key).encode("utf-8")).digest()
    return int.from_bytes(digest[:4], "big") / 2**32


def spread(keys, chosen):
    if len(keys) == 1:
        return {keys[0]: 1.0 if keys[0] == chosen else 0.0}
    other = 0.5 / (len(keys) - 1)
    return {k: (0.5 if k == chosen else other) for k in keys}


def index(n, f):
    return min(n - 1, math.trunc(n * f))


def half_away(v):
    whole = math.floor(v)
    return whole + (1 if v - whole >= 0.5 else 0)


def answer(question, f):
    kind = question["type"]
    if kind == "choice":
        names = sorted(question["criteria"])
        chosen = names[index(len(names), f)]
        return {"type": "choice", "choice": chosen, "probabilities": spread(names, chosen),
                "confidence": 0.5}
    if kind == "score":
        levels = question["criteria"]
        keys = [str(i) for i in range(len(levels))]
        chosen = keys[index(len(keys), f)]
        probabilities = spread(keys, chosen)
        score = 0.0
        for i, k in enumerate(keys):
            score += i * probabilities[k]
        legend = {k: (lvl if isinstance(lvl, str) else state_text(lvl))
                  for k, lvl in zip(keys, levels)}
        return {"type": "score", "score": score, "legend": legend,
                "probabilities": probabilities, "confidence": 0.5}
    return {"type": "noul", "noul": half_away(f * 100) / 100}


def case(state, questions):
    request = {"role": "memory_select", "state": state, "questions": questions}
    n = len(state_text(state).encode("utf-8"))
    response = {
        "model": {"provider": "vexolin", "id": "mock-decision"},
        "served_by": "decision",
        "answers": {k: answer(q, fraction(state, k)) for k, q in questions.items()},
        "usage": {"input_tokens": 1 if n < 4 else n // 4, "output_tokens": 0},
    }
    return {"request": request, "response": response,
            "fractions": {k: fraction(state, k) for k in questions}}


def choice(*names):
    return {"type": "choice", "instructions": "Pick one", "criteria": {n: None for n in names}}


def score(*levels):
    return {"type": "score", "instructions": "How much", "criteria": list(levels)}


def noul():
    return {"type": "noul", "instructions": "Does it hold?"}


CASES = [
    case({}, {"one": choice("only"), "three": choice("a", "b", "c"),
              "level": score("none", "some", "much"), "holds": noul()}),
    case({"b": 1, "a": "café/日本", "list": [1, 2, {"z": None, "y": True}]},
         {"keep": choice("no", "yes"), "worth": score("low", {"k": "v", "a": [1]}, "high"),
          "personal": noul(), "same": noul()}),
    case({"text": "x" * 3990}, {"q": noul()}),
    case({"n": 0}, {}),
]

json.dump(CASES, sys.stdout, indent=1, sort_keys=True, ensure_ascii=False)
sys.stdout.write("\n")
