// The disk-backed HNT on real RAID-files in temporary folders (one disk
// standing in for the drives): RAID 0 of two folders and RAID 3 of three.
// Products equal the in-memory object's, and no scratch transform file is
// left in any folder, also when a step throws.
#include <gtest/gtest.h>

#include "common/volumes.h"
#include "disk_harness.h"
#include "support/exception.h"

namespace {

TEST(hnt_disk_raid, products_equal_in_memory_and_leave_no_scratch) {
    temp_folder probe("hnt-disk-probe");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    run_tables rt(u64(1) << 23);
    for (const auto& layout : raid_layouts) {
        SCOPED_TRACE(layout.name);
        raid_device rd(layout, "hnt-disk");
        qm_SFP_sfd* dev = &rd.dev;
        const u64 min_io = qm_sfd_get_min_io(dev);
        // A two-pass plan on the Karatsuba row (9, 3) with a buffer of
        // exactly its need, and a one-pass plan with element FFTs.
        qmf_HNT_tp two(9, 3, 4, min_io, 4);
        ASSERT_EQ(two.passes, 2);
        qmf_HNT_tp one;
        one.build_for_size(u64(1) << 21, u64(64) << 20, min_io, 2, &rt.tables);
        ASSERT_EQ(one.passes, 1);
        auto a = test_kit::make_words<u32>(1200, test_kit::fill::random, 1);
        auto b = test_kit::make_words<u32>(1100, test_kit::fill::ones, 2);
        EXPECT_EQ(disk_product(dev, two, two.memory_bytes, a, &b, 0, 2300),
                  memory_product(two, 4, a, &b, 0, 2300));
        auto c = test_kit::make_words<u32>(32000, test_kit::fill::random, 3);
        EXPECT_EQ(disk_product(dev, one, 4 * one.memory_bytes, c, nullptr, 100, 64000),
                  memory_product(one, 2, c, nullptr, 100, 64000));
        EXPECT_EQ(rd.files_left(), 0u);
        // A buffer that serves the forward transforms but not the pointwise
        // step: the product fails before it makes a transform file.
        try {
            disk_product(dev, one, one.forward_need(), c, &a, 0, 1000);
            ADD_FAILURE() << "the pointwise step accepted a short buffer";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, 0x10000000);
        }
        EXPECT_EQ(rd.files_left(), 0u);
        EXPECT_EQ(rd.dev.get_disk_usage(), 0u);
    }
}

} // namespace
