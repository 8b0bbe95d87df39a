// Shared pieces of the digits tests: the run's twiddle tables, GMP digits of
// a binary fraction, temporary folders and small file helpers.
#pragma once
#include <gmp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arith_mul/mul_sizing.h"
#include "digits/radix_check.h"
#include "common/mul_tables.h"
#include "common/run_process.h"
#include "support/exception.h"
#include "support/types.h"

namespace digits_test {

inline constexpr u64 R19 = 10000000000000000000ull;

using test_kit::tables_for;

// Tables for every product of a conversion or check of L words.
inline qm_MUL_tables* tables_for_words(u64 L) {
    u64 bits = 64 * 4096;
    while (bits < 64 * (2 * L + 256))
        bits *= 2;
    return tables_for(bits);
}

class mpz {
  public:
    mpz() { mpz_init(v); }
    ~mpz() { mpz_clear(v); }
    mpz(const mpz&) = delete;
    mpz& operator=(const mpz&) = delete;
    mpz_t v;
};

template <class W> void import_words(mpz& x, const W* words, u64 n) {
    if (n == 0)
        mpz_set_ui(x.v, 0);
    else
        mpz_import(x.v, n, -1, sizeof(W), 0, 0, words);
}

// floor(F R^count), F the n words (of W bits) as a fraction.
template <class W> void scaled_floor(mpz& out, const W* words, u64 n, const mpz& R, u64 count) {
    mpz f;
    import_words(f, words, n);
    mpz_pow_ui(out.v, R.v, count);
    mpz_mul(out.v, out.v, f.v);
    mpz_fdiv_q_2exp(out.v, out.v, 8 * sizeof(W) * n);
}

// The first `count` base-10^19 digits of the fraction F (n words below
// words + n), most significant first, from GMP's decimal text.
template <class W> std::vector<u64> gmp_digits_r19(const W* words, u64 n, u64 count) {
    mpz R, X;
    mpz_set_ui(R.v, 10);
    mpz_pow_ui(R.v, R.v, 19);
    scaled_floor(X, words, n, R, count);
    std::unique_ptr<char, void (*)(void*)> text(mpz_get_str(nullptr, 10, X.v), std::free);
    std::string s(text.get());
    s.insert(0, 19 * count - s.size(), '0');
    std::vector<u64> out(count);
    for (u64 i = 0; i < count; ++i)
        out[i] = std::stoull(s.substr(19 * i, 19));
    return out;
}

// The first `count` base-R digits of F, most significant first, by
// recursive splitting with GMP divisions (any R).
inline void split_digits(const mpz& X, const mpz& R, u64 count, std::vector<u64>& out, u64 at) {
    if (count <= 8) {
        mpz q, r;
        mpz_set(q.v, X.v);
        for (u64 i = count; i-- > 0;) {
            mpz_fdiv_qr(q.v, r.v, q.v, R.v);
            u64 d = 0;
            mpz_export(&d, nullptr, -1, 8, 0, 0, r.v);
            out[at + i] = d;
        }
        return;
    }
    const u64 low = count / 2;
    mpz P, q, r;
    mpz_pow_ui(P.v, R.v, low);
    mpz_fdiv_qr(q.v, r.v, X.v, P.v);
    split_digits(q, R, count - low, out, at);
    split_digits(r, R, low, out, at + count - low);
}

template <class W> std::vector<u64> gmp_digits(const W* words, u64 n, u64 R, u64 count) {
    mpz r, X;
    mpz_import(r.v, 1, -1, 8, 0, 0, &R);
    scaled_floor(X, words, n, r, count);
    std::vector<u64> out(count);
    split_digits(X, r, count, out, 0);
    return out;
}

// floor(Ftop R^N) mod p, Ftop the top min(offset, n) words of the input.
template <class W> u64 gmp_check_hash(const std::vector<W>& in, W R, u64 N) {
    qm_MULv3_multiplier M;
    u64 offset, work, tb, sb;
    EXPECT_EQ(qmp_CBRv2_ci_check_ap_make(nullptr, R, N, 1, &M, &offset, &work, &tb, &sb), 0);
    const u64 v = std::min<u64>(offset, in.size());
    digits_test::mpz r, X, p;
    const u64 r64 = R;
    mpz_import(r.v, 1, -1, 8, 0, 0, &r64);
    digits_test::scaled_floor(X, in.data() + in.size() - v, v, r, N);
    mpz_set_ui(p.v, 1);
    mpz_mul_2exp(p.v, p.v, 61);
    mpz_sub_ui(p.v, p.v, 1);
    mpz_mod(X.v, X.v, p.v);
    return mpz_get_ui(X.v);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool file_exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The exception f throws (a failure and a default one when it throws none).
inline qm_exception caught(const std::function<void()>& f) {
    try {
        f();
    } catch (const qm_exception& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return qm_exception();
}

inline std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Makes below `root` the entries of a tree in tree_below's form: "a/" a
// folder, "-> t" a link to t, "<fifo>" a FIFO, anything else a file of those
// bytes; the folders on the way are made too.
inline void make_tree(const std::string& root, const file_tree& tree) {
    for (const auto& [name, bytes] : tree) {
        const std::string path = root + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (name.back() == '/')
            std::filesystem::create_directories(path);
        else if (bytes.rfind("-> ", 0) == 0)
            ASSERT_EQ(::symlink(bytes.c_str() + 3, path.c_str()), 0) << path;
        else if (bytes == "<fifo>")
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        else
            write_file(path, bytes);
    }
}

// Two trees of tree_below, told apart by their first difference.
inline ::testing::AssertionResult same_tree(const file_tree& want, const file_tree& got) {
    const std::string difference = first_difference(want, got);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// The entries of a folder, sorted.
inline std::vector<std::string> sorted_names(const std::string& folder) {
    std::vector<std::string> names = names_in(folder);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace digits_test
