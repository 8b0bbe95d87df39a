// The marker of a swap folder: what a look at it tells (absent, read,
// unreadable at its open or once open at its read, not a regular file), and
// a claim that meets a marker it cannot read, which refuses the folder with
// the reason and leaves it as it was. A marker whose read fails says no more
// than one whose open fails: never an empty marker, which would make its
// folder another computation's. The open and read hooks
// (support::set_open_hook, set_read_hook) make the system's errors where
// the test runs as root too; a descriptor opened for writing only makes a
// real one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/capture_console.h"
#include "raid_test_util.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

const std::string k_id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string k_marker_text = "01\t2\t" + k_id;

void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

std::string text_of(const std::string& path) {
    const auto b = read_whole(path);
    return std::string(b.begin(), b.end());
}

// The marker the hooks below refuse, and with what error.
std::string g_refused;
int g_open_error = 0, g_read_error = 0;
int refuse_open(const char* path) {
    return path == g_refused ? g_open_error : 0;
}
int refuse_read(const char* path) {
    return path == g_refused ? g_read_error : 0;
}

// Both hooks on for one marker while it lives, off again after.
struct refused_marker {
    refused_marker(const std::string& marker, int open_error, int read_error) {
        g_refused = marker;
        g_open_error = open_error;
        g_read_error = read_error;
        support::set_open_hook(refuse_open);
        support::set_read_hook(refuse_read);
    }
    ~refused_marker() {
        support::set_open_hook(nullptr);
        support::set_read_hook(nullptr);
        g_refused.clear();
    }
    refused_marker(const refused_marker&) = delete;
    refused_marker& operator=(const refused_marker&) = delete;
};

// What reading a folder's marker tells, and the error it gives for one that
// cannot be read. What it read is written only for a marker that was read:
// the fields put there before (a guard on every field) stay otherwise.
TEST(RaidMarker, ALookTellsWhyAMarkerSaysNothing) {
    enum class holds { nothing, marker, fifo };
    const struct {
        const char* what;
        holds at_name;
        int open_error, read_error; // through the hooks
        raid::marker_state state;
        int error; // given back for an unreadable marker
    } cases[] = {
        {"no marker", holds::nothing, 0, 0, raid::marker_state::absent, 0},
        {"a marker", holds::marker, 0, 0, raid::marker_state::read, 0},
        {"no access at its open", holds::marker, EACCES, 0, raid::marker_state::unreadable, EACCES},
        {"a failing drive at its open", holds::marker, EIO, 0, raid::marker_state::unreadable, EIO},
        {"a failing drive at its read", holds::marker, 0, EIO, raid::marker_state::unreadable, EIO},
        {"a FIFO", holds::fifo, 0, 0, raid::marker_state::not_regular, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder f("raid-marker-look");
        const std::string marker = f.file("qzr_SwapPathID.txt");
        if (c.at_name == holds::marker) write_text(marker, k_marker_text);
        if (c.at_name == holds::fifo) {
            ASSERT_EQ(mkfifo(marker.c_str(), 0644), 0);
        }
        const refused_marker refused(marker, c.open_error, c.read_error);
        raid::marker_fields m;
        m.group = 77;
        m.path = 77;
        m.identity = "guard";
        int error = -1;
        EXPECT_EQ(raid::read_marker(f.wide(), m, &error), c.state);
        EXPECT_EQ(error, c.state == raid::marker_state::unreadable ? c.error : -1);
        const bool read = c.state == raid::marker_state::read;
        EXPECT_EQ(m.group, read ? 1u : 77u);
        EXPECT_EQ(m.path, read ? 2u : 77u);
        EXPECT_EQ(m.identity, read ? k_id : "guard");
    }
}

// The read of a marker already open gives its error back and leaves the
// fields as they were: a failing drive (the read hook), and a descriptor the
// system refuses to read from (opened for writing only: EBADF, a real
// refusal of pread).
TEST(RaidMarker, AReadThatFailsGivesItsErrorAndNoFields) {
    temp_folder f("raid-marker-read");
    const std::string marker = f.file("qzr_SwapPathID.txt");
    write_text(marker, k_marker_text);
    const struct {
        const char* what;
        int flags;
        int read_error; // through the hook
        int expect;
    } cases[] = {
        {"readable", O_RDONLY, 0, 0},
        {"a failing drive", O_RDONLY, EIO, EIO},
        {"open for writing only", O_WRONLY, 0, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = open(marker.c_str(), c.flags);
        ASSERT_GE(fd, 0);
        const refused_marker refused(marker, 0, c.read_error);
        raid::marker_fields m;
        m.group = 77;
        m.identity = "guard";
        EXPECT_EQ(raid::read_marker(fd, f.wide(), m), c.expect);
        EXPECT_EQ(m.group, c.expect == 0 ? 1u : 77u);
        EXPECT_EQ(m.identity, c.expect == 0 ? k_id : "guard");
        close(fd);
    }
    EXPECT_EQ(text_of(marker), k_marker_text);
}

// A configuration that claims a folder whose marker is there but fails at
// its read refuses it with "Unable to read marker file:", the reason and the
// marker's full path, whatever the folder holds (saved numbers or none): not
// the refusal of another run's saved numbers, which advises deleting them,
// and never a marker taken over. The folder is left as it was and nobody
// holds the marker; the refusal gives its errno back
// (raid::marker_refusal_error), so that a stop that ends in it is one of the
// system. The default path (the working folder) is refused the same way.
TEST(RaidMarker, AClaimRefusesAMarkerItCannotRead) {
    capture_console console;
    const char* const number = "qzr_checkpoint9_0_P.qsf";
    const struct {
        const char* what;
        bool numbers;
        bool default_path;
    } cases[] = {
        {"a folder without saved numbers", false, false},
        {"a folder with saved numbers", true, false},
        {"the working folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in_temp_folder cwd("raid-marker-claim-cwd");
        temp_folder other("raid-marker-claim");
        const std::string folder = c.default_path ? cwd.dir.path : other.path;
        const std::string marker = folder + "/qzr_SwapPathID.txt";
        write_text(marker, k_marker_text);
        if (c.numbers) write_text(folder + "/" + number, "x");
        // As the program names it: the working folder's marker by its name.
        const refused_marker refused(c.default_path ? "qzr_SwapPathID.txt" : marker, 0, EIO);
        qm_R03_settings s;
        const char* why = nullptr;
        if (c.default_path) {
            why = s.set_default();
        } else {
            ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
            why = s.add_path(0, std::wstring(folder.begin(), folder.end()));
        }
        ASSERT_NE(why, nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(marker.c_str(), real), nullptr);
        const std::string shown = c.default_path ? std::string(real) : marker;
        EXPECT_EQ(std::string(why), "Unable to read marker file: Input/output error.\n\n  " +
                                        shown + "\n\nNothing has been changed.");
        EXPECT_EQ(raid::marker_refusal_error(why), EIO);
        EXPECT_TRUE(s.groups.empty() || s.groups[0].paths.empty());
        EXPECT_EQ(text_of(marker), k_marker_text);
        EXPECT_EQ(file_exists(folder + "/" + number), c.numbers);
        const int fd = open(marker.c_str(), O_RDONLY);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the marker is held";
        close(fd);
    }
    // Any other refusal names no errno.
    EXPECT_EQ(raid::marker_refusal_error(raid::text_marker_failed), 0);
    EXPECT_EQ(raid::marker_refusal_error(raid::text_saved_numbers), 0);
    EXPECT_EQ(raid::marker_refusal_error("Unable to read marker file: Input/output error."), 0);
}

// The marker's name never shows a text cut short, at any stop or power cut.
// A new marker is written whole and synced under a name of its own, then
// takes the marker's name, and its folder is synced; a dead run's marker
// gives way to such a new file (never written into: its proof may be in
// that run's record); this computation's own is written over in place and
// synced. The identity a run gives a marker it made later is written in
// place too. The sync hook reads each file synced by the name it is synced
// under, and notes the marker's name's text at each sync of the folder.
std::string g_synced_folder;        // the folder whose marker the hook below looks at
std::vector<std::string> g_at_sync; // "file <text>" at each file's sync, "folder <marker's text>"
void note_sync(const char* path, bool folder) {
    const std::string marker = g_synced_folder + "/qzr_SwapPathID.txt";
    if (folder && path == g_synced_folder)
        g_at_sync.push_back("folder " + text_of(marker));
    else if (!folder && std::string(path).rfind(g_synced_folder + "/qzr_SwapPathID", 0) == 0)
        g_at_sync.push_back("file " + text_of(path));
}

TEST(RaidMarker, AMarkerIsOnlyEverSeenWholeAndSyncedBeforeItCounts) {
    const std::string whole = "00\t0\t" + k_id;
    const std::string other = "00\t0\t" + std::string(32, 'a');
    enum class how { made, replaced, in_place };
    const struct {
        const char* what;
        const char* before; // null: no marker
        bool later;         // the identity is given after the claim
        how written;
    } cases[] = {
        {"a new marker", nullptr, false, how::made},
        {"this computation's own", whole.c_str(), false, how::in_place},
        {"a dead run's, over no saved number", other.c_str(), false, how::replaced},
        {"one without an identity", "00\t0", false, how::replaced},
        {"a longer text", "00\t0\tsomething a user wrote here, longer than a marker", false,
         how::replaced},
        {"an identity given later", nullptr, true, how::made},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder f("raid-marker-write");
        g_synced_folder = f.path;
        const std::string marker = f.file("qzr_SwapPathID.txt");
        struct stat old_file {};
        if (c.before) {
            write_text(marker, c.before);
            ASSERT_EQ(stat(marker.c_str(), &old_file), 0);
        }
        g_at_sync.clear();
        support::set_sync_hook(note_sync);
        qm_R03_settings s;
        ASSERT_EQ(s.add_group(raid::type_raid0), nullptr);
        if (!c.later) s.identity = k_id;
        EXPECT_EQ(s.add_path(0, f.wide()), nullptr);
        if (c.later) {
            EXPECT_EQ(s.set_identity(k_id), nullptr);
        }
        support::set_sync_hook(nullptr);
        EXPECT_EQ(text_of(marker), whole);
        struct stat now {};
        ASSERT_EQ(stat(marker.c_str(), &now), 0);
        if (c.before) {
            EXPECT_EQ(now.st_ino == old_file.st_ino, c.written == how::in_place);
        }
        // Whatever each sync saw at the marker's name is nothing, the old
        // text or the whole new one.
        for (const std::string& seen : g_at_sync)
            if (seen.rfind("folder ", 0) == 0) {
                const std::string at_name = seen.substr(7);
                EXPECT_TRUE(at_name == whole || (c.before && at_name == c.before) ||
                            (c.later && at_name == "00\t0"))
                    << "the marker's name showed \"" << at_name << "\"";
            }
        const std::string first_text = c.later ? "00\t0" : whole;
        std::vector<std::string> want;
        if (c.written == how::in_place) {
            want = {"file " + whole};
        } else {
            // Written whole under its own name and synced, then named, its
            // folder synced with the new text at the name.
            want = {"file " + first_text, "folder " + first_text};
            if (c.later) want.push_back("file " + whole);
        }
        EXPECT_EQ(g_at_sync, want);
    }
}

// What a stop while the program writes a marker can leave is nothing or the
// start of its text; anything else (another place, another computation, a
// longer or whole text) is not cut short.
TEST(RaidMarker, ACutShortMarkerIsTheStartOfItsOwnText) {
    const std::string whole = "01\t2\t" + k_id;
    const struct {
        std::string text;
        bool cut;
    } cases[] = {
        {"", true},
        {"0", true},
        {"01\t2", true},
        {"01\t2\t" + k_id.substr(0, 31), true},
        {whole, false},
        {whole + "\n", false},
        {"00\t2\t", false},
        {"01\t3", false},
        {"01\t2\t" + std::string(31, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(raid::marker_cut_short(raid::parse_marker(c.text.c_str()), 1, 2, k_id), c.cut);
    }
}

} // namespace
