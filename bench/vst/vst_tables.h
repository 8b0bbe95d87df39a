// The VST benchmarks' twiddle table block of scale sk, built once per
// program and kept.
#pragma once
#include "../common/bench_kit.h"
#include "vst/prime_tables.h"

template <i32 sk> const qm_VST::TwiddleTables& vst_tables() {
    static qm_VST::TwiddleTables* t = [] {
        auto* b = static_cast<qm_VST::TwiddleTables*>(bench_kit::aligned(qm_VST_tables_bytes(sk)));
        qm_VST_build_tables_inline(b, sk);
        return b;
    }();
    return *t;
}
