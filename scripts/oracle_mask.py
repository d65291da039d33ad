"""The engine's text mask in plain Python: the reference that engine-mask is checked against.

A line-by-line transcription of the masking rules (the detector catalogue, the repeated mask
pass, the key-value and credential-line rules, the URL-parameter redaction, the entry points
of OracleMask and the window exclusion rules) onto CPython's re. It is imported by
scripts/refresh-python-oracle-mask.py, which runs it under CPython 3.12.7 (Pyodide) to write
tests/fixtures/engine-mask/python-mask.golden.gz, and by bench/oracle_mask_bench.py, which
times it under the machine's python3.

Two decisions of the engine are transcribed here too, so the golden file pins them:
- a value typed into a field whose label asks for a secret is "[masked:field]" whatever its
  length;
- the vendor prefixes of RE_KEYS and the vault hosts of the default exclusion rules are the
  ones each vendor publishes.
"""
import json
import math
import re
import unicodedata
from fnmatch import fnmatchcase
from urllib.parse import unquote, urlsplit

I = re.IGNORECASE

# ---- Detector rules -------------------------------------------------------------------

RE_PEM = re.compile(r"-----BEGIN ([A-Z0-9 ]{3,40})-----(?s:.*?)(?:-----END \1-----|\Z)")
RE_DATA_URI = re.compile(
    r"(data:[\w.+\-]+/[\w.+\-]+(?:;[\w.+\-]+=[\w.+\-]+)*;base64,)[A-Za-z0-9+/]{16,}={0,2}")
RE_WORDRUN = re.compile(
    r"(?<![\w\-])(?:\d{1,2}[.)]?\s+)?[a-z]{3,8}(?:[\s,]+(?:\d{1,2}[.)]?\s+)?[a-z]{3,8}){11,}(?![\w\-])")

RE_KEYS = [
    ("key", r"\bsk-(?=[A-Za-z0-9_\-]*\d)[A-Za-z0-9_\-]{16,}"),
    ("key", r"\b[sper]k_(?:live|test)_[A-Za-z0-9]{10,}"),
    ("key", r"\bwhsec_[A-Za-z0-9+/=]{20,}"),
    ("key", r"\bgh[pousr]_[A-Za-z0-9]{20,}"),
    ("key", r"\bgithub_pat_[A-Za-z0-9_]{20,}"),
    ("key", r"\bglpat-[A-Za-z0-9_\-]{20,}"),
    ("key", r"\bxox[abeoprs]-[A-Za-z0-9\-]{10,}"),
    ("key", r"\bxapp-\d-[A-Za-z0-9\-]{10,}"),
    ("webhook", r"\bhooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9/_\-]{10,}"),
    ("webhook", r"\b(?:ptb\.|canary\.)?discord(?:app)?\.com/api/webhooks/\d+/[A-Za-z0-9_\-]{20,}"),
    ("key", r"(?<![\w:])\d{6,12}:AA[A-Za-z0-9_\-]{30,40}(?![A-Za-z0-9_\-])"),
    ("key", r"\b[MNO][A-Za-z0-9_\-]{23,27}\.[A-Za-z0-9_\-]{6,7}\.[A-Za-z0-9_\-]{27,40}(?![A-Za-z0-9_\-])"),
    ("key", r"\b(?:secret|ntn)_[A-Za-z0-9]{32,}"),
    ("key", r"\blin_(?:api|oauth)_[A-Za-z0-9]{32,}"),
    ("key", r"\bsb_(?:secret|publishable)_[A-Za-z0-9_\-]{20,}"),
    ("key", r"\b(?:AC|SK)[0-9a-f]{32}\b"),
    ("key", r"\bSG\.[A-Za-z0-9_\-]{16,32}\.[A-Za-z0-9_\-]{30,50}"),
    ("key", r"\bre_(?=[A-Za-z0-9_]*\d)(?=[A-Za-z0-9_]*[A-Z])[A-Za-z0-9]{6,}_[A-Za-z0-9]{16,}"),
    ("key", r"\bhf_[A-Za-z0-9]{30,}"),
    ("key", r"\bnpm_[A-Za-z0-9]{36}\b"),
    ("key", r"\bpypi-[A-Za-z0-9_\-]{50,}"),
    ("key", r"\bshp(?:at|ca|pa|ss)_[A-Fa-f0-9]{32}\b"),
    ("key", r"\bGOCSPX-[A-Za-z0-9_\-]{20,}"),
    ("key", r"\bya29\.[A-Za-z0-9_\-]{20,}"),
    ("key", r"\bAIza[0-9A-Za-z_\-]{35}"),
    ("key", r"\b(?:AKIA|ASIA)[0-9A-Z]{16}\b"),
    ("key", r"\bAGE-SECRET-KEY-1[0-9A-Z]{50,}"),
    ("key", r"\b[a-z]{2,10}_(?=[A-Za-z0-9]*\d)(?=[A-Za-z0-9]*[A-Z])(?=[A-Za-z0-9]*[a-z])[A-Za-z0-9]{16,}\b"),
    ("jwt", r"\beyJ[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{5,}"),
    ("jwt", r"(?<![A-Za-z0-9_\-.])[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,}(?![A-Za-z0-9_\-])"),
]
RE_KEYS = [(kind, re.compile(p)) for kind, p in RE_KEYS]

RE_URL_CRED = re.compile(r"\b([a-zA-Z][a-zA-Z0-9+.\-]{1,20}://)([^\s:/?#@\[\]]*):([^\s/?#@]+)@")
RE_URL_PARAM = re.compile(
    r"(?i)([?&#;](?:access_token|id_token|refresh_token|auth_token|token|api_?key|apikey|key|secret"
    r"|client_secret|password|passwd|pwd|pass|sig|signature|x-amz-signature|x-amz-credential"
    r"|x-amz-security-token|code|auth)=)(?!\[masked:)([^&#\s\"'<>]+)")
RE_AUTH_HEADER = re.compile(
    r"(?i)\b((?:proxy-)?authorization[\"']?\s*[:=]\s*[\"']?(?:bearer|basic|token|digest|bot)?\s*)"
    r"(?!\[masked:)([^\s\"',;]{8,})|\b((?:set-)?cookie[\"']?\s*:\s*[\"']?)(?!\s|\[masked:)([^\n\"']{8,})")
RE_BEARER = re.compile(
    r"\b((?:[Bb]earer|BEARER)\s+)(?=[A-Za-z0-9\-._~+/]*[\d=])([A-Za-z0-9\-._~+/]{16,}=*)")
RE_KV = re.compile(
    r"(?<![\w\-])([\"']?)(?=[\w.\-]{0,62}?(?i:pass|pwd|pw\b|secret|token|key|cred|auth|dsn|парол|ключ|токен|секрет))"
    r"((?:[^\W\d]|_)[\w.\-]{0,62}?)\1(\s*(?::=|=>|=|:)\s*)(?![=>])"
    r"(\"[^\"\n]*\"|'[^'\n]*'|[^\s,;&#\"'<>(){}\[\]]+)")
RE_KV_HINT = re.compile(r"(?i)pass|pwd|pw\b|secret|token|key|cred|auth|dsn|парол|ключ|токен|секрет")
RE_CRED_LABEL = re.compile(
    r"(?im)(?<![\w:])(?:passwords?|passwd|pwd|passcode|passphrase|парол\w*|creds|credentials|креды"
    r"|учётк\w*|учетк\w*|(?<!last )(?:логин\w*|logins?)(?=\s*(?:[:=]|$|и\s+парол|and\s+pass|/\s*pass)))(?!\w)")
RE_CRED_STRONG_END = re.compile(
    r"(?i)(?:passwords?|passwd|pwd|pass|passcode|passphrase|парол\w*)\s*[:=]\s*$")
RE_B64_LINE = re.compile(r"(?m)^[ \t]*([A-Za-z0-9+/]{40,}={0,2})[ \t]*$")
RE_SECRET_40 = re.compile(r"(?<![A-Za-z0-9/+=._\-])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=._\-])")
RE_HEX_RUN = re.compile(r"(?<![0-9A-Za-z])[0-9a-fA-F]{32,}(?![0-9A-Za-z])")
RE_B64 = re.compile(r"(?<![A-Za-z0-9+_\-])[A-Za-z0-9+_\-]{32,}={0,2}(?![A-Za-z0-9+_\-])")
RE_RANDOM = re.compile(r"(?<![A-Za-z0-9+/_\-.@#])[A-Za-z0-9]{20,31}(?![A-Za-z0-9+/_\-.@])")
RE_IBAN = re.compile(r"\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,4})?\b")
RE_CARD = re.compile(
    r"(?<![\d\-])(?:\d{13,19}|\d{4}(?:[ \-]\d{4}){2}[ \-]\d{1,7}|\d{4}[ \-]\d{6}[ \-]\d{5})(?![\d\-])")
RE_OTP1 = re.compile(
    r"(?i)((?<!masked:)\b(?:code|код\w*|otp|verification|подтвержд\w*|passcode|one[- ]time|2fa|pin)\b[^\d\n]{0,12})(\d{4,8})(?!\d)")
RE_OTP2 = re.compile(r"(?i)(?<!\d)(\d{4,8})(?!\d)([^\d\n]{0,12}(?:is your|ваш код|code\b|код\b))")
RE_PHONE = re.compile(r"(?<![\w+(])(\+?\(?\d[\d \-().]{7,18}\d)(?![\w])")

RE_LONG_RUN = re.compile(r"\S{15}")
RE_ANY_DIGIT = re.compile(r"\d")
RE_PLACEHOLDER = re.compile(
    r"[$%]\{?[\w.\-:]+\}?|\$\{\{.*\}\}|\{\{.*\}\}|<[^>]*>|[*•●·x.…_\-]+|\[[^\]]*\]", I)
RE_DOTTED = re.compile(r"[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)+")
RE_SLUG = re.compile(r"(?:[a-z]+|\d+)(?:[-_.](?:[a-z]+|\d+))+")
RE_NAME_WORDS = re.compile(r"[A-Z]?[a-z\u0400-\u04ff]+|[A-Z]+(?![a-z])|\d+")
RE_VERSION = re.compile(r"v?\d+(?:\.\d+)+[\w.+\-]*", I)
RE_TIMEISH = re.compile(r"\d{1,4}(?:[:./\-]\d{1,4})+(?:am|pm)?", I)
RE_DATEISH = re.compile(r"\d{4}-\d{2}-\d{2}|\d{1,2}\.\d{1,2}\.\d{2,4}")
RE_UUID_SHAPE = re.compile(
    r"(?<![0-9A-Za-z])[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}(?![0-9A-Za-z])")
RE_WORDY = re.compile(r"[A-Z]?[a-z]{3,}")
RE_SECRET_LABEL = re.compile(
    r"code(?!x)|otp|mfa|2fa|pin\b|passcode|passphrase|password|passwd|token|secret|cvv|cvc|security|verif"
    r"|api[ _\-]?key|access key|private key|seed (?:phrase|words?)|mnemonic|recovery (?:phrase|code|key)"
    r"|код|пароль|пин|ключ|токен|секрет", I)
RE_PLAIN_CODE_LABEL = re.compile(
    r"\b(?:zip|postal|post|promo|coupon|discount|area|country)[ _\-]?codes?\b|\bbar[ _\-]?codes?\b"
    r"|промокод\w*|\bкод\w*\s+(?:страны|города|региона)\b", I)
RE_DIGITS_ONLY = re.compile(r"^[\s\-]*\d(?:[\s\-]*\d){3,7}[\s\-]*$")
RE_EMAIL = re.compile(r"[\w.+-]+@[\w-]+\.[\w.-]+")
RE_LONG_DIGITS = re.compile(r"\d{6,}")
RE_WS = re.compile(r"\s+")
PRIVATE_TITLE = re.compile(
    r"(?i)(?:^|[\s\-—–|(\[·:])(?:incognito|private browsing|inprivate|инкогнито|приватный просмотр"
    r"|приватное окно)[)\]]?\s*$")
PRIVATE_MARK = re.compile(
    r"(?i)^\s*(?:incognito|private browsing|inprivate|инкогнито|режим инкогнито|приватный просмотр"
    r"|приватное окно)\s*$")

PW_WORDS = {"pass", "passcode", "passphrase", "passwd", "password", "pw", "pwd", "pword",
            "паролем", "пароль", "пароля"}
SECRET_WORDS = {"accesskey", "accesstoken", "apikey", "auth", "authtoken", "bearer", "clientsecret",
                "credential", "credentials", "creds", "dsn", "privatekey", "secret", "secretkey",
                "token", "ключ", "секрет", "токен"}
KEY_NOT = {"cache", "composite", "dedup", "dict", "dom", "foreign", "group", "hash", "hot", "i18n",
           "idempotency", "index", "item", "kv", "list", "lookup", "map", "object", "order",
           "partition", "primary", "pub", "public", "query", "range", "react", "redis", "row", "s3",
           "sort", "storage", "translation", "unique", "url"}
PLACEHOLDER = {"any", "bool", "boolean", "empty", "env", "false", "hidden", "int", "masked", "nil",
               "no", "none", "null", "number", "off", "on", "optional", "password", "pwd",
               "redacted", "required", "secret", "str", "string", "text", "token", "true",
               "undefined", "yes"}
ID_KEYS = {"attachmentId", "auth_config_id", "bot_id", "calendarId", "calendar_id", "channel",
           "client_msg_id", "connected_account_id", "etag", "event_id", "historyId", "iCalUID",
           "id", "internalDate", "labelIds", "label_ids", "log_id", "messageId", "message_id",
           "parent_user_id", "recurringEventId", "recurring_event_id", "sk", "team", "team_id",
           "threadId", "thread_id", "thread_ts", "trigger_id", "ts", "user", "user_id",
           "webhook_id"}
PRIVATE_MARK_KINDS = {"button", "group", "image", "text"}
CRED_PUNCT = ".,;:!?()[]{}\"'\u00ab\u00bb\u201c\u201d\u2018\u2019*`_~"

DIGIT = re.compile(r"\d")
LOWER = re.compile(r"[a-z]")
UPPER = re.compile(r"[A-Z]")
ALPHA = re.compile(r"[A-Za-z]")
LETTER = re.compile(r"[^\W\d_]")
NON_DIGIT = re.compile(r"\D")
TOKEN = re.compile(r"\S+")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_]*")
SPECIAL = re.compile(r"[!@#$%&*?]")
LOWER_RUN = re.compile(r"[a-z]+")
SLUG_SEP = re.compile(r"[_\-]+")
SLUG_PART = re.compile(r"[A-Za-z][a-z]*\d*|\d+|[A-Z]+\d*")
PLUS_DIGITS = re.compile(r"\+?\d+")
DIGIT_RUN = re.compile(r"\d+")
PHONE_SEP = re.compile(r"[ \-()]")

CRED_TOKEN_HEADS = ("[masked:", "http", "/", "~", "#", "@", "./")
PATH_HEADS = ("/", "~", "./")
NEEDLE_PEM = "-----BEGIN "

SEED_WORDS = set()


def load_seed_words(text):
    SEED_WORDS.clear()
    SEED_WORDS.update(w for w in re.split(r"[ \n]", text) if w)


# ---- Tests of the rules -----------------------------------------------------------------

def entropy(s):
    counts = {}
    for ch in s:
        counts[ch] = counts.get(ch, 0) + 1
    n = len(s)
    return -sum((c / n) * math.log2(c / n) for c in counts.values())


def ascii_digits(s):
    return "".join(str(unicodedata.decimal(c)) if c.isdecimal() else c for c in s)


def base36(c):
    if c.isdecimal():
        return unicodedata.decimal(c)
    if "A" <= c <= "Z":
        return ord(c) - ord("A") + 10
    if "a" <= c <= "z":
        return ord(c) - ord("a") + 10
    return None


def luhn(d):
    total = 0
    for i, ch in enumerate(reversed(d)):
        v = ord(ch) - 48
        if i % 2 == 1:
            v *= 2
            if v > 9:
                v -= 9
        total += v
    return total % 10 == 0


def slug(s):
    parts = [p for p in SLUG_SEP.split(s) if p]
    return len(parts) >= 3 and all(SLUG_PART.fullmatch(p) for p in parts)


def has_path_word(s):
    return any(len(p) > 3 and p.isalpha() and p.islower() for p in s.split("/"))


def mixed_case_with_digit(s):
    return bool(DIGIT.search(s) and LOWER.search(s) and UPPER.search(s))


def in_uuid(m, g, subject):
    text = m.group(g)
    if "-" not in text:
        return False
    gs, ge = m.span(g)
    return any(u.start() < ge and gs < u.end() for u in RE_UUID_SHAPE.finditer(subject))


def seed_sub(m):
    t = m.group(0)
    words = list(LOWER_RUN.finditer(t))
    spans = []
    b = 0
    while b < len(words):
        i = b
        while i < len(words) and words[i].group(0) in SEED_WORDS:
            i += 1
        if i - b > 11:
            spans.append((words[b].start(), words[i - 1].end()))
        b = max(b + 1, i)
    for s, e in reversed(spans):
        t = t[:s] + "[masked:seed]" + t[e:]
    return t


def b64_line_sub(m):
    g = m.group(1)
    if mixed_case_with_digit(g) and entropy(g) >= 4.0 and not has_path_word(g):
        return m.group(0).replace(g, "[masked:token]")
    return m.group(0)


def secret40_sub(m):
    t = m.group(0)
    if (("/" in t or "+" in t) and not t.startswith("/") and "//" not in t
            and mixed_case_with_digit(t) and entropy(t) >= 4.0 and not has_path_word(t)):
        return "[masked:token]"
    return t


def b64_sub(m):
    t = m.group(0).rstrip("=")
    if not (DIGIT.search(t) and ALPHA.search(t)):
        return m.group(0)
    if not ((LOWER.search(t) and UPPER.search(t)) or len(t) >= 40):
        return m.group(0)
    if entropy(t) < 3.5 or slug(t):
        return m.group(0)
    return "[masked:token]"


def random_sub(m):
    t = m.group(0)
    digits = sum(1 for ch in t if ch.isdigit())
    uppers = sum(1 for ch in t if ch.isupper())
    lowers = sum(1 for ch in t if ch.islower())
    if not (digits >= 2 and uppers >= 2 and lowers >= 2 and entropy(t) >= 3.7):
        return t
    if sum(len(w) for w in RE_WORDY.findall(t)) >= 0.4 * len(t):
        return t
    return "[masked:token]"


def iban_sub(m):
    s = ascii_digits(m.group(0).replace(" ", ""))
    if not 15 <= len(s) <= 34:
        return m.group(0)
    r = s[4:] + s[:4]
    values = [base36(c) for c in r]
    if any(v is None for v in values):
        return m.group(0)
    n = 0
    for d in "".join(str(v) for v in values):
        n = (n * 10 + ord(d) - 48) % 97
    return "[masked:iban]" if n == 1 else m.group(0)


def card_sub(m, subject):
    d = ascii_digits(NON_DIGIT.sub("", m.group(0)))
    if 13 <= len(d) <= 19 and luhn(d) and not in_uuid(m, 0, subject):
        return "[masked:card]"
    return m.group(0)


def phone_sub(m, subject):
    c = m.group(1)
    d = ascii_digits(NON_DIGIT.sub("", c))
    keep = m.group(0)
    if not 10 <= len(d) <= 15:
        return keep
    if RE_DATEISH.search(c):
        return keep
    if in_uuid(m, 1, subject):
        return keep
    if PLUS_DIGITS.fullmatch(c):
        if c.startswith("+"):
            return "[masked:phone]"
        if len(d) == 11 and d[0] in "78":
            return "[masked:phone]"
        return keep
    ok = c.startswith("+") or all(len(r) <= 4 for r in DIGIT_RUN.findall(c))
    if "." in c and not PHONE_SEP.search(c):
        return keep
    return "[masked:phone]" if ok else keep


# ---- Key-value and credential lines -------------------------------------------------------

def secret_name(name, words):
    if not words:
        return None
    last = words[-1]
    if last == "pass" and len(words) == 1 and not name.isupper():
        return None
    if last in PW_WORDS or last.startswith("парол"):
        return "password"
    if last in SECRET_WORDS:
        return "secret"
    if last in ("key", "keys"):
        if len(words) < 2 or words[-2] in KEY_NOT:
            return None
        return "secret"
    return None


def kv_sub(m, subject):
    keep = m.group(0)
    name, sep, value = m.group(2), m.group(3), m.group(4)
    words = [w.lower() for w in RE_NAME_WORDS.findall(name)]
    kind = secret_name(name, words)
    if kind is None:
        if name.lower() == "pass" and "=" in sep:
            kind = "password"
        else:
            return keep
    if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
        inner, quote = value[1:-1], value[0]
    else:
        inner, quote = value, ""
    if (not inner.strip() or "[masked:" in inner or inner.lower() in PLACEHOLDER
            or RE_PLACEHOLDER.fullmatch(inner)):
        return keep
    if not quote:
        if subject[m.end():m.end() + 1] in ("(", ".", "["):
            return keep
        if RE_DOTTED.fullmatch(inner):
            return keep
    if IDENTIFIER.fullmatch(inner) and words and words[-1] in inner.lower():
        return keep
    if "://" in inner and not RE_URL_CRED.search(inner):
        return keep
    if kind == "secret":
        if (len(inner) <= 11 or inner.startswith(PATH_HEADS) or RE_SLUG.fullmatch(inner)
                or " " in inner.strip()):
            return keep
        if not (DIGIT.search(inner) or (LOWER.search(inner) and UPPER.search(inner))):
            return keep
    elif len(inner) <= 2:
        return keep
    return subject[m.start():m.start(4)] + quote + "[masked:" + kind + "]" + quote


def cred_token(t, strict):
    if not 4 <= len(t) <= 64:
        return False
    if t.startswith(CRED_TOKEN_HEADS) or "://" in t or ("@" in t and "." in t):
        return False
    if RE_VERSION.fullmatch(t) or RE_TIMEISH.fullmatch(t) or RE_SLUG.fullmatch(t):
        return False
    if t.isdigit():
        return 6 <= len(t) <= 12 and not strict
    if t.lower() == "1password" or not LETTER.search(t) or len(t) <= 5:
        return False
    return bool(DIGIT.search(t) or SPECIAL.search(t))


def strip_cred_punct(s):
    return s.strip(CRED_PUNCT)


def cred_line(line, same_line, strong_prev, changed):
    toks = list(TOKEN.finditer(line))
    if not toks:
        return line
    if same_line:
        m = RE_CRED_LABEL.search(line)
        if not m:
            return line
        cands = set([i for i, t in enumerate(toks) if t.start() >= m.end()][:5])
    else:
        if len(toks) > 6:
            return line
        cands = set(range(len(toks)))
    stripped = [strip_cred_punct(t.group(0)) for t in toks]
    first_useful = next((i for i, s in enumerate(stripped) if s), None)
    marked = set()
    for i, t in enumerate(toks):
        s, tok = stripped[i], t.group(0)
        if not s or "[masked:" in tok or i not in cands:
            continue
        if cred_token(s, not same_line) or (
                strong_prev and i == first_useful and len(toks) <= 3
                and not s.startswith("[masked:") and len(s) > 2):
            marked.add(i)
    if not marked:
        return line
    changed[0] = True
    out, last = [], 0
    for i, t in enumerate(toks):
        out.append(line[last:t.start()])
        tok = t.group(0)
        out.append(tok.replace(stripped[i], "[masked:password]", 1) if i in marked else tok)
        last = t.end()
    out.append(line[last:])
    return "".join(out)


def cred_lines(text):
    out, any_changed = [], False
    prev_label, prev_line = False, None
    for line in text.split("\n"):
        has_label = RE_CRED_LABEL.search(line) is not None
        strong = False
        if (has_label or prev_label) and prev_label:
            strong = RE_CRED_STRONG_END.search(prev_line or "") is not None
        changed = [False]
        new = line
        if has_label:
            new = cred_line(line, True, strong, changed)
        elif prev_label:
            new = cred_line(line, False, strong, changed)
        any_changed = any_changed or changed[0]
        out.append(new)
        if not (line == "" or line.isspace()):
            prev_line, prev_label = line, has_label
    return "\n".join(out) if any_changed else None


# ---- The mask pass ------------------------------------------------------------------------

def fixed(text):
    return lambda m: text


def mask_pass(x):
    if not x:
        return x
    if NEEDLE_PEM in x:
        x = RE_PEM.sub(fixed("[masked:pem]"), x)
    if "base64," in x:
        x = RE_DATA_URI.sub(lambda m: m.group(1) + "[masked:data]", x)
    if SEED_WORDS and len(x) >= 47:
        x = RE_WORDRUN.sub(seed_sub, x)
    long_run = RE_LONG_RUN.search(x) is not None
    if long_run:
        for kind, pattern in RE_KEYS:
            x = pattern.sub(fixed("[masked:" + kind + "]"), x)
    if "://" in x:
        x = RE_URL_CRED.sub(lambda m: m.group(1) + m.group(2) + ":[masked:password]@", x)
    if "=" in x:
        x = RE_URL_PARAM.sub(lambda m: m.group(1) + "[masked:param]", x)
    lowered = x.lower()
    auth = "authorization" in lowered or "cookie" in lowered
    bearer = "bearer" in lowered
    if auth:
        x = RE_AUTH_HEADER.sub(lambda m: (m.group(1) or m.group(3)) + "[masked:auth]", x)
    if bearer:
        x = RE_BEARER.sub(lambda m: m.group(1) + "[masked:auth]", x)
    if (":" in x or "=" in x) and RE_KV_HINT.search(x):
        x = RE_KV.sub(lambda m: kv_sub(m, m.string), x)
    if RE_CRED_LABEL.search(x):
        r = cred_lines(x)
        if r is not None:
            x = r
    if long_run:
        x = RE_B64_LINE.sub(b64_line_sub, x)
        x = RE_SECRET_40.sub(secret40_sub, x)
        x = RE_HEX_RUN.sub(fixed("[masked:hex]"), x)
        x = RE_B64.sub(b64_sub, x)
        x = RE_RANDOM.sub(random_sub, x)
    if RE_ANY_DIGIT.search(x):
        x = RE_IBAN.sub(iban_sub, x)
        x = RE_CARD.sub(lambda m: card_sub(m, m.string), x)
        x = RE_OTP1.sub(lambda m: m.group(1) + "[masked:otp]", x)
        x = RE_OTP2.sub(lambda m: "[masked:otp]" + m.group(2), x)
        x = RE_PHONE.sub(lambda m: phone_sub(m, m.string), x)
    return x


def core_mask(text):
    x = text
    for _ in range(3):
        y = mask_pass(x)
        if y == x:
            return y
        x = y
    return mask_pass(x)


# ---- Sensitive URL parameters --------------------------------------------------------------

SENSITIVE_KEYS = {"token", "access_token", "refresh_token", "id_token", "auth", "authorization",
                  "key", "api_key", "apikey", "secret", "password", "pass", "pwd", "code",
                  "session", "sessionid", "sid", "sig", "signature", "otp", "jwt", "auth_token",
                  "client_secret", "passwd", "x-amz-signature", "x-amz-credential",
                  "x-amz-security-token"}
PARAMETER = re.compile(
    r"(?i)([?&#;]|%3f|%26|%23|%3b)((?:[A-Za-z0-9_.\-]|%[0-9a-f]{2}){1,64}?)(=|%3d)")
MASKED_VALUE = re.compile(r"\[masked:[a-z]+\]", I)
VALUE_END = set("&#;\"'<>")


def redact(text):
    if "=" not in text and "%3" not in text:
        return text
    ranges, last = [], 0
    for m in PARAMETER.finditer(text):
        if m.start() < last:
            continue
        if unquote(m.group(2)).lower() not in SENSITIVE_KEYS:
            continue
        s = m.end()
        if s == len(text):
            continue
        e = s
        while e < len(text) and text[e] not in VALUE_END and not text[e].isspace():
            e += 1
        if e == s:
            continue
        value = text[s:e]
        if MASKED_VALUE.fullmatch(value) or value == "REDACTED":
            continue
        ranges.append((s, e))
        last = e
    if not ranges:
        return text
    out, pos = [], 0
    for s, e in ranges:
        out.append(text[pos:s])
        out.append("[masked:param]")
        pos = e
    out.append(text[pos:])
    return "".join(out)


# ---- OracleMask ---------------------------------------------------------------------------

def cut(text, n):
    if n < len(text):
        return text[:n - 1] + "\u2026"
    return text


def mask(text):
    return redact(core_mask(text))


def mask_input(value, label):
    if value == "":
        return value
    unchanged = True
    if label is not None:
        stripped = RE_PLAIN_CODE_LABEL.sub(" ", label)
        unchanged = stripped == label
        if stripped != "" and RE_SECRET_LABEL.search(stripped):
            return "[masked:field]"
    if RE_DIGITS_ONLY.search(value):
        if label is None or unchanged:
            return "[masked:otp]"
        return value
    return value


def mask_all(value, label):
    return redact(core_mask(mask_input(value, label)))


def short_steps(t, cap):
    t = RE_EMAIL.sub("[email]", t)
    t = RE_LONG_DIGITS.sub("[num]", t)
    t = RE_WS.sub(" ", t)
    return cut(t.strip(), cap)


def scrub(text, cap):
    return short_steps(mask(text), cap)


def mask_short(text, cap):
    return short_steps(text, cap)


def walk(value, string_fn):
    if isinstance(value, str):
        return string_fn(value)
    if isinstance(value, list):
        return [walk(v, string_fn) for v in value]
    if isinstance(value, dict):
        return {k: walk(v, string_fn) for k, v in value.items()}
    return value


def sanitize(value):
    return walk(value, lambda s: scrub(s, 300))


def mask_questions(value):
    return walk(value, mask)


def mask_raw(value, max_str, key=None):
    if isinstance(value, str):
        if key is not None and key in ID_KEYS:
            return redact(value)
        m = mask(value)
        if len(m) > max_str:
            return m[:max_str] + "\u2026[cut]"
        return m
    if isinstance(value, list):
        return [mask_raw(v, max_str, key) for v in value]
    if isinstance(value, dict):
        return {k: mask_raw(v, max_str, k) for k, v in value.items()}
    return value


def mask_blocks(blocks):
    out = list(blocks)
    if len(out) < 2:
        return out
    for i in range(1, len(out)):
        prev = out[i - 1] or ""
        last = prev.rstrip().rsplit("\n", 1)[-1]
        cur = out[i]
        if cur and RE_CRED_LABEL.search(last):
            first, sep, rest = cur.partition("\n")
            strong = RE_CRED_STRONG_END.search(last) is not None
            out[i] = cred_line(first, False, strong, [False]) + sep + rest
    return out


# ---- Window exclusion rules ---------------------------------------------------------------

class ExclusionRulesError(Exception):
    pass


def _strings(doc, key):
    v = doc.get(key)
    if v is None:
        return []
    if not isinstance(v, list) or not all(isinstance(s, str) and s.strip() for s in v):
        raise ExclusionRulesError("invalid", key + ": not a list of non-empty strings")
    return v


def parse_rules(doc):
    if not isinstance(doc, dict):
        raise ExclusionRulesError("notAnObject", "")
    bundles = [b.lower() for b in _strings(doc, "bundles")]
    hosts = [h.lower().removeprefix("www.") for h in _strings(doc, "hosts")]
    titles = []
    t = doc.get("titles")
    if t is not None:
        if not isinstance(t, list):
            raise ExclusionRulesError("invalid", "titles: not a list")
        for item in t:
            bundle = None
            if isinstance(item, dict):
                b = item.get("bundle")
                if b is not None:
                    if not (isinstance(b, str) and b.strip()):
                        raise ExclusionRulesError("invalid", "title rule: bundle is not a non-empty string")
                    bundle = b.lower()
                if "title" not in item:
                    raise ExclusionRulesError("invalid", "title rule: no title regex")
                item = item["title"]
            if not (isinstance(item, str) and item.strip()):
                raise ExclusionRulesError("invalid", "title rule: no title regex")
            try:
                rx = re.compile(item, I)
            except re.error as e:
                raise ExclusionRulesError("invalid", "bad title regex " + item + ": " + str(e))
            titles.append((bundle, rx))
    pw = doc.get("private_windows", True) if "private_windows" in doc else True
    if not isinstance(pw, bool):
        raise ExclusionRulesError("invalid", "private_windows: not true or false")
    return {"bundles": bundles, "hosts": hosts, "titles": titles, "private_windows": pw}


def by_bundle(rules, bundle_id):
    b = (bundle_id or "").lower()
    if not b:
        return None
    for p in rules["bundles"]:
        if fnmatchcase(b, p):
            return "bundle"
    return None


def by_host(rules, url):
    host = ""
    if url:
        try:
            host = (urlsplit(url, "", True).hostname or "").lower()
        except ValueError:
            return None
    h = host.removeprefix("www.")
    if not h:
        return None
    for p in rules["hosts"]:
        if p.startswith("*.") and (h == p[2:] or h.endswith(p[1:])):
            return "host"
        if fnmatchcase(h, p):
            return "host"
    return None


def by_title(rules, bundle_id, title, browser):
    if not title:
        return None
    b = (bundle_id or "").lower()
    for bundle, rx in rules["titles"]:
        if bundle is not None and not fnmatchcase(b, bundle):
            continue
        if rx.search(title):
            return "title"
    if rules["private_windows"] and browser and PRIVATE_TITLE.search(title):
        return "private"
    return None


def is_private_mark(kind, text):
    return kind in PRIVATE_MARK_KINDS and PRIVATE_MARK.match(text) is not None
