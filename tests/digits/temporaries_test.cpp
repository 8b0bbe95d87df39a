// The temporaries of digit files and sets: their names (and names that
// merely look alike), the lock taken on a new one, the sweep that removes
// what stopped runs left of any output in a folder and finishes the sets
// they committed, never touching what a live program holds, what is kept on
// purpose or anything that is not exactly one of them; and the recovery
// that puts a committed set in place, step by step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/capture_console.h"
#include "digits/internal/set_placement.h"
#include "digits/internal/temporaries.h"
#include "digits_harness.h"

namespace {

using digits_test::make_tree;
using digits_test::read_file;
using digits_test::same_tree;
using digits_test::sorted_names;
using digits_test::write_file;

constexpr char k_hex[] = "0123456789abcdef";
// Names of the program's outputs: the sweep looks at no other.
const std::string k_set = "Pi - Dec - Chudnovsky";
const std::string k_file = "Pi - Dec - Chudnovsky.txt";

// A tag of the program's shape, "<pid>-0123456789abcdef".
std::string tag(int pid) {
    return std::to_string(pid) + "-" + k_hex;
}

// "<final>.<tag><suffix>".
std::string temporary(const std::string& final_name, int pid, const char* suffix) {
    return final_name + "." + tag(pid) + suffix;
}

std::string member(u64 i) {
    return k_set + " - " + std::to_string(i) + ".qzd";
}

std::string manifest(u64 sequence, u64 members) {
    return "sequence " + std::to_string(sequence) + "\nmembers " + std::to_string(members) + "\n";
}

// A lock held as a live writer holds its temporary's: an exclusive flock on
// a descriptor of its own, open for writing, for the scope.
struct held {
    int fd;
    explicit held(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~held() { ::close(fd); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;
};

// The entries a user keeps in a set's folder beside its members.
const file_tree k_users = {
    {"notes.txt", "the user's notes"},
    {"link", "-> notes.txt"},
    {"fifo", "<fifo>"},
    {"sub/", ""},
    {"sub/kept.txt", "a subfolder of the user's"},
};

file_tree with_users(file_tree tree) {
    tree.insert(k_users.begin(), k_users.end());
    return tree;
}

TEST(TemporaryNames, ExactShapeOnly) {
    const std::string f = k_file;
    const std::string hex = k_hex;
    const struct {
        std::string entry;
        bool is_temporary;
    } cases[] = {
        {f + ".12345-" + hex + ".partial", true},
        {f + ".1-" + hex + ".partial", true},
        {f + ".4294967295-" + hex + ".partial", true},
        {f + ".12345-0123456789ABCDEF.partial", false}, // upper-case hex
        {f + ".12345-0123456789abcde.partial", false},  // 15 hex digits
        {f + ".12345-0123456789abcdef0.partial", false},
        {f + ".-" + hex + ".partial", false}, // no pid
        {f + ".12a45-" + hex + ".partial", false},
        {f + ".12345678901-" + hex + ".partial", false}, // 11 digits
        {f + "12345-" + hex + ".partial", false},        // no dot
        {f + ".12345-" + hex + ".partial.old", false},
        {f + ".12345-" + hex + ".partia", false},
        {f + ".partial", false},
        {"x" + f + ".12345-" + hex + ".partial", false},
        {"Pi - Dec - Chudnovsky.tx.12345-" + hex + ".partial", false},
        {f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digits::is_temporary_of(c.entry, f, digits::partial_suffix), c.is_temporary)
            << c.entry;
    // The suffix tells a run's folder from its commit and its lock file.
    const char* suffixes[] = {digits::partial_suffix, digits::ready_suffix, digits::lock_suffix};
    for (const char* of : suffixes)
        for (const char* is : suffixes)
            EXPECT_EQ(digits::is_temporary_of(k_set + "." + tag(7) + is, k_set, of), of == is)
                << is << " as " << of;

    // A new tag is of the shape, names this process and is never the same
    // twice; a name made with it gives back its final name and its tag.
    const std::string a = digits::new_tag(), b = digits::new_tag();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, a.find('-')), std::to_string(::getpid()));
    const std::string name = digits::tagged_name(k_set, a, digits::ready_suffix);
    std::string_view got_tag;
    EXPECT_EQ(digits::final_of_temporary(name, digits::ready_suffix, &got_tag), k_set) << name;
    EXPECT_EQ(got_tag, a);
    EXPECT_EQ(digits::tagged_name(L"d.x/Pi.txt", "7-" + hex, digits::partial_suffix),
              L"d.x/Pi.txt.7-0123456789abcdef.partial");

    const struct {
        const char* entry;
        bool member;
    } members[] = {
        {"Pi - 0.qzd", true},    {"Pi - 17.qzd", true},   {"Pi - 10.qzd", true},
        {"Pi - 007.qzd", false}, // a user's spelling: the program writes "7"
        {"Pi - 05.qzd", false},  {"Pi - 00.qzd", false},  {"Pi - .qzd", false},
        {"Pi - 1a.qzd", false},  {"Pi - 1.qzd.x", false}, {"Pi -1.qzd", false},
        {"Pi - -1.qzd", false},  {"Pi - 1.QZD", false},   {"Pie - 1.qzd", false},
        {"notes.txt", false},    {"Pi - 1.txt", false},
    };
    for (const auto& m : members)
        EXPECT_EQ(digits::is_member_name(m.entry, "Pi"), m.member) << m.entry;
    for (const u64 i : {u64(0), u64(9), u64(10), u64(1234567), ~u64(0) / 10}) {
        char out[64];
        ASSERT_TRUE(digits::member_name(out, sizeof out, "Pi", i));
        u64 back = 0;
        EXPECT_TRUE(digits::is_member_name(out, "Pi", &back)) << out;
        EXPECT_EQ(back, i);
    }
    char small[10];
    EXPECT_FALSE(digits::member_name(small, sizeof small, "Pi", 12345));
}

// Complete contents that cannot take their name are kept beside it: the
// extension of a file stays last, a folder's name has none (a dot in it is
// part of the name), a report says "kept" rather than "verified".
TEST(TemporaryNames, KeptNames) {
    const std::string t = "7-" + std::string(k_hex);
    using kind = digits::kept_contents;
    const struct {
        const wchar_t* final_path;
        bool folder;
        kind contents;
        const wchar_t* kept;
    } cases[] = {
        {L"d.x/Pi - Dec - Chudnovsky.txt", false, kind::digits,
         L"d.x/Pi - Dec - Chudnovsky (verified 7-0123456789abcdef).txt"},
        {L"Pi - Dec - Chudnovsky.qzd", false, kind::digits,
         L"Pi - Dec - Chudnovsky (verified 7-0123456789abcdef).qzd"},
        {L"d.x/Pi", false, kind::digits, L"d.x/Pi (verified 7-0123456789abcdef)"},
        {L"d.x/Pi - Dec - Chudnovsky", true, kind::digits,
         L"d.x/Pi - Dec - Chudnovsky (verified 7-0123456789abcdef)"},
        {L"d/Pi 3.14 digits", true, kind::digits,
         L"d/Pi 3.14 digits (verified 7-0123456789abcdef)"},
        {L"d/Validation - Pi - 120.txt", false, kind::report,
         L"d/Validation - Pi - 120 (kept 7-0123456789abcdef).txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digits::kept_name(c.final_path, t, c.folder, c.contents), c.kept);
}

// The sweep looks at the names of the program's outputs alone.
TEST(TemporaryNames, OutputNames) {
    const struct {
        const char* name;
        bool output;
    } cases[] = {
        {"Pi - Dec - Chudnovsky.txt", true},
        {"Pi - Hex - BBP.txt", true},
        {"Pi - Dec - Chudnovsky.qzd", true},
        {"Pi - Dec - Chudnovsky", true},
        {"e - Dec - Taylor", true},
        {"Validation - Pi - 120.txt", true},
        {"Validation - Pi - 1,000,000.txt", true},
        {"Pi.txt", false},
        {"notes.txt", false},
        {"Pi - Oct - Chudnovsky.txt", false},
        {"Pi-Dec-Chudnovsky.txt", false},
        {"Validation - Pi - 120.doc", false},
        {"validation - Pi - 120.txt", false},
        {"My Validation - Pi.txt", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digits::is_output_name(c.name), c.output) << c.name;
}

// The lock on a new temporary holds only while its name still leads to it:
// a sweep that removed it or holds it, or a name that leads elsewhere now,
// makes the writer draw another name.
TEST(LockNewEntry, HeldOnlyWhileItsNameLeadsToIt) {
    temp_folder dir("lock_new");
    const int dirfd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    const std::string path = dir.file("t");
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"in place", 0},
        {"removed by a sweep", digits::lost_entry},
        {"replaced", digits::lost_entry},
        {"held by a sweep", digits::lost_entry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        write_file(path, "x");
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (what == "removed by a sweep") ::unlink(path.c_str());
        if (what == "replaced") {
            ASSERT_EQ(::rename(path.c_str(), dir.file("elsewhere").c_str()), 0);
            write_file(path, "another");
        }
        {
            std::unique_ptr<held> sweep;
            if (what == "held by a sweep") sweep = std::make_unique<held>(path);
            EXPECT_EQ(digits::lock_new_entry(fd, dirfd, "t"), c.result);
        }
        if (c.result == 0) {
            // Held: another program's attempt fails at once.
            const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
            EXPECT_EQ(errno, EWOULDBLOCK);
            ::close(other);
        }
        ::close(fd);
        ::unlink(path.c_str());
    }
    ::close(dirfd);
}

// The sweep of a folder: the temporaries that stopped runs left of any of
// the program's outputs there (a text file, a single compressed file, a
// validation report) go with their free lock files, and so do lock files of
// no temporary, also both read-only (as a umask that clears the owner's
// write bit leaves them: no mode decides). Only that proves a temporary
// unfinished: one whose lock file is gone (digits kept where they are) or
// holds the mark of kept digits, one whose lock a live writer holds, kept
// names, names that merely look alike, names of no output, links (never
// followed: their targets stay) and FIFOs stay.
TEST(FolderSweep, AbandonedTemporariesOfEveryOutputGo) {
    temp_folder dir("sweep_files"), outside("sweep_outside");
    const std::string report = "Validation - Pi - 120.txt";
    const std::string hex = k_hex;
    const auto with_lock = [](const std::string& final_name, int pid) {
        return file_tree{{temporary(final_name, pid, digits::partial_suffix), "a run's digits"},
                         {temporary(final_name, pid, digits::lock_suffix), ""}};
    };
    file_tree gone;
    for (const auto& [name, pid] : std::map<std::string, int>{{k_file, 111},
                                                              {"Pi - Hex - BBP.txt", 112},
                                                              {"Pi - Dec - Chudnovsky.qzd", 113},
                                                              {report, 114}})
        for (const auto& entry : with_lock(name, pid))
            gone.insert(entry);
    gone[temporary(k_file, 125, digits::lock_suffix)] = ""; // of no temporary
    const std::string read_only = temporary(k_file, 128, digits::partial_suffix);
    const std::string read_only_lock = temporary(k_file, 128, digits::lock_suffix);
    gone[read_only] = "a run's digits, read-only";
    gone[read_only_lock] = "";
    const std::string live_lock = temporary(k_file, 115, digits::lock_suffix);
    const std::string held_alone = temporary(k_file, 126, digits::lock_suffix);
    const std::string marked = temporary(k_file, 116, digits::partial_suffix);
    const std::string link = temporary(k_file, 117, digits::partial_suffix);
    const std::string fifo = temporary(k_file, 118, digits::partial_suffix);
    file_tree stay = {
        {k_file, "the digits in place"},
        {report, "the report in place"},
        {"Pi - Dec - Chudnovsky (verified " + tag(119) + ").txt", "kept digits"},
        {"Validation - Pi - 120 (kept " + tag(120) + ").txt", "a kept report"},
        {temporary(k_file, 127, digits::partial_suffix), "kept where they are: no lock file"},
        {k_file + ".121-0123456789ABCDEF.partial", "upper-case hex"},
        {k_file + ".121-0123456789ABCDEF.lock", ""},
        {k_file + ".-" + hex + ".partial", "no pid"},
        {k_file + ".122-" + hex + ".partial.old", "a suffix after"},
        {k_file + ".partial", "no tag"},
        {k_file + ".lock", "a user's lock file"},
        {"notes.txt." + tag(123) + ".partial", "a user's file of a tag-like suffix"},
        {"notes.txt." + tag(123) + ".lock", ""},
        {"Pi.txt." + tag(124) + ".partial", "no output's name"},
        {"Pi.txt." + tag(124) + ".lock", ""},
        {temporary(k_file, 115, digits::partial_suffix), "a live writer's"},
        {live_lock, ""},
        {held_alone, ""}, // its writer is about to make its temporary
        {marked, "marked kept"},
        {temporary(k_file, 116, digits::lock_suffix), digits::kept_lock_text},
        {link, "-> " + outside.file("target")},
        {temporary(k_file, 117, digits::lock_suffix), ""},
        {fifo, "<fifo>"},
        {temporary(k_file, 118, digits::lock_suffix), ""},
    };
    make_tree(dir.path, gone);
    make_tree(dir.path, stay);
    write_file(outside.file("target"), "a file the link leads to, of no writer");
    ASSERT_EQ(::chmod(dir.file(marked).c_str(), 0444), 0);
    for (const std::string& name : {read_only, read_only_lock})
        ASSERT_EQ(::chmod(dir.file(name).c_str(), 0444), 0);
    {
        held writer(dir.file(live_lock)), about_to(dir.file(held_alone));
        digits::sweep_folder(dir.path);
    }
    EXPECT_TRUE(same_tree(stay, tree_below(dir.path)));
    EXPECT_EQ(read_file(outside.file("target")), "a file the link leads to, of no writer");
    struct stat st;
    ASSERT_EQ(::stat(dir.file(marked).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Once its writer is gone, the live one's goes too, and the lock file
    // of none; the marked one and the one without its lock file never.
    digits::sweep_folder(dir.path);
    for (const std::string& name :
         {temporary(k_file, 115, digits::partial_suffix), live_lock, held_alone})
        stay.erase(name);
    EXPECT_TRUE(same_tree(stay, tree_below(dir.path)));
}

// In a set's folder: a stopped run's folder (its lock file free) goes with
// its members and manifest and its lock file; a live run's stays whole, and
// so do one marked kept and one without its lock file (digits kept where
// they are); a lock file of no folder goes unless held (its run is about to
// make the folder); the set's lock that a kill left goes. The set, the
// user's entries (a file at the set's lock name of another content too),
// kept digits and names that merely look alike stay.
TEST(SetFolderSweep, AbandonedRunsGoLiveOnesStay) {
    temp_folder dir("sweep_set");
    const std::string set = dir.file(k_set);
    const auto run = [](int pid, const char* suffix = digits::partial_suffix) {
        return temporary(k_set, pid, suffix);
    };
    file_tree stay = with_users({
        {member(0), "set 0"},
        {member(1), "set 1"},
        {run(201) + "/", ""}, // a live run, its lock file held
        {run(201) + "/" + member(0), "live 0"},
        {run(201, digits::lock_suffix), ""},
        {run(206) + "/", ""}, // stopped, its digits marked kept
        {run(206) + "/" + member(0), "marked 0"},
        {run(202, digits::lock_suffix), ""}, // held, its folder not made yet
        {k_set + " (verified " + tag(203) + ")/", ""},
        {k_set + " (verified " + tag(203) + ")/" + member(0), "kept 0"},
        {k_set + ".204-0123456789ABCDEF.partial/", ""},
        {k_set + ".204-0123456789ABCDEF.partial/" + member(0), "alike 0"},
        {run(212) + "/", ""}, // its lock file gone: kept where they are
        {run(212) + "/" + member(0), "kept 0"},
        {member(1) + "." + tag(205) + ".partial", "a name the program never writes here"},
        {member(1) + ".partial", "no tag"},
    });
    const file_tree gone = {
        {run(211) + "/", ""}, // stopped, its lock file free
        {run(211) + "/" + member(0), "stopped 0"},
        {run(211) + "/" + member(1), "stopped 1"},
        {run(211) + "/manifest", manifest(4, 2)},
        {run(211, digits::lock_suffix), ""},
        {run(213, digits::lock_suffix), ""}, // of no folder, free
        {k_set + digits::placement_lock_suffix, digits::set_lock_text},
    };
    make_tree(set, stay);
    make_tree(set, gone);
    ASSERT_EQ(::chmod((set + "/" + run(206)).c_str(), 0555), 0);
    {
        held live(set + "/" + run(201, digits::lock_suffix));
        held about_to(set + "/" + run(202, digits::lock_suffix));
        digits::sweep_folder(dir.path);
    }
    EXPECT_TRUE(same_tree(stay, tree_below(set)));
    EXPECT_EQ(sorted_names(dir.path), std::vector<std::string>{k_set});
    ::chmod((set + "/" + run(206)).c_str(), 0755);

    // A file of the user's at the set's lock name: never taken for the
    // program's, so a committed set waits for a lock no run can take.
    digits::sweep_folder(dir.path); // what the live writers left, now that they are gone
    const std::string lock = set + "/" + k_set + digits::placement_lock_suffix;
    const std::string ready = temporary(k_set, 221, digits::ready_suffix);
    for (const char* users : {"the user's notes", ""}) {
        SCOPED_TRACE(*users ? "a file with text" : "an empty file");
        write_file(lock, users);
        make_tree(set, {{ready + "/", ""},
                        {ready + "/manifest", manifest(1, 1)},
                        {ready + "/" + member(0), "new 0"}});
        const file_tree before = tree_below(set);
        digits::sweep_folder(dir.path);
        EXPECT_TRUE(same_tree(before, tree_below(set)));
    }
}

// A run stopped once its folder was renamed ready (its members are the set
// from then on) is finished by the sweep: the members it had not moved take
// their names, the earlier members beyond the new set go, the ready folder
// and the set's lock go, the user's entries stay. Not while another program
// holds the set's lock: that one finishes it, and the sweep does not wait
// for it. Also where the set's name is a link to its folder.
TEST(SetFolderSweep, AnAbandonedReadyFolderIsFinishedUnderTheSetsLock) {
    for (const bool behind_link : {false, true}) {
        SCOPED_TRACE(behind_link ? "behind a link" : "a folder");
        temp_folder dir("sweep_ready"), elsewhere("sweep_ready_target");
        const std::string set = behind_link ? elsewhere.file(k_set) : dir.file(k_set);
        if (behind_link) {
            ASSERT_EQ(::symlink(set.c_str(), dir.file(k_set).c_str()), 0);
        }
        const std::string ready = temporary(k_set, 301, digits::ready_suffix);
        // Member 0 has its name already; 1 and 2 wait; the earlier set had
        // four members.
        make_tree(set, with_users({
                           {member(0), "new 0"},
                           {member(1), "earlier 1"},
                           {member(2), "earlier 2"},
                           {member(3), "earlier 3"},
                           {ready + "/", ""},
                           {ready + "/" + member(1), "new 1"},
                           {ready + "/" + member(2), "new 2"},
                           {ready + "/manifest", manifest(1, 3)},
                       }));
        const std::string lock = set + "/" + k_set + digits::placement_lock_suffix;
        write_file(lock, digits::set_lock_text);
        const file_tree before = tree_below(set);
        {
            held holder(lock);
            auto sweep = std::async(std::launch::async, [&] { digits::sweep_folder(dir.path); });
            EXPECT_EQ(sweep.wait_for(std::chrono::seconds(10)), std::future_status::ready)
                << "the sweep waits for the set's lock";
            ::close(holder.fd); // lets a sweep that waits go on
            holder.fd = -1;
            sweep.get();
        }
        EXPECT_TRUE(same_tree(before, tree_below(set)));
        digits::sweep_folder(dir.path);
        EXPECT_TRUE(same_tree(
            with_users({{member(0), "new 0"}, {member(1), "new 1"}, {member(2), "new 2"}}),
            tree_below(set)));
        if (behind_link) {
            struct stat st;
            ASSERT_EQ(::lstat(dir.file(k_set).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// Several ready folders: each was committed after the one before it, so
// the set left is the newest by its manifest's sequence, whatever the order
// of their names or of the folder's listing; every other one goes without
// a member of it taking a name, and so does one without a manifest, done
// or superseded with its removal cut short (its members left: a stop in an
// earlier build's removal, which took the manifest first). What cannot be
// ordered stops the recovery before it changes anything: a manifest the
// program did not write, two of one sequence.
TEST(SetFolderSweep, TheNewestReadyFolderBySequenceIsTheSet) {
    struct ready_folder {
        int pid;
        std::string manifest; // empty: none
        int first, last;      // the members it still holds (none: last < first)
    };
    const struct {
        const char* what;
        std::vector<ready_folder> readies; // in the order they are made
        std::map<int, std::string> want;   // the members left, by their bytes (none: unchanged)
    } cases[] = {
        {"the newest neither first nor last by name",
         {{401, manifest(2, 4), 0, 3}, {402, manifest(3, 2), 0, 1}, {403, manifest(1, 5), 0, 4}},
         {{0, "r402 0"}, {1, "r402 1"}}},
        {"one done beside the newest",
         {{412, "", 0, -1}, {411, manifest(1, 2), 0, 1}},
         {{0, "r411 0"}, {1, "r411 1"}}},
        {"a manifest the program did not write",
         {{421, "sequence 9\nmembers\n", 0, 1}, {422, manifest(1, 2), 0, 1}},
         {}},
        {"two of one sequence", {{431, manifest(2, 2), 0, 1}, {432, manifest(2, 3), 0, 2}}, {}},
        {"two of one sequence below the newest",
         {{433, manifest(1, 2), 0, 1}, {434, manifest(1, 3), 0, 2}, {435, manifest(2, 2), 0, 1}},
         {{0, "r435 0"}, {1, "r435 1"}}},
        {"no manifest, but members left",
         {{441, "", 1, 2}, {442, manifest(1, 2), 0, 1}},
         {{0, "r442 0"}, {1, "r442 1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder dir("sweep_newest");
        const std::string set = dir.file(k_set);
        file_tree earlier;
        for (int i = 0; i < 6; ++i)
            earlier[member(i)] = "earlier " + std::to_string(i);
        make_tree(set, with_users(earlier));
        for (const ready_folder& r : c.readies) {
            const std::string at = temporary(k_set, r.pid, digits::ready_suffix);
            file_tree folder = {{at + "/", ""}};
            if (!r.manifest.empty()) folder[at + "/manifest"] = r.manifest;
            for (int i = r.first; i <= r.last; ++i)
                folder[at + "/" + member(i)] =
                    "r" + std::to_string(r.pid) + " " + std::to_string(i);
            make_tree(set, folder);
        }
        const file_tree before = tree_below(set);
        digits::sweep_folder(dir.path);
        if (c.want.empty()) {
            EXPECT_TRUE(same_tree(before, tree_below(set)));
            continue;
        }
        file_tree want;
        for (const auto& [i, bytes] : c.want)
            want[member(i)] = bytes;
        EXPECT_TRUE(same_tree(with_users(want), tree_below(set)));
    }
}

// The recovery called directly, as the writer, its exit clean-up and the
// sweep call it: a set's folder with earlier members 0..last and the user's
// entries, and a ready folder of the new set of three members.
struct recovery_rig {
    temp_folder dir{"recover"};
    std::string set = dir.file(k_set);
    std::string ready = temporary(k_set, 801, digits::ready_suffix);
    int fd = -1;
    const file_tree want =
        with_users({{member(0), "new 0"}, {member(1), "new 1"}, {member(2), "new 2"}});

    explicit recovery_rig(int last) {
        file_tree tree = with_users({{ready + "/", ""}, {ready + "/manifest", manifest(1, 3)}});
        for (int i = 0; i <= last; ++i)
            tree[member(i)] = "earlier " + std::to_string(i);
        for (int i = 0; i < 3; ++i)
            tree[ready + "/" + member(i)] = "new " + std::to_string(i);
        make_tree(set, tree);
        fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
    }
    ~recovery_rig() { ::close(fd); }
    int recover(const digits::recovery_hooks* hooks, digits::recovery_fault* fault,
                bool* placed) const {
        const int e = digits::recover_set(fd, set.c_str(), hooks, fault);
        *placed = fault->placed;
        return e;
    }
};

// A member whose move fails stops the recovery, which says which member of
// which ready folder; what it leaves, the next call finishes byte for byte.
TEST(RecoverSet, AFailedMoveLeavesWhatTheNextCallFinishes) {
    recovery_rig rig(3);
    struct counts {
        int moves = 0;
    } seen;
    digits::recovery_hooks hooks;
    hooks.at = [](digits::file_moment moment, u64 index, void* context) {
        if (moment != digits::file_moment::moving) return 0;
        ++static_cast<counts*>(context)->moves;
        return index == 1 ? EIO : 0;
    };
    hooks.context = &seen;
    digits::recovery_fault fault;
    bool placed = true;
    EXPECT_EQ(rig.recover(&hooks, &fault, &placed), EIO);
    EXPECT_FALSE(placed);
    EXPECT_EQ(fault.error, EIO);
    EXPECT_EQ(fault.at, digits::recovery_fault::step::move);
    EXPECT_EQ(std::string(fault.ready), rig.ready);
    EXPECT_EQ(std::string(fault.entry), member(1));
    EXPECT_EQ(seen.moves, 2);
    // Member 0 moved, the rest as they were.
    EXPECT_TRUE(same_tree(with_users({{member(0), "new 0"},
                                      {member(1), "earlier 1"},
                                      {member(2), "earlier 2"},
                                      {member(3), "earlier 3"},
                                      {rig.ready + "/", ""},
                                      {rig.ready + "/manifest", manifest(1, 3)},
                                      {rig.ready + "/" + member(1), "new 1"},
                                      {rig.ready + "/" + member(2), "new 2"}}),
                          tree_below(rig.set)));

    EXPECT_EQ(rig.recover(nullptr, &fault, &placed), 0);
    EXPECT_TRUE(placed);
    EXPECT_TRUE(same_tree(rig.want, tree_below(rig.set)));
    // Nothing left to do: a third call changes nothing and places nothing.
    EXPECT_EQ(rig.recover(nullptr, &fault, &placed), 0);
    EXPECT_FALSE(placed);
    EXPECT_TRUE(same_tree(rig.want, tree_below(rig.set)));
}

// The recovery acts on what it sees alone: a member that is in neither the
// ready folder nor the set's folder stops it (it was not moved: it is
// lost), and a writer's recovery stops before it changes anything when its
// own ready folder is not the newest. Nothing moves or goes either way.
TEST(RecoverSet, WhatItCannotProveStopsItBeforeItActs) {
    const struct {
        const char* what;
        int missing; // the member of the new set removed from its ready folder (-1: none)
        bool own_older;
        int error;
    } cases[] = {
        {"a member nowhere", 0, false, ENOENT},
        {"a writer's own folder not the newest", -1, true, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recovery_rig rig(1);
        if (c.missing >= 0) {
            ::unlink((rig.set + "/" + rig.ready + "/" + member(c.missing)).c_str());
            ::unlink((rig.set + "/" + member(c.missing)).c_str());
        }
        const std::string newer = temporary(k_set, 802, digits::ready_suffix);
        if (c.own_older)
            make_tree(rig.set, {{newer + "/", ""},
                                {newer + "/manifest", manifest(2, 1)},
                                {newer + "/" + member(0), "newer 0"}});
        const file_tree before = tree_below(rig.set);
        digits::recovery_fault fault;
        EXPECT_EQ(digits::recover_set(rig.fd, rig.set.c_str(), nullptr, &fault,
                                      c.own_older ? rig.ready.c_str() : nullptr),
                  c.error);
        EXPECT_FALSE(fault.placed);
        EXPECT_TRUE(same_tree(before, tree_below(rig.set)));
    }
}

// An earlier member beyond the new set that fails to go is tried again: one
// that fails once goes (also when it is the only one, so that no other
// removal brings another pass over the folder); one that fails every time
// is reported, by name, after its retries, with the new members all in
// place, and the next call removes it.
TEST(RecoverSet, AnEarlierMemberThatFailsToGoIsRetriedThenReported) {
    struct counts {
        u64 always = 0, once = 0; // the members that fail every time, the first time
        std::map<u64, int> removals;
    };
    const struct {
        const char* what;
        int last; // the earlier set's last member
        counts fails;
    } cases[] = {
        {"the only one beyond, failing once", 3, {~u64(0), 3, {}}},
        {"one failing once, one every time", 5, {5, 4, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recovery_rig rig(c.last);
        counts seen = c.fails;
        digits::recovery_hooks hooks;
        hooks.at = [](digits::file_moment moment, u64 index, void* context) {
            if (moment != digits::file_moment::removing) return 0;
            counts& s = *static_cast<counts*>(context);
            const int n = ++s.removals[index];
            return index == s.always || (index == s.once && n == 1) ? EIO : 0;
        };
        hooks.context = &seen;
        digits::recovery_fault fault;
        bool placed = false;
        const int e = rig.recover(&hooks, &fault, &placed);
        EXPECT_GE(seen.removals[seen.once], 2);
        file_tree now = tree_below(rig.set);
        EXPECT_EQ(now.count(member(seen.once)), 0u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(now[member(i)], "new " + std::to_string(i));
        if (seen.always == ~u64(0)) {
            EXPECT_EQ(e, 0) << fault.entry;
            EXPECT_TRUE(placed);
            EXPECT_TRUE(same_tree(rig.want, tree_below(rig.set)));
            continue;
        }
        EXPECT_EQ(e, EIO);
        EXPECT_FALSE(placed);
        EXPECT_EQ(fault.at, digits::recovery_fault::step::remove_earlier);
        EXPECT_EQ(std::string(fault.entry), member(seen.always));
        EXPECT_EQ(std::string(fault.ready), rig.ready);
        EXPECT_GE(seen.removals[seen.always], 2) << "reported without a retry";
        EXPECT_EQ(now[member(seen.always)], "earlier " + std::to_string(seen.always));

        EXPECT_EQ(rig.recover(nullptr, &fault, &placed), 0);
        EXPECT_TRUE(placed);
        EXPECT_TRUE(same_tree(rig.want, tree_below(rig.set)));
    }
}

// A committed folder left beside a set is said in one whole line, once in
// the process however often a sweep and a writer meet it: a second set's
// folder gets a whole line of its own, and what was said is not said again.
TEST(RecoverSet, AFolderLeftBesideASetIsSaidOnceInAWholeLine) {
    const auto left = [](const char* ready, const char* call, int error) {
        digits::recovery_fault fault;
        fault.left = error;
        fault.left_call = call;
        std::snprintf(fault.ready, sizeof fault.ready, "%s", ready);
        std::snprintf(fault.left_ready, sizeof fault.left_ready, "%s", ready);
        return fault;
    };
    const auto line = [](const std::string& where, const char* call, const char* error) {
        return "\nA committed folder that the set no longer needs would not go: " + where +
               " (at its " + call + ": " + error +
               "). The set is whole in place. Each run that writes into this folder tries "
               "again; should the folder stay, remove it by hand.\n";
    };
    const digits::recovery_fault a = left("A.1-0123456789abcdef.ready", "removal", EPERM);
    const digits::recovery_fault b = left("B.2-0123456789abcdef.ready", "removal", EPERM);
    capture_console out;
    for (int round = 0; round < 2; ++round) {
        digits::say_left_folder_once("/data/A", a);
        digits::say_left_folder_once("/data/B", b);
        digits::say_left_folder_once("/data/B", digits::recovery_fault{}); // nothing left
    }
    EXPECT_EQ(out.text(), line("/data/A/A.1-0123456789abcdef.ready", "removal",
                               "errno 1: Operation not permitted") +
                              line("/data/B/B.2-0123456789abcdef.ready", "removal",
                                   "errno 1: Operation not permitted"));
}

} // namespace
