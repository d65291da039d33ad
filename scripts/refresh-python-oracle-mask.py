# Writes the golden answers of the Python mask (scripts/oracle_mask.py) for generated texts.
# Run by refresh-python-oracle-mask under Pyodide (CPython 3.12.7, Unicode 15.0.0) after
# oracle_mask.py has been loaded into the same namespace; prints the golden file to standard
# output. Deterministic: a fixed seed. SEED_WORDS_TEXT and EXCLUSION_DEFAULTS_TEXT are set
# by the runner from engine-mask/seed_words.txt and engine-mask/exclusion_defaults.json.
#
# Records (fields separated by TAB, strings escaped by esc(); "\x1d" stands for None):
#   P <name> <pattern> <flags> <kind>   a pattern's text, its flags (re.UNICODE left out)
#                                 and, for an RE_KEYS entry, its kind
#   T <text>                      a corpus text; the lines up to the next T belong to it
#   mask <out>                    OracleMask.mask of the text
#   scrub <cap> <out>             OracleMask.scrub of the text
#   short <cap> <out>             OracleMask.maskShort of the text
#   input <label> <value> <out>   OracleMask.maskInput of a value
#   all <label> <out>             OracleMask.maskAll of the same value
#   S <pattern> <spans>           finditer spans of a named pattern over the text, "s-e,s-e"
#   B <blocks> <out>              OracleMask.maskBlocks; blocks joined by "\x1e"
# An <out> is written against its input by delta(): "=" when unchanged, else "~" and edits.
#   J <json> <sanitize> <questions> <maxStr> <raw>   JSON walks, json.dumps(ensure_ascii=False)
#   X bundle|host|title|mark <args...> <result>      the default exclusion rules
#   F <file text>                 the default rules file text
#   L <recipe> <mask> <scrub300> <scrub>              a long generated text: the SHA-256 of
#                                 OracleMask.mask, OracleMask.scrub with cap 300 written
#                                 out, and the SHA-256 of scrub without a cap (10**12)
#   W <recipe> <key> <terms> <0|1>  the tombstone matcher: whether the text holds one of
#                                 the terms (recipes joined by "\x1d"), casefolded and
#                                 hashed with BLAKE2b-128 under the key
# A recipe stands for a long text: pieces "<count>\x1f<unit>" joined by "\x1e", the text
# being each unit repeated count times, in order.
import difflib as _difflib
import json as _json
import random

random.seed(20270115)
load_seed_words(SEED_WORDS_TEXT)  # noqa: F821 (set by the runner)
DEFAULT_DOC = _json.loads(EXCLUSION_DEFAULTS_TEXT)  # noqa: F821
DEFAULT_RULES = parse_rules(DEFAULT_DOC)  # noqa: F821
SEED_LIST = sorted(SEED_WORDS)  # noqa: F821
NONE = "\x1d"


def esc(s):
    if s is None:
        return NONE
    out = []
    for ch in s:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif o < 0x20 or o == 0x7F:
            out.append("\\x%02x" % o)
        else:
            out.append(ch)
    return "".join(out)


def emit(*fields):
    print("\t".join(fields))


def delta(a, b):
    """b written against a: "=" when equal, else "~" and the edits of a that give b, each
    "start:end:replacement" in code points of a, joined by "\x1f", left to right."""
    if b is None:
        return NONE
    if a == b:
        return "="
    ops = _difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
    return "~" + "\x1f".join("%d:%d:%s" % (i1, i2, esc(b[j1:j2]))
                              for tag, i1, i2, j1, j2 in ops if tag != "equal")


# ---- Fragments ---------------------------------------------------------------------------

R = random
LC = "abcdefghijklmnopqrstuvwxyz"
UC = LC.upper()
DIG = "0123456789"
ALNUM = LC + UC + DIG
B64 = ALNUM + "+/"
URLSAFE = ALNUM + "_-"
HEXL = "0123456789abcdef"


def rs(alphabet, n):
    return "".join(R.choice(alphabet) for _ in range(n))


def rn(a, b):
    return R.randint(a, b)


WORDS = ["the", "meeting", "notes", "about", "plan", "review", "draft", "before", "friday", "send",
         "team", "summary", "changed", "design", "login", "code", "key", "token", "pass", "order",
         "invoice", "number", "phone", "call", "build", "deploy", "server", "cache", "user", "admin",
         "встреча", "пароль", "ключ", "заказ", "код", "доступы", "логин", "счёт", "привет", "Ok"]
CAMEL = ["getUserName", "fetchAccessTokenFromCache", "SessionManagerProvider", "handleClickEvent",
         "XMLHttpRequestUpload", "useCallbackRefObject", "ReactDOMServerRenderer"]


def words(n):
    return " ".join(R.choice(WORDS) for _ in range(n))


def vendor_key():
    k = rn(0, 33)
    if k == 0:
        return "sk-" + rs(URLSAFE, rn(10, 40)) + R.choice(DIG)
    if k == 1:
        return R.choice("sper") + "k_" + R.choice(["live", "test"]) + "_" + rs(ALNUM, rn(6, 30))
    if k == 2:
        return "whsec_" + rs(B64 + "=", rn(15, 40))
    if k == 3:
        return "gh" + R.choice("pousrx") + "_" + rs(ALNUM, rn(16, 40))
    if k == 4:
        return "github_pat_" + rs(ALNUM + "_", rn(18, 60))
    if k == 5:
        return "glpat-" + rs(URLSAFE, rn(16, 26))
    if k == 6:
        return "xox" + R.choice("abeoprsz") + "-" + rs(ALNUM + "-", rn(8, 40))
    if k == 7:
        return "xapp-" + R.choice(DIG) + "-" + rs(ALNUM + "-", rn(8, 30))
    if k == 8:
        return ("https://hooks.slack.com/" + R.choice(["services", "workflows", "triggers", "other"])
                + "/" + rs(ALNUM + "/_-", rn(8, 40)))
    if k == 9:
        return ("https://" + R.choice(["", "ptb.", "canary."]) + R.choice(["discord", "discordapp"])
                + ".com/api/webhooks/" + rs(DIG, rn(5, 19)) + "/" + rs(URLSAFE, rn(15, 68)))
    if k == 10:
        return rs(DIG, rn(5, 13)) + ":AA" + rs(URLSAFE, rn(28, 42))
    if k == 11:
        return (R.choice("MNOP") + rs(URLSAFE, rn(22, 28)) + "." + rs(URLSAFE, rn(5, 8)) + "."
                + rs(URLSAFE, rn(26, 41)))
    if k == 12:
        return R.choice(["secret", "ntn"]) + "_" + rs(ALNUM, rn(28, 50))
    if k == 13:
        return "lin_" + R.choice(["api", "oauth"]) + "_" + rs(ALNUM, rn(28, 40))
    if k == 14:
        return "sb_" + R.choice(["secret", "publishable"]) + "_" + rs(URLSAFE, rn(16, 40))
    if k == 15:
        return R.choice(["AC", "SK", "AB"]) + rs(HEXL, rn(30, 34))
    if k == 16:
        return "SG." + rs(URLSAFE, rn(14, 33)) + "." + rs(URLSAFE, rn(28, 51))
    if k == 17:
        return "re_" + rs(ALNUM, rn(5, 10)) + "_" + rs(ALNUM, rn(14, 30))
    if k == 18:
        return "hf_" + rs(ALNUM, rn(26, 40))
    if k == 19:
        return "npm_" + rs(ALNUM, rn(34, 38))
    if k == 20:
        return "pypi-" + rs(URLSAFE, rn(45, 90))
    if k == 21:
        return "shp" + R.choice(["at", "ca", "pa", "ss", "xx"]) + "_" + rs(HEXL + "ABCDEF", rn(30, 34))
    if k == 22:
        return "GOCSPX-" + rs(URLSAFE, rn(16, 30))
    if k == 23:
        return "ya29." + rs(URLSAFE, rn(16, 60))
    if k == 24:
        return "AIza" + rs(URLSAFE, rn(33, 37))
    if k == 25:
        return R.choice(["AKIA", "ASIA", "AIDA"]) + rs(UC + DIG, rn(14, 18))
    if k == 26:
        return "AGE-SECRET-KEY-1" + rs(UC + DIG, rn(45, 60))
    if k == 27:
        return rs(LC, rn(2, 10)) + "_" + rs(ALNUM, rn(12, 30))
    if k == 28:
        return "eyJ" + rs(URLSAFE, rn(4, 30)) + "." + rs(URLSAFE, rn(4, 40)) + "." + rs(URLSAFE, rn(4, 40))
    if k == 29:
        return rs(URLSAFE, rn(14, 30)) + "." + rs(URLSAFE, rn(14, 30)) + "." + rs(URLSAFE, rn(14, 30))
    if k == 30:
        return rs(B64, rn(36, 44))
    if k == 31:
        return rs(HEXL, rn(28, 70))
    if k == 32:
        return rs(ALNUM, rn(18, 33))
    return rs(URLSAFE, rn(28, 60)) + "=" * rn(0, 2)


def iban(valid=True):
    country = R.choice(["DE", "GB", "FR", "NL", "CH", "ES", "IT"])
    n = rn(11, 26)
    bban = "".join(R.choice(UC[:6] + DIG * 3) for _ in range(n))
    r = bban + country + "00"
    digits = "".join(str(int(c, 36)) for c in r)
    check = 98 - int(digits) % 97
    s = country + "%02d" % check + bban
    if not valid:
        i = rn(4, len(s) - 1)
        s = s[:i] + str((int(s[i], 36) + 1) % 10) + s[i + 1:]
    if R.random() < 0.6:
        s = " ".join(s[i:i + 4] for i in range(0, len(s), 4))
    return s


def card():
    n = R.choice([13, 15, 16, 16, 16, 19])
    body = [rn(0, 9) for _ in range(n - 1)]
    total = 0
    for i, v in enumerate(reversed(body)):
        if i % 2 == 0:
            v *= 2
            if v > 9:
                v -= 9
        total += v
    d = "".join(map(str, body)) + str((10 - total % 10) % 10)
    if R.random() < 0.25:
        i = rn(0, n - 1)
        d = d[:i] + str((int(d[i]) + 1) % 10) + d[i + 1:]
    style = rn(0, 3)
    if style == 1 and n == 16:
        sep = R.choice([" ", "-"])
        d = sep.join(d[i:i + 4] for i in range(0, 16, 4))
    elif style == 2 and n == 15:
        d = d[:4] + " " + d[4:10] + " " + d[10:]
    if R.random() < 0.05:
        d = d.replace("1", "\u0661")
    return d


def phone():
    k = rn(0, 9)
    if k == 0:
        return "+1 (%s) %s-%s" % (rs(DIG, 3), rs(DIG, 3), rs(DIG, 4))
    if k == 1:
        return R.choice(["8", "7", "1", "+7"]) + rs(DIG, 10)
    if k == 2:
        return "%s-%s-%s" % (rs(DIG, 3), rs(DIG, 3), rs(DIG, 4))
    if k == 3:
        return rs(DIG, 10)
    if k == 4:
        return "8 %s %s %s %s" % (rs(DIG, 3), rs(DIG, 3), rs(DIG, 2), rs(DIG, 2))
    if k == 5:
        return ".".join(str(rn(0, 255)) for _ in range(4))
    if k == 6:
        return "20%02d-%02d-%02d %02d:%02d" % (rn(10, 30), rn(1, 12), rn(1, 28), rn(0, 23), rn(0, 59))
    if k == 7:
        return "%02d.%02d.%d %s" % (rn(1, 28), rn(1, 12), rn(1990, 2030), rs(DIG, 5))
    if k == 8:
        return "+44 20 %s %s" % (rs(DIG, 4), rs(DIG, 4))
    return "(%s) %s %s" % (rs(DIG, 3), rs(DIG, 3), rs(DIG, 4))


def otp():
    c = rs(DIG, rn(3, 9))
    return R.choice([
        "Your verification code is " + c, c + " is your code", "code: " + c, "Код подтверждения: " + c,
        c + " — ваш код", "OTP " + c, "2FA code " + c, "PIN " + c, "one-time password " + c,
        "masked:code " + c, "order " + c, "code " + c + "5", "verification: " + c + "\nnext"])


def seed_phrase():
    n = R.choice([11, 12, 12, 15, 18, 24])
    ws = [R.choice(SEED_LIST) for _ in range(n)]
    if R.random() < 0.2:
        ws[rn(0, n - 1)] = R.choice(["meeting", "zzzz", "Quarterly", "xylophone"])
    style = rn(0, 3)
    if style == 1:
        return " ".join("%d. %s" % (i + 1, w) for i, w in enumerate(ws))
    if style == 2:
        return ", ".join(ws)
    if style == 3:
        return "\n".join("%d) %s" % (i + 1, w) for i, w in enumerate(ws))
    return " ".join(ws)


def url():
    host = R.choice(["example.com", "api.github.com", "my.1password.com", "localhost:8080",
                     "db.internal", "s3.amazonaws.com"])
    user = ""
    if R.random() < 0.35:
        user = R.choice(["admin", "bob", "", "u"]) + ":" + R.choice(
            ["hunter2", vendor_key(), "p@ss", "[masked:password]", "x"]) + "@"
    scheme = R.choice(["https", "http", "postgres", "redis", "ftp", "git+ssh"])
    path = "/" + "/".join(R.choice(["v1", "users", "callback", "a", "oauth2", "redirect"]) for _ in range(rn(0, 3)))
    q = []
    for _ in range(rn(0, 4)):
        name = R.choice(["token", "access_token", "page", "code", "sig", "X-Amz-Signature", "Session",
                         "api%5Fkey", "id", "q", "password", "redirect_uri", "state", "key", "apikey",
                         "client_secret", "jwt", "otp", "a" * rn(60, 66)])
        val = R.choice([rs(ALNUM, rn(4, 30)), "", "REDACTED", "redacted", "[masked:token]",
                        "[MASKED:Token]", "abc%26def", rs(DIG, 6)])
        q.append(name + "=" + val)
    u = scheme + "://" + user + host + path
    if q:
        u += R.choice(["?", "#", "?"]) + R.choice(["&", ";", "&"]).join(q)
    if R.random() < 0.15:
        inner = u.replace("?", "%3F").replace("&", "%26").replace("=", "%3D")
        u = "https://login.example.com/?return_to=" + inner + R.choice(["", "&x=1", " next"])
    return u


def header():
    return R.choice([
        "Authorization: Bearer " + vendor_key(), "authorization=" + R.choice(["Basic ", "", "token "]) + rs(B64, rn(6, 30)),
        "Proxy-Authorization: Digest " + rs(ALNUM, 20), "\"Authorization\": \"Bearer " + rs(URLSAFE, 30) + "\"",
        "Cookie: session=" + rs(ALNUM, rn(4, 30)) + "; theme=dark", "Set-Cookie: " + rs(ALNUM, 12) + "=1; Path=/",
        "cookie: [masked:auth]", "bearer " + rs(URLSAFE + "./~+", rn(10, 40)) + R.choice(["", "=", "=="]),
        "Bearer token", "BEARER " + rs(DIG, 20), "Authorization:  " + rs(ALNUM, 5)])


KV_NAMES = ["password", "passwd", "DB_PASS", "pass", "Pass", "api_key", "apiKey", "secretKey",
            "cache_key", "primaryKey", "client_secret", "auth_token", "GITHUB_TOKEN", "x-api-key",
            "пароль", "ключ", "token", "credentials", "privateKey", "dsn", "sort_keys", "passwordHash",
            "my.pass", "userPassword", "DB_PASSWORD", "access_token", "keys", "public_key"]


def kv():
    name = R.choice(KV_NAMES)
    q = R.choice(["", "", "\"", "'"])
    sep = R.choice(["=", ": ", ":=", " => ", ":", " = ", "==", "=>"])
    value = R.choice([
        rs(ALNUM, rn(3, 30)), "hunter2", "${DB_PASSWORD}", "<your-key>", "****", "null", "required",
        "/etc/secret/key.pem", "~/keys/id", "./local", "my-long-slug-name", "os.environ.get", "process.env.KEY",
        "https://example.com/path", "postgres://u:p4ss@h/db", "\"" + rs(ALNUM, rn(8, 20)) + "\"",
        "'" + words(2) + "'", "{{ secrets.TOKEN }}", "ab", "x", "[masked:secret]", rs(LC, 14),
        rs(LC, 8) + rs(UC, 6), "getPassword(", "password", "12", "\"\"", "value with spaces",
        "[1,2]", "тайна123", rs(DIG, 8)])
    s = q + name + q + sep + value
    if R.random() < 0.1:
        s += R.choice(["(", ".", "[", ";", " ", ","])
    return s


def cred_lines_fragment():
    tok = R.choice(["hunter2!", "Tr0ub4dor&3", "s3cret", rs(ALNUM, rn(4, 16)), rs(DIG, rn(5, 14)),
                    "v1.2.3", "10:30", "my-slug-here", "https://x.io", "/home/me", "me@example.com",
                    "1password", "\"quoted9x\"", "(paren7x)", "[masked:token]", "abc", "word"])
    return R.choice([
        "Password: " + tok, "password " + tok, "Login: admin\nPassword: " + tok, "Логин и пароль:\n" + tok,
        "логин: user\n\n" + tok, "credentials\n" + tok + " " + tok, "Login and password:\n" + tok,
        "last login: " + tok, "passphrase = " + tok, "учётка " + tok, "creds: " + tok + " " + words(6),
        "Password:\n" + words(rn(1, 3)), "Password\n" + " ".join([tok] * rn(1, 8)), "pwd/" + tok,
        "Logins\n" + tok, "login / pass\n" + tok, "пароль: " + tok + ", " + tok])


def b64_line():
    return R.choice(["", "  ", "\t"]) + rs(B64, rn(38, 80)) + "=" * rn(0, 2)


def pem():
    label = R.choice(["RSA PRIVATE KEY", "CERTIFICATE", "OPENSSH PRIVATE KEY", "EC"])
    body = "\n".join(rs(B64, 64) for _ in range(rn(1, 4)))
    end = R.choice(["\n-----END " + label + "-----", "", "\n-----END OTHER-----"])
    return "-----BEGIN " + label + "-----\n" + body + end


def data_uri():
    return ("data:" + R.choice(["image/png", "text/plain", "application/json"])
            + R.choice(["", ";charset=utf-8"]) + ";base64," + rs(B64, rn(10, 60)) + "=" * rn(0, 2))


def misc():
    return R.choice([
        rs(LC, 4) + "." + rs(LC, 5) + "@" + R.choice(["example.com", "mail.ru", "x.io"]),
        "%08x-%04x-%04x-%04x-%012x" % (R.getrandbits(32), R.getrandbits(16), R.getrandbits(16),
                                        R.getrandbits(16), R.getrandbits(48)),
        "v" + ".".join(str(rn(0, 20)) for _ in range(3)), R.choice(CAMEL), "order #" + rs(DIG, 9),
        "/usr/local/lib/python3.12/site-packages/" + rs(LC, 8) + "/" + rs(ALNUM + "/", 30),
        "\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0660\u0661\u0662", "１２３４５６",
        "Σίσυφος ΣΑΣ", "x" * rn(10, 20), "foo_bar-baz_qux", "🔑 " + rs(ALNUM, 24), rs(DIG, 6)])


FRAGMENTS = [(vendor_key, 14), (iban, 4), (card, 6), (phone, 6), (otp, 5), (seed_phrase, 3),
             (url, 8), (header, 5), (kv, 12), (cred_lines_fragment, 8), (b64_line, 3), (pem, 1),
             (data_uri, 1), (misc, 8), (lambda: words(rn(1, 8)), 20)]
TOTAL = sum(w for _, w in FRAGMENTS)
SEPS = [" ", " ", "\n", ", ", "\t", " | ", "\n\n", ": ", "=", " — ", "\r\n"]


def fragment():
    r = R.random() * TOTAL
    for fn, w in FRAGMENTS:
        r -= w
        if r < 0:
            return fn()
    return words(3)


def text():
    n = R.choice([1, 1, 1, 2, 2, 3, 4, 6])
    parts = [fragment() for _ in range(n)]
    out = parts[0]
    for p in parts[1:]:
        out += R.choice(SEPS) + p
    return out


# ---- Corpus -------------------------------------------------------------------------------

PATTERNS = {"RE_PEM": RE_PEM, "RE_DATA_URI": RE_DATA_URI, "RE_WORDRUN": RE_WORDRUN,  # noqa: F821
            "RE_URL_CRED": RE_URL_CRED, "RE_URL_PARAM": RE_URL_PARAM,  # noqa: F821
            "RE_AUTH_HEADER": RE_AUTH_HEADER, "RE_BEARER": RE_BEARER, "RE_KV": RE_KV,  # noqa: F821
            "RE_KV_HINT": RE_KV_HINT, "RE_CRED_LABEL": RE_CRED_LABEL,  # noqa: F821
            "RE_CRED_STRONG_END": RE_CRED_STRONG_END, "RE_B64_LINE": RE_B64_LINE,  # noqa: F821
            "RE_SECRET_40": RE_SECRET_40, "RE_HEX_RUN": RE_HEX_RUN, "RE_B64": RE_B64,  # noqa: F821
            "RE_RANDOM": RE_RANDOM, "RE_IBAN": RE_IBAN, "RE_CARD": RE_CARD, "RE_OTP1": RE_OTP1,  # noqa: F821
            "RE_OTP2": RE_OTP2, "RE_PHONE": RE_PHONE, "RE_LONG_RUN": RE_LONG_RUN,  # noqa: F821
            "RE_PLACEHOLDER": RE_PLACEHOLDER, "RE_DOTTED": RE_DOTTED, "RE_SLUG": RE_SLUG,  # noqa: F821
            "RE_NAME_WORDS": RE_NAME_WORDS, "RE_VERSION": RE_VERSION, "RE_TIMEISH": RE_TIMEISH,  # noqa: F821
            "RE_DATEISH": RE_DATEISH, "RE_UUID_SHAPE": RE_UUID_SHAPE, "RE_WORDY": RE_WORDY,  # noqa: F821
            "RE_SECRET_LABEL": RE_SECRET_LABEL, "RE_PLAIN_CODE_LABEL": RE_PLAIN_CODE_LABEL,  # noqa: F821
            "RE_DIGITS_ONLY": RE_DIGITS_ONLY, "RE_EMAIL": RE_EMAIL,  # noqa: F821
            "PRIVATE_TITLE": PRIVATE_TITLE, "PARAMETER": PARAMETER}  # noqa: F821
for i, (kind, p) in enumerate(RE_KEYS):  # noqa: F821
    PATTERNS["RE_KEYS.%d" % (i + 1)] = p
ALL_PATTERNS = dict(PATTERNS, RE_ANY_DIGIT=RE_ANY_DIGIT, PRIVATE_MARK=PRIVATE_MARK,  # noqa: F821
                    RE_LONG_DIGITS=RE_LONG_DIGITS, RE_WS=RE_WS, MASKED_VALUE=MASKED_VALUE,  # noqa: F821
                    digit=DIGIT, lower=LOWER, upper=UPPER, alpha=ALPHA, letter=LETTER,  # noqa: F821
                    nonDigit=NON_DIGIT, token=TOKEN, identifier=IDENTIFIER, special=SPECIAL,  # noqa: F821
                    lowerRun=LOWER_RUN, slugSep=SLUG_SEP, slugPart=SLUG_PART,  # noqa: F821
                    plusDigits=PLUS_DIGITS, digitRun=DIGIT_RUN, phoneSep=PHONE_SEP)  # noqa: F821
for name, p in sorted(ALL_PATTERNS.items()):
    kind = [k for k, q in RE_KEYS if q is p]  # noqa: F821
    emit("P", name, esc(p.pattern), str(int(p.flags & ~re.UNICODE)), kind[0] if kind else "")  # noqa: F821

LABELS = [None, "", "Password", "PIN", "ZIP code", "Codex", "Promo code", "Verification code", "Email",
          "Код страны", "Security answer", "API key", "Country code", "Postal code PIN", "Пароль",
          "Name", "seed phrase", "Bar-code", "Recovery code", "Comment"]

N = 10000
for n in range(N):
    t = text()
    if n % 40 == 0:
        t = t + "\n" + "\n".join(text() for _ in range(rn(3, 6)))  # long multi-line texts
    emit("T", esc(t))
    emit("mask", delta(t, mask(t)))  # noqa: F821
    if n % 3 == 0:
        cap = R.choice([1, 5, 20, 80, 300, 0, -2])
        emit("scrub", str(cap), delta(t, scrub(t, cap)))  # noqa: F821
    if n % 5 == 1:
        cap = R.choice([5, 40, 120])
        emit("short", str(cap), delta(t, mask_short(t, cap)))  # noqa: F821
    if n % 4 == 2 or len(t) < 12:
        label = R.choice(LABELS)
        value = t if R.random() < 0.5 else R.choice(
            [rs(DIG, rn(2, 9)), "12 34", " 12-34-56 ", rs(ALNUM, rn(8, 140)), "hunter2", ""])
        emit("input", esc(label), esc(value), delta(value, mask_input(value, label)))  # noqa: F821
        emit("all", esc(label), delta(value, mask_all(value, label)))  # noqa: F821
    if n % 14 == 3:
        for name, p in sorted(PATTERNS.items()):
            spans = [m.span() for m in p.finditer(t)]
            if spans:
                emit("S", name, ",".join("%d-%d" % s for s in spans))
    if n % 6 == 4:
        lines = t.split("\n")
        blocks, i = [], 0
        while i < len(lines):
            k = rn(1, 3)
            blocks.append("\n".join(lines[i:i + k]))
            i += k
        blocks = [None if R.random() < 0.1 else b for b in blocks]
        if len(blocks) < 2:
            blocks.append(R.choice(["hunter2x9", "word", None, cred_lines_fragment()]))
        out = mask_blocks(blocks)  # noqa: F821
        emit("B", "\x1e".join(esc(b) for b in blocks),
             "\x1e".join(delta(b, o) if b is not None else NONE for b, o in zip(blocks, out)))
    if n % 18 == 5:
        keys = ["threadId", "note", "id", "body", "user", "subject", "labelIds", "payload", "ts"]
        def value(d):
            r = R.random()
            if d > 2 or r < 0.45:
                return R.choice([t, text(), rs(HEXL, 40), 12, 1.5, True, None, "", vendor_key()])
            if r < 0.75:
                return {R.choice(keys): value(d + 1) for _ in range(rn(0, 4))}
            return [value(d + 1) for _ in range(rn(0, 3))]
        doc = value(0)
        max_str = R.choice([10, 40, 500])
        dumps = lambda v: _json.dumps(v, ensure_ascii=False)
        emit("J", esc(dumps(doc)), esc(dumps(sanitize(doc))),  # noqa: F821
             esc(dumps(mask_questions(doc))), str(max_str),  # noqa: F821
             esc(dumps(mask_raw(doc, max_str))))  # noqa: F821

# ---- Default exclusion rules --------------------------------------------------------------

BUNDLES = ["com.1password.1password", "COM.AgileBits.OnePassword7", "com.markmcguill.strongbox.mac",
           "com.apple.Passwords", "com.apple.safari", "com.google.Chrome", "com.dashlane.dashlanephonefinal",
           "com.keepersecurity.passwordmanager", "in.sinew.enpass-desktop", "org.mozilla.firefox",
           "com.apple.systempreferences", "com.microsoft.VSCode", "", None]
TITLES = ["Passwords", "Passwords ", ".env — myproject", "config/.env.local - Visual Studio Code",
          "id_rsa.pub", "~/.ssh/id_ed25519", "credentials.json", "service-account-prod.json",
          "secrets.yaml — repo", "notes.envy", "server.pem", "vault.kdbx", "API Keys – Dashboard",
          "Personal access tokens", "Recovery codes", "Secret Recovery Phrase", "Secrets Manager",
          "Environment Variables – my-app – Vercel", "#passwords (channel)", "Пароли", "Доступы — Notion",
          "Gmail — Private Browsing", "New Tab - Incognito", "Bing — InPrivate", "Инкогнито",
          "Private browsing guide", "Password manager tips", "apikey docs", "", None, "README.md"]
URLS = ["https://my.1password.com/vault", "https://1password.com", "https://start.1password.eu/x",
        "https://vault.bitwarden.com/#/login", "https://x.vault.bitwarden.com", "http://www.lastpass.com/",
        "https://lastpass.com", "https://passwords.google.com", "https://www.keepersecurity.com/vault",
        "https://keepersecurity.eu", "https://app.dashlane.com", "https://pass.proton.me/",
        "https://example.com", "http://[::1", "not a url", "", None, "https://APP.NORDPASS.COM/login"]
for b in BUNDLES:
    emit("X", "bundle", esc(b), esc(by_bundle(DEFAULT_RULES, b)))  # noqa: F821
for u in URLS:
    emit("X", "host", esc(u), esc(by_host(DEFAULT_RULES, u)))  # noqa: F821
for b in BUNDLES:
    for t in TITLES:
        for browser in (False, True):
            emit("X", "title", esc(b), esc(t), "1" if browser else "0",
                 esc(by_title(DEFAULT_RULES, b, t, browser)))  # noqa: F821
for kind in ["button", "text", "window", "group"]:
    for t in ["InPrivate", "  incognito ", "Private Browsing mode", "режим инкогнито", "private browsing"]:
        emit("X", "mark", kind, esc(t), "1" if is_private_mark(kind, t) else "0")  # noqa: F821
emit("F", esc(_json.dumps(DEFAULT_DOC, ensure_ascii=False, indent=2) + "\n"))


# ---- Long runs ----------------------------------------------------------------------------
# Captured screens hold long runs (a base64 blob, a line of dots, a minified file). Shapes
# whose Python answer is fast (the e-mail pattern finds its matches at once) run from 1 KiB
# to 1 MiB; shapes on which the Python patterns backtrack over the whole run stop at 16 KiB.

import hashlib as _hashlib

LR = random.Random(20270301)


def recipe_text(pieces):
    return "".join(unit * count for count, unit in pieces)


def recipe(pieces):
    return "\x1e".join("%d\x1f%s" % (count, esc(unit)) for count, unit in pieces)


def sha(s):
    return _hashlib.sha256(s.encode("utf-8", "surrogatepass")).hexdigest()


def b64_with_mail(n):
    body = "".join(LR.choice(B64) for _ in range(n))
    for k in range(n // 700):
        i = LR.randint(0, len(body))
        body = body[:i] + LR.choice([" anna.k@example.com ", "\nbob+x@mail.ru\n", "x.y@z.io", "@", "a@b."]) + body[i:]
    return body


def runs(unit, size):
    return [(max(1, size // len(unit)), unit)]


FAST = [1 << 10, 1 << 16, 1 << 20]
SLOW = [1 << 10, 1 << 12, 1 << 14]
LONG_SHAPES = [
    (FAST, lambda n: runs(b64_with_mail(4096), n)),
    (FAST, lambda n: runs(b64_with_mail(4096).replace("/", "").replace("\n", ""), n)),
    (FAST, lambda n: runs("wwwwwwww@xx.yy ", n)),
    (FAST, lambda n: runs("w@", n)),
    (FAST, lambda n: runs("a@b.", n)),
    (FAST, lambda n: runs(".@.", n)),
    (FAST, lambda n: [(n // 3, "w"), (1, "@"), (n // 3, "x"), (1, "."), (n // 3, "y")]),
    (FAST, lambda n: [(n // 3, "a."), (1, "@"), (n // 3, "b-"), (1, "."), (n // 3, "c.")]),
    (FAST, lambda n: runs("ab12 ", n)),
    (FAST, lambda n: runs("1 ", n)),
    (FAST, lambda n: runs("=", n)),
    (FAST, lambda n: runs("\u00e9\u00df ", n)),
    (SLOW, lambda n: runs("w", n)),
    (SLOW, lambda n: runs("a.", n)),
    (SLOW, lambda n: runs("1-", n)),
    (SLOW, lambda n: runs("12-34 ", n)),
    (SLOW, lambda n: runs("sk-", n)),
    (SLOW, lambda n: runs("eyJ-", n)),
    (SLOW, lambda n: runs("2024-eyJ", n)),
    (SLOW, lambda n: [(n // 2, "w"), (1, "@"), (n // 2, "x")]),
    (SLOW, lambda n: [(n // 2, "a."), (1, "@b.c")]),
    (SLOW, lambda n: [(n // 2, "w"), (1, "@x.y"), (n // 2, "w")]),
]
for sizes, shape in LONG_SHAPES:
    for n in sizes:
        pieces = shape(n)
        t = recipe_text(pieces)
        emit("L", recipe(pieces), sha(mask(t)), esc(scrub(t, 300)), sha(scrub(t, 10 ** 12)))  # noqa: F821

TOMB_DOMAIN = b"tavrel.forget/1\x1f"


def tomb_hash(x, key):
    return _hashlib.blake2b(TOMB_DOMAIN + x.encode("utf-8"), digest_size=16, key=key.encode()).hexdigest()


def tomb_holds(text, key, terms):
    """TombstoneMatcher.holds: every window of the casefolded text whose length is a
    tombstoned length, except a window equal to the one before it (inside a run of one code
    point), hashed and looked up."""
    by_length = {}
    for term in terms:
        folded = term.casefold()
        by_length.setdefault(len(folded), set()).add(tomb_hash(folded, key))
    t = text.casefold()
    for n in sorted(by_length):
        if n <= 0 or n > len(t):
            continue
        hashes = by_length[n]
        run = 1  # length of the run of equal code points ending at the window's last one
        for end in range(1, len(t)):
            run = run + 1 if t[end] == t[end - 1] else 1
            start = end - n + 1
            if start < 0:
                continue
            if start > 0 and run > n:
                continue
            if tomb_hash(t[start:end + 1], key) in hashes:
                return True
        if n == 1 and tomb_hash(t[0], key) in hashes:
            return True
    return False


TOMB_CASES = [
    ([(1 << 20, "z")], [[(4000, "z")]]),
    ([(1 << 20, "z")], [[(1 << 19, "z")], [(10, "q")]]),
    ([(1 << 20, "Z")], [[(3, "zZz")]]),
    ([(1 << 12, "z"), (1, "q"), (1 << 18, "z")], [[(1 << 12, "z"), (1, "q"), (1, "z")]]),
    ([(1 << 18, "z"), (1, "q"), (1 << 12, "z")], [[((1 << 12) + 1, "z")], [(70, "q")]]),
    ([(1 << 18, "z"), (1, "q"), (16, "z")], [[((1 << 18) + 1, "z")]]),
    ([(1 << 16, "\u00df")], [[(4001, "s")]]),
    ([(1 << 16, "\u00df")], [[(1, "s"), (2000, "\u00df")]]),
    ([(1 << 14, "ab")], [[(999, "ab"), (1, "a")]]),
    ([(1 << 14, "ab")], [[(999, "ab"), (1, "c")]]),
    ([(1 << 16, "\u212a")], [[(70, "k")]]),
    ([(1 << 12, "w"), (1, "\u0130"), (1 << 12, "w")], [[(1, "w"), (1, "i\u0307"), (1, "w")]]),
    ([(1 << 10, "a."), (1, "alice"), (1 << 10, "a.")], [[(1, "ALICE")], [(500, "a.")]]),
]
for text_pieces, term_pieces in TOMB_CASES:
    text = recipe_text(text_pieces)
    terms = [recipe_text(p) for p in term_pieces]
    for key in ["", "k3y"]:
        emit("W", recipe(text_pieces), key, "\x1d".join(recipe(p) for p in term_pieces),
             "1" if tomb_holds(text, key, terms) else "0")
