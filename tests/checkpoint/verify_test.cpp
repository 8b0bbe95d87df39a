// Saved numbers carry the hash of their words, and a resumed run checks them
// before it uses them: the hash against a plain evaluation modulo 2^61 - 1,
// kept by running and by loading; damaged words, edited record fields and
// cut member files each stop the resume (in a process of their own, on
// numbers in memory and on a RAID 0 of two folders).
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "arith/hash.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_verify.h"
#include "common/capture_console.h"
#include "common/run_process.h"
#include "common/volumes.h"
#include "halves.h"

namespace {

using namespace halves_rig;

// (seed 2^(64 n) + sum w_i 2^(64 i)) mod 2^61 - 1, word by word from the top.
u64 plain_hash(const std::vector<u64>& w, u64 seed) {
    unsigned __int128 h = seed;
    const unsigned __int128 radix = (static_cast<unsigned __int128>(1) << 64) % qm_m61_prime;
    for (u64 i = w.size(); i-- > 0;)
        h = (h * radix + w[i]) % qm_m61_prime;
    return static_cast<u64>(h);
}

std::vector<u64> words(u64 n, u64 seed) {
    std::vector<u64> w(n);
    u64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (u64& v : w) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x;
    }
    if (n > 2) w[n / 2] = ~u64(0); // a word at the top of its range
    return w;
}

// The value of the record's "    hash:" line after `from` in the text.
std::wstring hash_line_after(const std::wstring& text, u64 from) {
    const u64 at = text.find(L"    hash:\t", from);
    if (at == std::wstring::npos) return L"(none)";
    return text.substr(at + 10, text.find(L'\r', at) - at - 10);
}

std::wstring decimal(u64 v) {
    const std::string s = std::to_string(v);
    return std::wstring(s.begin(), s.end());
}

// Numbers of 0, 1, 3 words, of more words than the 64 KiB a hash takes
// without a work buffer, and of a number moved up by dropped low words: the
// hash covers exactly the L words at the data offset, streamed through a
// work buffer of 16 words (many chunks) or none; running records it again
// unchanged, and a loaded record gives it back.
TEST(CheckpointVerify, HashRecordedKeptByRunningAndLoaded) {
    in_temp_folder cwd("checkpoint-verify");
    capture_console console;
    const struct { u64 n, drop; } sizes[] = {{0, 0}, {1, 0}, {3, 0}, {9000, 0}, {700, 5}};
    for (const auto& c : sizes) {
        SCOPED_TRACE("words " + std::to_string(c.n) + ", dropped " + std::to_string(c.drop));
        qm_mem_sfd dev;
        const std::vector<u64> w = words(c.n, c.n);
        const std::vector<u64> kept(w.begin() + static_cast<std::ptrdiff_t>(c.drop), w.end());
        const u64 expected = plain_hash(kept, checkpoint::number_hash_seed);
        std::vector<u64> buffer(16);
        qz_swap_context swap{&dev, nullptr, buffer.data(), 8 * buffer.size(), 2, nullptr};
        {
            run_state r(&dev);
            qzg_CPR_stack S(false);
            start(S, r);
            S.swap = &swap;
            qof_cdi_GFP_RAII x;
            make_number(&dev, x, w);
            if (c.drop) x.truncate(c.n - c.drop - 2); // keeps the top n - drop words
            ASSERT_EQ(x.L, kept.size());
            EXPECT_EQ(checkpoint::number_hash(x, nullptr), expected) << "the buffer of its own";
            EXPECT_EQ(checkpoint::number_hash(x, &swap), expected) << "the work buffer";

            u64 step;
            qzg_CPR_frame* F = qzg_CPR_frame::create(S, L"f()", &step, 0);
            F->set_step(1);
            qof_cdi_GFP_RAII* A = F->process_GFP_saving(L"X", 0, x);
            EXPECT_EQ(A->hash, expected);
            EXPECT_EQ(hash_line_after(F->text, 0), decimal(expected));
            qzg_CPR_commit(S);
            F->set_step(2);
            F->process_GFP_running(A);
            EXPECT_EQ(hash_line_after(F->text, 0), decimal(expected)) << "re-recorded unchanged";
            qzg_CPR_commit(S);
        }
        run_state r(&dev);
        qzg_CPR_stack S(true);
        resume(S, r);
        EXPECT_EQ(checkpoint::saved_number_names(S),
                  std::set<std::wstring>{L"qzr_checkpoint1_0_X.qsf"});
        checkpoint::verify_saved_numbers(S, swap, c.n);
        u64 step;
        qzg_CPR_frame* F = qzg_CPR_frame::enter(S, L"f()", &step, 0);
        EXPECT_EQ(step, 2u);
        qof_cdi_GFP_RAII* X = F->process_GFP_loading(&dev);
        EXPECT_EQ(X->hash, expected);
        EXPECT_EQ(words_of(*X), kept);
        qzg_CPR_delete_file(S);
    }
}

// What the probe's "verify" scenario prints when the check passed and the
// replay read every word back.
constexpr char passed[] = "verified\nreplayed\nreturned normally";

struct verify_case {
    const char* edits; // the scenario's edits (checkpoint_probe.cpp)
    const char* text;  // the stop's text, or `passed`
    const char* key;   // the key the range stop names, or null
};

void expect_verify_cases(const char* device, const std::vector<verify_case>& cases) {
    for (const verify_case& c : cases) {
        temp_folder dir("checkpoint-verify");
        const process_result r = run_process(build_path("tests/checkpoint/checkpoint_probe"),
                                             {"verify", device, c.edits}, "\n", dir.path);
        const std::string& out = r.output;
        if (c.text == passed) {
            EXPECT_EQ(r.exit_status, 0) << c.edits << "\n" << r.output;
            EXPECT_NE(out.find(passed), std::string::npos) << c.edits << "\n" << r.output;
            continue;
        }
        EXPECT_TRUE(ended_in_fatal_stop(r, c.text)) << device << " " << c.edits;
        if (c.key) {
            EXPECT_NE(out.find(std::string("Key:       ") + c.key + "\n"), std::string::npos)
                << device << " " << c.edits << "\n"
                << r.output;
        }
        // Nothing of the checkpoint is deleted by a stop.
        EXPECT_EQ(::access(dir.file("Arvonel Checkpoint File.txt").c_str(), F_OK), 0) << c.edits;
    }
}

constexpr char damaged[] = "A saved number does not match its hash - Checkpoint corrupted.\n\n"
                           "Number:   qzr_checkpoint1_0_X.qsf";
constexpr char out_of_range[] = "Value out of range - Checkpoint corrupted.";
constexpr char cut_short[] = "A saved number is cut short - Checkpoint corrupted.\n\n"
                             "Number:   qzr_checkpoint1_0_X.qsf\n";

// The saved number has 40,000 words and AL 40,000 (make_number), at a
// precision of 40,000 words; edits go through the file's text, resealed.
TEST(CheckpointVerify, EditedFieldsAndDamagedWordsStopInMemory) {
    expect_verify_cases("mem", {
                                   {"none", passed, nullptr},
                                   // A record that names more room than the file has is
                                   // fine while its words are there.
                                   {"AL=40010", passed, nullptr},
                                   {"bytes@0+8", damaged, nullptr},
                                   {"bytes@160000+8", damaged, nullptr},
                                   {"bytes@160004+16", damaged, nullptr},
                                   {"bytes@319992+8", damaged, nullptr},
                                   {"sign=2", out_of_range, "sign"},
                                   {"sign=-1", out_of_range, "sign"},
                                   {"L=40001", out_of_range, "L"},
                                   {"L=4294967296", out_of_range, "L"},
                                   {"L=-1", out_of_range, "L"},
                                   {"AL=1099511627776", out_of_range, "AL"},
                                   {"exp=9223372036854775807", out_of_range, "exp"},
                                   {"exp=-9223372036854775808", out_of_range, "exp"},
                                   {"B=8", out_of_range, "B"},
                                   {"AL=40010;T=4", out_of_range, "T"},
                                   {"AL=40010;T=88", out_of_range, "T"},
                                   {"T=-8", out_of_range, "T"},
                                   {"hash=-1", out_of_range, "hash"},
                                   {"hash=2305843009213693951", out_of_range, "hash"},
                                   {"file=../qzr_checkpoint1_0_X.qsf",
                                    "Invalid number name - Checkpoint corrupted.", nullptr},
                               });
}

// On a RAID 0 of two folders (blocks of 256 KiB: the number's words run
// over both members), damage written into the member files themselves, as
// the outside test did, and members cut short.
TEST(CheckpointVerify, DamagedAndCutMembersStopOnRaid0) {
    temp_folder probe("checkpoint-verify");
    SKIP_WITHOUT_DIRECT_IO(probe.path);
    expect_verify_cases("raid", {
                                    {"none", passed, nullptr},
                                    {"bytes@0+8", "Folders:  a\n          b", nullptr},
                                    {"bytes@160000+8", damaged, nullptr},
                                    // 16 bytes across the two members' boundary.
                                    {"bytes@262136+16", damaged, nullptr},
                                    {"bytes@319992+8", damaged, nullptr},
                                    // A member cut short is a damaged number, named
                                    // with what its storage still holds.
                                    {"cut@b+0", cut_short, nullptr},
                                    {"cut@a+4096", cut_short, nullptr},
                                    // Still holds every word of the number.
                                    {"cut@b+65536", passed, nullptr},
                                    {"L=40001", out_of_range, "L"},
                                });
}

} // namespace
