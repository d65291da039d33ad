# Asks CPython 3.12 (Unicode 15.0.0) for the answers of the capture import's pure rules: the
# URL rules and thing keys, and the typed-text ranges and edit regions (difflib, \w, str
# methods). The program holds a transcription of those rules in Python.
#
# Run inside Pyodide by scripts/refresh-python-oracle-ingest; prints
# tests/fixtures/ingest/capture-python.golden on standard output. Inputs are hand-picked and
# drawn by a seeded generator, so a refresh regenerates the same inputs and only the
# answers can change.
#
# Format: one JSON array per line: the operation's name, its arguments, then its answer
# (null for None; for an exception, {"error": message}).
import difflib
import json
import random
import re
import sys
import urllib.parse as up

rng = random.Random(20251218)

NOISE = re.compile(
    r"^(utm_\w*|fbclid|gclid|dclid|gbraid|wbraid|msclkid|mc_cid|mc_eid|igshid|igsh|si|ref|ref_src"
    r"|ref_url|referrer|_hsenc|_hsmi|spm|trk|trkInfo|lipi|originalSubdomain|feature|pp|t|s|ved|ei"
    r"|sa|usg|sca_esv|sxsrf|oq|gs_lp|gs_lcrp|sclient|uact|source|src|via|_ga|_gl|cid|rlz|biw|bih"
    r"|dpr|ictx|zx|no_sw_cr|usp|pvs)$", re.I)
SEARCH_PARAMS = ["q", "query", "search_query", "keywords", "text", "search"]


def is_web(u):
    if not u:
        return False
    if u.split(":", 1)[0].lower() not in ("http", "https"):
        return False
    try:
        up.urlsplit(u).port
    except ValueError:
        return False
    return True


def canonical_url(u):
    p = up.urlsplit(u)
    host = (p.hostname or "").lower()
    if host.startswith("www."):
        host = host[4:]
    port = p.port
    if port and not (port == 80 and p.scheme == "http") and not (port == 443 and p.scheme == "https"):
        host = "%s:%d" % (host, port)
    path = re.sub("/{2,}", "/", p.path or "/")
    if len(path) > 1:
        path = path.rstrip("/")
    pairs = sorted((k, v) for k, v in up.parse_qsl(p.query) if not NOISE.match(k))
    query = up.urlencode(pairs)
    frag = p.fragment if ("/" in p.fragment or p.fragment.startswith("!")) else ""
    return host + path + ("?" + query if query else "") + ("#" + frag if frag else "")


def host_of(u):
    if not is_web(u):
        return None
    try:
        h = (up.urlsplit(u).hostname or "").lower()
    except ValueError:
        return None
    return h[4:] if h.startswith("www.") else h


def key_host(k):
    h = re.split("[/?#]", k or "", maxsplit=1)[0].split(":")[0]
    return h or None


def key_base(k):
    return re.split("[?#]", k or "", maxsplit=1)[0].rstrip("/")


def url_base(u):
    if not is_web(u):
        return None
    try:
        p = up.urlsplit(u)
    except ValueError:
        return None
    h = (p.hostname or "").lower()
    h = h[4:] if h.startswith("www.") else h
    return h + ((p.path or "/").rstrip("/") or "/")


def search_query(u):
    if not is_web(u):
        return None
    try:
        pairs = up.parse_qsl(up.urlsplit(u).query)
    except ValueError:
        return None
    for k, v in pairs:
        if k.lower() in SEARCH_PARAMS and v.strip() and len(v) < 300:
            return v.strip()
    return None


# Titles in the thing cases are already clean (single blanks, no counters or decoration),
# so the title cleaner is the identity on them and its normal form is lower().
def thing_of(bundle, app, title, url, doc, url_key, sub_key, excluded):
    b = str(bundle)
    ctitle = title or ""
    if excluded:
        return {"key": "excluded:" + b, "kind": "excluded", "title": app or bundle or "",
                "place": "excluded"}
    if url_key:
        host = key_host(url_key)
        return {"key": "url:" + url_key + ("~" + sub_key if sub_key else ""), "kind": "page",
                "title": ctitle, "url": url, "host": host, "place": host or bundle,
                "urlKey": url_key}
    if is_web(url):
        host = host_of(url)
        return {"key": "url:" + canonical_url(url), "kind": "page", "title": ctitle, "url": url,
                "host": host, "place": host or bundle}
    if doc and not doc.endswith("/"):
        return {"key": "doc:" + doc, "kind": "doc", "title": ctitle, "docPath": doc,
                "place": bundle}
    return {"key": "win:" + b + ":" + ctitle.lower(), "kind": "window",
            "title": ctitle or app or bundle, "docPath": doc, "place": bundle}


# Typed text: the pure rules.
WORD = re.compile(r"\w")
BLANKS = re.compile(r"[ \t]*\n\s*")


def text_diff(a, b):
    n = min(len(a), len(b))
    p = 0
    while p < n and a[p] == b[p]:
        p += 1
    s = 0
    while s < n - p and a[len(a) - 1 - s] == b[len(b) - 1 - s]:
        s += 1
    return p, len(a) - s, len(b) - s


def widen(t, lo, hi):
    if lo < len(t) and WORD.match(t[lo]):
        while lo > 0 and WORD.match(t[lo - 1]):
            lo -= 1
    if hi > 0 and WORD.match(t[hi - 1]):
        while hi < len(t) and WORD.match(t[hi]):
            hi += 1
    return lo, hi


def tokens(t):
    out, i = [], 0
    while i < len(t):
        if t[i].isspace():
            i += 1
            continue
        j = i
        while j < len(t) and not t[j].isspace():
            j += 1
        out.append((i, j))
        i = j
    return out


def typed_ranges(old, new):
    old, new = old or "", new or ""
    p, oe, ne = text_diff(old, new)
    om, nm = old[p:oe], new[p:ne]
    if not nm.strip():
        return [], "deleted"
    if len(om.strip()) >= 20 and len(nm.strip()) >= 20:
        if len(om) > 4000 or len(nm) > 4000:
            return [], "replaced"
        ot = [om[a:b] for a, b in tokens(om)]
        nt = [(a + p, b + p) for a, b in tokens(nm)]
        m = difflib.SequenceMatcher(None, ot, [new[a:b] for a, b in nt], autojunk=False)
        if m.ratio() < 0.3:
            return [], "replaced"
        ranges = [(nt[j1][0], nt[j2 - 1][1]) for tag, i1, i2, j1, j2 in m.get_opcodes()
                  if tag in ("replace", "insert") and j1 < j2]
        return (ranges, None) if ranges else ([], "deleted")
    return [widen(new, p, ne)], None


def edit_region(old, new):
    ranges, _ = typed_ranges(old, new)
    return BLANKS.sub("\n", " … ".join(new[a:b].strip() for a, b in ranges).strip())


def touched_lines(t, lo, hi):
    out, b = [], 0
    for line in t.split("\n"):
        c = b + len(line)
        s, e = max(lo, b), min(hi, c)
        if s < e and t[s:e].strip():
            out.append([line.strip(), s - b, e - b, line])
        b = c + 1
    return out


out = []


def emit(*fields):
    out.append(json.dumps(list(fields), ensure_ascii=True))


def guarded(f, *args):
    try:
        return f(*args)
    except ValueError as e:
        return {"error": str(e)}


URLS = [
    "https://WWW.Example.COM:443//a//b/?utm_source=x&b=2&a=1#top",
    "http://example.com:80", "https://example.com:80/x", "http://example.com:443/",
    "http://example.com:8080/a/", "https://example.com/#/route/1", "https://e.com/#!bang",
    "https://e.com/?q=&x", "https://e.com/search?q=+", "https://e.com/?UTM_Medium=a&refx=1&utmx=2",
    "https://e.com/?Ref=1&ref=2&REF_SRC=3&fbclid=z&keep=1", "HTTPS://E.com/?b=2&a=2&a=1",
    "https://e.com:99999/", "https://e.com:-1/", "https://e.com:abc/", "http://[::1]:8080/x",
    "http://[bad/x", "ftp://example.com/file", "example.com/no/scheme", "mailto:a@b.c",
    "https://user:pw@www.host.org/p?x=%41%20b&y=a+b", "https://e.com/?q=%20hello%20&search=x",
    "https://e.com/?Query=two+words&q=first", "https://e.com/?q=" + "x" * 300 + "&text=later",
    "https://e.com/s?keywords=%E2%9C%93+check", "https://e.com/a?x=1#frag", "https://e.com",
    "https://e.com:0/a", "https://www./p", "http://WWW.EXAMPLE.com/Path/", "https://e.com/a;p?x",
    "https://e.com/?a=1&&b=2&c", "https://e.com/?%C3%A9=%C3%A8", "https://e.com/ü?ä=ö",
    "https://e.com/\u017fi", "https://e.com/?\u017fi=1&\u212aeep=2", "http:", "https://", "",
    "https://e.com/?ved=1&ei=2&sa=3&usg=4&oq=5&t=6&s=7&si=8&pp=9&trkInfo=1&TRKINFO=2",
    "https://e.com/?utm_=1&utm_a\n=2", "https://e.com//", "https://e.com///a///",
]
alphabet = ["a", "b", "/", "?", "#", "&", "=", ":", "%", "+", " ", "q", "www.", "E", "utm_x",
            "ref", "20", "é", "[", "]", "@", "."]
for _ in range(300):
    body = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14)))
    URLS.append(rng.choice(["http://", "https://", "HTTP://", "http://www.", "ftp://", ""]) + body)
for u in URLS:
    emit("isWeb", u, is_web(u))
    emit("canonicalURL", u, guarded(canonical_url, u))
    emit("hostOf", u, host_of(u))
    emit("urlBase", u, url_base(u))
    emit("searchQuery", u, search_query(u))
    emit("keyHost", u, key_host(u))
    emit("keyBase", u, key_base(u))
for k in [None, "", ":8080/x", "host:1/a", "h/a?b#c", "h?x/y", "a.com/b//?x", "a.com///"]:
    emit("keyHost", k, key_host(k))
    emit("keyBase", k, key_base(k))

THINGS = [
    ["com.x", "X", "Inbox", None, None, None, None, "private"],
    [None, None, None, None, None, "k.com/a", "sub", "yes"],
    ["com.x", None, None, None, None, None, None, "e"],
    [None, None, None, None, None, None, None, "e"],
    ["", "", None, None, None, None, None, "e"],
    ["com.b", "B", "Page", "https://www.Site.com/x", None, "Site.com:8/p?q", "s1", None],
    ["com.b", "B", "Page", None, None, ":7/p", None, None],
    ["com.b", "B", "Page", "https://www.Site.com:444//x/?utm_id=1&b=1&a=2#x", None, None, None, None],
    ["com.b", "B", "", "ftp://host/x", "/Users/a/doc.txt", None, None, None],
    ["com.b", "B", "Doc", None, "/Users/a/folder/", None, None, None],
    [None, None, None, None, None, None, None, None],
    ["", None, None, None, None, None, None, None],
    ["com.t", "Term", "", None, None, None, None, None],
    ["com.t", "", "", None, "", None, None, None],
    ["com.t", "Term", "Build Log", "https://e.com:99999/", None, None, None, None],
    ["com.t", "Term", "Build Log", "https:///nohost", None, None, None, None],
]
for fields in THINGS:
    emit("thingOf", fields, thing_of(*fields))

TYPED = [
    ["", "hello world"], [None, "hello world"], ["I like cats", "I like dogs"], ["cat", "cats"],
    ["abc def", "abc"], ["The quick brown fox jumps", "Entirely different words here now"],
    ["", ""], ["same", "same"], ["ab", "a b"], ["hello", "hello, world"], ["x", "   "],
    ["line one\nline two", "line one\nline two changed"], ["a\n\nb", "a\n  \nb\nc"],
    ["Dear team, the meeting is moved to Monday.",
     "Dear team, the meeting is moved to Tuesday at ten."],
    ["one two three four five six seven", "one two three four five six seven eight nine"],
    ["word_one", "word_one_two"], ["naïve café", "naïve cafés"], ["über", "überall"],
    ["x" * 4001, "y" * 4001], ["a b c d e f g h i j k l", "a b c d e f g h i j k l m"],
    ["first line\nsecond", "first line\nsecond\n\n   third  \n\t fourth"],
]
words = ["alpha", "beta", "gamma", "delta", "über", "naïve", "x1", "a_b", "—", "...", "\t",
         "\n", " ", "  ", "é", "日本", "2024"]
for _ in range(250):
    a = "".join(rng.choice(words) + rng.choice([" ", "", "\n"]) for _ in range(rng.randint(0, 12)))
    b = list(a)
    for _ in range(rng.randint(0, 4)):
        pos = rng.randint(0, len(b))
        if rng.random() < 0.6:
            b[pos:pos] = list(rng.choice(words) + rng.choice([" ", ""]))
        else:
            del b[pos:pos + rng.randint(1, 6)]
    TYPED.append([a, "".join(b)])
for old, new in TYPED:
    ranges, reason = typed_ranges(old, new)
    emit("typedRanges", old, new, [list(r) for r in ranges], reason)
    if len(old or "") + len(new or "") > 1000:
        continue
    emit("editRegion", old, new, edit_region(old, new or ""))
    emit("textDiff", old or "", new or "", list(text_diff(old or "", new or "")))
    t = new or ""
    emit("tokens", t, [list(r) for r in tokens(t)])
    for lo, hi in [(0, len(t)), (len(t) // 3, min(len(t), len(t) // 2 + 1)), (len(t), len(t))]:
        emit("widen", t, lo, hi, list(widen(t, lo, hi)))
        emit("touchedLines", t, lo, hi, touched_lines(t, lo, hi))

print("# CPython %s, generated by scripts/refresh-python-oracle-ingest; do not edit."
      % sys.version.split()[0])
print("\n".join(out))
