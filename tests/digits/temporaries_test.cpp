// The temporaries of digit files and sets: their names (and names that
// merely look alike), the lock taken on a new one, and the sweep that
// removes those no running program holds, never those a live writer holds
// nor anything that is not exactly one of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "digits/internal/temporaries.h"
#include "digits_harness.h"

namespace {

using digits_test::read_file;
using digits_test::widen;
using digits_test::write_file;

constexpr char k_hex[] = "0123456789abcdef";

std::string last_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> sorted_names(const std::string& dir) {
    std::vector<std::string> names = names_in(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A file or folder locked as a live writer holds its temporary: on a
// descriptor of its own, for the scope (a file's open for writing, as its
// writer's is).
struct held {
    int fd;
    explicit held(const std::string& path, int mode = O_RDONLY)
        : fd(::open(path.c_str(), mode | O_CLOEXEC)) {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~held() { ::close(fd); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;
};

TEST(TemporaryNames, ExactShapeOnly) {
    const std::string f = "Pi - Dec - Chudnovsky.txt";
    const struct {
        std::string entry;
        bool is_temporary;
    } cases[] = {
        {f + ".12345-" + k_hex + ".partial", true},
        {f + ".1-" + k_hex + ".partial", true},
        {f + ".4294967295-" + k_hex + ".partial", true},
        {f + ".12345-0123456789ABCDEF.partial", false}, // upper-case hex
        {f + ".12345-0123456789abcde.partial", false},  // 15 hex digits
        {f + ".12345-0123456789abcdef0.partial", false},
        {f + ".-" + std::string(k_hex) + ".partial", false}, // no pid
        {f + ".12a45-" + std::string(k_hex) + ".partial", false},
        {f + ".12345678901-" + std::string(k_hex) + ".partial", false}, // 11 digits
        {f + "12345-" + std::string(k_hex) + ".partial", false},        // no dot
        {f + ".12345-" + std::string(k_hex) + ".partial.old", false},
        {f + ".12345-" + std::string(k_hex) + ".partia", false},
        {f + ".partial", false},
        {"x" + f + ".12345-" + std::string(k_hex) + ".partial", false},
        {"Pi - Dec - Chudnovsky.tx.12345-" + std::string(k_hex) + ".partial", false},
        {f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digits::is_temporary_of(c.entry, f, digits::partial_suffix), c.is_temporary)
            << c.entry;
    EXPECT_TRUE(digits::is_temporary_of("Pi.7-" + std::string(k_hex) + ".earlier", "Pi",
                                        digits::earlier_suffix));
    EXPECT_FALSE(digits::is_temporary_of("Pi.7-" + std::string(k_hex) + ".earlier", "Pi",
                                         digits::partial_suffix));
    // A new name is of the shape, and never the same twice.
    const std::wstring a = digits::temporary_name(L"dir/Pi.txt", digits::partial_suffix);
    const std::wstring b = digits::temporary_name(L"dir/Pi.txt", digits::partial_suffix);
    EXPECT_NE(a, b);
    EXPECT_TRUE(digits::is_temporary_of(digits::last_component(digits::narrow(a)), "Pi.txt",
                                        digits::partial_suffix));

    const struct {
        const char* entry;
        bool member;
    } members[] = {
        {"Pi - 0.qzd", true},   {"Pi - 17.qzd", true},  {"Pi - 007.qzd", true},
        {"Pi - .qzd", false},   {"Pi - 1a.qzd", false}, {"Pi - 1.qzd.x", false},
        {"Pi -1.qzd", false},   {"Pi - -1.qzd", false}, {"Pi - 1.QZD", false},
        {"Pie - 1.qzd", false}, {"notes.txt", false},   {"Pi - 1.txt", false},
    };
    for (const auto& m : members)
        EXPECT_EQ(digits::is_member_name(m.entry, "Pi"), m.member) << m.entry;
    for (const u64 i : {u64(0), u64(9), u64(10), u64(1234567), ~u64(0) / 10}) {
        char name[64];
        ASSERT_TRUE(digits::member_name(name, sizeof name, "Pi", i));
        u64 back = 0;
        EXPECT_TRUE(digits::is_member_name(name, "Pi", &back)) << name;
        EXPECT_EQ(back, i);
    }
    char small[10];
    EXPECT_FALSE(digits::member_name(small, sizeof small, "Pi", 12345));

    // Verified digits kept aside: the extension stays last, and no sweep
    // takes the name for a temporary.
    EXPECT_EQ(digits::kept_name(L"d.x/Pi.txt", "7-" + std::string(k_hex), false),
              L"d.x/Pi (verified 7-0123456789abcdef).txt");
    EXPECT_EQ(digits::kept_name(L"d.x/Pi - Dec", "7-" + std::string(k_hex), true),
              L"d.x/Pi - Dec (verified 7-0123456789abcdef)");
    EXPECT_EQ(digits::kept_name(L"d.x/Pi", "7-" + std::string(k_hex), false),
              L"d.x/Pi (verified 7-0123456789abcdef)");
    for (const char* suffix : {digits::partial_suffix, digits::ready_suffix, digits::lock_suffix})
        EXPECT_FALSE(
            digits::is_temporary_of("Pi (verified 7-0123456789abcdef).txt", "Pi.txt", suffix));
}

// The lock on a new temporary holds only while its name still leads to it:
// a sweep that removed it, or a name that leads elsewhere now, makes the
// writer draw another name.
TEST(TemporaryNames, TheLockOfANewEntryChecksItIsStillThere) {
    temp_folder dir("lock_new");
    const std::string path = dir.file("t");
    write_file(path, "x");
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c == 1) ::unlink(path.c_str()); // swept before the lock
        if (c == 2) {
            ::rename(path.c_str(), dir.file("elsewhere").c_str());
            write_file(path, "another");
        }
        EXPECT_EQ(digits::lock_new_entry(fd, path), c == 0);
        ::close(fd);
        ::unlink(path.c_str());
        write_file(path, "x");
    }
}

// The sweep of a file's output: the temporaries of its final name that no
// program holds go; one that a live writer holds, the final file, names that
// merely look alike, a link (never followed: its target stays) and a FIFO
// stay.
TEST(Sweep, FileTemporariesOfStoppedRunsGo) {
    temp_folder dir("sweep_file"), outside("sweep_outside");
    const std::string f = "Pi.txt";
    const std::string tail = std::string(k_hex) + ".partial";
    const std::vector<std::string> abandoned = {f + ".111-" + tail, f + ".4242-" + tail};
    const std::string live = f + ".333-" + tail;
    const std::vector<std::string> stay = {
        f,
        f + ".444-0123456789ABCDEF.partial",
        f + ".partial",
        "Other.txt.555-" + tail,
        f + ".666-" + tail + ".bak",
        live,
    };
    for (const std::string& n : abandoned)
        write_file(dir.file(n), "stopped run's digits");
    for (const std::string& n : stay)
        write_file(dir.file(n), n);
    const std::string link = f + ".777-" + tail, fifo = f + ".888-" + tail;
    write_file(outside.file("target"), "not a digit file");
    ASSERT_EQ(::symlink(outside.file("target").c_str(), dir.file(link).c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
    {
        held writer(dir.file(live));
        digits::sweep_file_temporaries(widen(dir.file(f)));
    }
    std::vector<std::string> want = stay;
    want.push_back(link);
    want.push_back(fifo);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_names(dir.path), want);
    for (const std::string& n : stay)
        EXPECT_EQ(read_file(dir.file(n)), n);
    EXPECT_EQ(read_file(outside.file("target")), "not a digit file");
    // Once its writer is gone, the live one's goes too.
    digits::sweep_file_temporaries(widen(dir.file(f)));
    EXPECT_FALSE(digits_test::file_exists(dir.file(live)));
}

// The sweep of a set's output. A stopped run's folder (a new set it never
// put in place, or the earlier set it had exchanged out) goes with its
// members and the second links of the set's other files; what else is in it
// goes back into the set's folder (a subfolder the exchange had carried
// out), unless the set's folder has that name. A live writer's folder stays
// whole, and so do names that merely look alike. Old-style temporary
// members inside the set's folder go unless held.
TEST(Sweep, SetTemporariesOfStoppedRunsGo) {
    temp_folder dir("sweep_set");
    const std::string set = dir.file("Pi");
    const std::string stopped = dir.file("Pi.111-" + std::string(k_hex) + ".partial");
    const std::string exchanged = dir.file("Pi.222-" + std::string(k_hex) + ".partial");
    const std::string aside = dir.file("Pi.333-" + std::string(k_hex) + ".earlier");
    const std::string live = dir.file("Pi.444-" + std::string(k_hex) + ".partial");
    const std::string alike = dir.file("Pi.555-0123456789ABCDEF.partial");
    // Runs whose lock file tells: one held (a live writer, where folders
    // cannot be locked), one free (stopped).
    const std::string live_by_file = dir.file("Pi.446-" + std::string(k_hex) + ".partial");
    const std::string stopped_by_file = dir.file("Pi.447-" + std::string(k_hex) + ".partial");
    write_file(dir.file("Pi.446-" + std::string(k_hex) + ".lock"), "");
    write_file(dir.file("Pi.447-" + std::string(k_hex) + ".lock"), "");
    // Lock files of no folder: one held (its run is about to make it), one free.
    write_file(dir.file("Pi.448-" + std::string(k_hex) + ".lock"), "");
    write_file(dir.file("Pi.449-" + std::string(k_hex) + ".lock"), "");
    for (const std::string& d :
         {set, stopped, exchanged, aside, live, alike, live_by_file, stopped_by_file})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    write_file(set + "/Pi - 0.qzd", "set 0");
    write_file(set + "/notes.txt", "the user's notes");
    write_file(set + "/Pi - 1.qzd.999-" + std::string(k_hex) + ".partial", "old-style");
    write_file(set + "/Pi - 2.qzd.998-" + std::string(k_hex) + ".partial", "old-style, held");
    write_file(set + "/Pi - x.qzd.997-" + std::string(k_hex) + ".partial", "no member");
    write_file(stopped + "/Pi - 0.qzd", "stopped 0");
    write_file(stopped + "/Pi - 1.qzd", "stopped 1, cut short");
    ASSERT_EQ(::link((set + "/notes.txt").c_str(), (stopped + "/notes.txt").c_str()), 0);
    write_file(exchanged + "/Pi - 0.qzd", "earlier 0");
    ASSERT_EQ(::link((set + "/notes.txt").c_str(), (exchanged + "/notes.txt").c_str()), 0);
    ASSERT_EQ(::mkdir((exchanged + "/sub").c_str(), 0755), 0);
    write_file(exchanged + "/sub/kept.txt", "a subfolder of the set's folder");
    write_file(exchanged + "/unlinked.txt", "a file that could not be linked");
    write_file(exchanged + "/notes.txt.copy", "");
    write_file(set + "/notes.txt.copy", "the set's own, of that name");
    write_file(aside + "/Pi - 0.qzd", "aside 0");
    write_file(live + "/Pi - 0.qzd", "live 0");
    write_file(alike + "/Pi - 0.qzd", "alike 0");
    write_file(live_by_file + "/Pi - 0.qzd", "live by file 0");
    write_file(stopped_by_file + "/Pi - 0.qzd", "stopped by file 0");
    const auto set_before = tree_below(set);
    {
        held writer(live);
        held old_writer(set + "/Pi - 2.qzd.998-" + std::string(k_hex) + ".partial");
        held by_file(dir.file("Pi.446-" + std::string(k_hex) + ".lock"), O_RDWR);
        held about_to(dir.file("Pi.448-" + std::string(k_hex) + ".lock"), O_RDWR);
        digits::sweep_set_temporaries(widen(set));
    }
    // The exchanged folder keeps what has a name in the set's folder already.
    EXPECT_EQ(tree_below(exchanged), (std::map<std::string, std::string>{{"notes.txt.copy", ""}}));
    auto want = set_before;
    want.erase("Pi - 1.qzd.999-" + std::string(k_hex) + ".partial");
    want["sub/"] = "";
    want["sub/kept.txt"] = "a subfolder of the set's folder";
    want["unlinked.txt"] = "a file that could not be linked";
    EXPECT_EQ(tree_below(set), want);
    std::vector<std::string> left = {"Pi",
                                     last_of(exchanged),
                                     last_of(live),
                                     last_of(live_by_file),
                                     "Pi.446-" + std::string(k_hex) + ".lock",
                                     "Pi.448-" + std::string(k_hex) + ".lock",
                                     last_of(alike)};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(sorted_names(dir.path), left);
    EXPECT_EQ(tree_below(live), (std::map<std::string, std::string>{{"Pi - 0.qzd", "live 0"}}));
    EXPECT_EQ(tree_below(alike), (std::map<std::string, std::string>{{"Pi - 0.qzd", "alike 0"}}));
}

// Where a stop came between the two renames of a file system without the
// exchange, the set's name is empty and the earlier set waits aside: the
// sweep puts it back whole rather than remove the only complete set. With a
// set in place, one aside is an earlier set that goes.
TEST(Sweep, AnEarlierSetAsideComesBackWhenTheSetsNameIsEmpty) {
    temp_folder dir("sweep_aside");
    const std::string set = dir.file("Pi");
    const std::string aside = dir.file("Pi.333-" + std::string(k_hex) + ".earlier");
    const std::string stopped = dir.file("Pi.334-" + std::string(k_hex) + ".partial");
    ASSERT_EQ(::mkdir(aside.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(stopped.c_str(), 0755), 0);
    write_file(aside + "/Pi - 0.qzd", "earlier 0");
    write_file(aside + "/Pi - 1.qzd", "earlier 1");
    write_file(aside + "/notes.txt", "notes");
    write_file(stopped + "/Pi - 0.qzd", "new 0");
    const auto earlier = tree_below(aside);
    digits::sweep_set_temporaries(widen(set));
    EXPECT_EQ(tree_below(set), earlier);
    EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{"Pi"});

    ASSERT_EQ(::mkdir(aside.c_str(), 0755), 0);
    write_file(aside + "/Pi - 0.qzd", "older 0");
    digits::sweep_set_temporaries(widen(set));
    EXPECT_EQ(tree_below(set), earlier);
    EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{"Pi"});
}

// A run stopped once its folder was renamed ready (its members are the set
// from then on) is finished by the sweep: the members it has not moved take
// their names, the earlier members beyond the new set go, the user's files
// stay. Beside the set's folder, and inside it (a set behind a link). A
// ready folder whose lock is held is a live run's, left alone.
TEST(Sweep, AStoppedRunsReadyFolderIsFinished) {
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside the set's folder" : "beside it");
        temp_folder dir("sweep_ready"), target("sweep_ready_target");
        const std::string set = dir.file("Pi");
        const std::string folder = inside ? target.file("Pi") : set;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (inside) {
            ASSERT_EQ(::symlink(folder.c_str(), set.c_str()), 0);
        }
        const std::string where = inside ? folder : dir.path;
        const std::string ready = where + "/Pi.111-" + std::string(k_hex) + ".ready";
        const std::string live = where + "/Pi.222-" + std::string(k_hex) + ".ready";
        ASSERT_EQ(::mkdir(ready.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(live.c_str(), 0755), 0);
        write_file(where + "/Pi.222-" + std::string(k_hex) + ".lock", "");
        // Member 0 has its name already; 1 and 2 wait; the earlier set had
        // four members.
        write_file(folder + "/Pi - 0.qzd", "new 0");
        write_file(folder + "/Pi - 1.qzd", "earlier 1");
        write_file(folder + "/Pi - 2.qzd", "earlier 2");
        write_file(folder + "/Pi - 3.qzd", "earlier 3");
        write_file(folder + "/notes.txt", "the user's notes");
        write_file(ready + "/Pi - 1.qzd", "new 1");
        write_file(ready + "/Pi - 2.qzd", "new 2");
        write_file(live + "/Pi - 0.qzd", "live 0");
        {
            held run(where + "/Pi.222-" + std::string(k_hex) + ".lock", O_RDWR);
            digits::sweep_set_temporaries(widen(set));
        }
        std::map<std::string, std::string> want = {{"Pi - 0.qzd", "new 0"},
                                                   {"Pi - 1.qzd", "new 1"},
                                                   {"Pi - 2.qzd", "new 2"},
                                                   {"notes.txt", "the user's notes"}};
        if (inside) {
            want[last_of(live) + "/"] = "";
            want[last_of(live) + "/Pi - 0.qzd"] = "live 0";
            want["Pi.222-" + std::string(k_hex) + ".lock"] = "";
        } else {
            EXPECT_EQ(sorted_names(dir.path),
                      (std::vector<std::string>{"Pi", "Pi.222-" + std::string(k_hex) + ".lock",
                                                last_of(live)}));
        }
        EXPECT_EQ(tree_below(folder), want);
        // The live one's turn, once its run is gone.
        digits::sweep_set_temporaries(widen(set));
        EXPECT_EQ(read_file(folder + "/Pi - 0.qzd"), "live 0");
        EXPECT_FALSE(digits_test::file_exists(folder + "/Pi - 1.qzd"));
        EXPECT_EQ(read_file(folder + "/notes.txt"), "the user's notes");
    }
}

} // namespace
