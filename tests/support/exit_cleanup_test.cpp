// The record of files to remove when the program ends early: files are
// removed while registered and only then, across many blocks of records, a
// path the system could not take is not recorded, and a file registered by
// its folder's descriptor goes from that folder wherever it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/run_process.h"
#include "raid_test_util.h"
#include "support/exit_cleanup.h"

namespace {

TEST(ExitCleanup, RemovesExactlyTheFilesStillRegistered) {
    temp_folder dir("exit-cleanup");
    const int n = 150; // more than two blocks of records
    std::vector<u64> handles;
    for (int i = 0; i < n; i++) {
        const std::string p = dir.file("f" + std::to_string(i));
        std::fclose(std::fopen(p.c_str(), "wb"));
        handles.push_back(support::cleanup_register(p.c_str(), support::cleanup_kind::scratch));
        ASSERT_NE(handles.back(), 0u);
    }
    for (int i = 0; i < n; i += 3)
        support::cleanup_forget(handles[i]);
    // A record freed and taken again names its new file only.
    const std::string again = dir.file("again");
    std::fclose(std::fopen(again.c_str(), "wb"));
    const u64 reused = support::cleanup_register(again.c_str(), support::cleanup_kind::scratch);
    support::cleanup_run_now();
    for (int i = 0; i < n; i++)
        EXPECT_EQ(file_exists(dir.file("f" + std::to_string(i))), i % 3 == 0) << i;
    EXPECT_FALSE(file_exists(again));
    for (int i = 0; i < n; i++)
        if (i % 3 != 0) support::cleanup_forget(handles[i]);
    support::cleanup_forget(reused);
    support::cleanup_forget(0); // ignored

    const std::string too_long(8192, 'x');
    EXPECT_EQ(support::cleanup_register(too_long.c_str(), support::cleanup_kind::scratch), 0u);
}

// A file registered by its folder's descriptor and its name is removed from
// that folder wherever it is now: moved away, with another folder in its
// place holding a file of the same name, the moved one loses the file and
// the other keeps its own.
TEST(ExitCleanup, RemovesThroughTheFoldersDescriptor) {
    temp_folder parent("exit-cleanup-moved");
    const std::string a = parent.file("a"), aside = parent.file("a.aside");
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    const int dirfd = open(a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    std::fclose(std::fopen((a + "/qzr_R.sf").c_str(), "wb"));
    const u64 h = support::cleanup_register_at(dirfd, "qzr_R.sf", support::cleanup_kind::scratch);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(rename(a.c_str(), aside.c_str()), 0);
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    std::fclose(std::fopen((a + "/qzr_R.sf").c_str(), "wb"));
    support::cleanup_run_now();
    EXPECT_FALSE(file_exists(aside + "/qzr_R.sf"));
    EXPECT_TRUE(file_exists(a + "/qzr_R.sf"));
    support::cleanup_forget(h);
    close(dirfd);
}

} // namespace
