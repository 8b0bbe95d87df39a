// Test oracle for HNT elements: GMP integers modulo 2^K+1, K = 32E.
#pragma once
#include <gmp.h>

#include <random>
#include <vector>

#include "common/test_kit.h"
#include "support/types.h"

// A small owning wrapper around mpz_t.
struct big {
    mpz_t v;
    big() { mpz_init(v); }
    explicit big(unsigned long x) { mpz_init_set_ui(v, x); }
    big(const big& o) { mpz_init_set(v, o.v); }
    big& operator=(const big& o) {
        mpz_set(v, o.v);
        return *this;
    }
    ~big() { mpz_clear(v); }
    bool operator==(const big& o) const { return mpz_cmp(v, o.v) == 0; }
};

struct ring {
    u64 E;
    u64 K;
    big p;    // 2^K + 1
    big root; // sqrt(2) = 2^(K/4) * (2^(K/2) - 1) mod p

    explicit ring(u64 E_) : E(E_), K(32 * E_) {
        mpz_set_ui(p.v, 1);
        mpz_mul_2exp(p.v, p.v, K);
        mpz_add_ui(p.v, p.v, 1);
        big h;
        mpz_set_ui(h.v, 1);
        mpz_mul_2exp(h.v, h.v, K / 2);
        mpz_sub_ui(h.v, h.v, 1);
        mpz_mul_2exp(root.v, h.v, K / 4);
        mpz_mod(root.v, root.v, p.v);
    }

    // The value of an element (all E+1 words, not reduced).
    big value(const u32* x) const {
        big r;
        mpz_import(r.v, E + 1, -1, 4, 0, 0, x);
        return r;
    }
    big reduce(const big& a) const {
        big r;
        mpz_mod(r.v, a.v, p.v);
        return r;
    }
    // Writes a in normal form (reduced into [0, 2^K]).
    void store(const big& a, u32* x) const {
        big r = reduce(a);
        for (u64 i = 0; i <= E; ++i)
            x[i] = 0;
        size_t n = 0;
        mpz_export(x, &n, -1, 4, 0, 0, r.v);
    }
    std::vector<u32> element(const big& a) const {
        std::vector<u32> x(E + 1);
        store(a, x.data());
        return x;
    }
    // True when x is in normal form and equals a modulo p.
    bool equals(const u32* x, const big& a) const {
        if (x[E] > 1) return false;
        if (x[E] == 1)
            for (u64 i = 0; i < E; ++i)
                if (x[i]) return false;
        return value(x) == reduce(a);
    }
    big pow2(i64 t) const { // 2^t, t may be negative
        i64 m = (i64)(2 * K);
        t %= m;
        if (t < 0) t += m;
        big r(1);
        mpz_mul_2exp(r.v, r.v, (u64)t);
        return reduce(r);
    }
    big sqrt2_pow(i64 e) const { // sqrt(2)^e, e may be negative
        i64 m = (i64)(128 * E);
        e %= m;
        if (e < 0) e += m;
        big r;
        big ee((unsigned long)e);
        mpz_powm(r.v, root.v, ee.v, p.v);
        return r;
    }
    big mul(const big& a, const big& b) const {
        big r;
        mpz_mul(r.v, a.v, b.v);
        return reduce(r);
    }
    big add(const big& a, const big& b) const {
        big r;
        mpz_add(r.v, a.v, b.v);
        return reduce(r);
    }
    big sub(const big& a, const big& b) const {
        big r;
        mpz_sub(r.v, a.v, b.v);
        return reduce(r);
    }
    big two_pow_K() const { return pow2((i64)K); }

    // Interesting operands: 0, 1, 2^K, 2^K - 1, 2^(K/2) and random values.
    std::vector<big> operands(std::mt19937_64& rng, int randoms) const {
        std::vector<big> v;
        v.emplace_back(0);
        v.emplace_back(1);
        v.push_back(two_pow_K());
        big m;
        mpz_sub_ui(m.v, two_pow_K().v, 1);
        v.push_back(m);
        v.push_back(pow2((i64)K / 2));
        for (int i = 0; i < randoms; ++i)
            v.push_back(random(rng));
        return v;
    }
    big random(std::mt19937_64& rng) const {
        std::vector<u32> w(E + 1, 0);
        for (u64 i = 0; i < E; ++i)
            w[i] = (u32)rng();
        // Now and then long runs of ones or zeros, which make long carries.
        u64 mode = rng() % 4;
        if (mode == 1)
            for (u64 i = 0; i < E / 2; ++i)
                w[i] = 0xFFFFFFFFu;
        if (mode == 2)
            for (u64 i = E / 2; i < E; ++i)
                w[i] = 0;
        return value(w.data());
    }
};

// An element with the kit's guard words around it, its words preset to a
// pattern that no routine writes by accident.
inline test_kit::guarded<u32> guarded_element(u64 E) {
    return test_kit::guarded<u32>(E + 1, 0xA5C3F00Du);
}

// x * sqrt(2)^e modulo 2^K+1 by shifts: sqrt(2)^(2b) = 2^b and
// sqrt(2) = 2^(3K/4) - 2^(K/4).
inline big mul_sqrt2_pow(const ring& R, const big& x, u64 e) {
    e %= 128 * R.E;
    big y;
    mpz_mul_2exp(y.v, x.v, e / 2);
    mpz_mod(y.v, y.v, R.p.v);
    if (e & 1) {
        big a, b;
        mpz_mul_2exp(a.v, y.v, 3 * R.K / 4);
        mpz_mul_2exp(b.v, y.v, R.K / 4);
        mpz_sub(y.v, a.v, b.v);
        mpz_mod(y.v, y.v, R.p.v);
    }
    return y;
}

inline u64 bit_reverse(u64 j, u32 L) {
    u64 r = 0;
    for (u32 i = 0; i < L; ++i)
        r |= ((j >> i) & 1) << (L - 1 - i);
    return r;
}

// The forward transform of 2^L values with offset o, by its definition:
// y_p = sqrt(2)^(o q) * sum_n x_n * omega^(n q), q = bitrev_L(p), omega =
// sqrt(2)^(128E / 2^L).
inline std::vector<big> naive_forward(const ring& R, const std::vector<big>& x, u32 L, u64 o) {
    const u64 N = (u64)1 << L, order = 128 * R.E, step = order >> L;
    std::vector<big> y(N);
    for (u64 p = 0; p < N; ++p) {
        u64 q = bit_reverse(p, L);
        big acc;
        for (u64 n = 0; n < N; ++n) {
            big t = mul_sqrt2_pow(R, x[n], (n * q % (order / step)) * step + o * q);
            mpz_add(acc.v, acc.v, t.v);
        }
        y[p] = R.reduce(acc);
    }
    return y;
}

// A group of 2^L elements at stride S > E+1 words, with guard words in the
// gaps, before and after; plus two scratch elements with guards.
struct group_buf {
    static constexpr u32 guard = 0x5EEDF00Du;
    u64 E, S, N;
    std::vector<u32> buf, scratch_buf;
    group_buf(u64 E_, u64 S_, u64 N_)
        : E(E_), S(S_), N(N_), buf(8 + S_ * N_ + 8, guard), scratch_buf(2 * (E_ + 1) + 16, guard) {}
    u32* elem(u64 k) { return buf.data() + 8 + k * S; }
    u32* scratch() { return scratch_buf.data() + 8; }
    void load(const ring& R, const std::vector<big>& x) {
        for (u64 k = 0; k < N; ++k)
            R.store(x[k], elem(k));
    }
    bool guards_intact() const {
        for (u64 i = 0; i < 8; ++i)
            if (buf[i] != guard || buf[buf.size() - 1 - i] != guard) return false;
        for (u64 k = 0; k < N; ++k)
            for (u64 i = E + 1; i < S; ++i)
                if (buf[8 + k * S + i] != guard) return false;
        for (u64 i = 0; i < 8; ++i)
            if (scratch_buf[i] != guard || scratch_buf[scratch_buf.size() - 1 - i] != guard)
                return false;
        return true;
    }
};
