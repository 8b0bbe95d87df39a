// Large HNT products through the parameter object against GMP: millions of
// 64-bit words, on one thread and on every thread.
#include <gtest/gtest.h>

#include "arith_mul/mul_sizing.h"
#include "hnt/hnt_tp.h"
#include "hnt_harness.h"
#include "support/thread.h"

namespace {

// Each case multiplies two random operands through the parameter object and checks the words
// against GMP, then squares A into the same result vector; a thread count of 0 means one thread
// per CPU from qm_cpu_count().
TEST(hnt_heavy, products_of_millions_of_words) {
    struct {
        u64 words64;
        u64 threads;
    } cases[] = {{1000000, 1}, {1000000, 0}, {10000000, 0}, {3333333, 0}};
    for (auto c : cases) {
        // Operands are held as 32-bit words, so mul_c64 receives n / 2 64-bit words per operand
        // while sqr_c32 receives all n.
        const u64 n = 2 * c.words64; // 32-bit words
        const u64 threads = c.threads ? c.threads : qm_cpu_count();
        run_tables rt(64 * n);
        qm_MUL_tables& tables = rt.tables;
        alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
        qmp_HNT_tp* tp = qm_HNT_build(storage, 64 * n, threads, &tables);
        auto A = test_kit::make_words<u32>(n, test_kit::fill::random, n + 1);
        auto B = test_kit::make_words<u32>(n, test_kit::fill::random, n + 2);
        // One buffer holds two transforms plus the parameter object's scratch, sized from the
        // fields qm_HNT_build filled in.
        auto buffer = make_buffer<u8>(2 * tp->transform_bytes + tp->scratch_bytes);
        std::vector<u32> R(2 * n);
        tp->mul_c64(reinterpret_cast<u64*>(R.data()), reinterpret_cast<const u64*>(A.data()), n / 2,
                    reinterpret_cast<const u64*>(B.data()), n / 2, buffer.get());
        EXPECT_EQ(R, gmp_product(A, &B, 0, 2 * n))
            << c.words64 << " words, " << threads << " threads";
        // R is overwritten in full by the square of A alone; B is not read.
        tp->sqr_c32(R.data(), A.data(), n, buffer.get());
        EXPECT_EQ(R, gmp_product(A, nullptr, 0, 2 * n))
            << c.words64 << " words, " << threads << " threads";
    }
}

} // namespace
