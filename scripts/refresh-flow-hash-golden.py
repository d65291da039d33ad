#!/usr/bin/env python3
"""Writes tests/fixtures/flow/fnv1a_short.tsv: generated texts (as hexadecimal UTF-8 bytes) and
the 64-bit FNV-1a of their bytes as 16 lowercase hexadecimal digits, computed here on its own.
The flow's short hash must agree."""
import os
import random

ALPHABET = ["a", "Z", "0", " ", "\n", "\t", "\x00", "\x7f", "é", "ß", "Ω", "中", "😀",
            "👩‍💻", "\u0301", "⠋", "✳", "/", "\"", "\\"]


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def main():
    rng = random.Random(20261218)
    texts = ["", "a", "abc", "foobar", "hello world"]
    for _ in range(200):
        texts.append("".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 64))))
    # Long tails, as a terminal's last screen gives them.
    for n in (1000, 8192):
        texts.append("".join(rng.choice(ALPHABET) for _ in range(n)))
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "flow",
                       "fnv1a_short.tsv")
    lines = ["# text_hex\tfnv1a64"]
    for text in texts:
        data = text.encode("utf-8")
        lines.append(f"{data.hex() or '-'}\t{fnv1a64(data)}")
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
