// Harness of the VST parameter-object tests: the run's tables (the sk-76
// block in a qm_MUL_tables), objects for table rows and explicit records,
// and whole products through an object with every buffer between guard runs.
#pragma once
#include <string>
#include <vector>

#include "common/mul_oracle.h"
#include "vst/vst_tp.h"
#include "vst_harness.h"

namespace vt {

// The sk-76 block as the run's tables hold it.
inline qm_MUL_tables* run_tables() {
    static table_block block(76);
    static qm_MUL_tables t = [] {
        qm_MUL_tables x;
        x.bits = u64(1) << 38;
        x.vst = block.block;
        return x;
    }();
    return &t;
}

// An in-memory object held by value.
struct vst_object {
    alignas(16) unsigned char storage[sizeof(qmp_VST_tp)];
    qmp_VST_tp* tp;
    // The object of table row `row` for `threads`.
    vst_object(u64 row, u64 threads) {
        qmb_VST_tp r;
        qm_VST_param_row(&r, row);
        tp = qm_VST_params_for_bits(storage, r.capacity, threads, run_tables());
    }
    // An explicit record, given the run's tables and its capacity so that it
    // can multiply.
    vst_object(i32 p, i32 m, i32 s, i32 k, u64 threads) {
        tp = qm_VST_params_explicit(storage, p, m, s, k, threads);
        tp->tables = run_tables();
        tp->capacity = qm_VST_capacity(tp);
    }
    qmp_VST_tp* operator->() const { return tp; }
};

inline std::string describe(const qmp_VST_tp& tp) {
    return "p" + std::to_string(tp.p) + "m" + std::to_string(tp.m) + " k " + std::to_string(tp.k) +
           " threads " + std::to_string(tp.threads);
}

// Words [lo, hi) of a * b (b null: a^2) through the object's forward and
// fused inverse operations; guards collects any hit guard run.
template <class W>
std::vector<W> object_product(const qmp_VST_tp& tp, const std::vector<W>& a,
                              const std::vector<W>* b, u64 lo, u64 hi, std::string& guards) {
    aligned_guarded<u8> T1(tp.transform_bytes), T2(tp.transform_bytes), S(tp.scratch_bytes);
    aligned_guarded<W> out(hi - lo, W(0x5a));
    auto forward = [&](const std::vector<W>& x, u8* T) {
        if constexpr (sizeof(W) == 4)
            tp.forward_c32(T, x.data(), x.size(), S.data());
        else
            tp.forward_c64(T, x.data(), x.size(), S.data());
    };
    forward(a, T1.data());
    if (b) forward(*b, T2.data());
    if constexpr (sizeof(W) == 4) {
        if (b)
            tp.mul_inverse_c32(T1.data(), T2.data(), out.data(), lo, hi, S.data());
        else
            tp.sqr_inverse_c32(T1.data(), out.data(), lo, hi, S.data());
    } else {
        if (b)
            tp.mul_inverse_c64(T1.data(), T2.data(), out.data(), lo, hi, S.data());
        else
            tp.sqr_inverse_c64(T1.data(), out.data(), lo, hi, S.data());
    }
    guards = T1.guards() + T2.guards() + S.guards() + out.guards();
    return out.words();
}

// Operand words of a product case: about half the capacity each, so that a
// product fills the transform.
template <class W> u64 half_capacity_words(const qmp_VST_tp& tp) {
    return tp.capacity / (8 * sizeof(W)) / 2;
}

} // namespace vt
