# Writes the golden answers of CPython's re for generated patterns and texts.
# Run by refresh-python-oracle-regex.mjs under Pyodide (CPython 3.12, Unicode 15.0.0);
# prints the golden file to standard output. Deterministic: a fixed seed.
#
# Line format (fields separated by TAB, strings escaped by esc()):
#   P <pattern> <flags> ok <groups>
#   P <pattern> <flags> E <exception type> <message> <position or ->
#   T <text> <search> <match> <fullmatch> <search pos=1 endpos=n-1> <finditer> <findall> <split> <sub> <subcount>
# A T line belongs to the P line before it. Offsets: "-" for no match, else the match's
# regs flattened with ","; finditer joins matches with ";"; findall items are joined with
# \x1e and tuple members with \x1f (a leading \x1d marks a tuple); split items likewise,
# "\x1d" standing for None.
import random
import re
import sys

random.seed(20261216)

def esc(s):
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

ALPHA = ["a", "b", "A", "B", "k", "K", "s", "S", "\u212a", "\u017f", "_", "1", "\u0663", " ", "\n",
         "\u00e9", "\u00c9", "\u00df", "\u0130", "\u0131", "i", "I", "\u03c3", "\u03a3", "\u03c2",
         "\U0001F600", "\U00010400", "\U00010428", "\u00a0", "-", ".", "\t"]
TEXT_ALPHA = ALPHA + ["a", "b", "a", "b", " ", "ab", "ba"]

LITS = ["a", "b", "A", "k", "s", "1", "_", " ", "\u00e9", "\u00df", "\u03c3", "\u212a", "\U0001F600",
        "\\.", "\\-", "\\n", "\\t", "\\x41", "\\u00e9", "\\U0001f600", "\\101", "\\0", "-", "i",
        "\u0130", "\U00010400"]
CLASSES = ["[ab]", "[^a]", "[a-c]", "[A-Z]", "[^\\n]", "[\\d]", "[\\w.]", "[\\s\\d]", "[^\\W]",
           "[k-s]", "[\u00e0-\u00ff]", "[\U0001F600-\U0001F64F]", "[\U00010400-\U0001044f]",
           "[a-]", "[]a]", "[\\]]", "[^ab\\d]", "[\u03c2]", "[I]", "[\\x00-\\x7f]", "[S-Z]"]
CATS = ["\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "."]
ANCHORS = ["^", "$", "\\A", "\\Z", "\\b", "\\B"]

def atom(d, st):
    r = random.random()
    if d <= 0 or r < 0.35:
        return random.choice(LITS)
    if r < 0.5:
        return random.choice(CLASSES)
    if r < 0.62:
        return random.choice(CATS)
    if r < 0.70:
        return random.choice(ANCHORS)
    if r < 0.76 and st["groups"] > 0 and not st["inlb"]:
        return "\\%d" % random.randint(1, st["groups"])
    kind = random.choice(["(", "(?:", "(?P<g%d>", "(?=", "(?!", "(?<=", "(?<!", "(?>", "(?i:", "(?-i:", "(?a:", "(?s:", "(?m:"])
    if kind.startswith("(?<") and kind != "(?P<g%d>":
        body = "".join(random.choice(LITS[:8]) for _ in range(random.randint(1, 2)))
        return kind + body + ")"
    if kind == "(?P<g%d>":
        kind = kind % st["named"]
        st["named"] += 1
    if kind in ("(", ) or kind.startswith("(?P<"):
        inner = alt(d - 1, st)
        st["groups"] += 1
        return kind + inner + ")"
    return kind + alt(d - 1, st) + ")"

def quant(a):
    r = random.random()
    if r < 0.6:
        return a
    q = random.choice(["*", "+", "?", "{2}", "{1,3}", "{,2}", "{2,}", "{0}", "{0,1}"])
    suf = random.choice(["", "", "?", "+"])
    if a in ANCHORS:
        return a
    return a + q + suf

def seq(d, st):
    return "".join(quant(atom(d, st)) for _ in range(random.randint(0, 4)))

def alt(d, st):
    parts = [seq(d, st)]
    while random.random() < 0.25:
        parts.append(seq(d, st))
    return "|".join(parts)

FLAGS = [0, 0, 0, re.I, re.M, re.S, re.A, re.I | re.A, re.I | re.M, re.X]

def gen_pattern():
    st = {"groups": 0, "named": 0, "inlb": False}
    p = alt(3, st)
    if random.random() < 0.1:
        p = random.choice(["(?i)", "(?s)", "(?m)", "(?a)", "(?x)"]) + p
    return p

BROKEN = ["(", ")", "[", "*", "+", "{", "\\", "(?", "(?P<", "(?<", "[z-a]", "\\8", "\\x4", "(?P=zz)",
          "\\q", "(?iu:a)", "(?-a:b)", "(?#", "{3,1}", "(?P<1>x)", "\\400", "(?<=a+)", "a**", "\\U00110000",
          "(?i", "(?x", "(?-", "(?i-", "(?i-s", "(?:", "(?P", "(?Px)", "(?<=a|bc)", "\\1", "(a)(?<=\\1)",
          "a{4294967295}", "a{2147483648}", "[\\d-z]", "(?(1)a|b)", "\\N{DASH}", "(?P<a>x)(?P<a>y)", "(?t:a)",
          "(?L)", "(?u)", "(?au)", "a(?i)", "(?i)(?m)b", "$*", "\\b+", "(?<!x)"]

def gen_broken():
    base = gen_pattern()
    b = random.choice(BROKEN)
    k = random.randint(0, len(base))
    return base[:k] + b + base[k:]

def gen_text():
    return "".join(random.choice(TEXT_ALPHA) for _ in range(random.randint(0, 9)))

def regs(m):
    if m is None:
        return "-"
    return ",".join("%d,%d" % r for r in m.regs)

def answers(rx, text):
    out = []
    n = len(text)
    out.append(regs(rx.search(text)))
    out.append(regs(rx.match(text)))
    out.append(regs(rx.fullmatch(text)))
    out.append(regs(rx.search(text, 1, n - 1)))
    out.append(";".join(regs(m) for m in rx.finditer(text)))
    items = []
    for it in rx.findall(text):
        if isinstance(it, tuple):
            items.append("\x1d" + "\x1f".join(it))
        else:
            items.append(it)
    out.append("\x1e".join(items))
    out.append("\x1e".join("\x1d" if x is None else x for x in rx.split(text)))
    tmpl = "<\\g<0>" + ("|\\1" if rx.groups >= 1 else "") + ">"
    s, c = rx.subn(tmpl, text)
    out.append(s)
    out.append(str(c))
    return out

def emit(fields):
    sys.stdout.write("\t".join(esc(f) for f in fields) + "\n")

def case(pattern, flags, texts):
    try:
        rx = re.compile(pattern, flags)
    except re.error as e:
        emit(["P", pattern, str(int(flags)), "E", "error", e.msg, "-" if e.pos is None else str(e.pos)])
        return
    except (OverflowError, ValueError, RecursionError) as e:
        emit(["P", pattern, str(int(flags)), "E", type(e).__name__, str(e), "-"])
        return
    emit(["P", pattern, str(int(flags)), "ok", str(rx.groups)])
    for t in texts:
        try:
            emit(["T", t] + answers(rx, t))
        except RecursionError:
            pass

print("# CPython %s re answers; generated by scripts/refresh-python-oracle-regex" % sys.version.split()[0])
for i in range(1600):
    p = gen_pattern()
    fl = random.choice(FLAGS)
    case(p, fl, [gen_text(), gen_text(), gen_text()])
for i in range(500):
    case(gen_broken(), random.choice(FLAGS), [gen_text()])
# Fixed hard cases.
for p, fl, ts in [
    ("x*", 0, ["abxd"]), ("|a", 0, ["aa"]), ("\\b", 0, ["a b"]), ("(?i)k", 0, ["\u212a", "K"]),
    ("(?i)(a)\\1", 0, ["aA", "Aa"]), ("(a)(?i:\\1)", 0, ["aA"]), ("(?i)[\U00010400]", 0, ["\U00010428"]),
    ("(?i)\u03c3", 0, ["\u03a3\u03c2\u03c3"]), ("(?i)ss", 0, ["\u00df", "SS"]), ("(?i)[^k]", 0, ["\u212a"]),
    ("\\B", 0, ["", "ab"]), ("$", re.M, ["a\nb\n"]), ("(?s).", 0, ["\n"]), ("(a|ab)(c|bcd)(d*)", 0, ["abcd"]),
]:
    case(p, fl, ts)

# Repeated groups that can match empty text, nested in other repeats, each pattern at every
# flag: Python ends a loop after an optional iteration that matched empty, so these finish
# at once in Python (and must in the engine).
NR = random.Random(20270302)
EMPTY_BODIES = ["a|", "|a", "a?", "(a)|", "b|()", "[ab]|", "a*", "(?:a|b)?", "\\b|a", "(?=a)|b",
                "a??", "k|", "\u03c3|", "(a|)", "ab|", "(?:)", "\\0|", "[\\s\\d]|", "\u0130|i"]
NESTED_QUANTS = ["*", "+", "?", "{0,3}", "{1,3}", "{2,}", "{0,61}", "{2,5}", "{0}", "{3}", "*?", "+?",
                 "??", "{1,3}?", "{2,}?", "*+", "++", "{0,3}+", "{2,4}+"]
NESTED_WRAPS = ["(%s)", "(?:%s)", "(?:%s|x)", "(%s|b)", "(?>%s)", "(?:c%s)", "(?i:%s)"]
ALL_FLAGS = [0, re.I, re.M, re.S, re.A, re.I | re.A, re.I | re.M, re.X, re.I | re.S | re.M]


def nested_pattern():
    p = NR.choice(EMPTY_BODIES)
    for _ in range(NR.randint(1, 3)):
        p = NR.choice(NESTED_WRAPS) % p + NR.choice(NESTED_QUANTS)
        if NR.random() < 0.3:
            p += NR.choice(["b", "a", "$", "\\Z", "(?=b)", "c", "\\1"])
    if NR.random() < 0.3:
        p = NR.choice(["a", "^", "\\b", "x", "[\\s\\d]^|"]) + p
    return p


def nested_text():
    return "".join(NR.choice(TEXT_ALPHA + ["a", "b", "ab", "c", "x"]) for _ in range(NR.randint(0, 8)))


for i in range(160):
    p = nested_pattern()
    ts = [nested_text(), nested_text(), nested_text()]
    for fl in ALL_FLAGS:
        case(p, fl, ts)
for fl in ALL_FLAGS:
    case("[\\s\\d]^|([\u03c2]|([ab](?>\\0|){0}|){1,3}){0,61}", fl,
         ["\u0131B\nIab\u03c2\u00e9A\u03c2", "aabbab", ""])
