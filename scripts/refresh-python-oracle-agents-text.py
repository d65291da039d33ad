# The agent import's prompt, reply and body cleaning transcribed to Python, with the
# project's Python mask (scripts/oracle_mask.py, loaded into the same namespace first), over
# generated texts; one answer per line, inputs and outputs JSON-encoded:
#
#   prompt <TAB> "text" <TAB> "prompt"|null
#   reply  <TAB> "text" <TAB> ["text", chars]|null
#   body   <TAB> "text" <TAB> "body"|null
import html as _html
import json as _json
import random as _random
import re as _re

load_seed_words(SEED_WORDS_TEXT)  # noqa: F821 (set by the runner)

_PASTED = _re.compile(r"<pasted_content\b[^>]*>.*?</pasted_content>", _re.S)
_REMINDER = _re.compile(r"<system-reminder>.*?</system-reminder>", _re.S)
_IMAGE_REF = _re.compile(r"\[Image(?: #\d+|: [^\]]*)\]")
_BASH_IN = _re.compile(r"^\s*<bash-input>(.*?)</bash-input>\s*$", _re.S)
_COMMAND = _re.compile(r"<command-name>(.*?)</command-name>.*?<command-args>(.*?)</command-args>", _re.S)
_WRAPPER = _re.compile(r"^\s*<([a-z][\w-]*)[\s>]")
_SKIP = _re.compile(r"^\[Request interrupted by user|^# AGENTS\.md instructions|^This session is being continued", _re.I)
_MY_REQUEST = _re.compile(r"^## My request(?: for Codex)?:\s*$", _re.M)
_IMAGE_TAG = _re.compile(r"<image\b[^>]*>(?:</image>)?")
_WS = _re.compile(r"[ \t\r\f\v]+")
_NL = _re.compile(r"\s*\n\s*")


def _masked(t):
    return mask(mask_input(t, None))


def _cut(t, n):
    return t if len(t) <= n else t[: n - 1] + "\u2026"


def _lit(s):
    return lambda m: s


def clean_prompt(text):
    if not text:
        return None
    m = _BASH_IN.match(text)
    if m:
        text = "! " + (m.group(1) or "")
    else:
        c = _COMMAND.search(text)
        if c:
            args = (c.group(2) or "").strip()
            if not args:
                return None
            text = (c.group(1) or "").strip() + " " + args
    r = _MY_REQUEST.search(text)
    if r and "# Files mentioned by the user" in text[: r.start()]:
        text = text[r.end():]
    text = _REMINDER.sub(_lit(" "), text)
    text = _html.unescape(text)
    text = _PASTED.sub(_lit(" [pasted] "), text)
    text = _IMAGE_REF.sub(_lit(" "), text)
    text = _IMAGE_TAG.sub(_lit(" "), text)
    if _WRAPPER.match(text):
        return None
    if _SKIP.match(text.strip()):
        return None
    text = _NL.sub(_lit("\n"), _WS.sub(_lit(" "), text)).strip()
    if not text or text == "[pasted]":
        return None
    return _cut(_masked(text), 1000)


def reply_text(text):
    t = _html.unescape(_REMINDER.sub(_lit(" "), text))
    t = _NL.sub(_lit("\n"), _WS.sub(_lit(" "), t)).strip()
    if not t:
        return None
    chars = len(t)
    m = _masked(t)
    if len(m) < 706:
        return [m, chars]
    return [m[:400].rstrip() + " \u2026 " + m[-300:].lstrip(), chars]


def reply_body(text):
    t = _html.unescape(_REMINDER.sub(_lit(" "), text)).replace("\r", "")
    t = "\n".join(_WS.sub(_lit(" "), line).rstrip() for line in t.split("\n")).strip()
    if not t:
        return None
    return _cut(_masked(t), 6000)


_rng = _random.Random(47111)
_PIECES = [
    "fix the build", "  ", "\t", "\n", "\r\n", "\n\n  \n", "\u00a0", "\u3000", "\u2028", "\x0b",
    "<system-reminder>hidden\nnote</system-reminder>", "&lt;b&gt;", "&amp;", "&eacute;", "&#x41;",
    "&notit;", "<pasted_content id=3>big paste</pasted_content>", "[Image #2]", "[Image: shot.png]",
    "<image src=x></image>", "<image/>", "<bash-input>ls -la</bash-input>",
    "<command-name>/review</command-name>", "<command-args> pr 12 </command-args>",
    "<command-args></command-args>", "# Files mentioned by the user\n- a.c\n", "## My request for Codex:\n",
    "## My request:\n", "[Request interrupted by user]", "This session is being continued",
    "<local-command-stdout>", "<Upper>", "ok", "\u00e9t\u00e9", "\U0001F600", "123 456", "98-76",
    "mail me at ann.lee@example.com", "token sk-ABCDEF0123456789abcdef0123456789",
    "https://example.com/?token=abc123&x=1", "call +1 415 555 0100", "4111 1111 1111 1111",
    "password=hunter2", "\u2026", "- item\n- item two", "x" * 50,
]


def _text():
    parts = [_rng.choice(_PIECES) for _ in range(_rng.randint(0, 7))]
    return "".join(parts)


_fixed = ["", " ", "fix the build", "<bash-input>npm test</bash-input>", "a " * 520,
          "b " * 360, "zq " * 2200, "word " * 1300, "line\n" * 40, "1234", " 12-34 ", "<p>para</p>"]
_seen = set()
for _t in _fixed + [_text() for _ in range(1500)]:
    if _t in _seen:
        continue
    _seen.add(_t)
    _in = _json.dumps(_t)
    print("prompt\t" + _in + "\t" + _json.dumps(clean_prompt(_t)))
    print("reply\t" + _in + "\t" + _json.dumps(reply_text(_t)))
    print("body\t" + _in + "\t" + _json.dumps(reply_body(_t)))
