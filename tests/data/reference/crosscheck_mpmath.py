#!/usr/bin/env python3
"""Recomputes the reference digit files with mpmath, by other formulas where
there is a choice, and compares them byte for byte with the committed files.

    python3 tests/data/reference/crosscheck_mpmath.py [--full] [file ...]

Without --full the one-million-digit files of Pi and e are checked on their
first 100,000 digits (and on their published last ten digits); --full checks
them whole, which takes a while in pure-Python mpmath.
"""
import os
import sys

import mpmath
from mpmath import mp, mpf

HERE = os.path.dirname(os.path.abspath(__file__))
GUARD = 30

# Published last ten digits of Pi's first million decimals.
PI_MILLIONTH_TAIL = "5779458151"


def lemniscate():
    # Gauss's formula 8*arcsl(1/2) + 4*arcsl(7/23) = 2*varpi, with the lemniscate
    # arcsine arcsl(x) = x * 2F1(1/2, 1/4; 5/4; x^4) (the reference files use
    # the arithmetic-geometric mean instead).
    def arcsl(x):
        return x * mpmath.hyp2f1(mpf(1) / 2, mpf(1) / 4, mpf(5) / 4, x**4)

    return 8 * arcsl(mpf(1) / 2) + 4 * arcsl(mpf(7) / 23)


FORMULAS = {
    "pi.txt": lambda: +mp.pi,
    "e.txt": lambda: +mp.e,
    "pi_hex.txt": lambda: +mp.pi,
    "e_hex.txt": lambda: +mp.e,
    "golden_ratio.txt": lambda: +mp.phi,
    "sqrt_2.txt": lambda: mp.sqrt(2),
    "sqrt_3.txt": lambda: mp.sqrt(3),
    "sqrt_10.txt": lambda: mp.sqrt(10),
    "sqrt_1000001.txt": lambda: mp.sqrt(1000001),
    "log_2.txt": lambda: mp.log(2),
    "log_3.txt": lambda: mp.log(3),
    "log_10.txt": lambda: mp.log(10),
    "log_2147483647.txt": lambda: mp.log(2147483647),
    "arccoth_2.txt": lambda: mp.acoth(2),
    "arccoth_3.txt": lambda: mp.acoth(3),
    "arccoth_7.txt": lambda: mp.acoth(7),
    "arccoth_1000.txt": lambda: mp.acoth(1000),
    "zeta3.txt": lambda: mp.zeta(3),
    "lemniscate.txt": lemniscate,
    "catalan.txt": lambda: +mp.catalan,
    "euler_mascheroni.txt": lambda: +mp.euler,
}


def digits_text(value, base, n):
    """Integer part, '.', n fraction digits in the base, truncated."""
    scaled = mpmath.floor(value * mpf(base) ** (n + GUARD))
    q = int(scaled)
    guard = q % base**GUARD
    if guard == 0 or guard == base**GUARD - 1:
        raise SystemExit("guard digits leave the truncation in doubt")
    q //= base**GUARD
    ip, frac = divmod(q, base**n)
    if base == 10:
        return str(ip) + "." + str(frac).zfill(n)
    return format(ip, "x") + "." + format(frac, "x").zfill(n)


def check(name, full):
    with open(os.path.join(HERE, name), "rb") as f:
        stored = f.read().decode("ascii")
    point = stored.index(".")
    total = len(stored) - point - 1
    n = total if full or total <= 100000 else 100000
    base = 16 if name.endswith("_hex.txt") else 10
    mp.prec = int(n * (4 if base == 16 else 3.3219280948873623)) + 4 * GUARD + 64
    ours = digits_text(FORMULAS[name](), base, n)
    ok = stored[: point + 1 + n] == ours
    extra = ""
    if name == "pi.txt" and total == 1000000:
        tail_ok = stored.endswith(PI_MILLIONTH_TAIL)
        ok = ok and tail_ok
        extra = ", last ten digits " + ("match" if tail_ok else "DIFFER")
    print("%-22s %s on %d digits%s" % (name, "agrees" if ok else "DIFFERS", n, extra))
    return ok


def main():
    sys.set_int_max_str_digits(0)
    args = [a for a in sys.argv[1:] if a != "--full"]
    full = "--full" in sys.argv[1:]
    names = args or list(FORMULAS)
    print("mpmath", mpmath.__version__, "backend", mpmath.libmp.BACKEND)
    bad = [n for n in names if not check(n, full)]
    if bad:
        raise SystemExit("differences: " + ", ".join(bad))


if __name__ == "__main__":
    main()
