// Top-level transforms: the half entry point, inverse(forward), the scalar
// twin of the whole frame, word slices, point cutting, the parameter check,
// and threads sharing one twiddle set.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/run_process.h"
#include "fft_testing.h"
#include "fft/internal/backend.h"

using namespace fft_testing;

namespace {

// The first codes of each family and the next ones, plus a larger one of each.
const i32 family_codes[] = {24, 28, 30, 34, 33, 37, 52, 54, 57};

// Each point is the low b bits of one random value; b must stay below 32 for the shift in the
// mask.
std::vector<u32> random_points(std::mt19937_64& rng, u64 n, u32 b) {
    std::vector<u32> p(n);
    for (auto& x : p)
        x = u32(rng()) & ((1u << b) - 1);
    return p;
}

} // namespace

TEST(FftTransforms, HalfEntryEqualsFullEntryAndSkipsTheUpperHalf) {
    std::mt19937_64 rng(31);
    for (i32 code : family_codes) {
        // The set is built for code + 4, the same family one exponent up; the parameter-check test
        // below expects a set built for the transform's own code to be refused.
        twiddles tw(code + 4);
        u64 N = qm_FFT_length(code);
        auto pts = random_points(rng, N, 16);
        // The upper half is zeroed first, so the full transform sees exactly the input the half
        // entry assumes.
        std::fill(pts.begin() + long(N / 2), pts.end(), 0);
        auto full = make_aligned<double>(N), half = make_aligned<double>(N);
        qm_FFT_forward(pts.data(), full.get(), code, &tw.set);
        std::fill(pts.begin() + long(N / 2), pts.end(), 0x7777777u); // must not be read
        qm_FFT_forward_half(pts.data(), half.get(), code, &tw.set);
        // Exact equality of every double shows that the half entry read none of the garbage upper
        // points.
        for (u64 i = 0; i < N; ++i)
            ASSERT_EQ(full[i], half[i]) << code << " " << i;
    }
}

TEST(FftTransforms, InverseOfForwardGivesThePointsBack) {
    std::mt19937_64 rng(37);
    for (i32 code : family_codes) {
        twiddles tw(code + 4);
        u64 N = qm_FFT_length(code);
        auto pts = random_points(rng, N, 20);
        auto T = make_aligned<double>(N);
        std::vector<u32> out(N);
        qm_FFT_forward(pts.data(), T.get(), code, &tw.set);
        // The inverse is given the 20 bits the points were drawn with and must return them exactly
        // for every family.
        qm_FFT_inverse(out.data(), T.get(), code, 20, &tw.set);
        EXPECT_EQ(out, pts) << code;
        // The transform is rebuilt before the wrap inverse so that it starts from a fresh forward
        // result; a top word of 0 is expected here.
        qm_FFT_forward(pts.data(), T.get(), code, &tw.set);
        EXPECT_EQ(qm_FFT_inverse_wrap(out.data(), T.get(), code, 20, &tw.set), 0);
        EXPECT_EQ(out, pts) << code;
    }
}

TEST(FftTransforms, ScalarFrameIsBitIdentical) {
    std::mt19937_64 rng(41);
    for (i32 code : family_codes) {
        twiddles tw(code + 4);
        u64 N = qm_FFT_length(code);
        u32 b = u32(qm_FFT_max_bits(code));
        auto pa = random_points(rng, N, b), pb = random_points(rng, N, b);
        auto A = make_aligned<double>(N), B = make_aligned<double>(N), As = make_aligned<double>(N),
             Bs = make_aligned<double>(N);
        // Both backends must produce the same bytes, not just close values, for each setting of
        // the last flag.
        fft_forward_b(fft_backend::sse, pa.data(), A.get(), code, &tw.set, false);
        fft_forward_b(fft_backend::scalar, pa.data(), As.get(), code, &tw.set, false);
        ASSERT_EQ(std::memcmp(A.get(), As.get(), 8 * N), 0) << code;
        fft_forward_b(fft_backend::sse, pb.data(), B.get(), code, &tw.set, true);
        fft_forward_b(fft_backend::scalar, pb.data(), Bs.get(), code, &tw.set, true);
        ASSERT_EQ(std::memcmp(B.get(), Bs.get(), 8 * N), 0) << code;
        for (bool wrap : {false, true}) {
            std::vector<u32> o1(N), o2(N);
            auto X = make_aligned<double>(N), Y = make_aligned<double>(N);
            // Each backend's inverse gets its own copy of A, so both start from the same bytes
            // whatever either one writes into its input.
            std::memcpy(X.get(), A.get(), 8 * N);
            std::memcpy(Y.get(), A.get(), 8 * N);
            i32 t1 = fft_inverse_b(fft_backend::sse, fft_op::mul, o1.data(), X.get(), B.get(), code,
                                   b, &tw.set, wrap);
            i32 t2 = fft_inverse_b(fft_backend::scalar, fft_op::mul, o2.data(), Y.get(), Bs.get(),
                                   code, b, &tw.set, wrap);
            // The returned values and the output points must match under both wrap settings.
            EXPECT_EQ(t1, t2);
            EXPECT_EQ(o1, o2) << code << " wrap " << wrap;
        }
    }
}

TEST(FftTransforms, SquareEqualsProductOfTwoSeparateTransforms) {
    std::mt19937_64 rng(43);
    for (i32 code : family_codes) {
        twiddles tw(code + 4);
        u64 N = qm_FFT_length(code);
        u32 b = u32(qm_FFT_max_bits(code));
        // Only the lower half of the points is random, which is what allows B to be built with the
        // half entry below.
        auto pa = random_points(rng, N / 2, b);
        pa.resize(N, 0);
        auto A = make_aligned<double>(N), B = make_aligned<double>(N);
        std::vector<u32> sq(N), pr(N);
        qm_FFT_forward(pa.data(), A.get(), code, &tw.set);
        qm_FFT_sqr_inverse(sq.data(), A.get(), code, b, &tw.set);
        // A is transformed again so that the product starts from a fresh forward result, whatever
        // the square's inverse left in it.
        qm_FFT_forward(pa.data(), A.get(), code, &tw.set);
        qm_FFT_forward_half(pa.data(), B.get(), code, &tw.set);
        qm_FFT_mul_inverse(pr.data(), A.get(), B.get(), code, b, &tw.set);
        EXPECT_EQ(sq, pr) << code;
    }
}

TEST(FftTransforms, WordSlicesAndTheHalfPathBoundary) {
    std::mt19937_64 rng(47);
    // Code 40 is 4 × 10, so N = 2^10; N*b/64 = 1024 × 19 / 64 = 304 words, and their square of 608
    // words is 19456 = N × b bits.
    const i32 code = 40; // N = 1024, 19 bits per point
    const u32 b = 19;
    twiddles tw(code + 4);
    u64 N = qm_FFT_length(code);
    auto T = make_aligned<double>(N), T2 = make_aligned<double>(N);
    auto S = make_aligned<u32>(N);
    // N*b/64 words takes the full path, one word less the half path; both exact.
    for (u64 n : {N * b / 64, N * b / 64 - 1}) {
        auto a = random_words(rng, n);
        mpz_t x, z;
        mpz_inits(x, z, nullptr);
        mpz_import(x, n, -1, 4, 0, 0, a.data());
        mpz_mul(z, x, x);
        std::vector<u32> want(2 * n, 0);
        mpz_export(want.data(), nullptr, -1, 4, 0, 0, z);
        mpz_clears(x, z, nullptr);
        // The windows cover the whole square, one window starting above word 0, a 7-word middle
        // slice and the top word alone.
        for (auto [lo, hi] :
             {std::pair<u64, u64>{0, 2 * n}, {5, 2 * n}, {n, n + 7}, {2 * n - 1, 2 * n}}) {
            // One sentinel word past hi - lo catches any write beyond the window.
            std::vector<u32> out(hi - lo + 1, 0x5a5a5a5a);
            // The forward transform is redone for each window, so each window's inverse works from
            // its own forward result.
            qm_FFT_forward_words(T.get(), a.data(), n, code, b, &tw.set, S.get());
            qm_FFT_sqr_inverse_words(T.get(), out.data(), lo, hi, code, b, &tw.set, S.get());
            EXPECT_EQ(out.back(), 0x5a5a5a5au) << "wrote past hi - lo words";
            out.pop_back();
            EXPECT_EQ(out, std::vector<u32>(want.begin() + long(lo), want.begin() + long(hi)))
                << n << " [" << lo << ", " << hi << ")";
        }
    }
}

TEST(FftPoints, SplitAndMergeAgainstBitExtraction) {
    std::mt19937_64 rng(53);
    for (u32 b = 7; b <= 21; ++b)
        for (u64 nwords : {u64(1), u64(3), u64(5), u64(7), u64(100)}) {
            auto w = random_words(rng, nwords);
            // Five points beyond those the words fill must come out zero; e.g. b = 7 with one word
            // gives ceil(32/7) = 5 points plus 5.
            u64 count = (32 * nwords + b - 1) / b + 5;
            std::vector<u32> pts(count + 1, 0xcccccccc);
            qm_FFT_split_points(pts.data(), count, w.data(), nwords, b);
            ASSERT_EQ(pts[count], 0xccccccccu) << "split wrote past count";
            // Point j holds bits j*b to j*b + b - 1 of the words, low bit first, and bits past the
            // words read as zero.
            for (u64 j = 0; j < count; ++j) {
                u32 want = 0;
                for (u32 k = 0; k < b; ++k) {
                    u64 bit = j * b + k;
                    if (bit < 32 * nwords && (w[bit / 32] >> (bit % 32) & 1)) want |= 1u << k;
                }
                ASSERT_EQ(pts[j], want) << "b " << b << " point " << j;
            }
            // Merging the points back, with one sentinel word, must rebuild the words exactly and
            // write nothing further.
            std::vector<u32> back(nwords + 1, 0xdddddddd);
            qm_FFT_merge_points(pts.data(), count, back.data(), nwords, i32(b));
            EXPECT_EQ(back[nwords], 0xddddddddu) << "merge wrote past nwords";
            back.pop_back();
            EXPECT_EQ(back, w) << "b " << b << " words " << nwords;
        }
    // fewer points than the words need: the missing points read as zero
    for (u32 b : {8u, 9u, 16u, 19u, 21u}) {
        auto w = random_words(rng, 40);
        u64 count = (32 * 40 + b - 1) / b;
        std::vector<u32> pts(count);
        qm_FFT_split_points(pts.data(), count, w.data(), 40, b);
        pts.resize(count - 3); // exactly the array the merge may read
        std::vector<u32> back(40);
        qm_FFT_merge_points(pts.data(), pts.size(), back.data(), 40, i32(b));
        std::vector<u32> want(40);
        // The expected words come from the same points padded back with zeros to the full count.
        std::vector<u32> kept(pts);
        kept.resize(count, 0);
        qm_FFT_merge_points(kept.data(), count, want.data(), 40, i32(b));
        EXPECT_EQ(back, want) << b;
        EXPECT_NE(back, w) << b;
        // bit by bit from the points that were given
        std::vector<u32> bits(40, 0);
        // Bit i of the result is bit i mod b of point i / b, taken only where that point was
        // given.
        for (u64 bit = 0; bit < 32 * 40; ++bit) {
            u64 j = bit / b;
            if (j < pts.size() && (pts[j] >> (bit % b) & 1)) bits[bit / 32] |= 1u << (bit % 32);
        }
        EXPECT_EQ(back, bits) << b;
    }
    // 3 words at 10 bits: 10 points, the last one the top 6 bits of word 2
    const u32 w3[3] = {0xffffffffu, 0x12345678u, 0xfc000000u};
    // 3 words are 96 bits: points 0 to 8 take 90 bits and point 9 takes bits 90 to 95, which are
    // 0xfc000000 >> 26 = 0x3f; point 10 lies past the words.
    u32 p[12];
    qm_FFT_split_points(p, 12, w3, 3, 10);
    EXPECT_EQ(p[9], 0x3fu);
    EXPECT_EQ(p[10], 0u);
}

TEST(FftTransforms, ThreadsSharingOneTwiddleSetGiveIdenticalProducts) {
    const i32 code = 57; // 3 * 2^13 points
    twiddles tw(code + 4);
    u64 N = qm_FFT_length(code);
    u32 b = u32(qm_FFT_max_bits(code));
    // n is the word count whose product fills exactly N × b bits, as in the word-slice test.
    u64 n = N * b / 64;
    std::mt19937_64 rng(59);
    auto a = random_words(rng, n), c = random_words(rng, n);
    // Each run has its own transforms and scratch, and only the twiddle set is shared and read by
    // every thread; each run repeats the product four times.
    auto product = [&](std::vector<u32>& out) {
        auto T1 = make_aligned<double>(N), T2 = make_aligned<double>(N);
        auto S = make_aligned<u32>(N);
        out.assign(2 * n, 0);
        for (int rep = 0; rep < 4; ++rep) {
            qm_FFT_forward_words(T1.get(), a.data(), n, code, b, &tw.set, S.get());
            qm_FFT_forward_words(T2.get(), c.data(), n, code, b, &tw.set, S.get());
            qm_FFT_mul_inverse_words(T1.get(), T2.get(), out.data(), 0, 2 * n, code, b, &tw.set,
                                     S.get());
        }
    };
    // The single-threaded product is taken first as the reference that every thread must match.
    std::vector<u32> alone;
    product(alone);
    std::vector<std::vector<u32>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back(product, std::ref(r));
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, alone);
}

TEST(FftTransforms, CodesTheSetCannotServeStopWithInvalidParameters) {
    struct c {
        const char* op;
        i32 code, set_code;
        bool stops;
    };
    for (c x : {c{"forward", 28, 32, false}, c{"forward", 32, 32, true}, c{"sqr", 24, 28, false},
                c{"sqr", 24, 24, true}, c{"mul", 33, 37, false}, c{"mul", 37, 36, true},
                c{"wrap", 30, 34, false}, c{"wrap", 34, 33, true}, c{"forward", 20, 40, true},
                c{"sqr", 27, 40, true}}) {
        // Each case runs the probe in its own process, since a stop ends that process with status
        // 1.
        process_result r =
            run_process(build_path("tests/fft/fft_probe"),
                        {x.op, std::to_string(x.code), std::to_string(x.set_code)}, "\n");
        std::string what = std::string(x.op) + " " + std::to_string(x.code) + " over " +
                           std::to_string(x.set_code);
        // A stop must print the parameter message and never reach the probe's "returned" output;
        // e.g. code 32 over a set of 32 stops, while 28 over 32 runs.
        if (x.stops) {
            EXPECT_EQ(r.exit_status, 1) << what;
            EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << what;
            EXPECT_EQ(r.output.find("returned"), std::string::npos) << what;
        } else {
            EXPECT_EQ(r.exit_status, 0) << what << r.output;
        }
    }
}

// A point split that cannot hold its words stops a debug build at the
// contract instead of writing past the points.
TEST(FftTransforms, ShortPointSplitBreaksItsContract) {
    // A debug build must exit with status 1 and print the contract text; with NDEBUG the contract
    // is not checked and the probe exits 0.
    process_result r = run_process(build_path("tests/fft/fft_probe"), {"split_short"}, "\n");
#ifdef NDEBUG
    EXPECT_EQ(r.exit_status, 0) << r.output;
#else
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("Contract Violated: count * b >= 32 * nwords"), std::string::npos)
        << r.output;
#endif
}
