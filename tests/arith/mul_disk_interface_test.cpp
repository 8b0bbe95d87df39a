// The default operations of the disk-backed parameter-object interface, on
// a test engine whose "transform" file holds the operand words and whose
// pointwise steps form exact products (GMP), over in-memory swap files:
// products through scratch files, their status labels, the release of the
// second transform, the 64-bit forms, and clean-up when a step fails.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "arith/mul_params.h"
#include "common/capture_console.h"
#include "common/mul_oracle.h"
#include "support/mem_swap_file.h"
#include "support/status.h"

namespace {

// Transform file layout: one u32 word count, then the words.
class exact_disk_tp final : public qmf_MULv3_tp {
  public:
    explicit exact_disk_tp(u64 cap32) { file_bytes = 4 * (cap32 + 1); }

    // These counters are mutable because every override is const.
    mutable std::vector<std::string> labels; // the status line's last segment at each step
    mutable int fail_at = -1;                // the step that throws, for the clean-up test
    mutable int steps = 0;

    void nop() override {}

    // The forward step copies n words unchanged and prefixes their count, so each later step can
    // read back an exact operand.
    void forward_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* A, u64 A_pos, u64 n, void*, u64,
                     qm_status* status) const override {
        note(status);
        std::vector<u32> w(n + 1);
        w[0] = static_cast<u32>(n);
        qm_sf_read(A, A_pos, 0, 4 * n, w.data() + 1);
        qm_sf_write(T, T_pos, 0, 4 * (n + 1), w.data());
    }
    // The square of an n-word operand has 2n words, and it must fit in file_bytes along with the
    // count word.
    void pointwise_sqr(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void*, u64,
                       qm_status* status) const override {
        note(status);
        auto s = load(S, S_pos);
        store(D, D_pos, gmp_product(s, s));
    }
    void pointwise_mul(qm_SFP_sf* D, u64 D_pos, qm_SFP_sf* S, u64 S_pos, void*, u64,
                       qm_status* status) const override {
        note(status);
        // The product replaces D's contents, so D no longer holds its own transform afterwards.
        store(D, D_pos, gmp_product(load(D, D_pos), load(S, S_pos)));
    }
    // Positions from p.size() up to hi stay zero, so a window reaching past the product reads
    // zeros.
    void inverse_c32(qm_SFP_sf* T, u64 T_pos, qm_SFP_sf* R, u64 R_pos, u64 lo, u64 hi, void*, u64,
                     qm_status* status) const override {
        note(status);
        auto p = load(T, T_pos);
        std::vector<u32> out(hi - lo, 0);
        for (u64 i = lo; i < hi && i < p.size(); ++i)
            out[i - lo] = p[i];
        qm_sf_write(R, R_pos, 0, 4 * out.size(), out.data());
    }
    // Two exact engines match when their capacities match: a(10) and b(10) do, c(11) does not.
    bool same_params(const qmf_MULv3_tp& other) const override {
        return file_bytes == other.file_bytes;
    }

  private:
    void note(qm_status* status) const {
        // steps is incremented before the comparison, so fail_at = k throws on the (k + 1)th step,
        // before that step records a label or touches any file.
        if (steps++ == fail_at) throw std::runtime_error("step failed");
        // A null status, or one with no segments, records an empty label.
        labels.push_back(status && !status->segments.empty() ? status->segments.back().text : "");
    }
    // Files use the layout set by forward_c32 and store: one u32 count at offset 0, then that many
    // u32 words from offset 4.
    static std::vector<u32> load(qm_SFP_sf* f, u64 pos) {
        u32 n;
        qm_sf_read(f, pos, 0, 4, &n);
        std::vector<u32> w(n);
        qm_sf_read(f, pos, 4, 4 * n, w.data());
        return w;
    }
    void store(qm_SFP_sf* f, u64 pos, const std::vector<u32>& w) const {
        u32 n = static_cast<u32>(w.size());
        qm_sf_write(f, pos, 0, 4, &n);
        qm_sf_write(f, pos, 4, 4 * n, w.data());
    }
};

// This engine does nothing and claims to match every engine; it is used only to show that
// qm_MULv3_tp_same_params still refuses to pair it with exact_disk_tp.
class other_disk_tp final : public qmf_MULv3_tp {
  public:
    void nop() override {}
    void forward_c32(qm_SFP_sf*, u64, qm_SFP_sf*, u64, u64, void*, u64, qm_status*) const override {
    }
    void pointwise_sqr(qm_SFP_sf*, u64, qm_SFP_sf*, u64, void*, u64, qm_status*) const override {}
    void pointwise_mul(qm_SFP_sf*, u64, qm_SFP_sf*, u64, void*, u64, qm_status*) const override {}
    void inverse_c32(qm_SFP_sf*, u64, qm_SFP_sf*, u64, u64, u64, void*, u64,
                     qm_status*) const override {}
    bool same_params(const qmf_MULv3_tp&) const override { return true; }
};

struct disk_fixture {
    capture_console console;
    qm_mem_sfd device;
    qm_status status{false, 79, 1000.0};
    // The 64 words give the 512 bytes that every call passes as the buffer size.
    std::vector<u64> buffer = std::vector<u64>(64);
    qm_SFP_sf* A;
    qm_SFP_sf* B;
    qm_SFP_sf* R;
    disk_fixture() {
        A = qm_sfd_create_file(&device, 8 * 64, L"a.sf").file;
        B = qm_sfd_create_file(&device, 8 * 64, L"b.sf").file;
        R = qm_sfd_create_file(&device, 8 * 128, L"r.sf").file;
    }
    // The files are destroyed at the end of each test, so each test starts from a fresh device.
    ~disk_fixture() {
        for (auto* f : {A, B, R})
            qm_sf_destroy(f, 0);
    }
    std::vector<u64> put(qm_SFP_sf* f, u64 offset, u64 n, u64 seed) {
        std::mt19937_64 rng(seed);
        std::vector<u64> v(n);
        for (auto& w : v)
            w = rng();
        qm_sf_write(f, offset, 0, 8 * n, v.data());
        return v;
    }
    std::vector<u64> get(qm_SFP_sf* f, u64 offset, u64 n) {
        std::vector<u64> v(n);
        qm_sf_read(f, offset, 0, 8 * n, v.data());
        return v;
    }
};

TEST(MulDiskInterface, ProductsThroughScratchFiles) {
    disk_fixture fx;
    exact_disk_tp tp(2 * 64);
    auto a = fx.put(fx.A, 16, 20, 1), b = fx.put(fx.B, 8, 13, 2);
    u64 files = fx.device.live_file_count();

    // The window runs from product word 5 to word 33, 28 words, written at byte offset 24 of R.
    // The four labels record forward A, forward B, pointwise product and inverse.
    tp.mul_c64(&fx.device, fx.R, 24, 5, 33, fx.A, 16, 20, fx.B, 8, 13, fx.buffer.data(), 512,
               &fx.status);
    auto exact = gmp_product(a, b);
    EXPECT_EQ(std::vector<u64>(exact.begin() + 5, exact.begin() + 33), fx.get(fx.R, 24, 28));
    EXPECT_EQ((std::vector<std::string>{"MA-", "MB-", "MP-", "MI-"}), tp.labels);
    // An unchanged live count and no qzr_T files mean the scratch transforms were removed.
    EXPECT_EQ(files, fx.device.live_file_count());
    EXPECT_FALSE(fx.device.file_exists(L"qzr_Ta.sf"));
    EXPECT_FALSE(fx.device.file_exists(L"qzr_Tb.sf"));
    EXPECT_TRUE(fx.status.segments.empty());

    tp.labels.clear();
    tp.sqr_c64(&fx.device, fx.R, 0, 0, 40, fx.A, 16, 20, fx.buffer.data(), 512, &fx.status);
    EXPECT_EQ(gmp_product(a, a), fx.get(fx.R, 0, 40));
    // The square needs only one forward step, so it reports three labels.
    EXPECT_EQ((std::vector<std::string>{"SF-", "SP-", "SI-"}), tp.labels);
    EXPECT_EQ(files, fx.device.live_file_count());

    // The 32-bit forms on the same memory with doubled bounds.
    tp.mul_c32(&fx.device, fx.R, 0, 10, 66, fx.A, 16, 40, fx.B, 8, 26, fx.buffer.data(), 512,
               nullptr);
    EXPECT_EQ(std::vector<u64>(exact.begin() + 5, exact.begin() + 33), fx.get(fx.R, 0, 28));
}

TEST(MulDiskInterface, ComposedStepsAndRelease) {
    disk_fixture fx;
    exact_disk_tp tp(2 * 64);
    auto a = fx.put(fx.A, 0, 9, 3), b = fx.put(fx.B, 0, 7, 4);
    qm_SFP_sf* Ta = qm_sfd_create_file(&fx.device, tp.file_bytes, L"ta.sf").file;
    qm_SFP_sf* Tb = qm_sfd_create_file(&fx.device, tp.file_bytes, L"tb.sf").file;
    tp.forward_c64(Ta, 0, fx.A, 0, 9, fx.buffer.data(), 512, nullptr);
    tp.forward_c64(Tb, 0, fx.B, 0, 7, fx.buffer.data(), 512, nullptr);
    u64 files = fx.device.live_file_count();
    // The window [0, 16) covers all 9 + 7 words of the product.
    tp.mul_inverse_c64(Ta, 0, Tb, 0, 1, fx.R, 8, 0, 16, fx.buffer.data(), 512, nullptr);
    EXPECT_EQ(gmp_product(a, b), fx.get(fx.R, 8, 16));
    EXPECT_EQ(files - 1, fx.device.live_file_count()); // the second transform is gone
    EXPECT_FALSE(fx.device.file_exists(L"tb.sf"));

    tp.forward_c64(Ta, 0, fx.A, 0, 9, fx.buffer.data(), 512, nullptr);
    // The square reads and writes Ta, and the window [3, 18) skips the low three words, leaving
    // 15.
    tp.sqr_inverse_c64(Ta, 0, Ta, 0, fx.R, 0, 3, 18, fx.buffer.data(), 512, nullptr);
    auto sq = gmp_product(a, a);
    EXPECT_EQ(std::vector<u64>(sq.begin() + 3, sq.end()), fx.get(fx.R, 0, 15));
    qm_sf_destroy(Ta, 0);
}

TEST(MulDiskInterface, FailedStepLeavesNoScratchFile) {
    // The four values make each of mul_c64's four steps throw in turn.
    for (int fail_at : {0, 1, 2, 3}) {
        disk_fixture fx;
        exact_disk_tp tp(2 * 64);
        fx.put(fx.A, 0, 9, 3);
        fx.put(fx.B, 0, 7, 4);
        u64 files = fx.device.live_file_count();
        tp.fail_at = fail_at;
        EXPECT_THROW(tp.mul_c64(&fx.device, fx.R, 0, 0, 16, fx.A, 0, 9, fx.B, 0, 7,
                                fx.buffer.data(), 512, &fx.status),
                     std::runtime_error);
        EXPECT_EQ(files, fx.device.live_file_count()) << "failing step " << fail_at;
        // No status segment stays open after a throw.
        EXPECT_TRUE(fx.status.segments.empty());
    }
}

TEST(MulDiskInterface, SameParameters) {
    exact_disk_tp a(10), b(10), c(11);
    other_disk_tp o;
    EXPECT_TRUE(qm_MULv3_tp_same_params(&a, &a));
    EXPECT_TRUE(qm_MULv3_tp_same_params(&a, &b));
    EXPECT_FALSE(qm_MULv3_tp_same_params(&a, &c));
    EXPECT_FALSE(qm_MULv3_tp_same_params(&a, &o)); // different engines never combine
}

} // namespace
