// The record of files to remove when the program ends early: files are
// removed while registered and only then, across many blocks of records, a
// path the system could not take is not recorded, a file registered by its
// folder's descriptor goes from that folder wherever it is, and a scratch
// folder goes with the entries its filter accepts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The filter of the scratch folders below: entries whose names begin with
// "m".
bool members_only(int, const char*, const char* name) {
    return name[0] == 'm';
}

// A scratch folder of many entries (more than one listing block, so that
// removals move entries not yet read) loses those its filter accepts, never
// a folder inside it, and goes when nothing else is left; a folder whose
// entry the filter refuses stays with that entry. A link at the folder's
// name is not followed.
TEST(ExitCleanup, RemovesAScratchFolderWithTheEntriesItsFilterAccepts) {
    temp_folder parent("exit-cleanup-folder"), outside("exit-cleanup-outside");
    const std::string emptied = parent.file("emptied"), kept = parent.file("kept"),
                      link = parent.file("link");
    for (const std::string& d : {emptied, kept})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    const std::string long_tail(100, 'x');
    for (int i = 0; i < 300; i++) {
        std::fclose(std::fopen((emptied + "/m" + std::to_string(i) + long_tail).c_str(), "wb"));
        std::fclose(std::fopen((kept + "/m" + std::to_string(i)).c_str(), "wb"));
    }
    std::fclose(std::fopen((kept + "/notes").c_str(), "wb"));
    ASSERT_EQ(mkdir((kept + "/mfolder").c_str(), 0755), 0);
    std::fclose(std::fopen(outside.file("m0").c_str(), "wb"));
    ASSERT_EQ(symlink(outside.path.c_str(), link.c_str()), 0);
    std::vector<u64> handles;
    for (const std::string& d : {emptied, kept, link})
        handles.push_back(support::cleanup_register_folder(d.c_str(), members_only));
    support::cleanup_run_now();
    for (u64 h : handles)
        support::cleanup_forget(h);
    EXPECT_FALSE(file_exists(emptied));
    std::vector<std::string> left = names_in(kept);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"mfolder", "notes"}));
    EXPECT_TRUE(file_exists(outside.file("m0")));
}

} // namespace
