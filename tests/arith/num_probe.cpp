// Runs one number-object scenario named by argv[1] in a real process, so that
// the fatal stops of the number objects are tested with their texts and exit
// status. Prints "returned normally" when the scenario did not stop.
#include <cstdio>
#include <string>
#include <vector>

#include "arith/mul_multiplier.h"
#include "arith_num/num_BIh.h"
#include "arith_num/num_EFPh.h"
#include "arith_num/internal/product_hook.h"
#include "arith_num/newton.h"
#include "arith_num/num_GFP.h"
#include "arith_mul/mul_sizing.h"
#include "arith_num/newton_swap.h"
#include "arith_num/num_GFP_swap.h"
#include "support/mem_swap_file.h"

namespace {

std::vector<u64> store(64, 0), store2(64, 0), store3(64, 0), T1(128), T2(128), S(256);

qob_cdi_BIh bih(std::vector<u64>& s, u64 w) {
    qob_cdi_BIh x;
    x.set_buffer(s.data(), 4);
    x.set_word(w);
    return x;
}

qob_cdi_GFP gfp(std::vector<u64>& s, u64 n) {
    qob_cdi_GFP x;
    x.set_buffer(s.data(), s.size());
    for (u64 i = 0; i < n; ++i)
        s[i] = 0x9E3779B97F4A7C15ull * (i + 1);
    x.L = n;
    return x;
}

void newton(const std::string& what);
void swap(const std::string& what);

void run(const std::string& what) {
    qm_MULv3_multiplier m10, m20;
    m10.product_bits = 64 * 10;
    m20.product_bits = 64 * 20;
    if (what == "bih_sub_self") {
        auto x = bih(store, 5);
        x.sub(x);
    } else if (what == "bih_sub_larger") {
        auto x = bih(store, 5), y = bih(store2, 7);
        x.sub(y);
    } else if (what == "bih_require") {
        bih(store, 1).require_capacity(10, "probe label");
    } else if (what == "efp_set_add_space") {
        qob_cdi_EFPh a, b, r;
        a.set_buffer(store.data(), 8);
        a.set_word(1);
        b.set_buffer(store2.data(), 8);
        b.set_word(1);
        b.exp = 6;
        r.set_buffer(store3.data(), 4);
        r.set_add(a, b);
    } else if (what == "efp_mismatch" || what == "efp_truncated") {
        qob_cdi_EFPh a, r;
        a.set_buffer(store.data(), 8);
        a.set_word(3);
        r.set_buffer(store3.data(), 64);
        qob_cdi_EFPh::Transform ta{T1.data(), &m10, 0, 6, a.hash},
            tb{T2.data(), &m20, 0, 1, a.hash};
        qm_MULv3_forward_c64(&m10, T1.data(), store.data(), 6, S.data());
        qm_MULv3_forward_c64(&m20, T2.data(), store.data(), 1, S.data());
        if (what == "efp_mismatch")
            r.set_inverse_fmul(nullptr, S.data(), ta, tb);
        else
            r.set_inverse_fsqr(nullptr, S.data(), ta); // 12 words in a 10-word multiplier
    } else if (what == "gfp_fsqr_above_top" || what == "gfp_fmul_wrap_above" ||
               what == "gfp_mismatch") {
        auto a = gfp(store, 8);
        auto r = gfp(store3, 0);
        bool square = what == "gfp_fsqr_above_top";
        qob_cdi_GFP::Transform ta(a, nullptr, S.data(), square ? &m20 : &m10, T1.data(), 100);
        qob_cdi_GFP::Transform tb(a, nullptr, S.data(), what == "gfp_mismatch" ? &m20 : &m10,
                                  T2.data(), 100);
        if (what == "gfp_fsqr_above_top")
            r.set_inverse_fsqr(nullptr, S.data(), ta, 16 + 1, 100); // above the square, no wrap
        else
            r.set_inverse_fmul(nullptr, S.data(), ta, tb, 16, 100); // wraps by 6: ie = 10
    } else if (what == "mode0_forward_too_long") {
        // A mode-0 transform of a 10-word multiplier holds 10 operand words.
        qm_MULv3_forward_c64(&m10, T1.data(), store.data(), 11, S.data());
    } else if (what.rfind("swap_", 0) == 0) {
        swap(what);
    } else {
        newton(what);
    }
}

// Swap-file numbers with too little room: a load into a short number, a sum
// with less than one word per buffer half, a carry word with no room left.
void swap(const std::string& what) {
    static qm_mem_sfd device;
    static u64 buffer[4];
    qz_swap_context ctx;
    ctx.device = &device;
    ctx.buffer = buffer;
    ctx.buffer_bytes = what == "swap_sum_no_buffer" ? 8 : sizeof buffer;
    auto x = gfp(store, 5);
    x.AL = 5;
    qof_cdi_GFP_RAII f(&device, nullptr, x);
    if (what == "swap_load_top_short") {
        auto g = gfp(store2, 0);
        g.AL = 3;
        f.load_top(g, 10);
    } else if (what == "swap_sum_no_buffer") {
        qof_cdi_GFP::uadd(f, &ctx, nullptr, f, 4);
    } else if (what == "swap_mul_word_no_room") {
        f.mul_word(&ctx, 3);
    } else if (what.rfind("swap_newton_no_space", 0) == 0) {
        // A level of 5 words (20 -> 10 -> 5), or a quotient of 9, in a 1 KiB buffer.
        static std::vector<u64> big(128);
        ctx.buffer = big.data();
        ctx.buffer_bytes = 8 * big.size();
        if (what == "swap_newton_no_space_rcp") qzm_rcp_S(&ctx, nullptr, f, 20);
        if (what == "swap_newton_no_space_isqrt") qzm_invsqrt_udw_S(&ctx, nullptr, 3, 20);
        if (what == "swap_newton_no_space_div") qzm_div_t9_S(&ctx, nullptr, f, f, 9);
    } else if (what == "swap_fsqr_truncated") {
        // 2 x 40 words of a transform whose cyclic length is 46: 34 fold,
        // so the kept words reach 2 mag - 34 = 46, not 2 mag = 80.
        static std::vector<u64> big(1 << 16);
        static std::vector<u64> tables_block(qm_transform_tables_memory(64 * 256) / 8 + 2);
        static qm_MUL_tables tables;
        qm_MUL_build_tables(&tables, tables_block.data(), 64 * 256);
        ctx.tables = &tables;
        ctx.buffer = big.data();
        ctx.buffer_bytes = 8 * big.size();
        std::vector<u64> w(40, 0x9E3779B97F4A7C15ull);
        auto g = gfp(store, 0);
        g.set_buffer(w.data(), 40);
        g.L = 40;
        qof_cdi_GFP_RAII x(&device, nullptr, g);
        qof_cdi_GFP_forward F(&ctx, 40);
        qof_cdi_GFP::Transform T(x, F, nullptr, 0);
        qof_cdi_GFP::Transform::inverse_fsqr_all(T, nullptr, false);
    }
}

// Newton routines with too little room (p = 12: the result needs 15 words,
// the temporaries 6 + 3 + 6 + 2 = 17), and a division whose product fails.
void newton(const std::string& what) {
    static std::vector<u64> x(20, 0x9E3779B97F4A7C15ull), r(64), t(64), s(1 << 16);
    qob_cdi_GFP X, R;
    X.set_buffer(x.data(), x.size());
    X.L = x.size();
    const bool short_result = what.find("_AL") != std::string::npos;
    R.set_buffer(r.data(), short_result ? 14 : 15);
    const u64 PL = what.find("_PL") != std::string::npos ? 16 : 17;
    if (what.rfind("rcp_B", 0) == 0) {
        qzm_rcp_B(nullptr, s.data(), &R, X, 12, t.data(), PL, 1, nullptr);
    } else if (what.rfind("rcp_E", 0) == 0) {
        qzm_rcp_E(nullptr, s.data(), &R, X, 12, t.data(), PL);
    } else if (what.rfind("isqrt_B", 0) == 0) {
        qzm_invsqrt_udw_B(nullptr, s.data(), &R, 3, 12, t.data(), PL, 1, nullptr);
    } else if (what.rfind("isqrt_E", 0) == 0) {
        qzm_invsqrt_udw_E(nullptr, s.data(), &R, 3, 12, t.data(), PL);
    } else if (what == "divide_fails") {
        num::set_product_hook([](u64*, u64) { return 1; });
        num::job_base job;
        qob_cdi_GFP Q;
        qzr_divide_B(&Q, job, X, X, 40, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    run(argv[1]);
    std::printf("\nreturned normally\n");
    return 0;
}
