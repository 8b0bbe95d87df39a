// The record of files to remove when the program ends early: files are
// removed while registered and only then, across many blocks of records, a
// path the system could not take is not recorded, a file registered by its
// folder's descriptor goes from that folder wherever it is, and a scratch
// folder goes with the entries its filter accepts; a lock file goes after
// the actions and scratch files, and only once what it guards is gone; a
// stop that comes while a step must not be split waits for its end, in
// whichever thread it lands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

// Lock files go in the pass after the scratch files: one whose work is gone
// goes, one whose guarded entry is still there stays (a sweep's proof that
// the work is unfinished needs it).
TEST(ExitCleanup, ALockFileGoesOnlyOnceWhatItGuardsIsGone) {
    temp_folder dir("exit-cleanup-locks");
    const int dirfd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    const struct {
        const char* lock;
        const char* guards;
        bool guarded_stays; // the guarded entry is not recorded: it stays
        bool lock_goes;
    } cases[] = {
        {"a.lock", "a.partial", false, true},
        {"b.lock", "b.partial", true, false},
        {"c.lock", nullptr, false, true},
    };
    std::vector<u64> handles;
    for (const auto& c : cases) {
        std::fclose(std::fopen(dir.file(c.lock).c_str(), "wb"));
        if (c.guards) std::fclose(std::fopen(dir.file(c.guards).c_str(), "wb"));
        handles.push_back(support::cleanup_register_lock(dirfd, c.lock, c.guards));
        if (c.guards && !c.guarded_stays)
            handles.push_back(
                support::cleanup_register_at(dirfd, c.guards, support::cleanup_kind::scratch));
    }
    support::cleanup_run_now();
    for (const auto& c : cases) {
        EXPECT_EQ(::access(dir.file(c.lock).c_str(), F_OK) != 0, c.lock_goes) << c.lock;
        if (c.guards)
            EXPECT_EQ(::access(dir.file(c.guards).c_str(), F_OK) == 0, c.guarded_stays) << c.guards;
    }
    for (const u64 h : handles)
        support::cleanup_forget(h);
    ::close(dirfd);
}

// In a program with the handlers, a SIGTERM sent to another thread while
// the main thread holds stops back does not end the program: it comes when
// the hold ends, and then ends it the way a stop does, its clean-up done.
TEST(ExitCleanup, AStopInAnyThreadWaitsForTheHoldToEnd) {
    temp_folder dir("exit-cleanup-held");
    const std::string scratch = dir.file("scratch");
    std::fclose(std::fopen(scratch.c_str(), "wb"));
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        support::install_exit_cleanup();
        support::cleanup_register(scratch.c_str(), support::cleanup_kind::scratch);
        std::atomic<bool> done{false};
        std::thread other([&] {
            while (!done)
                ::usleep(1000);
        });
        {
            support::stops_held held;
            ::pthread_kill(other.native_handle(), SIGTERM);
            ::usleep(200000);
            // Still here, and the scratch file too.
            if (::write(p[1], ::access(scratch.c_str(), F_OK) == 0 ? "held" : "gone", 4) != 4)
                ::_exit(3);
        }
        ::_exit(0); // not reached: the stop comes as the hold ends
    }
    ::close(p[1]);
    char said[5] = {};
    EXPECT_EQ(::read(p[0], said, 4), 4);
    ::close(p[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_STREQ(said, "held");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_NE(::access(scratch.c_str(), F_OK), 0) << "the clean-up did not run";
}

} // namespace
