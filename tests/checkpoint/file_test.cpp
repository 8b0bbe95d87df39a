// The checkpoint file as bytes: the seal's hash against an independent
// SHA-256 (coreutils' sha256sum over the text as UTF-32LE), the file's 16-bit
// units, the atomic replacement of an old file, the stops of a write that
// fails (a full volume, a swap drive that cannot sync) and the loader's read.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/stop_hook.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "common/volumes.h"
#include "sha256sum.h"
#include "support/raid_file.h"

namespace {

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The seal appends the end marker and "Hash:" TAB the SHA-256 of everything
// before it taken as 32-bit units; characters above U+FFFF are hashed whole.
TEST(CheckpointFile, SealHashesTheTextAsUtf32) {
    in_temp_folder cwd("checkpoint-file");
    const std::wstring texts[] = {checkpoint::header_text(), L"",
                                  checkpoint::header_text() + L"\x10348 \xE9\x7F"};
    for (const std::wstring& body : texts) {
        const std::wstring sealed = checkpoint::sealed_text(std::wstring(body));
        const std::wstring covered = body + checkpoint::end_marker;
        ASSERT_EQ(sealed.substr(0, covered.size()), covered);
        const std::string hex = sha256sum_utf32(covered, cwd.dir.file("utf32.bin"));
        EXPECT_EQ(sealed.substr(covered.size()),
                  L"Hash:\t" + std::wstring(hex.begin(), hex.end()) + L"\r\n");
    }
}

// The file holds each character's low 16 bits, little-endian, nothing else:
// a fresh one begins with FF FE. Writing replaces an old file and leaves no
// "(new)" file; the reader widens the units back (an odd last byte dropped).
TEST(CheckpointFile, WrittenAsUtf16ReplacingTheOldFile) {
    in_temp_folder cwd("checkpoint-file");
    const std::string name = cwd.dir.file("Arvonel Checkpoint File.txt");
    {
        std::ofstream old(name, std::ios::binary);
        old << "an old checkpoint, much longer than the new one ......................";
    }
    const std::wstring text = checkpoint::header_text() + L"\x10041";
    checkpoint::write_text_file(text);
    EXPECT_FALSE(std::ifstream(cwd.dir.file("Arvonel Checkpoint File (new).txt")).good());
    const std::string bytes = read_bytes(name);
    ASSERT_EQ(bytes.size(), 2 * text.size());
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE\r\0", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\x41\x00", 2)) << "low 16 bits";

    std::wstring back = checkpoint::read_text_file();
    EXPECT_EQ(back, text.substr(0, text.size() - 1) + L"\x0041");
    {
        std::ofstream odd(name, std::ios::binary | std::ios::app);
        odd.put('\x33');
    }
    EXPECT_EQ(checkpoint::read_text_file(), back);
}

// Stopped after the new file is written but before it replaces the old one,
// the old checkpoint is still whole under its name; the next write replaces
// both.
TEST(CheckpointFile, AStopBeforeTheRenameKeepsTheOldFile) {
    in_temp_folder cwd("checkpoint-file");
    const std::wstring old_text = checkpoint::sealed_text(checkpoint::header_text());
    checkpoint::write_text_file(old_text);
    struct stop {};
    checkpoint::set_stop_hook([](checkpoint::stop_point where) {
        if (where == checkpoint::stop_point::file_written) throw stop{};
    });
    const std::wstring new_text = checkpoint::sealed_text(checkpoint::header_text() + L"x");
    EXPECT_THROW(checkpoint::write_text_file(new_text), stop);
    checkpoint::set_stop_hook(nullptr);
    EXPECT_EQ(checkpoint::read_text_file(), old_text);
    EXPECT_EQ(read_bytes(cwd.dir.file("Arvonel Checkpoint File (new).txt")).size(),
              2 * new_text.size());
    checkpoint::write_text_file(new_text);
    EXPECT_EQ(checkpoint::read_text_file(), new_text);
    EXPECT_FALSE(std::ifstream(cwd.dir.file("Arvonel Checkpoint File (new).txt")).good());
}

// The swap device's sync comes before the new file: when it fails, the run
// stops with the old checkpoint in place and no "(new)" file taken for it.
// The stop names the swap folder whose drive failed (in full, though the
// configuration named it relative to the working folder) and the reason.
TEST(CheckpointFile, AFailedSyncOfTheNumbersKeepsTheOldFile) {
    temp_folder dir("checkpoint-sync");
    SKIP_WITHOUT_DIRECT_IO(dir.path);
    const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                         {"commit_sync_fails"}, "\n", dir.path);
    const std::string folder = std::filesystem::canonical(dir.path).string() + "/a";
    EXPECT_TRUE(ended_in_fatal_stop(
        r, ("Unable to write the checkpoint file.\n\n" + folder + "\nerrno 5: Input/output error\n")
               .c_str()));
    const std::string bytes = read_bytes(dir.file("Arvonel Checkpoint File.txt"));
    std::wstring text;
    for (u64 i = 0; i + 1 < bytes.size(); i += 2)
        text +=
            static_cast<wchar_t>(static_cast<u8>(bytes[i]) | static_cast<u8>(bytes[i + 1]) << 8);
    EXPECT_NE(text.find(L"Run-Time Parameters"), std::wstring::npos) << "the first commit's file";
    EXPECT_EQ(text.find(L"Compute Parameters"), std::wstring::npos) << "not the second's";
}

// A full volume under the working folder: the write of a new checkpoint
// stops naming the file it was writing, in full, and the system's reason;
// the checkpoint in place is untouched, so a resume after freeing space
// goes on from it.
TEST(CheckpointFile, AFullVolumeNamesTheFileAndTheReason) {
    temp_folder dir("checkpoint-full");
    const std::string& why = mounts_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string failed;
    if (!mount_tmpfs(dir.path, 64 << 10, failed)) GTEST_SKIP() << failed;
    struct unmount {
        std::string path;
        ~unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } mounted{dir.path};
    const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                         {"write_full"}, "\n", dir.path);
    const std::string path =
        std::filesystem::canonical(dir.path).string() + "/Arvonel Checkpoint File (new).txt";
    EXPECT_TRUE(ended_in_fatal_stop(r, ("Unable to write the checkpoint file.\n\n" + path +
                                        "\nerrno 28: No space left on device\n")
                                           .c_str()));
    const std::wstring first = checkpoint::sealed_text(checkpoint::header_text());
    std::string first_bytes;
    for (wchar_t c : first) {
        first_bytes += static_cast<char>(c & 0xFF);
        first_bytes += static_cast<char>(c >> 8 & 0xFF);
    }
    EXPECT_TRUE(read_bytes(dir.file("Arvonel Checkpoint File.txt")) == first_bytes)
        << "the checkpoint in place";
}

// Every commit writes the swap configuration block of "Compute Parameters"
// as the device has it then: a drive flagged failed (or taken back) since
// the run started is recorded, the rest of the section stays as it was. A
// block without groups (the default path, set up again by a resume) stays
// as written.
TEST(CheckpointFile, EachCommitRecordsTheSwapConfigurationAsItIs) {
    capture_console console;
    in_temp_folder cwd("checkpoint-block");
    temp_folder a("checkpoint-block"), b("checkpoint-block"), c("checkpoint-block");
    qm_R03_rfd d;
    d.settings.identity = "00112233445566778899aabbccddeeff";
    ASSERT_EQ(d.settings.quick_raid3({a.wide(), b.wide(), c.wide()}), nullptr);
    const auto parameters = [](const qm_R03_rfd& device) {
        std::wstring t;
        qzg_CPR_write_header(t, L"Compute Parameters");
        qzg_CPR_write_field_i64(t, L"minIO             :", 1048576);
        qm_R03_rfd::write_settings_text(t, device);
        qzg_CPR_write_field_i64(t, L"ML                :", 5);
        return t;
    };
    // The section's body in the file, as far as the line break before the
    // next section's rule.
    const auto written = []() {
        const std::wstring t = checkpoint::read_text_file();
        const std::size_t from = t.find(L"\r\n", t.find(L"==> Compute Parameters")) + 2;
        return t.substr(from, t.find(L"\r\n=", from) - from);
    };
    {
        qzg_CPR_stack S(false);
        qzg_CPR_push_text_frame(S, parameters(d));
        S.depth++;
        S.device = &d;
        qzg_CPR_commit(S);
        const std::wstring first = written();
        d.settings.groups[0].paths[1].status = -1;
        d.settings.groups[0].failed = 1;
        qzg_CPR_commit(S);
        const std::wstring now = parameters(d);
        EXPECT_EQ(written(), now.substr(now.find(L"\r\n", now.find(L"==> ")) + 2));
        EXPECT_NE(written(), first);
        EXPECT_NE(written().find(L"        failed     :\t1\r\n"), std::wstring::npos);
        qzg_CPR_delete_file(S);
    }
    {
        qm_R03_rfd none;
        qzg_CPR_stack S(false);
        const std::wstring t = parameters(none);
        qzg_CPR_push_text_frame(S, std::wstring(t));
        S.depth++;
        S.device = &d;
        qzg_CPR_commit(S);
        EXPECT_EQ(written(), t.substr(t.find(L"\r\n", t.find(L"==> ")) + 2));
        qzg_CPR_delete_file(S);
    }
}

// Only the program's own names of saved numbers pass: a name from a loaded
// record is joined to every swap path and its files are deleted later.
TEST(CheckpointFile, NumberNames) {
    const struct {
        const wchar_t* name;
        bool ok;
    } cases[] = {
        {L"qzr_checkpoint7_0_Series.qsf", true},
        {L"qzr_checkpoint12_3_P0.qsf", true},
        {L"qzr_checkpoint0_18446744073709551615_SeriesQ.qsf", true},
        {L"qzr_checkpoint7_0_.qsf", false},
        {L"qzr_checkpoint_0_P0.qsf", false},
        {L"qzr_checkpoint7__P0.qsf", false},
        {L"qzr_checkpoint-7_0_P0.qsf", false},
        {L"qzr_checkpoint7_0_P0.sf", false},
        {L"qzr_checkpoint7_0_P0.qsf.qsf", false},
        {L"qzr_checkpoint7_0_../x.qsf", false},
        {L"../qzr_checkpoint7_0_P0.qsf", false},
        {L"qzr_checkpoint7_0_P/0.qsf", false},
        {L"qzr_checkpoint7_0_P_0.qsf", false},
        {L"/etc/passwd", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkpoint::is_number_name(c.name), c.ok)
            << std::string(c.name, c.name + wcslen(c.name));
}

} // namespace
