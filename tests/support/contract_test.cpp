// Contract checks: the overlap and alignment tests, and a failed QM_ASSERT
// stopping the program in a debug build while the release build skips it.
#include <gtest/gtest.h>

#include "common/run_process.h"
#include "support/contract.h"

// QM_OVERLAP takes each region as a start and a count of its own element type and treats both as
// half-open, so adjacent regions and empty ones do not overlap. Through the u32 view h, 5 elements
// span 20 bytes and reach into w[2], which starts at byte 16; 4 elements end exactly there.
TEST(Contract, Overlap) {
    u64 w[8] = {};
    u32* h = reinterpret_cast<u32*>(w);
    struct row {
        const char* what;
        bool overlap;
    };
    const row rows[] = {
        {"same start", QM_OVERLAP(w, 2, w, 2)},
        {"adjacent", QM_OVERLAP(w, 2, w + 2, 2)},
        {"adjacent, other order", QM_OVERLAP(w + 2, 2, w, 2)},
        {"last word shared", QM_OVERLAP(w, 3, w + 2, 2)},
        {"inside", QM_OVERLAP(w, 8, w + 3, 1)},
        {"empty first", QM_OVERLAP(w + 1, 0, w, 4)},
        {"empty second", QM_OVERLAP(w, 4, w + 1, 0)},
        {"half words, last shared", QM_OVERLAP(h, 5, w + 2, 1)},
        {"half words, adjacent", QM_OVERLAP(h, 4, w + 2, 1)},
    };
    const bool want[] = {true, false, false, true, true, false, false, true, false};
    for (u64 i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        EXPECT_EQ(rows[i].overlap, want[i]) << rows[i].what;
}

// b is 64-byte aligned, so b + 16 is 16-byte aligned and b + 8 is only 8-byte aligned.
TEST(Contract, Aligned) {
    alignas(64) unsigned char b[128];
    EXPECT_TRUE(QM_ALIGNED(b, 64));
    EXPECT_TRUE(QM_ALIGNED(b + 16, 16));
    EXPECT_FALSE(QM_ALIGNED(b + 8, 16));
    EXPECT_TRUE(QM_ALIGNED(b + 8, 8));
    EXPECT_FALSE(QM_ALIGNED(b + 1, 2));
}

// Runs in its own process because a failed assertion ends the program; the probe gets one
// argument, so its argc is 2 and the check argc == 1 fails.
TEST(Contract, FailedAssertionStopsOnlyTheDebugBuild) {
    process_result r = run_support_probe({"contract"});
#ifdef NDEBUG
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("returned normally"), std::string::npos) << r.output;
#else
    EXPECT_TRUE(ended_in_fatal_stop(r, "Contract Violated: argc == 1"));
    EXPECT_NE(r.output.find("support_probe.cpp:"), std::string::npos) << r.output;
#endif
}
