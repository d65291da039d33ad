#!/usr/bin/env python3
"""CPython's times for the operations of bench/pystr_bench.cc, on the same 1 MB texts
(strip: every line of the text, padded with two spaces on each side).

Prints milliseconds per call (best of five timeit runs), to compare with bench-pystr.
"""
import timeit

WORDS_ASCII = [
    "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "Window", "Title", "Inbox",
    "(3)", "message", "from", "Alice", "about", "report", "2024", "MAIL", "tab", "editor",
    "file.txt", "https://example.com/a?b=c", "notes", "meeting"]
WORDS_MIXED = [
    "caf\u00e9", "\u00c9COLE", "stra\u00dfe", "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3",
    "\u03bb\u03cc\u03b3\u03bf\u03c2", "\u041c\u043e\u0441\u043a\u0432\u0430", "\u0130stanbul",
    "\u212aelvin", "na\u00efve", "\U0001F600ok", "\U00010400\U00010428", "fox", "The",
    "\u01c4ungla", "r\u00e9sum\u00e9", "ma\u00f1ana", "Inbox", "\u00e5ngstr\u00f6m"]


def make_text(words):
    out, size, x, n = [], 0, 42, 0
    while size < 1000000:
        x = (x * 6364136223846793005 + 1442695040888963407) % 2**64
        w = words[(x >> 33) % len(words)]
        n += 1
        sep = "\n" if n % 12 == 0 else " "
        out.append(w + sep)
        size += len((w + sep).encode())
    return "".join(out)


def main():
    for label, words in (("ascii", WORDS_ASCII), ("mixed", WORDS_MIXED)):
        s = make_text(words)
        lines = ["  " + line + "  " for line in s.splitlines()]

        def strip_lines():
            for line in lines:
                line.strip()

        for name, fn in (("split", lambda: s.split()), ("lower", lambda: s.lower()),
                         ("find", lambda: s.find("zebra-quartz")),
                         ("casefold", lambda: s.casefold()), ("upper", lambda: s.upper()),
                         ("strip", strip_lines)):
            number = 20
            best = min(timeit.repeat(fn, number=number, repeat=5)) / number
            print("%-8s %-5s %8.3f ms" % (name, label, best * 1000))


if __name__ == "__main__":
    main()
