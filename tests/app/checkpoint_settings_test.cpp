// The settings in a checkpoint: the "Compute Parameters" section as the file
// carries it, a default record filled from it equal to the one written,
// swap configuration included, and every value a run would use checked
// before the swap configuration is touched (an edited value is the stop
// that names its key).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/checkpoint_settings.h"
#include "app/settings.h"
#include "common/run_process.h"
#include "support/console.h"
#include "support/swap_folder.h"

namespace {

// "key" TAB value CR LF, as a line of the section.
std::wstring line(const wchar_t* key, const std::wstring& value) {
    return std::wstring(key) + L"\t" + value + L"\r\n";
}

TEST(CheckpointSettings, SectionLines) {
    qz_settings s;
    ASSERT_EQ(s.set_constant(5, 10), nullptr);
    ASSERT_EQ(s.set_algorithm(1), nullptr);
    ASSERT_EQ(s.set_decimal_digits(2000000), nullptr);
    ASSERT_EQ(s.set_digits_per_file(qz_one_compressed_file), nullptr);
    const std::wstring t = app::compute_parameters_text(s);
    EXPECT_EQ(t.find(L"\r\n" + std::wstring(64, L'=') + L"\r\n==> Compute Parameters\r\n\r\n"), 0u);
    const std::wstring lines[] = {
        line(L"constant_id       :", L"5"),
        line(L"param             :", L"10"),
        line(L"algorithm         :", L"1"),
        line(L"mode              :", L"0"),
        line(L"dec               :", L"2000000"),
        line(L"path              :", L""),
        // All ones, one compressed file, in signed decimal.
        line(L"digits_per_file   :", L"-1"),
        line(L"minIO             :", L"1048576"),
        L"Raid-File 0/3 Settings\r\n",
        line(L"Fsize             :", L"0"),
        // No swap-mode run has drawn one yet.
        line(L"identity          :", L""),
    };
    std::size_t at = 0;
    for (const std::wstring& l : lines) {
        const std::size_t found = t.find(l, at);
        ASSERT_NE(found, std::wstring::npos) << std::string(l.begin(), l.end());
        at = found + l.size();
    }
    EXPECT_EQ(at, t.size()); // the identity ends the section
}

// The run that wrote a section stops: its markers stay in the folders, held
// by nobody, for a restore to take.
void stop_holding_markers(qz_settings& s) {
    for (qm_R03_group& g : s.device.settings.groups)
        for (qm_R03_path& p : g.paths) {
            std::fclose(p.marker.fp);
            qm_free(p.marker.path);
            p.marker = qm_file{};
        }
}

// A record with every field away from its default, swap mode on a RAID 3 of
// three folders, written and read back into a default record.
TEST(CheckpointSettings, RestoredRecordEqualsWritten) {
    temp_folder out("ckpt_out"), a("ckpt_a"), b("ckpt_b"), c("ckpt_c");
    qz_settings s;
    ASSERT_EQ(s.set_constant(4, 4294967295ll), nullptr);
    ASSERT_EQ(s.set_decimal_digits(3000000), nullptr);
    ASSERT_EQ(s.set_hex_digits(2500000), nullptr);
    ASSERT_EQ(s.set_path(out.wide()), nullptr);
    ASSERT_EQ(s.set_digits_per_file(1200000), nullptr);
    ASSERT_EQ(s.set_threads(3), nullptr);
    s.device.settings.identity = support::new_run_identity();
    ASSERT_EQ(s.device.settings.quick_raid3({a.wide(), b.wide(), c.wide()}), nullptr);
    s.set_min_io(262144);
    s.mode = 1; // as the mode setter leaves it
    s.update_memory();
    s.set_memory_cap(s.memory_needed() + (u64(5) << 20));
    const u64 cap = s.ML;

    const std::wstring text = app::compute_parameters_text(s);
    stop_holding_markers(s);
    qz_settings r;
    app::restore_settings_text(text.c_str(), r, {});
    EXPECT_EQ(r.constant_id, 4);
    EXPECT_EQ(r.constant->get_name(), "ArcCoth(4294967295)");
    EXPECT_EQ(r.param, 4294967295ll);
    EXPECT_EQ(r.algorithm, s.algorithm);
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.dec, s.dec);
    EXPECT_EQ(r.hex, 2500000u);
    EXPECT_EQ(r.p, s.p);
    EXPECT_EQ(r.path, out.wide());
    EXPECT_EQ(r.digits_per_file, 1200000u);
    EXPECT_EQ(r.tds, 3u);
    EXPECT_EQ(r.minIO, 262144u);
    EXPECT_EQ(r.device.min_io, s.device.min_io);
    ASSERT_EQ(r.device.settings.groups.size(), 1u);
    const qm_R03_group& g = r.device.settings.groups[0];
    EXPECT_EQ(g.type, s.device.settings.groups[0].type);
    EXPECT_EQ(g.block, s.device.settings.groups[0].block);
    EXPECT_EQ(g.buffer_L, s.device.settings.groups[0].buffer_L);
    ASSERT_EQ(g.paths.size(), 3u);
    EXPECT_EQ(g.paths[2].path, c.wide());
    EXPECT_EQ(r.device.settings.buffer_total, s.device.settings.buffer_total);
    EXPECT_EQ(r.device.settings.identity, s.device.settings.identity);
    // The figures follow from the restored inputs as they did from the
    // written ones, and the cap stays.
    EXPECT_EQ(r.ML, cap);
    EXPECT_EQ(r.Msize, s.Msize);
    EXPECT_EQ(r.Fsize, s.Fsize);
    EXPECT_EQ(r.memIO, s.memIO);
    EXPECT_EQ(r.Osize, s.Osize);
}

// The console of a death test's child: its text on standard error, where
// the test sees it, and one empty answer for the stop's ENTER prompt.
class stderr_console final : public qm_console_sink {
  public:
    stderr_console() : previous_(qm_console_set_sink(this)) {}
    ~stderr_console() override { qm_console_set_sink(previous_); }
    void write(const char* s, size_t n) override { std::fwrite(s, 1, n, stderr); }
    void write_w(const wchar_t* s, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            std::fputc(static_cast<int>(s[i] & 0xFF), stderr);
    }
    void flush() override { std::fflush(stderr); }
    wint_t read_char() override { return answered_++ ? WEOF : L'\n'; }

  private:
    qm_console_sink* previous_;
    int answered_ = 0;
};

// The section text with the value of the line whose key (blanks and colon
// aside) is `key` replaced.
std::wstring with_value(std::wstring text, const std::string& key, const std::wstring& value) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find(L'\n', at);
        const std::size_t tab = text.find(L'\t', at);
        if (tab < end) {
            std::wstring k = text.substr(at, tab - at);
            k.erase(0, k.find_first_not_of(L' '));
            k.erase(k.find_last_not_of(L" :") + 1);
            if (k == std::wstring(key.begin(), key.end()))
                return text.replace(tab + 1, end - 1 - (tab + 1), value); // up to the CR
        }
        at = end + 1;
    }
    ADD_FAILURE() << "no key " << key;
    return text;
}

struct edit_case {
    const char* what;
    std::vector<std::pair<std::string, std::wstring>> edits;
    std::string stop; // a regular expression of the stop's text
};

std::string key_stop(const char* key) {
    return std::string("Value out of range - Checkpoint corrupted.\n\nKey: +") + key + "\n";
}

std::wstring number(u64 v) {
    const std::string t = std::to_string(static_cast<i64>(v));
    return std::wstring(t.begin(), t.end());
}

// A swap-mode run of ArcCoth(7) on RAID 0 over two folders, with compressed
// output in files and hexadecimal digits; each case edits the values of its
// section (the file's hash does not stop an edit: anyone can recompute it)
// and must stop the restore naming the key before the swap configuration is
// restored.
TEST(CheckpointSettings, EditedValuesStopNamingTheirKey) {
    temp_folder a("ckpt_a"), b("ckpt_b");
    qz_settings s;
    ASSERT_EQ(s.set_constant(4, 7), nullptr);
    ASSERT_EQ(s.set_decimal_digits(2000000), nullptr);
    ASSERT_EQ(s.set_digits_per_file(1500000), nullptr);
    ASSERT_EQ(s.set_threads(2), nullptr);
    s.device.settings.identity = "5e1d0c9b8a7f6e5d4c3b2a1908f7e6d5";
    ASSERT_EQ(s.device.settings.quick_raid0({a.wide(), b.wide()}), nullptr);
    s.set_min_io(524288);
    ASSERT_EQ(s.set_mode(1), nullptr);
    ASSERT_EQ(s.device.min_io, 2 * 524288u); // two groups of one path
    const std::wstring text = app::compute_parameters_text(s);
    stop_holding_markers(s);

    // Untouched, the section restores to a record that writes it again.
    {
        qz_settings r;
        app::restore_settings_text(text.c_str(), r, {});
        EXPECT_EQ(app::compute_parameters_text(r), text);
    }

    const edit_case cases[] = {
        {"a constant past the menu's", {{"constant_id", L"11"}}, key_stop("constant_id")},
        {"constant -1", {{"constant_id", L"-1"}}, key_stop("constant_id")},
        {"ArcCoth(1)", {{"param", L"1"}}, key_stop("param")},
        {"ArcCoth(2^32)", {{"param", L"4294967296"}}, key_stop("param")},
        {"an algorithm the constant lacks",
         {{"algorithm", number(s.constant->count)}},
         key_stop("algorithm")},
        {"algorithm -1", {{"algorithm", L"-1"}}, key_stop("algorithm")},
        {"RAM mode", {{"mode", L"0"}}, key_stop("mode")},
        {"mode 2", {{"mode", L"2"}}, key_stop("mode")},
        {"one word more precision", {{"p", number(s.p + 1)}}, key_stop("p")},
        {"p -1", {{"p", L"-1"}}, key_stop("p")},
        {"other decimal digits with the same precision",
         {{"dec", L"3000000"}, {"hex", L"0"}},
         key_stop("p")},
        {"99 digits", {{"dec", L"99"}}, key_stop("dec")},
        {"dec -1", {{"dec", L"-1"}}, key_stop("dec")},
        {"hexadecimal digits of other decimal digits",
         {{"hex", number(s.hex + 1000)}},
         key_stop("hex")},
        {"hex -1", {{"hex", L"-1"}}, key_stop("hex")},
        {"a path with a control character", {{"path", L"/tmp/a\x01z"}}, key_stop("path")},
        {"a path to no folder",
         {{"path", L"/nonexistent-arvonel-folder/x"}},
         "Unable to write to path.\n\n/nonexistent-arvonel-folder/x\nerrno 2: "},
        {"a file per digit", {{"digits_per_file", L"1"}}, key_stop("digits_per_file")},
        {"files as long as the hexadecimal digits",
         {{"digits_per_file", number(s.hex)}},
         key_stop("digits_per_file")},
        {"0 threads", {{"tds", L"0"}}, key_stop("tds")},
        {"tds -1", {{"tds", L"-1"}}, key_stop("tds")},
        {"257 threads", {{"tds", L"257"}}, key_stop("tds")},
        {"minIO 0", {{"minIO", L"0"}}, key_stop("minIO")},
        {"minIO below 256 KiB", {{"minIO", L"262143"}}, key_stop("minIO")},
        {"minIO -1", {{"minIO", L"-1"}}, key_stop("minIO")},
        {"a global minimum I/O size without the two groups",
         {{"minIO_global", L"524288"}},
         key_stop("minIO_global")},
        {"ML -1", {{"ML", L"-1"}}, key_stop("ML")},
        {"ML below the least memory", {{"ML", number(s.Msize - 1)}}, key_stop("ML")},
        {"memTW", {{"memTW", number(s.memTW + 1)}}, key_stop("memTW")},
        {"memIO", {{"memIO", number(s.memIO - 4096)}}, key_stop("memIO")},
        {"Osize", {{"Osize", number(s.Osize + 1)}}, key_stop("Osize")},
        {"Msize", {{"Msize", number(s.Msize + 1)}}, key_stop("Msize")},
        {"no disk", {{"Fsize", L"0"}}, key_stop("Fsize")},
        {"Fsize -1", {{"Fsize", L"-1"}}, key_stop("Fsize")},
        // The identity proves the swap folders: only one a run draws.
        {"no identity", {{"identity", L""}}, key_stop("identity")},
        {"an identity cut short",
         {{"identity", L"5e1d0c9b8a7f6e5d4c3b2a1908f7e6d"}},
         key_stop("identity")},
        {"an identity in capitals",
         {{"identity", L"5E1D0C9B8A7F6E5D4C3B2A1908F7E6D5"}},
         key_stop("identity")},
    };
    // Without the folders' markers a restore that reached the swap
    // configuration would stop on a missing marker instead.
    std::remove(a.file("qzr_SwapPathID.txt").c_str());
    std::remove(b.file("qzr_SwapPathID.txt").c_str());
    for (const edit_case& c : cases) {
        std::wstring t = text;
        for (const auto& [key, value] : c.edits)
            t = with_value(std::move(t), key, value);
        EXPECT_EXIT(
            {
                stderr_console console;
                qz_settings r;
                app::restore_settings_text(t.c_str(), r, {});
            },
            ::testing::ExitedWithCode(1), c.stop)
            << c.what;
    }
}

} // namespace
