#!/usr/bin/env python3
"""Writes constants/src/log_formula_tables.cpp: the tables of the Log(n)
formula generator.

    python3 constants/tools/gen_log_relations.py > constants/src/log_formula_tables.cpp

The stored formulas and the bases are fixed data, checked here exactly before
they are written. The relation rows are found by a search:

A relation for a medium prime p (11 to 251) is an argument x < 2^32 with
x - 1 and x + 1 both products of the primes 2 to 19, except that one of them
also holds p once or twice. Since 2*ArcCoth(x) = ln(x + 1) - ln(x - 1),

    ln p = a*ArcCoth(x) + sum (d_q / 2) ln q,

with a = +-2 (p once) or +-1 (p twice), the sign + when p divides x + 1.
Every such x is found by walking the 19-smooth numbers s below 2^32 and
testing p^e*s - 2 and p^e*s + 2 for smoothness.

Level of a relation: the smallest k such that it uses only the first k
primes. The search of the generator runs with k = 4 to 8 and takes, among the
rows of p, the last one of the leading run whose level is at most k. So the
rows kept for p are, for each k = 4..8, the largest argument of level at most
k, in ascending order (the levels then never decrease along the run):

- primary table: over all relations of p;
- secondary table: over the relations of p whose argument is used nowhere in
  the primary table, so that the two formulas of a number differ.

The output is deterministic: the same tables on every run.
"""
import sys

SMALL = [2, 3, 5, 7, 11, 13, 17, 19]
LIMIT = 1 << 32  # arguments lie below this


def primes_upto(n):
    return [p for p in range(2, n + 1) if all(p % d for d in range(2, int(p**0.5) + 1))]


PRIMES = primes_upto(251)
assert len(PRIMES) == 54

# Stored formulas: n -> [(argument, coefficient)], with Log(n) = sum c*ArcCoth(x).
STORED = {
    "primary": {
        2: [(26, 18), (4801, -2), (8749, 8)],
        11: [(65, 166), (485, -14), (769, -96), (19601, -48)],
        17: [(251, 588), (449, 222), (4801, -156), (8749, 252), (11663, -2)],
        29: [(449, 962), (1567, 1398), (1681, 700), (4801, -184), (8749, -398)],
        31: [(559, 1694), (1921, 982), (7937, -188), (12151, -862), (31249, -406)],
        41: [(575, 1832), (3361, 1062), (8749, 1190), (13121, 858), (56251, 568)],
        47: [(377, 1100), (751, 800), (4607, -302), (4801, -512), (8749, 344)],
        59: [(251, 848), (449, 316), (4801, -224), (8749, 366), (28673, 2)],
        67: [(251, 872), (449, 330), (4801, -228), (8749, 376), (17151, 2)],
        71: [(251, 885), (449, 333), (4801, -233), (8749, 381), (10081, 1)],
        127: [(255, 1006), (449, 378), (6859, 168), (31751, 308), (32257, 742)],
    },
    "secondary": {
        2: [(251, 144), (449, 54), (4801, -38), (8749, 62)],
        3: [(99, 114), (449, -28), (4801, 54), (8749, -16)],
        5: [(99, 167), (449, -41), (4801, 79), (8749, -23)],
        7: [(99, 202), (449, -50), (4801, 96), (8749, -28)],
        11: [(351, 498), (1079, 872), (4801, 554), (8749, 402), (19601, 188)],
        23: [(47, 98), (53, 56), (7775, -46), (24335, -18)],
        29: [(127, 184), (449, 594), (1567, 662), (1681, 332), (8749, -214)],
        31: [(449, 1694), (1921, -712), (4801, -188), (8749, 1020), (31249, -1426)],
        41: [(491, 1832), (3361, -770), (4801, 1190), (13121, -332), (56251, -622)],
        47: [(95, 400), (377, -100), (2351, -302), (4801, 190), (8749, -56)],
        59: [(1079, 3176), (1651, 848), (4801, 1788), (8749, 1530), (19601, 1166), (61951, 846)],
        61: [(351, 854), (1343, 1494), (4801, 950), (8749, 2184), (29281, 1816), (59291, 3312)],
        71: [(351, 885), (1079, 1551), (4801, 985), (10081, 715), (15124, 714), (19601, -381)],
    },
}

# Bases: kb -> (arguments, {q: row}) with sum row[j]*ArcCoth(arg[j]) = (ln q)/2.
BASES = {
    "primary": {
        4: ([251, 449, 4801, 8749],
            {2: [72, 27, -19, 31], 3: [114, 43, -30, 49], 5: [167, 63, -44, 72],
             7: [202, 76, -53, 87]}),
        5: ([351, 1079, 4801, 8749, 19601],
            {2: [72, 126, 80, 58, 27], 3: [114, 200, 127, 92, 43], 5: [167, 293, 186, 135, 63],
             7: [202, 354, 225, 163, 76], 11: [249, 436, 277, 201, 94]}),
        6: ([1574, 4801, 8749, 13311, 21295, 246401],
            {2: [270, 224, 472, 414, 855, 783], 3: [428, 355, 748, 656, 1355, 1241],
             5: [627, 520, 1096, 961, 1985, 1818], 7: [758, 629, 1325, 1162, 2400, 2198],
             11: [934, 775, 1633, 1432, 2958, 2709], 13: [999, 829, 1747, 1532, 3164, 2898]}),
        7: ([8749, 21295, 24751, 28799, 74359, 388961, 672281],
            {2: [1506, 1889, 1178, 954, -270, 2311, 1817],
             3: [2387, 2994, 1867, 1512, -428, 3663, 2880],
             5: [3497, 4386, 2735, 2215, -627, 5366, 4219],
             7: [4228, 5303, 3307, 2678, -758, 6488, 5101],
             11: [5210, 6535, 4075, 3300, -934, 7995, 6286],
             13: [5573, 6990, 4359, 3530, -999, 8552, 6724],
             17: [6156, 7721, 4815, 3899, -1104, 9446, 7427]}),
        8: ([57799, 74359, 87361, 388961, 672281, 1202851, 1267111, 1419263],
            {2: [8539, 8269, 3395, 12028, 10028, 1178, -2460, 5527],
             3: [13534, 13106, 5381, 19064, 15894, 1867, -3899, 8760],
             5: [19827, 19200, 7883, 27928, 23284, 2735, -5712, 12833],
             7: [23972, 23214, 9531, 33767, 28152, 3307, -6906, 15516],
             11: [29540, 28606, 11745, 41610, 34691, 4075, -8510, 19120],
             13: [31598, 30599, 12563, 44509, 37108, 4359, -9103, 20452],
             17: [34903, 33799, 13877, 49164, 40989, 4815, -10055, 22591],
             19: [36273, 35126, 14422, 51094, 42598, 5004, -10450, 23478]}),
    },
    "secondary": {
        4: ([99, 244, 4801, 8749],
            {2: [27, 18, 8, -14], 3: [43, 28, 13, -22], 5: [63, 41, 19, -32],
             7: [76, 50, 23, -39]}),
        5: ([251, 881, 1079, 6049, 19601],
            {2: [72, 8, 46, 58, -31], 3: [114, 13, 73, 92, -49], 5: [167, 19, 107, 135, -72],
             7: [202, 23, 129, 163, -87], 11: [249, 28, 159, 201, -107]}),
        6: ([1457, 2001, 3431, 6049, 8191, 8449],
            {2: [270, 224, -183, 130, 373, 301], 3: [428, 355, -290, 206, 591, 477],
             5: [627, 520, -425, 302, 866, 699], 7: [758, 629, -514, 365, 1047, 845],
             11: [934, 775, -633, 450, 1290, 1041], 13: [999, 829, -677, 481, 1380, 1114]}),
        7: ([5201, 8191, 8449, 9827, 11663, 13311, 24751],
            {2: [764, 814, 742, 494, -183, -171, -229],
             3: [1211, 1290, 1176, 783, -290, -271, -363],
             5: [1774, 1890, 1723, 1147, -425, -397, -532],
             7: [2145, 2285, 2083, 1387, -514, -480, -643],
             11: [2643, 2816, 2567, 1709, -633, -592, -792],
             13: [2827, 3012, 2746, 1828, -677, -633, -847],
             17: [3123, 3327, 3033, 2019, -748, -699, -936]}),
        8: ([9827, 13311, 21295, 24751, 25271, 26753, 28159, 28729],
            {2: [-270, 2730, 3665, -1552, 581, 2270, -2087, 742],
             3: [-428, 4327, 5809, -2460, 921, 3598, -3308, 1176],
             5: [-627, 6339, 8510, -3604, 1349, 5271, -4846, 1723],
             7: [-758, 7664, 10289, -4357, 1631, 6373, -5859, 2083],
             11: [-934, 9444, 12679, -5369, 2010, 7853, -7220, 2567],
             13: [-999, 10102, 13562, -5743, 2150, 8400, -7723, 2746],
             17: [-1104, 11159, 14981, -6344, 2375, 9279, -8531, 3033],
             19: [-1147, 11597, 15569, -6593, 2468, 9643, -8866, 3152]}),
    },
}


def factor(n):
    f, p = {}, 2
    while p * p <= n:
        while n % p == 0:
            f[p] = f.get(p, 0) + 1
            n //= p
        p += 1
    if n > 1:
        f[n] = f.get(n, 0) + 1
    return f


def doubled_log(terms):
    """Exponents E with sum c*ArcCoth(x) = sum (E_q / 2) ln q."""
    e = {}
    for x, c in terms:
        for q, k in factor(x + 1).items():
            e[q] = e.get(q, 0) + c * k
        for q, k in factor(x - 1).items():
            e[q] = e.get(q, 0) - c * k
    return {q: v for q, v in e.items() if v}


def check_fixed_data():
    for table in STORED.values():
        for n, terms in table.items():
            assert [x for x, _ in terms] == sorted(x for x, _ in terms)
            assert doubled_log(terms) == {q: 2 * k for q, k in factor(n).items()}, n
    for bases in BASES.values():
        for kb, (args, rows) in bases.items():
            assert len(args) == kb and sorted(rows) == SMALL[:kb]
            for q, row in rows.items():
                assert doubled_log(list(zip(args, row))) == {q: 1}, (kb, q)


def smooth_numbers(limit):
    nums = [1]
    for q in SMALL:
        grown = []
        for s in nums:
            while s <= limit:
                grown.append(s)
                s *= q
        nums = grown
    return sorted(nums)


def exponents(n):
    f = {}
    for q in SMALL:
        while n % q == 0:
            f[q] = f.get(q, 0) + 1
            n //= q
    assert n == 1
    return f


def relations(p, smooth, smooth_set):
    """Every relation of p: (x, a, {q: d}) with d the doubled exponents."""
    found = []
    for e in (1, 2):
        pe = p**e
        for s in smooth:
            if pe * s > LIMIT + 1:
                break
            if s % p == 0:
                continue
            # p^e*s = x + 1 (sign +1) or x - 1 (sign -1); the other side is smooth.
            for sign in (1, -1):
                x = pe * s - sign
                other = x - sign
                if not (2 <= x < LIMIT) or other not in smooth_set:
                    continue
                up, down = (exponents(s), exponents(other))
                if sign < 0:
                    up, down = down, up  # up: x + 1, down: x - 1
                a = sign * (2 // e)
                # ln p = a*ArcCoth(x) - (a/2) * sum (up_q - down_q) ln q
                d = {q: -a * (up.get(q, 0) - down.get(q, 0)) for q in SMALL}
                d = {q: v for q, v in d.items() if v}
                found.append((x, a, d))
    return sorted(found, key=lambda r: r[0])


def level(d):
    return max(4, SMALL.index(max(d)) + 1)


def kept_rows(rels, excluded):
    rows = []
    for k in range(4, 9):
        fit = [r for r in rels if level(r[2]) <= k and r[0] not in excluded]
        if fit:
            best = max(fit, key=lambda r: r[0])
            if best not in rows:
                rows.append(best)
    return rows


def check_relation(p, x, a, d):
    # 2 ln p = a ln((x+1)/(x-1)) + sum d_q ln q, as exponents.
    e = {}
    for q, k in factor(x + 1).items():
        e[q] = e.get(q, 0) + a * k
    for q, k in factor(x - 1).items():
        e[q] = e.get(q, 0) - a * k
    for q, v in d.items():
        e[q] = e.get(q, 0) + v
    assert {q: v for q, v in e.items() if v} == {p: 2}, (p, x)


def relation_tables():
    smooth = smooth_numbers(LIMIT + 2)
    smooth_set = set(smooth)
    medium = PRIMES[4:]
    rels = {p: relations(p, smooth, smooth_set) for p in medium}
    primary = {p: kept_rows(rels[p], set()) for p in medium}
    used = {r[0] for rows in primary.values() for r in rows}
    secondary = {p: kept_rows(rels[p], used) for p in medium}
    for table in (primary, secondary):
        for p in medium:
            assert table[p], p
            for x, a, d in table[p]:
                check_relation(p, x, a, d)
    return primary, secondary


def emit(primary, secondary):
    out = []
    w = out.append
    w("// Tables of the Log(n) formula generator.")
    w("// Generated by constants/tools/gen_log_relations.py; do not edit by hand.")
    w('#include "constants/internal/log_formula_tables.h"')
    w("")
    w("// clang-format off")
    w("namespace constants {")
    w("")
    w("const u32 log_small_primes[log_small_prime_count] = {")
    for i in range(0, 54, 18):
        w("    " + ", ".join(str(p) for p in PRIMES[i:i + 18]) + ",")
    w("};")
    for which in ("primary", "secondary"):
        table = STORED[which]
        w("")
        w("static const log_stored_row %s_formulas[] = {" % which)
        w("    {0, 0, {}},")
        for n in sorted(table):
            terms = ", ".join("{%d, %d}" % t for t in table[n])
            w("    {%d, %d, {%s}}," % (n, len(table[n]), terms))
        w("};")
    w("")
    w("const log_stored_table log_stored_formulas[2] = {")
    for which in ("primary", "secondary"):
        w("    {%s_formulas, %d}," % (which, len(STORED[which]) + 1))
    w("};")
    for which, table in (("primary", primary), ("secondary", secondary)):
        rows = [(p, x, a, d) for p in sorted(table) for x, a, d in table[p]]
        w("")
        w("// %d relation rows: p, x, a, pair count, {q, doubled exponent}..." % len(rows))
        w("static const log_relation_row %s_relations[] = {" % which)
        w("    {0, 0, 0, 0, {}},")
        for p, x, a, d in rows:
            pairs = ", ".join("{%d, %d}" % (q, d[q]) for q in sorted(d))
            w("    {%d, %d, %d, %d, {%s}}," % (p, x, a, len(d), pairs))
        w("};")
    w("")
    w("const log_relation_table log_relations[2] = {")
    for which, table in (("primary", primary), ("secondary", secondary)):
        w("    {%s_relations, %d}," % (which, sum(len(r) for r in table.values()) + 1))
    w("};")
    w("")
    w("const log_basis log_bases[2][5] = {")
    for which in ("primary", "secondary"):
        w("    {")
        for kb in range(4, 9):
            args, rows = BASES[which][kb]
            w("        {%d, {%s}," % (kb, ", ".join(map(str, args))))
            w("         {")
            for q in SMALL[:kb]:
                w("             {%s}," % ", ".join(map(str, rows[q])))
            w("         }},")
        w("    },")
    w("};")
    w("")
    w("} // namespace constants")
    w("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    check_fixed_data()
    primary, secondary = relation_tables()
    sys.stdout.write(emit(primary, secondary))


if __name__ == "__main__":
    main()
