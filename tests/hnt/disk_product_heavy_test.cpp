// Large disk-backed HNT products against GMP: objects built for a size with
// a generous budget (few passes, large inner blocks) and with the smallest
// budget (L = 4, the most passes), on in-memory swap files and on a RAID 0
// of two folders.
#include <gtest/gtest.h>

#include "../support/raid_test_util.h"
#include "disk_harness.h"
#include "support/mem_swap_file.h"
#include "support/raid_file.h"

namespace {

struct heavy_case {
    const char* name;
    u64 words; // 32-bit words of each operand
    bool smallest_budget;
    u64 threads;
    bool square;
};

const heavy_case cases[] = {
    {"2^24-bit product, smallest budget, 1 thread", u64(1) << 18, true, 1, false},
    {"2^27-bit square, generous budget, 8 threads", u64(1) << 21, false, 8, true},
    {"2^27-bit product, smallest budget, 3 threads", u64(1) << 21, true, 3, false},
    {"2^29-bit product, generous budget, 8 threads", u64(1) << 23, false, 8, false},
};

void check(qm_SFP_sfd* dev, const heavy_case& c, qm_MUL_tables* tables) {
    SCOPED_TRACE(c.name);
    const u64 bits = 64 * c.words, min_io = qm_sfd_get_min_io(dev);
    qmf_HNT_tp tp;
    tp.build_for_size(bits, c.smallest_budget ? 0 : u64(1) << 30, min_io, c.threads, tables);
    if (c.smallest_budget) {
        EXPECT_EQ(tp.inner_levels, 4u);
    }
    auto A = test_kit::make_words<u32>(c.words, test_kit::fill::random, c.words);
    auto B = test_kit::make_words<u32>(c.words - 5, test_kit::fill::random, c.words + 1);
    const std::vector<u32>* pb = c.square ? nullptr : &B;
    const u64 n = c.words + (c.square ? c.words : B.size());
    EXPECT_EQ(disk_product(dev, tp, tp.memory_bytes, A, pb, 0, n), gmp_product(A, pb, 0, n))
        << "passes " << tp.passes << ", L " << tp.inner_levels;
}

TEST(hnt_disk_heavy, products_equal_gmp_in_memory_files) {
    run_tables rt(u64(1) << 29);
    qm_mem_sfd device;
    device.set_min_io(u64(1) << 20);
    for (const auto& c : cases)
        check(&device, c, &rt.tables);
}

TEST(hnt_disk_heavy, products_equal_gmp_on_raid0) {
    temp_folder probe("hnt-disk-probe");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    temp_folder a("hnt-disk"), b("hnt-disk");
    run_tables rt(u64(1) << 29);
    qm_R03_rfd dev;
    ASSERT_EQ(dev.settings.quick_raid0({a.wide(), b.wide()}), nullptr);
    dev.allocate_buffers(nullptr);
    dev.set_min_io(u64(1) << 20);
    for (const auto& c : {cases[0], cases[2]})
        check(&dev, c, &rt.tables);
}

} // namespace
