#!/usr/bin/env python3
"""Writes tests/fixtures/flow/evidence_sha256.tsv: byte ranges of generated multi-byte texts
and, for each, the SHA-256 that hashlib gives the cited text, or "-" when the range cannot be
cited (empty, or cutting a character). The flow store's evidence references must agree."""
import hashlib
import os
import random

ALPHABET = ["a", "Z", " ", "\n", "é", "ß", "Ω", "中", "文", "€", "😀", "👩‍💻", "\u0301", "ﬁ", "\t"]


def main():
    rng = random.Random(20261217)
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "flow",
                       "evidence_sha256.tsv")
    lines = ["# text_hex\tstart\tend\tsha256 (- when the range cannot be cited)"]
    for _ in range(60):
        text = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 24)))
        data = text.encode("utf-8")
        for _ in range(6):
            lo = rng.randint(0, len(data))
            hi = rng.randint(lo, len(data))
            piece = data[lo:hi]
            try:
                digest = hashlib.sha256(piece.decode("utf-8").encode("utf-8")).hexdigest()
            except UnicodeDecodeError:
                digest = "-"
            if lo == hi:
                digest = "-"
            lines.append(f"{data.hex()}\t{lo}\t{hi}\t{digest}")
        # Ranges on character boundaries, which can always be cited when not empty.
        bounds = [len(text[:i].encode("utf-8")) for i in range(len(text) + 1)]
        for _ in range(4):
            lo, hi = sorted(rng.sample(bounds, 2)) if len(bounds) > 1 else (0, len(data))
            if lo == hi:
                continue
            lines.append(f"{data.hex()}\t{lo}\t{hi}\t{hashlib.sha256(data[lo:hi]).hexdigest()}")
        lines.append(f"{data.hex()}\t0\t{len(data)}\t{hashlib.sha256(data).hexdigest()}")
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
