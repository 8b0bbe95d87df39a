// The references the product benchmarks time beside their own products, on
// bench_kit::operands: GMP's mpz_mul and the HNT's in-memory product.
#pragma once
#include <gmp.h>

#include <vector>

#include "arith_mul/mul_sizing.h"
#include "bench_kit.h"
#include "hnt/hnt_tp.h"

namespace bench_kit {

// The operands as x and y, and z for their product.
struct gmp_operands {
    mpz_t x, y, z;
    explicit gmp_operands(const operands& o) {
        mpz_inits(x, y, z, nullptr);
        mpz_import(x, o.a.size(), -1, 8, 0, 0, o.a.data());
        mpz_import(y, o.b.size(), -1, 8, 0, 0, o.b.data());
    }
    ~gmp_operands() { mpz_clears(x, y, z, nullptr); }
    gmp_operands(const gmp_operands&) = delete;
    gmp_operands& operator=(const gmp_operands&) = delete;
    void mul() { mpz_mul(z, x, y); }
    // z as `words` 64-bit words, zeros above its top.
    std::vector<u64> product(u64 words) const {
        std::vector<u64> w(words, 0);
        mpz_export(w.data(), nullptr, -1, 8, 0, 0, z);
        return w;
    }
};

// The HNT's in-memory object for products of `bits` bits on `threads`
// threads, with tables and a buffer of its own.
struct hnt_product {
    qm_MUL_tables tables;
    void* tables_memory;
    alignas(16) unsigned char storage[sizeof(qmp_HNT_tp)];
    qmp_HNT_tp* tp;
    void* buffer;
    hnt_product(u64 bits, u64 threads) : tables_memory(aligned(qm_transform_tables_memory(bits))) {
        qm_MUL_build_tables(&tables, tables_memory, bits);
        tp = qm_HNT_build(storage, bits, threads, &tables);
        buffer = aligned(2 * tp->transform_bytes + tp->scratch_bytes);
    }
    ~hnt_product() {
        std::free(buffer);
        std::free(tables_memory);
    }
    hnt_product(const hnt_product&) = delete;
    hnt_product& operator=(const hnt_product&) = delete;
    // o.out := o.a * o.b.
    void mul(operands& o) {
        tp->mul_c64(o.out.data(), o.a.data(), o.a.size(), o.b.data(), o.b.size(), buffer);
    }
};

} // namespace bench_kit
