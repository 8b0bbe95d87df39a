// A RAID 3 member flagged failed keeps the places where its computation's
// files may still be, through the real program, with tmpfs volumes bound
// at the member's path as the drives that come and go:
//   - drive C, the member's drive when computation X started, is not
//     mounted when X resumes: its empty mount point M is taken as the
//     failed drive (and gets X's marker), and X is stopped again;
//   - at X's last resume, C is back at the path (hiding M), or drive D,
//     which holds another computation Y's stopped folder, is there.
// X finishes and says truthfully where its files still are: on the drive
// that was mounted at the path before (C, never D) or in the folder
// beneath the drive mounted there (M). D is never touched, by X or by a
// later run that finds it at the path; once C is back, a later run in X's
// working folder clears X's files on it, and once C is unmounted, M;
// nothing of X's is left, nor its record. Y then resumes to its digits.
// And X's own drive mounted again under another mount id, wiped meanwhile:
// the folder X's resume takes back is no other place than the one its
// record named.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_run.h"
#include "common/volumes.h"
#include "swap_run.h"

namespace {

const auto* const k_on_tmpfs = ::testing::AddGlobalTestEnvironment(new swap_test::on_tmpfs);

using app_test::file_exists;
using app_test::read_file;
using swap_test::constant_case;

const constant_case& k_pi = swap_test::pi;
const constant_case& k_e = swap_test::e;
constexpr const char* k_marker = swap_test::marker_name;
constexpr char k_on_the_drive[] =
    "Files of this computation may still be on the drive that was mounted at:\n\n  ";
constexpr char k_beneath_at_end[] = "are left in the folder beneath the drive mounted at:\n\n  ";
constexpr char k_beneath_later[] =
    "could not be cleared now: a drive has been mounted at their path since, and hides them "
    "beneath it:\n\n  ";
constexpr char k_not_cleared[] = "could not be cleared now (missing";

// A drive: a folder of a tmpfs volume of its own, bound at one path at a
// time (unbound, the path is the empty folder beneath, as a mount point
// is); `files` is the drive's folder wherever it is bound. The kernel gives
// a new mount the lowest free mount id, most often the one an unmount just
// freed: a small tmpfs takes that id at each unbind and keeps it, so that
// the drive, bound again, is on a mount of another id, as a drive plugged
// in again is.
struct drive {
    std::string volume, files, at, why;
    bool mounted = false;
    std::vector<std::string> holders; // the tmpfs mounts that keep freed ids
    explicit drive(const std::string& volume_dir)
        : volume(volume_dir), files(volume_dir + "/drive") {
        why = mounts_unavailable();
        if (why.empty() && !mount_tmpfs(volume, u64(256) << 20, why)) return;
        if (!why.empty()) return;
        mounted = true;
        if (!direct_io_works(volume))
            why = "the volume refuses direct I/O";
        else if (::mkdir(files.c_str(), 0755) != 0)
            why = "cannot make the drive's folder";
    }
    bool bind(const std::string& point) {
        if (!at.empty() || ::mount(files.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        at = point;
        return true;
    }
    bool unbind() {
        if (at.empty() || ::umount(at.c_str()) != 0) return false;
        at.clear();
        const std::string holder = volume + "/held" + std::to_string(holders.size());
        std::string ignored;
        if (::mkdir(holder.c_str(), 0755) == 0 && mount_tmpfs(holder, 1 << 20, ignored))
            holders.push_back(holder);
        return true;
    }
    ~drive() {
        if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
        for (const std::string& h : holders)
            ::umount2(h.c_str(), MNT_DETACH);
        if (mounted) ::umount2(volume.c_str(), MNT_DETACH);
    }
    drive(const drive&) = delete;
    drive& operator=(const drive&) = delete;
};

// The mount id of what the path leads to (0 where the system does not say).
u64 mount_id(const std::string& path) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    return sx.stx_mnt_id;
}

// The names in the folder that begin with "qzr_": a computation's swap
// files and marker.
std::vector<std::string> qzr_names(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& n : names_in(folder))
        if (n.rfind("qzr_", 0) == 0) out.push_back(n);
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += n + " ";
    return out;
}

void expect_right_digits(const process_result& r, const std::string& dir, const constant_case& c) {
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(read_file(dir + "/" + c.file) == swap_test::reference_prefix(c.reference))
        << c.label << ": digits differ";
}

TEST(FlaggedDrivePlaces, EachPlaceIsClearedOnceBackAndNoOtherDriveIsTouched) {
    enum class at_last_resume { own_drive, others_drive };
    enum class later { elsewhere, same_answers };
    const struct {
        const char* what;
        at_last_resume there;
        later run; // the run once C is back at the path
    } cases[] = {
        {"C back before X's last resume", at_last_resume::own_drive, later::elsewhere},
        {"Y's drive D at X's last resume, then C back: a run on another folder",
         at_last_resume::others_drive, later::elsewhere},
        {"Y's drive D at X's last resume, then C back: a run of X's answers",
         at_last_resume::others_drive, later::same_answers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool others = c.there == at_last_resume::others_drive;
        temp_folder wx("flagged_wx"), wy("flagged_wy"), parent("flagged"), g0("flagged_g0"),
            g2("flagged_g2"), other("flagged_other"), py("flagged_py"), vc("flagged_vc"),
            vd("flagged_vd");
        const std::string g1 = parent.file("g1");
        ASSERT_EQ(::mkdir(g1.c_str(), 0755), 0);
        drive dc(vc.path), dd(vd.path);
        if (!dc.why.empty()) GTEST_SKIP() << dc.why;
        if (!dd.why.empty()) GTEST_SKIP() << dd.why;
        ASSERT_TRUE(dc.bind(g1));
        const std::string input =
            swap_test::answers(k_e, false, swap_test::raid_answers(true, {g0.path, g1, g2.path}));
        const process_result x = swap_test::run_stopped(input, wx.path, 2, "kill");
        ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
        ASSERT_TRUE(swap_test::holds_saved_numbers(dc.files));

        // Y, stopped with its saved numbers on D.
        const std::string y_input =
            swap_test::answers(k_pi, false, swap_test::raid_answers(false, {py.path}));
        if (others) {
            ASSERT_TRUE(dd.bind(py.path));
            const process_result y = swap_test::run_stopped(y_input, wy.path, 2, "kill");
            ASSERT_EQ(y.exit_status, 128 + SIGKILL) << y.output;
            ASSERT_TRUE(swap_test::holds_saved_numbers(dd.files));
            ASSERT_TRUE(dd.unbind());
        }
        const file_tree d_files = snapshot({dd.files});

        // C not mounted: X's resume takes the empty mount point M.
        ASSERT_TRUE(dc.unbind());
        ASSERT_TRUE(names_in(g1).empty()) << "an empty mount point";
        const process_result taken = swap_test::run_stopped("\n", wx.path, 1, "kill");
        ASSERT_EQ(taken.exit_status, 128 + SIGKILL) << taken.output;
        ASSERT_NE(taken.output.find("\"" + g1 + "\" has lost its files"), std::string::npos)
            << taken.output;
        ASSERT_TRUE(file_exists(g1 + "/" + k_marker)) << "X's marker in M";

        ASSERT_TRUE(others ? dd.bind(g1) : dc.bind(g1));
        const process_result last = swap_test::resume(wx.path);
        expect_right_digits(last, wx.path, k_e);
        EXPECT_EQ(first_difference(d_files, snapshot({dd.files})), "");
        // C is on the drive list only while it is away; M, hidden, always.
        EXPECT_EQ(last.output.find(k_on_the_drive + g1 + "\n") != std::string::npos, others)
            << last.output;
        EXPECT_NE(last.output.find(k_beneath_at_end + g1 + "\n"), std::string::npos) << last.output;
        EXPECT_TRUE(swap_test::record_names(wx.path, g1));
        if (!others) {
            EXPECT_EQ(joined(qzr_names(dc.files)), "") << "X's files on C, cleared at its end";
        } else {
            // A run while D is at the path neither touches D nor forgets C.
            const process_result meanwhile = app_test::run_program(
                swap_test::answers(k_pi, false, swap_test::raid_answers(false, {other.path})),
                wx.path, 300);
            expect_right_digits(meanwhile, wx.path, k_pi);
            EXPECT_EQ(first_difference(d_files, snapshot({dd.files})), "");
            EXPECT_NE(meanwhile.output.find(k_not_cleared), std::string::npos) << meanwhile.output;
            EXPECT_NE(meanwhile.output.find("  " + g1 +
                                            " (another drive is mounted there now, not "
                                            "the one that holds them)\n"),
                      std::string::npos)
                << meanwhile.output;
            EXPECT_NE(meanwhile.output.find(k_beneath_later + g1 + "\n"), std::string::npos)
                << meanwhile.output;
            ASSERT_TRUE(dd.unbind());
            ASSERT_TRUE(dc.bind(g1));
            ASSERT_TRUE(swap_test::holds_saved_numbers(g1)) << "C's files are back";
        }

        // C at the path: a run clears X's files on it, and names M beneath.
        const process_result back = app_test::run_program(
            c.run == later::same_answers
                ? input
                : swap_test::answers(k_pi, false, swap_test::raid_answers(false, {other.path})),
            wx.path, 300);
        expect_right_digits(back, wx.path, c.run == later::same_answers ? k_e : k_pi);
        EXPECT_EQ(joined(qzr_names(dc.files)), "") << back.output;
        EXPECT_EQ(back.output.find(k_on_the_drive), std::string::npos) << back.output;
        EXPECT_EQ(back.output.find(k_not_cleared), std::string::npos) << back.output;
        EXPECT_NE(back.output.find(k_beneath_later + g1 + "\n"), std::string::npos) << back.output;
        EXPECT_TRUE(swap_test::record_names(wx.path, g1));

        // C unmounted: the next run clears M, and nothing of X stays.
        ASSERT_TRUE(dc.unbind());
        ASSERT_TRUE(file_exists(g1 + "/" + k_marker)) << "X's marker in M";
        const process_result clear = app_test::run_program(
            swap_test::answers(k_pi, false, swap_test::raid_answers(false, {other.path})), wx.path,
            300);
        EXPECT_EQ(clear.output.find("could not be cleared"), std::string::npos) << clear.output;
        swap_test::expect_finished(clear, wx.path, k_pi, swap_test::reference_prefix("pi"),
                                   {g1, other.path, g0.path, g2.path});
        EXPECT_EQ(joined(qzr_names(dc.files)), "");
        EXPECT_EQ(first_difference(d_files, snapshot({dd.files})), "");

        if (others) {
            ASSERT_TRUE(dd.bind(py.path));
            const process_result y = swap_test::resume(wy.path);
            swap_test::expect_finished(y, wy.path, k_pi, swap_test::reference_prefix("pi"),
                                       {py.path});
        }
    }
}

// X's drive C at member g1, mounted again (on a mount of another id) after
// X was stopped, and wiped meanwhile: X's resume takes the folder back as
// its failed drive with a new marker and finishes. The folder it holds is
// the one its record named, known by its place whatever the mount id and
// the marker file: no other place is named, and nothing is left.
TEST(FlaggedDrivePlaces, ItsOwnDriveMountedAgainIsNoOtherPlace) {
    temp_folder wx("again_wx"), parent("again"), g0("again_g0"), g2("again_g2"), vc("again_vc");
    const std::string g1 = parent.file("g1");
    ASSERT_EQ(::mkdir(g1.c_str(), 0755), 0);
    drive dc(vc.path);
    if (!dc.why.empty()) GTEST_SKIP() << dc.why;
    ASSERT_TRUE(dc.bind(g1));
    const u64 first_mount = mount_id(g1);
    const std::string input =
        swap_test::answers(k_e, false, swap_test::raid_answers(true, {g0.path, g1, g2.path}));
    const process_result x = swap_test::run_stopped(input, wx.path, 2, "kill");
    ASSERT_EQ(x.exit_status, 128 + SIGKILL) << x.output;
    ASSERT_TRUE(dc.unbind());
    for (const std::string& n : names_in(dc.files))
        ASSERT_EQ(::unlink((dc.files + "/" + n).c_str()), 0) << n;
    ASSERT_TRUE(dc.bind(g1));
    ASSERT_NE(mount_id(g1), first_mount) << "the drive is on a mount of the same id again";

    const process_result r = swap_test::resume(wx.path);
    EXPECT_NE(r.output.find("\"" + g1 + "\" has lost its files"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(k_on_the_drive), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("beneath"), std::string::npos) << r.output;
    swap_test::expect_finished(r, wx.path, k_e, swap_test::reference_prefix("e"),
                               {g0.path, g1, g2.path});
}

} // namespace
