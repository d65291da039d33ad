"""The Python mask (scripts/oracle_mask.py) on the texts of bench-engine-mask, for comparison.

Prints MB/s per kind of screen (plain, dense, credential), the median of five rounds.
Usage: python3 bench/engine_mask_bench.py
"""
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
g = {"__name__": "oracle_mask"}
exec(open(os.path.join(repo, "scripts", "oracle_mask.py"), encoding="utf-8").read(), g)
g["load_seed_words"](open(os.path.join(repo, "engine-mask", "seed_words.txt"), encoding="utf-8").read())
mask = g["mask"]


def screens(text, size):
    out, cur = [], ""
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        cur += line + "\n"
        if len(cur.encode()) >= size:
            out.append(cur)
            cur = ""
    if cur:
        out.append(cur)
    return out


def dense_text():
    out, i = "", 0
    while len(out.encode()) < 64 * 1024:
        n = str(i)
        out += ("Ticket " + n + ": mail anna." + n + "@example.com, call +1 (555) 010-" +
                str(1000 + i % 9000) + ", card 4111 1111 1111 1111\n")
        out += "IBAN GB82 WEST 1234 5698 7654 32 and key ghp_Ab1Cd2Ef3Gh4Ij5Kl6Mn7Op8Qr9St" + n + "\n"
        out += ("https://x.io/cb?token=abcdefghij" + n + "&page=2 and your code is " +
                str(100000 + i) + "\n")
        i += 1
    return out


def credential_text():
    out, i = "", 0
    while len(out.encode()) < 16 * 1024:
        n = str(i)
        out += "Server " + n + " deployment checklist and the notes from the review\n"
        out += "Login: user" + n + "\nPassword: Xy" + n + "pass!\n\n"
        i += 1
    return out


def rate(texts):
    size = sum(len(t.encode()) for t in texts)
    rounds = []
    for _ in range(5):
        start = time.perf_counter()
        for t in texts:
            mask(t)
        rounds.append(size / (time.perf_counter() - start) / 1e6)
    return statistics.median(rounds)


plain = open("/usr/share/common-licenses/GFDL-1.3", encoding="utf-8").read()
for name, texts in [("plain", screens(plain, 4096)), ("dense", screens(dense_text(), 4096)),
                    ("credential", [credential_text()])]:
    print("%-10s %8.2f MB/s" % (name, rate(texts)))
sys.stdout.flush()
