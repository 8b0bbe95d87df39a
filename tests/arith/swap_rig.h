// Shared pieces of the swap-file number tests: the devices they run on (swap
// files in memory, and RAID-files over temporary folders: RAID 0 of two, RAID
// 3 of three), a swap context with a guarded work buffer, numbers made from
// words, and GMP values of them.
#pragma once
#include <gmp.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arith_num/num_GFP_swap.h"
#include "common/run_process.h"
#include "common/swap_files.h"
#include "common/test_kit.h"
#include "common/volumes.h"
#include "support/mem_swap_file.h"

enum class swap_kind { memory, raid0, raid3 };
inline constexpr swap_kind all_swap_kinds[] = {swap_kind::memory, swap_kind::raid0,
                                               swap_kind::raid3};

// Test-name suffix of a device kind.
inline std::string swap_kind_suffix(const testing::TestParamInfo<swap_kind>& info) {
    switch (info.param) {
    case swap_kind::memory:
        return "memory";
    case swap_kind::raid0:
        return "raid0";
    case swap_kind::raid3:
        return "raid3";
    }
    return "?";
}

// Swap files in memory that remember the name of every file made.
class naming_mem_sfd final : public qm_mem_sfd {
  public:
    std::vector<std::wstring> made;
    qm_SFP_sf* create_file(u64 bytes, const wchar_t* name) override {
        made.push_back(name ? name : L"");
        return qm_mem_sfd::create_file(bytes, name);
    }
    bool was_made(const std::wstring& name) const {
        for (const auto& n : made)
            if (n == name) return true;
        return false;
    }
};

// A swap device of one kind. A RAID device needs direct I/O in the temporary
// folder; usable() says whether it is there.
struct swap_device {
    swap_kind kind;
    std::unique_ptr<naming_mem_sfd> mem;
    std::unique_ptr<raid_device> raid;

    explicit swap_device(swap_kind k) : kind(k) {
        if (k == swap_kind::memory) {
            mem = std::make_unique<naming_mem_sfd>();
            return;
        }
        temp_folder probe("swap-number-probe");
        if (!direct_io_works(probe.path)) return;
        raid = std::make_unique<raid_device>(raid_layouts[k == swap_kind::raid0 ? 0 : 1],
                                             "swap-number", 4);
    }

    bool usable() const { return mem || raid; }
    qm_SFP_sfd* get() { return mem ? static_cast<qm_SFP_sfd*>(mem.get()) : &raid->dev; }

    // Swap files in the folders, or the live file objects of the memory device.
    u64 files() const { return mem ? mem->live_file_count() : raid->files_left(); }
};

#define SKIP_UNLESS_USABLE(dev)                                                                    \
    do {                                                                                           \
        if (!(dev).usable())                                                                       \
            GTEST_SKIP() << "the temporary folder refuses O_DIRECT; RAID-files cannot run there";  \
    } while (0)

// A swap context on a device with a guarded work buffer of `bytes` bytes
// (a multiple of 8).
struct swap_context_rig {
    test_kit::guarded<u64> buffer;
    qz_swap_context ctx;

    swap_context_rig(qm_SFP_sfd* device, u64 bytes, qm_MUL_tables* tables = nullptr,
                     u64 threads = 1, qm_status* status = nullptr)
        : buffer(bytes / 8) {
        ctx.device = device;
        ctx.tables = tables;
        ctx.buffer = buffer.data();
        ctx.buffer_bytes = bytes;
        ctx.threads = threads;
        ctx.status = status;
    }
    qz_swap_context* get() { return &ctx; }
};

// A swap-file number of the given words (lowest first), exponent and sign.
inline qof_cdi_GFP_RAII swap_number(qm_SFP_sfd* device, std::vector<u64> words, i64 exp,
                                    u32 sign = 1, const wchar_t* name = nullptr) {
    qob_cdi_GFP g;
    g.set_buffer(words.data(), words.size());
    g.L = words.size();
    g.exp = exp;
    g.sign = sign;
    return qof_cdi_GFP_RAII(device, name, g);
}

// The stored words of a number.
inline std::vector<u64> stored_words(const qof_cdi_GFP& x) {
    std::vector<u64> w(x.L);
    x.read_words(w.data(), x.exp, x.L);
    return w;
}

// A signed value m 2^(64 e) held by GMP, m an integer.
struct gmp_value {
    mpz_t m;
    i64 e = 0;
    gmp_value() { mpz_init(m); }
    gmp_value(const gmp_value&) = delete;
    gmp_value(gmp_value&& o) : e(o.e) {
        mpz_init(m);
        mpz_swap(m, o.m);
    }
    ~gmp_value() { mpz_clear(m); }
    void set_words(const std::vector<u64>& w, i64 exp, u32 sign) {
        mpz_set_ui(m, 0);
        if (!w.empty()) mpz_import(m, w.size(), -1, 8, 0, 0, w.data());
        if (!sign) mpz_neg(m, m);
        e = exp;
    }
    void set(const qof_cdi_GFP& x) { set_words(stored_words(x), x.exp, x.sign); }
    // Changes the exponent to f <= e (the words move up).
    void lower_to(i64 f) {
        mpz_mul_2exp(m, m, 64 * static_cast<u64>(e - f));
        e = f;
    }
};

// The words, exponent and sign a number must have to equal v exactly with
// its top word non-zero and its lowest word at v.e (zero: nothing, exp 0,
// sign 1).
struct expected_number {
    std::vector<u64> words;
    i64 exp = 0;
    u32 sign = 1;
};
inline expected_number expect_of(const gmp_value& v) {
    expected_number x;
    if (mpz_sgn(v.m) == 0) return x;
    mpz_t a;
    mpz_init(a);
    mpz_abs(a, v.m);
    x.words.resize((mpz_sizeinbase(a, 2) + 63) / 64);
    mpz_export(x.words.data(), nullptr, -1, 8, 0, 0, a);
    mpz_clear(a);
    x.exp = v.e;
    x.sign = mpz_sgn(v.m) > 0;
    return x;
}

// Checks a number against an expectation, word for word.
inline void expect_number(const qof_cdi_GFP& got, const expected_number& want) {
    EXPECT_EQ(got.L, want.words.size());
    EXPECT_EQ(stored_words(got), want.words);
    if (!want.words.empty()) {
        EXPECT_EQ(got.exp, want.exp);
    }
    EXPECT_EQ(got.sign, want.sign);
}

inline std::vector<u64> random_words(u64 n, u64 seed, test_kit::fill f = test_kit::fill::random) {
    auto w = test_kit::make_words<u64>(n, f, seed);
    if (n && w[n - 1] == 0) w[n - 1] = 1;
    return w;
}
