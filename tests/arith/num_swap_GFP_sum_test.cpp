// Sums and scaling of swap-file numbers against GMP: every word of a sum
// equals the sum of the operands' words inside its window (the words below
// the window dropped), on swap files in memory and on RAID-files, with work
// buffers from one word per half (a carry crossing every chunk) to the
// chunk size at which the small-buffer warning stops.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/capture_console.h"
#include "support/exception.h"
#include "support/status.h"
#include "swap_rig.h"

namespace {

const u64 ones = ~u64(0);
const u64 kQuietBuffer = u64(4) << 20; // the smallest buffer without the warning

enum class op { add, sub, uadd, usub, rsub };

const char* op_name(op o) {
    switch (o) {
    case op::add:
        return "add";
    case op::sub:
        return "sub";
    case op::uadd:
        return "uadd";
    case op::usub:
        return "usub";
    case op::rsub:
        return "rsub";
    }
    return "?";
}

// The words of x at indices [lo, hi) as an integer (lowest at lo), |x| only.
void window_value(mpz_t out, const qof_cdi_GFP& x, i64 lo, i64 hi) {
    std::vector<u64> w(static_cast<u64>(hi - lo));
    x.read_words(w.data(), lo, w.size());
    mpz_set_ui(out, 0);
    if (!w.empty()) mpz_import(out, w.size(), -1, 8, 0, 0, w.data());
}

// The window [E, T) of a sum: the operands' union, its top p + 1 words when
// p != 0; for rsub the p + 1 words below e.
void sum_window(op o, const qof_cdi_GFP& A, const qof_cdi_GFP& B, u64 p, i64 e, i64* E, i64* T) {
    if (o == op::rsub) {
        *T = e;
        *E = e - static_cast<i64>(p + 1);
        return;
    }
    *E = *T = 0;
    if (A.L == 0 && B.L == 0) return;
    const qof_cdi_GFP& X = A.L ? A : B;
    *E = X.exp;
    *T = X.mag();
    if (B.L && A.L) {
        *E = std::min(A.exp, B.exp);
        *T = std::max(A.mag(), B.mag());
    }
    if (p && *E < *T - static_cast<i64>(p + 1)) *E = *T - static_cast<i64>(p + 1);
}

// What a sum must give: the operands cut to the window, then added or
// subtracted exactly (rsub modulo the window; usub may come out negative,
// which the routine reports as a wrong guess).
gmp_value expected_sum(op o, const qof_cdi_GFP& A, const qof_cdi_GFP& B, u64 p, i64 e) {
    gmp_value v;
    i64 E, T;
    sum_window(o, A, B, p, e, &E, &T);
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    window_value(a, A, E, T);
    window_value(b, B, E, T);
    const bool signed_op = o == op::add || o == op::sub;
    if (signed_op && !A.sign) mpz_neg(a, a);
    if (signed_op && !B.sign) mpz_neg(b, b);
    if (o == op::add || o == op::uadd)
        mpz_add(v.m, a, b);
    else
        mpz_sub(v.m, a, b);
    if (o == op::rsub) mpz_fdiv_r_2exp(v.m, v.m, 64 * (p + 1));
    v.e = E;
    mpz_clears(a, b, nullptr);
    return v;
}

// Whether a signed sum subtracts magnitudes and guesses wrong: |A| < |B|
// within the window.
bool mispredicts(op o, const qof_cdi_GFP& A, const qof_cdi_GFP& B, u64 p) {
    if (o != op::add && o != op::sub) return false;
    if ((o == op::add) == (A.sign == B.sign)) return false;
    i64 E, T;
    sum_window(o, A, B, p, 0, &E, &T);
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    window_value(a, A, E, T);
    window_value(b, B, E, T);
    const bool less = mpz_cmp(a, b) < 0;
    mpz_clears(a, b, nullptr);
    return less;
}

struct sum_case {
    const char* what;
    op o;
    std::vector<u64> a;
    i64 a_exp;
    u32 a_sign;
    std::vector<u64> b;
    i64 b_exp;
    u32 b_sign;
    u64 p;
    u64 buffer_bytes;
    bool mispredicts = false; // the signed operation redoes its subtraction
    i64 e = 0;                // rsub's top index
};

// The cases that also run on the RAID-files (each transfer there is a round
// of threads and direct I/O, so the long tables run on swap files in memory).
bool on_raid_too(const std::string& what) {
    for (const char* w :
         {"carry through every one-word chunk", "p with a carry", "mispredicted: the second larger",
          "(-x) + x is zero", "window difference below the top", "one chunk less than quiet"})
        if (what == w) return true;
    return false;
}

std::vector<sum_case> sum_cases() {
    const auto r = [](u64 n, u64 seed) { return random_words(n, seed); };
    std::vector<u64> top_equal = r(30, 40), top_equal_lower = top_equal;
    top_equal_lower[0] -= 1; // equal top words, the difference only at the bottom
    std::vector<u64> ones20(20, ones);
    return {
        {"carry through every one-word chunk", op::uadd, ones20, 0, 1, {1}, 0, 1, 0, 16},
        {"carry word after the top", op::add, ones20, -3, 0, {1}, -3, 0, 0, 64},
        {"operands apart, a gap of zeros", op::add, r(5, 1), 40, 1, r(7, 2), -10, 1, 0, 48},
        {"p keeps the top p + 1 words", op::uadd, r(50, 3), -20, 1, r(60, 4), -45, 1, 20, 256},
        {"p with a carry", op::add, ones20, 0, 1, ones20, -15, 1, 9, 32},
        {"p over a gap", op::add, r(8, 5), 100, 1, r(8, 6), 0, 1, 12, 64},
        {"different signs, the first larger", op::add, r(40, 7), 0, 1, r(39, 8), 0, 0, 0, 128},
        {"mispredicted: the second larger", op::add, r(10, 9), 0, 1, r(12, 10), 0, 0, 0, 64, true},
        {"mispredicted in the bottom word", op::sub, top_equal_lower, 2, 0, top_equal, 2, 0, 0, 32,
         true},
        {"x - x is zero", op::sub, top_equal, 2, 1, top_equal, 2, 1, 0, 32},
        {"x + (-x) is zero", op::add, top_equal, 2, 1, top_equal, 2, 0, 0, 32},
        {"(-x) + x is zero", op::add, top_equal, 2, 0, top_equal, 2, 1, 0, 32},
        {"different signs subtract as a sum", op::sub, r(20, 11), -5, 0, r(25, 12), -9, 1, 0, 64},
        {"0 - x after the misprediction", op::sub, {}, 0, 1, r(9, 13), 4, 1, 0, 64, true},
        {"0 - (-x)", op::sub, {}, 0, 1, r(9, 13), 4, 0, 0, 64},
        {"x - 0", op::sub, r(9, 14), 4, 0, {}, 0, 1, 0, 64},
        {"cancellation trims the top", op::usub, top_equal, 0, 1, top_equal_lower, 0, 0, 0, 16},
        {"unsigned difference, chunks of one word", op::usub, r(33, 15), 3, 0, r(33, 16), 1, 1, 0,
         16},
        {"unsigned sum of a negative pair", op::uadd, r(4, 17), 1, 0, r(6, 18), -2, 0, 0, 32},
        {"window difference, borrow through",
         op::rsub,
         {0, 0, 0, 5},
         0,
         1,
         {1},
         0,
         1,
         3,
         16,
         false,
         4},
        {"window difference below the top", op::rsub, r(40, 19), -20, 0, r(38, 20), -22, 1, 10, 48,
         false, 15},
        {"window difference wraps negative", op::rsub, r(5, 21), 0, 1, r(9, 22), 0, 1, 6, 32, false,
         7},
        {"window difference of equal words", op::rsub, top_equal, 0, 1, top_equal, 0, 0, 8, 32,
         false, 25},
        {"a quiet buffer", op::add, r(700, 23), 0, 1, r(650, 24), 20, 0, 0, kQuietBuffer},
        {"one chunk less than quiet", op::add, r(700, 23), 0, 1, r(650, 24), 20, 0, 0,
         kQuietBuffer - 16},
    };
}

class SwapSums : public testing::TestWithParam<swap_kind> {
  protected:
    swap_device dev{GetParam()};
    void SetUp() override { SKIP_UNLESS_USABLE(dev); }
    void TearDown() override {
        if (dev.usable()) {
            EXPECT_EQ(dev.files(), 0u) << "a swap file was left behind";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, SwapSums, testing::ValuesIn(all_swap_kinds), swap_kind_suffix);

// Runs one sum; the result against GMP, the operands unchanged, the buffer's
// guards intact, the messages as the case expects.
void check_sum(qm_SFP_sfd* d, const sum_case& c) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << op_name(c.o) << ")");
    qof_cdi_GFP_RAII A = swap_number(d, c.a, c.a_exp, c.a_sign);
    qof_cdi_GFP_RAII B = swap_number(d, c.b, c.b_exp, c.b_sign);
    if (A.L == 0) A.exp = 0;
    if (B.L == 0) B.exp = 0;
    swap_context_rig rig(d, c.buffer_bytes);
    capture_console con;
    qof_cdi_GFP_RAII R;
    u8 redo = 0;
    switch (c.o) {
    case op::add:
        R = qof_cdi_GFP::add(A, rig.get(), L"qzr_sum.sf", B, c.p);
        break;
    case op::sub:
        R = qof_cdi_GFP::sub(A, rig.get(), L"qzr_sum.sf", B, c.p);
        break;
    case op::uadd:
        R = qof_cdi_GFP::uadd(A, rig.get(), L"qzr_sum.sf", B, c.p);
        break;
    case op::usub:
        redo = qof_cdi_GFP::usub(A, rig.get(), R, L"qzr_sum.sf", B, c.p);
        break;
    case op::rsub:
        R = qof_cdi_GFP::rsub(A, rig.get(), L"qzr_sum.sf", B, c.e, c.p);
        break;
    }
    EXPECT_GUARDS(rig.buffer);
    gmp_value want = expected_sum(c.o, A, B, c.p, c.e);
    if (c.o == op::usub) {
        // |A| < |B| shows in the final borrow, and leaves no result.
        const bool smaller = mpz_sgn(want.m) < 0;
        EXPECT_EQ(redo, smaller ? 1 : 0);
        if (smaller) {
            EXPECT_EQ(R.alloc_file, nullptr);
            return;
        }
    }
    expect_number(R, expect_of(want));
    if (R.L) {
        EXPECT_GE(R.AL, R.L + 9) << "room for carry words";
    }
    EXPECT_EQ(stored_words(A), c.a);
    EXPECT_EQ(stored_words(B), c.b);
    const std::string text = con.text();
    EXPECT_EQ(mispredicts(c.o, A, B, c.p), c.mispredicts) << "the case is not what it says";
    EXPECT_EQ(text.find("Mispredicted subtraction. Redoing operation...") != std::string::npos,
              c.mispredicts)
        << text;
    EXPECT_EQ(text.find("Buffer size is very small.") != std::string::npos,
              c.buffer_bytes < kQuietBuffer)
        << text;
}

TEST_P(SwapSums, EveryWordEqualsGmp) {
    for (const auto& c : sum_cases())
        if (GetParam() == swap_kind::memory || on_raid_too(c.what)) check_sum(dev.get(), c);
}

// Seeded operands of every shape at random offsets and precisions.
TEST_P(SwapSums, SeededSumsEqualGmp) {
    std::mt19937_64 rng(2024);
    for (u64 i = 0; i < (GetParam() == swap_kind::memory ? 40u : 3u); ++i) {
        const u64 seed = rng();
        const auto fa = test_kit::all_fills[rng() % 6], fb = test_kit::all_fills[rng() % 6];
        sum_case c{"seeded",
                   static_cast<op>(rng() % 5),
                   random_words(1 + rng() % 90, seed, fa),
                   static_cast<i64>(rng() % 40) - 20,
                   static_cast<u32>(rng() & 1),
                   random_words(1 + rng() % 90, seed + 1, fb),
                   static_cast<i64>(rng() % 40) - 20,
                   static_cast<u32>(rng() & 1),
                   rng() % 3 ? rng() % 60 : 0,
                   16 * (1 + rng() % 20)};
        c.e = static_cast<i64>(rng() % 80) - 30;
        if (c.o == op::rsub && c.p == 0) c.p = 7;
        SCOPED_TRACE(testing::Message()
                     << "case " << i << " seed " << seed << " " << test_kit::fill_name(fa) << "/"
                     << test_kit::fill_name(fb));
        {
            // Which way a signed difference goes is the oracle's to say.
            qm_mem_sfd scratch_device;
            c.mispredicts = mispredicts(c.o, swap_number(&scratch_device, c.a, c.a_exp, c.a_sign),
                                        swap_number(&scratch_device, c.b, c.b_exp, c.b_sign), c.p);
        }
        check_sum(dev.get(), c);
    }
}

TEST(SwapSumsZero, AddRefusesASingleZeroOperand) {
    qm_mem_sfd d;
    qof_cdi_GFP_RAII x = swap_number(&d, {5}, 0), z(&d, nullptr);
    swap_context_rig rig(&d, 4096);
    for (bool zero_first : {true, false}) {
        try {
            qof_cdi_GFP::add(zero_first ? z : x, rig.get(), L"s.sf", zero_first ? x : z, 0);
            ADD_FAILURE() << "no exception";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 0);
            EXPECT_STREQ(e.static_message, "qof_cdi_GFP::add(): Zero Encountered");
            EXPECT_STREQ(e.type_name, "Generic Exception");
        }
    }
    qof_cdi_GFP_RAII s = qof_cdi_GFP::add(z, rig.get(), L"s.sf", z, 0);
    EXPECT_EQ(s.L, 0u);
    EXPECT_EQ(s.sign, 1u);
    EXPECT_EQ(d.live_file_count(), 3u); // x, z and s: the refused sums made no file
}

// Scaling in place: by a word (carry words into the spare room), by a signed
// integer, by powers of two.
TEST_P(SwapSums, ScalingEqualsGmp) {
    struct scase {
        const char* what;
        std::vector<u64> w;
        u32 sign;
        char how; // 'w' mul_word, 'i' mul_int, 'p' mul_pow2, 's' shift
        i64 k;
    };
    const std::vector<u64> x = random_words(25, 31);
    const scase cases[] = {
        {"by a word with a carry", std::vector<u64>(25, ones), 1, 'w', -3},
        {"by one", x, 0, 'w', 1},
        {"by -1 only flips the sign", x, 1, 'i', -1},
        {"by -5", x, 1, 'i', -5},
        {"by 2^63 - 25", x, 0, 'i', 0x7FFFFFFFFFFFFFE7},
        {"by the most negative integer", x, 1, 'i', INT64_MIN},
        {"2^64 only raises exp", x, 1, 'p', 64},
        {"2^-64 only lowers exp", x, 0, 'p', -64},
        {"2^63", x, 1, 'p', 63},
        {"2^-1 is 2^63 a word lower", x, 1, 'p', -1},
        {"2^-130", x, 1, 'p', -130},
        {"shift by 200", x, 0, 's', 200},
        {"shift by 0", x, 0, 's', 0},
    };
    for (const auto& c : cases) {
        if (GetParam() != swap_kind::memory && c.how != 'i') continue; // the in-file forms
        SCOPED_TRACE(c.what);
        swap_context_rig rig(dev.get(), 64);
        qof_cdi_GFP_RAII src = swap_number(dev.get(), c.w, -7, c.sign);
        qof_cdi_GFP_RAII n = src.mul_word_copy(rig.get(), nullptr, 1); // AL = L + 10
        capture_console con;
        gmp_value v;
        v.set(n);
        switch (c.how) {
        case 'w':
            n.mul_word(rig.get(), static_cast<u64>(c.k));
            mpz_mul_ui(v.m, v.m, static_cast<u64>(c.k));
            break;
        case 'i': {
            n.mul_int(c.k, rig.get());
            mpz_t k;
            mpz_init(k);
            mpz_set_si(k, c.k);
            mpz_mul(v.m, v.m, k);
            mpz_clear(k);
            break;
        }
        case 'p':
        case 's':
            if (c.how == 'p')
                n.mul_pow2(rig.get(), c.k);
            else
                n.shift(rig.get(), c.k);
            v.e += c.k >> 6;
            mpz_mul_2exp(v.m, v.m, static_cast<u64>(c.k & 63));
            break;
        }
        expect_number(n, expect_of(v));
        EXPECT_EQ(n.exp, v.e);
        EXPECT_EQ(con.text(), "") << "a status line only when one is given";
        EXPECT_GUARDS(rig.buffer);
    }
}

// Powers of two move a zero's exponent; a zero stays zero otherwise.
TEST(SwapSumsScaling, ZeroNumbers) {
    qm_mem_sfd d;
    swap_context_rig rig(&d, 64);
    qof_cdi_GFP_RAII z(&d, nullptr);
    z.mul_pow2(rig.get(), 130);
    EXPECT_EQ(z.exp, 2);
    z.shift(rig.get(), 64);
    EXPECT_EQ(z.exp, 2);
    z.mul_int(-9, rig.get());
    z.mul_word(rig.get(), 7);
    EXPECT_EQ(z.L, 0u);
    EXPECT_EQ(z.sign, 1u);
}

// mul_int shows "Multiplying: " while it runs and leaves the line as it was.
TEST(SwapSumsScaling, MultiplyingIsShown) {
    qm_mem_sfd d;
    capture_console con;
    qm_status status(true, 200, 0.0);
    swap_context_rig rig(&d, 64, nullptr, 1, &status);
    qof_cdi_GFP_RAII n = swap_number(&d, {1, 2, 3}, 0).mul_word_copy(rig.get(), nullptr, 1);
    n.mul_int(-1, rig.get());
    EXPECT_EQ(con.text().find("Multiplying: "), std::string::npos);
    n.mul_int(-3, rig.get());
    EXPECT_NE(con.text().find("Multiplying: "), std::string::npos) << con.text();
    EXPECT_TRUE(status.segments.empty());
    EXPECT_EQ(n.sign, 1u);
}

} // namespace
