// The checkpoint file of a fixed run, byte for byte: the two-halves function
// stopped at its third commit, with a fixed start time, event log and a
// stopwatch that is not running. Its hash is checked with an independent
// SHA-256 (coreutils' sha256sum over the text as UTF-32LE). Every one-
// character edit of it stops the resume; a file rewritten after a resume
// starts at the rule line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "checkpoint/cpr_file.h"
#include "checkpoint/stop_hook.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "sha256sum.h"
#include "halves.h"

namespace {

using namespace halves_rig;

std::string file_bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file text of the fixed run up to its end marker (the version is the
// build's). The saved numbers' hashes are their words {k, k + 1, k + 2}
// (k = 0, 100, 200) as s 2^192 + w0 + w1 2^64 + w2 2^128 modulo 2^61 - 1,
// s the seed 0x0A5EED0F5A7ED, worked out apart from the program.
std::wstring golden_text() {
    return L"\xFEFF\r\n"
           L"================================================================\r\n"
           L"==> Arvonel Checkpoint File - DO NOT EDIT!!!\r\n"
           L"\r\n"
           L"Program Version: \t" +
           checkpoint::version_text() +
           L"\r\n"
           L"\r\n"
           L"\r\n"
           L"================================================================\r\n"
           L"==> Compute Parameters\r\n"
           L"\r\n"
           L"constant_id       :\t3\r\n"
           L"\r\n"
           L"================================================================\r\n"
           L"==> halves()\r\n"
           L"\r\n"
           L"Depth:\t0\r\n"
           L"Step:\t0\r\n"
           L"\r\n"
           L"================================================================\r\n"
           L"==> halves()\r\n"
           L"\r\n"
           L"Depth:\t0\r\n"
           L"Step:\t1\r\n"
           L"qzr_checkpoint3_1_P0.qsf\r\n"
           L"    file:\tqzr_checkpoint3_1_P0.qsf\r\n"
           L"    B   :\t0\r\n"
           L"    T   :\t0\r\n"
           L"    exp :\t0\r\n"
           L"    L   :\t3\r\n"
           L"    AL  :\t3\r\n"
           L"    sign:\t1\r\n"
           L"    hash:\t93411904798579336\r\n"
           L"qzr_checkpoint3_1_Q0.qsf\r\n"
           L"    file:\tqzr_checkpoint3_1_Q0.qsf\r\n"
           L"    B   :\t0\r\n"
           L"    T   :\t0\r\n"
           L"    exp :\t0\r\n"
           L"    L   :\t3\r\n"
           L"    AL  :\t3\r\n"
           L"    sign:\t1\r\n"
           L"    hash:\t93411904798586636\r\n"
           L"qzr_checkpoint3_1_R0.qsf\r\n"
           L"    file:\tqzr_checkpoint3_1_R0.qsf\r\n"
           L"    B   :\t0\r\n"
           L"    T   :\t0\r\n"
           L"    exp :\t0\r\n"
           L"    L   :\t3\r\n"
           L"    AL  :\t3\r\n"
           L"    sign:\t1\r\n"
           L"    hash:\t93411904798593936\r\n"
           L"\r\n"
           L"================================================================\r\n"
           L"==> Run-Time Parameters\r\n"
           L"\r\n"
           L"m_time_start      :\tThu Jan  1 00:00:00 1970\r\n"
           L"m_bench_wall_time :\t0\r\n"
           L"m_bench_cpu_time  :\t0\r\n"
           L"Peak Disk Logical :\t144\r\n"
           L"checkpoint_id     :\t3\r\n"
           L"\r\n"
           L"================================================================\r\n"
           L"==> Event Log\r\n"
           L"\r\n"
           L"Thu Jan  1 00:00:00 1970\t0.000\tSumming Series\r\n"
           L"\r\n"
           L"** End Stack Frames **\r\n"
           L"\r\n";
}

constexpr char kStartLine[] = "Thu Jan  1 00:00:00 1970\t0.000\tSumming Series\r\n";

// Stops the run at its n-th commit from now.
struct stop_at_commit {
    struct stop {};
    static inline u64 left = 0;
    explicit stop_at_commit(u64 n) {
        left = n;
        checkpoint::set_stop_hook([](checkpoint::stop_point where) {
            if (where == checkpoint::stop_point::committed && --left == 0) throw stop{};
        });
    }
    ~stop_at_commit() { checkpoint::set_stop_hook(nullptr); }
};

// The run stopped at its third commit: the file of [0, 12) at step 0 and of
// [0, 6) at step 1 with its left half, byte for byte; then resumed, its
// first commit writes a file that starts at the rule line, and its log
// carries the saved lines, an empty line and the resume event.
TEST(CheckpointGolden, FileOfAFixedRun) {
    in_temp_folder cwd("checkpoint-golden");
    capture_console console;
    qm_mem_sfd dev;
    {
        stop_at_commit stop(3);
        run_state r(&dev);
        r.log.text = kStartLine;
        qzg_CPR_stack S(false);
        start(S, r);
        qof_cdi_GFP_RAII P, Q, R;
        qof_cdi_GFP_RAII* x[3] = {&P, &Q, &R};
        EXPECT_THROW(halves(S, &dev, x, 0, 12, 0), stop_at_commit::stop);
    }
    const std::wstring expected = golden_text();
    const std::string hex = sha256sum_utf32(expected, "utf32.bin");
    const std::wstring sealed =
        expected + L"Hash:\t" + std::wstring(hex.begin(), hex.end()) + L"\r\n";
    std::string golden;
    for (wchar_t c : sealed) {
        golden += static_cast<char>(c & 0xFF);
        golden += static_cast<char>((c >> 8) & 0xFF);
    }
    EXPECT_TRUE(file_bytes("Arvonel Checkpoint File.txt") == golden);

    stop_at_commit stop(1);
    run_state r(&dev);
    qzg_CPR_stack S(true);
    resume(S, r);
    EXPECT_EQ(r.log.text.rfind(std::string(kStartLine) + "\r\n", 0), 0u) << r.log.text;
    EXPECT_NE(r.log.text.find("\t--- Resuming From Checkpoint ---\r\n"), std::string::npos);
    qof_cdi_GFP_RAII P, Q, R;
    qof_cdi_GFP_RAII* x[3] = {&P, &Q, &R};
    EXPECT_THROW(halves(S, &dev, x, 0, 12, 0), stop_at_commit::stop);
    const std::string rewritten = file_bytes("Arvonel Checkpoint File.txt");
    EXPECT_EQ(rewritten.substr(0, 6), std::string("=\0=\0=\0", 6));
}

// One-character edits of the fixed run's file (and two truncations): each
// stops the resume, with the version or the hash, or, where the edit breaks
// the end marker, before either.
TEST(CheckpointGolden, EveryEditIsRefused) {
    const std::wstring body = golden_text();
    const std::string hex = checkpoint::text_hash(body.data(), body.size());
    const std::wstring sealed = body + L"Hash:\t" + std::wstring(hex.begin(), hex.end()) + L"\r\n";
    const auto at = [&](const wchar_t* what, u64 plus = 0) { return sealed.find(what) + plus; };
    const struct {
        const char* what;
        u64 where;
        wchar_t to; // 0: the character is removed
        const char* text;
    } cases[] = {
        {"none (the file as written loads)", 0, 0xFEFF, "returned normally"},
        {"byte-order mark", 0, 0xFFFE, "Checksum Mismatch. Checkpoint file is corrupted."},
        {"title", at(L"DO NOT"), L'd', "Checksum Mismatch. Checkpoint file is corrupted."},
        {"version", at(L"Version: \t", 10), L'#',
         "Cannot resume computation. The version does not match."},
        {"a rule", at(L"==> Run-Time") - 20, L'-',
         "Checksum Mismatch. Checkpoint file is corrupted."},
        {"a step", at(L"Step:\t1", 6), L'2', "Checksum Mismatch. Checkpoint file is corrupted."},
        {"a length", at(L"L   :\t3", 6), L'4', "Checksum Mismatch. Checkpoint file is corrupted."},
        {"a file name", at(L"file:\tqzr", 14), L'Q',
         "Checksum Mismatch. Checkpoint file is corrupted."},
        {"a line break", at(L"Depth:\t0\r", 8), L'\n',
         "Checksum Mismatch. Checkpoint file is corrupted."},
        {"removed TAB", at(L"Step:\t"), 0, "Checksum Mismatch. Checkpoint file is corrupted."},
        {"a star in the log", at(L"Summing"), L'*',
         "Checksum Mismatch. Checkpoint file is corrupted."},
        {"end marker", at(L"** End"), L'+', "Unexpected end of string."},
        {"hash digit", at(L"Hash:\t", 6), L'g', "Checksum Mismatch. Checkpoint file is corrupted."},
        {"hash line dropped", at(L"Hash:"), 1, "Unexpected end of string."},
        {"end marker dropped", at(L"\r\n** End"), 1, "Unexpected end of string."},
    };
    for (const auto& c : cases) {
        std::wstring t = sealed;
        if (c.to == 1)
            t.erase(c.where);
        else if (c.to == 0)
            t.erase(c.where, 1);
        else
            t[c.where] = c.to;
        temp_folder dir("checkpoint-edit");
        {
            std::ofstream out(dir.file("Arvonel Checkpoint File.txt"), std::ios::binary);
            for (wchar_t ch : t) {
                out.put(static_cast<char>(ch & 0xFF));
                out.put(static_cast<char>((ch >> 8) & 0xFF));
            }
        }
        const process_result r =
            run_process(build_path("tests/checkpoint/checkpoint_probe"), {"load"}, "\n", dir.path);
        if (c.to == 0xFEFF)
            EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
        else
            EXPECT_TRUE(ended_in_fatal_stop(r, c.text)) << c.what;
    }
}

} // namespace
