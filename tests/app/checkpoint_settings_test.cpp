// The settings in a checkpoint: the "Compute Parameters" section as the file
// carries it, and a default record filled from it equal to the one written,
// swap configuration included.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/checkpoint_settings.h"
#include "app/settings.h"
#include "common/run_process.h"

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
    };
    std::size_t at = 0;
    for (const std::wstring& l : lines) {
        const std::size_t found = t.find(l, at);
        ASSERT_NE(found, std::wstring::npos) << std::string(l.begin(), l.end());
        at = found + l.size();
    }
    EXPECT_EQ(at, t.size()); // the figures end the section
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
    ASSERT_EQ(s.device.settings.quick_raid3({a.wide(), b.wide(), c.wide()}), nullptr);
    s.set_min_io(262144);
    s.mode = 1; // as the mode setter leaves it
    s.update_memory();
    s.set_memory_cap(s.memory_needed() + (u64(5) << 20));
    const u64 cap = s.ML;

    const std::wstring text = app::compute_parameters_text(s);
    // The run stops: its markers stay in the folders, held by nobody, for
    // the restore to take.
    for (qm_R03_path& p : s.device.settings.groups[0].paths) {
        std::fclose(p.marker.fp);
        qm_free(p.marker.path);
        p.marker = qm_file{};
    }
    qz_settings r;
    app::restore_settings_text(text.c_str(), r);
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
    // The figures follow from the restored inputs as they did from the
    // written ones, and the cap stays.
    EXPECT_EQ(r.ML, cap);
    EXPECT_EQ(r.Msize, s.Msize);
    EXPECT_EQ(r.Fsize, s.Fsize);
    EXPECT_EQ(r.memIO, s.memIO);
    EXPECT_EQ(r.Osize, s.Osize);
}

} // namespace
