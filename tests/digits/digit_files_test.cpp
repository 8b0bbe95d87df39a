// Digit files: the exact bytes of a text file and of a compressed file,
// writer -> reader round trips (radix 10 and 16, raw and characters, single
// files and sets, written in pieces), the readers' refusals, and writes that
// fail part way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <cinttypes>
#include <functional>
#include <map>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "common/capture_console.h"
#include "common/test_kit.h"
#include "digits/digit_reader.h"
#include "digits/digit_writer.h"
#include "digits_harness.h"
#include "support/exception.h"

namespace {

using digits_test::caught;
using digits_test::read_file;
using digits_test::widen;
using digits_test::write_file;

constexpr u64 one_file = ~u64(0);

std::vector<u8> random_digits(u64 n, u32 radix, u64 seed) {
    std::mt19937_64 rng(seed);
    std::vector<u8> d(n);
    for (u8& x : d)
        x = static_cast<u8>(rng() % radix);
    return d;
}

std::string as_text(const std::vector<u8>& raw) {
    std::string s;
    for (u8 d : raw)
        s.push_back(static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    return s;
}

// Packs digits w to a word, the first most significant, zeros past the end.
std::vector<u64> pack(const std::vector<u8>& raw, u64 first, u64 count, u32 radix) {
    const u64 w = radix == 10 ? 19 : 16;
    std::vector<u64> words;
    for (u64 i = 0; i < count; i += w) {
        u64 x = 0;
        for (u64 j = 0; j < w; ++j)
            x = x * radix + (i + j < count ? raw[first + i + j] : 0);
        words.push_back(x);
    }
    return words;
}

std::string header(const std::string& first, u64 total, const std::string& blocksize,
                   const std::string& id, u32 radix = 10) {
    char t[24];
    std::snprintf(t, sizeof t, "%020" PRIu64, total);
    return "#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t" +
           std::to_string(radix) + "\r\n\r\nFirstDigits:\t" + first + "\r\n\r\nTotalDigits:\t" + t +
           "\r\n\r\nBlocksize:\t" + blocksize + "\r\nBlockID:\t" + id +
           "\r\n\r\nEndHeader\r\n\r\n" + std::string(1, '\0');
}

std::string body(const std::vector<u64>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), 8 * words.size());
}

std::string all_text(const qm_exception& e) {
    return std::string(e.static_message ? e.static_message : "") + "|" + e.message;
}

TEST(TextWriter, WritesTheIntegerPartThePointAndTheDigitsOnly) {
    temp_folder dir("text");
    struct text_case {
        const char* first;
        u32 radix;
        std::vector<u8> digits;
        const char* bytes;
    };
    const text_case cases[] = {
        {"3.14159", 10, {1, 4, 1, 5, 9}, "3.14159"},
        {"3.243f6a88", 16, {2, 4, 3, 15, 6, 10, 8, 8}, "3.243f6a88"},
        {"", 10, {7, 0, 7}, "707"},
        {"0.", 10, {0, 5}, "0.05"},
        {"12.", 10, {}, "12."},
    };
    for (const text_case& c : cases) {
        const std::string path = dir.file("t.txt");
        {
            NumeralKit::TextWriter w(widen(path), c.first, true, c.radix);
            std::vector<u8> d = c.digits;
            w.write(d.data(), d.size() / 2);
            w.write(d.data() + d.size() / 2, d.size() - d.size() / 2);
            w.write(d.data(), 0);
            w.finish();
        }
        EXPECT_EQ(read_file(path), c.bytes);
    }
    // Characters pass through unchanged without raw input, in any radix.
    {
        NumeralKit::TextWriter w(widen(dir.file("c.txt")), "1.", false, 7);
        u8 chars[] = {'6', '0'};
        w.write(chars, 2);
    }
    EXPECT_EQ(read_file(dir.file("c.txt")), "1.60");
    EXPECT_EQ(
        caught([&] { NumeralKit::TextWriter(widen(dir.file("x.txt")), "314", true, 10); }).message,
        "No decimal place was found.");
    EXPECT_EQ(
        caught([&] { NumeralKit::TextWriter(widen(dir.file("y.txt")), "3.", true, 12); }).message,
        "Unsupported Radix");
}

TEST(QZDFileWriter, HeaderAndBodyBytes) {
    temp_folder dir("qzd");
    const auto raw = random_digits(100, 10, 1);
    const std::string path = dir.file("f.qzd");
    {
        QZDFileWriter w(widen(path), "3.14159", 1000000, 0, 10);
        test_kit::guarded<u64> buffer(4);
        // Calls of 1, 18, 19, 20 and the rest give the bytes of one call.
        u64 at = 0;
        for (u64 n : {1, 18, 19, 20, 42}) {
            EXPECT_EQ(w.write_chars(raw.data() + at, n, buffer.data(), buffer.size()), n);
            at += n;
        }
        w.close();
        EXPECT_GUARDS(buffer);
    }
    const std::string want =
        "#Compressed Digit File\r\n\r\nFileVersion:\t1.1.0\r\n\r\nBase:\t10\r\n\r\n"
        "FirstDigits:\t3.14159\r\n\r\nTotalDigits:\t00000000000000000100\r\n\r\n"
        "Blocksize:\t1000000\r\nBlockID:\t0\r\n\r\nEndHeader\r\n\r\n" +
        std::string(1, '\0') + body(pack(raw, 0, 100, 10));
    EXPECT_EQ(read_file(path), want);
    EXPECT_EQ(want.size(), 154 + 7 + 7 + 1 + 8 * 6u); // the offsets of the layout
    EXPECT_EQ(QZDFileWriter::format_u64_20(~u64(0)), "18446744073709551615");
    EXPECT_EQ(QZDFileWriter::format_u64_20(42), "00000000000000000042");

    // A full file keeps TotalDigits 0; a file closed with no digits states
    // BlockID * Blocksize and has no body.
    {
        QZDFileWriter full(widen(dir.file("full.qzd")), "3.", 100, 4, 16);
        test_kit::guarded<u64> buffer(8);
        const auto hex = random_digits(100, 16, 2);
        EXPECT_EQ(full.write_chars(hex.data(), 100, buffer.data(), 8), 100u);
        EXPECT_EQ(full.write_chars(hex.data(), 5, buffer.data(), 8), 0u); // full: closes
        EXPECT_GUARDS(buffer);
        EXPECT_FALSE(full.is_open());
        EXPECT_EQ(read_file(dir.file("full.qzd")),
                  header("3.", 0, "100", "4", 16) + body(pack(hex, 0, 100, 16)));
        QZDFileWriter empty(widen(dir.file("empty.qzd")), "3.", 100, 4, 16);
    }
    EXPECT_EQ(read_file(dir.file("empty.qzd")), header("3.", 400, "100", "4", 16));
}

struct trip_case {
    u32 radix;
    u64 per_file; // 0: text file
    u64 digits;
    const char* what;
};

class DigitFileRoundTrip : public ::testing::TestWithParam<trip_case> {};

// Writes the digits in uneven pieces, checks the files that appear, then
// reads everything back at random positions and sequentially, raw and as
// characters.
TEST_P(DigitFileRoundTrip, ReadsBackWhatWasWritten) {
    const trip_case c = GetParam();
    temp_folder dir("trip");
    const auto raw = random_digits(c.digits, c.radix, c.digits + c.radix);
    const std::string first = c.radix == 10 ? "3.1415" : "3.243f";
    std::string path;
    {
        std::unique_ptr<NumeralKit::DigitWriter> w;
        if (c.per_file == 0) {
            path = dir.file("Pi.txt");
            w.reset(new NumeralKit::TextWriter(widen(path), first, true, c.radix));
        } else {
            w.reset(new NumeralKit::QZDWriter(widen(dir.path), L"Pi", first, c.per_file, 0, c.radix,
                                              4096, nullptr, nullptr));
            path = c.per_file == one_file ? dir.file("Pi - 0.qzd") : dir.file("Pi/Pi - 0.qzd");
        }
        // A text writer turns the digits into characters in place.
        test_kit::guarded<u8> copy(raw.size());
        std::copy(raw.begin(), raw.end(), copy.data());
        u64 at = 0, step = 1;
        while (at < copy.size()) {
            const u64 n = std::min<u64>(step, copy.size() - at);
            w->write(copy.data() + at, n);
            at += n;
            step = step * 3 + 1;
        }
        w->finish();
        EXPECT_GUARDS(copy);
    }
    if (c.per_file != 0 && c.per_file != one_file) {
        const u64 files = (c.digits + c.per_file - 1) / c.per_file;
        for (u64 i = 0; i <= files; ++i) {
            const std::string f = dir.file("Pi/Pi - " + std::to_string(i) + ".qzd");
            EXPECT_EQ(digits_test::file_exists(f), i < files) << f;
            if (i >= files) continue;
            // Only a last file that is not full states the set's total.
            const bool states = i + 1 == files && c.digits % c.per_file != 0;
            EXPECT_EQ(read_file(f).find("TotalDigits:\t00000000000000000000") == std::string::npos,
                      states)
                << f;
        }
    }
    for (bool as_raw : {true, false}) {
        std::unique_ptr<NumeralKit::DigitReader> r(
            NumeralKit::open_reader(widen(path), as_raw, 8192));
        if (!as_raw) r->set_raw(false);
        if (as_raw && c.per_file == 0) r->set_raw(true); // a text reader detects chars first
        EXPECT_EQ(r->get_radix(), c.radix);
        // A set states its total in its last file only, when that one is not full.
        const bool set = c.per_file != 0 && c.per_file != one_file;
        EXPECT_EQ(r->get_digits(), set ? 0 : c.digits);
        // A text file begins with "3." and the digits; a compressed file
        // carries the whole first-digits text.
        EXPECT_EQ(r->get_first_digits(first.size()),
                  c.per_file == 0 ? "3." + as_text(raw).substr(0, first.size() - 2) : first);
        EXPECT_TRUE(r->check_range(0, c.digits));
        const std::string want_text = as_text(raw);
        auto expect_range = [&](u64 pos, u64 count) {
            std::vector<u8> got(count + 2, 0xEE);
            r->read(pos, got.data() + 1, count);
            EXPECT_EQ(got.front(), 0xEE);
            EXPECT_EQ(got.back(), 0xEE);
            std::vector<u8> want(raw.begin() + pos, raw.begin() + pos + count);
            if (!as_raw) want.assign(want_text.begin() + pos, want_text.begin() + pos + count);
            EXPECT_EQ(std::vector<u8>(got.begin() + 1, got.end() - 1), want)
                << c.what << " pos " << pos << " count " << count;
        };
        std::mt19937_64 rng(c.digits);
        expect_range(0, c.digits);
        expect_range(c.digits - 1, 1);
        for (int k = 0; k < 40; ++k) {
            const u64 pos = rng() % c.digits;
            expect_range(pos, rng() % (c.digits - pos) + 1);
        }
        // Sequential reads from a position, across every file boundary.
        r->set_pos(c.digits / 3);
        std::vector<u8> seq(c.digits - c.digits / 3);
        u64 got = 0;
        while (got < seq.size()) {
            const u64 n = std::min<u64>(777, seq.size() - got);
            r->next_digits(seq.data() + got, n);
            got += n;
        }
        if (as_raw) {
            EXPECT_EQ(seq, std::vector<u8>(raw.begin() + c.digits / 3, raw.end()));
        }
        if (set) {
            EXPECT_EQ(r->get_digits(), c.digits % c.per_file ? c.digits : 0);
        }
        const qm_exception past = caught([&] {
            u8 x;
            r->read(c.digits, &x, 1);
        });
        if (c.per_file == 0 || c.per_file == one_file || c.digits % c.per_file != 0)
            EXPECT_EQ(past.message, "Out of range.");
        else
            EXPECT_EQ(past.message,
                      "Unable to open file #" + std::to_string(c.digits / c.per_file));
    }
}

const trip_case trips[] = {
    {10, 0, 5000, "decimal text"},
    {16, 0, 3000, "hexadecimal text"},
    {10, one_file, 5001, "one decimal file"},
    {16, one_file, 4099, "one hexadecimal file"},
    {10, 1000, 3500, "decimal set, last file partly full"},
    {10, 1000, 3000, "decimal set ending on a file boundary"},
    {16, 160, 2000, "hexadecimal set"},
    {10, 100, 101, "smallest files"},
};

INSTANTIATE_TEST_SUITE_P(Formats, DigitFileRoundTrip, ::testing::ValuesIn(trips));

// Every regular file under a folder, by its path below it.
std::vector<std::string> files_below(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat st;
            if (::stat((dir + "/" + n).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                for (const std::string& f : files_below(dir + "/" + n, prefix + n + "/"))
                    out.push_back(f);
            } else {
                out.push_back(prefix + n);
            }
        }
        ::closedir(d);
    }
    return out;
}

// A write that fails part way (here the file-size limit of the process, as a
// full disk would) and a writer that an exception unwinds leave no file:
// neither one under the digit file's name nor its partial copy. Writers that
// finish leave exactly their files.
TEST(DigitWriters, UnfinishedFilesNeverKeepTheirNames) {
    temp_folder dir("unfinished");
    const auto raw = random_digits(100000, 10, 7);
    const struct {
        const char* what;
        u64 per_file; // 0: text file
        std::vector<std::string> files;
    } kinds[] = {
        {"text", 0, {"Pi.txt"}},
        {"one compressed file", one_file, {"Pi - 0.qzd"}},
        {"a set of compressed files", 60000, {"Pi/Pi - 0.qzd", "Pi/Pi - 1.qzd"}},
    };
    auto make = [&](u64 per_file) -> NumeralKit::DigitWriter* {
        if (per_file == 0)
            return new NumeralKit::TextWriter(widen(dir.file("Pi.txt")), "3.", true, 10);
        return new NumeralKit::QZDWriter(widen(dir.path), L"Pi", "3.", per_file, 0, 10, 4096,
                                         nullptr, nullptr);
    };
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        std::vector<u8> digits = raw;
        const struct rlimit small = {16384, old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const qm_exception e = caught([&] {
            std::unique_ptr<NumeralKit::DigitWriter> w(make(k.per_file));
            w->write(digits.data(), digits.size());
            w->finish();
        });
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(e.code, EFBIG);
        EXPECT_EQ(e.message, "errno 27: File too large");
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{});

        // Unwound by an exception of its caller after all its digits: the
        // open file goes, and so does a member of a set completed before
        // (a set takes its names only whole), with the set's folder.
        digits = raw;
        EXPECT_EQ(caught([&] {
                      std::unique_ptr<NumeralKit::DigitWriter> w(make(k.per_file));
                      w->write(digits.data(), digits.size());
                      throw qm_exception(5, "elsewhere");
                  }).code,
                  5);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{});

        // Finished, by finish() or by the destructor.
        for (bool explicit_finish : {true, false}) {
            digits = raw;
            {
                std::unique_ptr<NumeralKit::DigitWriter> w(make(k.per_file));
                w->write(digits.data(), digits.size());
                if (explicit_finish) w->finish();
            }
            std::vector<std::string> files = files_below(dir.path);
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files, k.files);
            for (const std::string& f : files)
                std::remove(dir.file(f).c_str());
        }
    }
    // A small file whose bytes still sit in the stream when it is finished:
    // the failure shows at finish(), as a write error, and nothing stays.
    {
        std::vector<u8> digits(raw.begin(), raw.begin() + 100);
        const struct rlimit tiny = {8, old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        const qm_exception e = caught([&] {
            NumeralKit::TextWriter w(widen(dir.file("Pi.txt")), "3.", true, 10);
            w.write(digits.data(), digits.size());
            w.finish();
        });
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(e.code, EFBIG);
        EXPECT_STREQ(e.static_message, "Error writing to file.");
        EXPECT_EQ(files_below(dir.path), std::vector<std::string>{});
    }
    ::signal(SIGXFSZ, old_handler);
}

// Every file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& f : files_below(dir))
        files[f] = read_file(dir + "/" + f);
    return files;
}

// The same without the temporary files ("....partial", or in a folder
// "....partial/", which a set's run makes inside the set's folder) of
// writers at work, and without their lock files; the number of those
// temporary files in *temporaries.
std::map<std::string, std::string> final_files(const std::string& dir, u64* temporaries) {
    std::map<std::string, std::string> files = contents(dir);
    *temporaries = 0;
    for (auto it = files.begin(); it != files.end();) {
        bool partial = false, lock = false;
        for (std::size_t at = 0; at <= it->first.size();) {
            std::size_t end = it->first.find('/', at);
            if (end == std::string::npos) end = it->first.size();
            const std::string name = it->first.substr(at, end - at);
            const auto ends = [&](const std::string& tail) {
                return name.size() > tail.size() &&
                       name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
            };
            partial = partial || ends(".partial");
            lock = lock || ends(".lock");
            at = end + 1;
        }
        *temporaries += partial;
        it = partial || lock ? files.erase(it) : std::next(it);
    }
    return files;
}

// Files of a writer's names that are there already (an earlier result, or
// the files of another writer of the same names at work) stay as they are
// while it writes and when it fails; its complete files replace them when it
// finishes, a set only whole. Two writers of the same names at once write
// files of their own, so the one that publishes last leaves its own result
// whole; and finished files that are discarded (as a failed verification
// does) leave the result that is there.
TEST(DigitWriters, FilesOfTheSameNamesStayUntilACompleteResultReplacesThem) {
    const u64 n = 150000;
    const struct {
        const char* what;
        u64 per_file;       // 0: text file
        const char* folder; // the set folder, or null
    } kinds[] = {
        {"text", 0, nullptr},
        {"one compressed file", one_file, nullptr},
        {"a set of three compressed files", 60000, "Pi"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        temp_folder dir("same_names");
        auto make = [&](const std::string& in) -> NumeralKit::DigitWriter* {
            if (k.per_file == 0)
                return new NumeralKit::TextWriter(widen(in + "/Pi.txt"), "3.", true, 10);
            return new NumeralKit::QZDWriter(widen(in), L"Pi", "3.", k.per_file, 0, 10, 4096,
                                             nullptr, nullptr);
        };
        // The digits of one seed, handed to the writers between guard words
        // (a text writer turns them into characters in place).
        auto digits_of = [&](u64 seed) {
            const std::vector<u8> raw = random_digits(n, 10, seed);
            auto d = std::make_unique<test_kit::guarded<u8>>(n);
            std::copy(raw.begin(), raw.end(), d->data());
            return d;
        };
        // The files each seed's digits make when written alone.
        std::map<u64, std::map<std::string, std::string>> alone;
        for (u64 seed : {1, 2, 3}) {
            temp_folder ref("alone");
            auto d = digits_of(seed);
            std::unique_ptr<NumeralKit::DigitWriter> w(make(ref.path));
            w->write(d->data(), n);
            w->publish();
            alone[seed] = contents(ref.path);
        }
        ASSERT_NE(first_difference(alone[1], alone[2]), "");

        // An earlier result.
        {
            auto d = digits_of(1);
            std::unique_ptr<NumeralKit::DigitWriter> w(make(dir.path));
            w->write(d->data(), n);
            w->publish();
        }
        ASSERT_EQ(first_difference(alone[1], contents(dir.path)), "");

        // Two writers at once: A writes part of its digits (a set's first
        // member is complete), B all of its own.
        auto a_digits = digits_of(2), b_digits = digits_of(3);
        std::unique_ptr<NumeralKit::DigitWriter> a(make(dir.path)), b(make(dir.path));
        a->write(a_digits->data(), 100000);
        b->write(b_digits->data(), n);
        u64 temporaries = 0;
        EXPECT_EQ(first_difference(alone[1], final_files(dir.path, &temporaries)), "");
        EXPECT_GE(temporaries, 2u);
        // B finishes first: its files are complete under names of its own,
        // and the earlier result stays until B publishes; then B's replaces
        // it, whole.
        b->finish();
        EXPECT_EQ(first_difference(alone[1], final_files(dir.path, &temporaries)), "");
        EXPECT_GE(temporaries, 2u);
        b->publish();
        EXPECT_EQ(first_difference(alone[3], final_files(dir.path, &temporaries)), "");
        EXPECT_GE(temporaries, 1u);
        // A finishes last: its result replaces B's, whole, and no temporary
        // file of either is left.
        a->write(a_digits->data() + 100000, n - 100000);
        a->publish();
        EXPECT_EQ(first_difference(alone[2], contents(dir.path)), "");
        EXPECT_GUARDS(*a_digits);
        EXPECT_GUARDS(*b_digits);

        // A writer whose finished files are discarded (as digits that fail
        // their verification are) leaves A's result and nothing of its own.
        {
            auto d = digits_of(1);
            std::unique_ptr<NumeralKit::DigitWriter> w(make(dir.path));
            w->write(d->data(), n);
            w->finish();
            EXPECT_EQ(first_difference(alone[2], final_files(dir.path, &temporaries)), "");
            EXPECT_EQ(temporaries, k.folder ? 3u : 1u);
            w->discard();
        }
        EXPECT_EQ(first_difference(alone[2], contents(dir.path)), "");
        a.reset();
        b.reset();

        // A writer that fails part way (a caller's exception after a set's
        // first member, a file too large for the process) leaves the
        // earlier result as it was, and nothing of its own.
        {
            auto d = digits_of(1);
            std::unique_ptr<NumeralKit::DigitWriter> w(make(dir.path));
            w->write(d->data(), n);
            w->finish();
        }
        auto d = digits_of(2);
        EXPECT_EQ(caught([&] {
                      std::unique_ptr<NumeralKit::DigitWriter> w(make(dir.path));
                      w->write(d->data(), 100000);
                      throw qm_exception(5, "elsewhere");
                  }).code,
                  5);
        EXPECT_EQ(first_difference(alone[1], contents(dir.path)), "");
        struct rlimit old;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        d = digits_of(2);
        const struct rlimit small = {16384, old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const qm_exception e = caught([&] {
            std::unique_ptr<NumeralKit::DigitWriter> w(make(dir.path));
            w->write(d->data(), n);
            w->finish();
        });
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(e.code, EFBIG);
        EXPECT_EQ(first_difference(alone[1], contents(dir.path)), "");
        EXPECT_GUARDS(*d);
    }
}

TEST(QZDWriter, BufferLimitsAndAnExistingSetFolder) {
    temp_folder dir("buffer");
    EXPECT_EQ(caught([&] {
                  NumeralKit::QZDWriter(widen(dir.path), L"x", "3.", 100, 0, 10, 4095, nullptr,
                                        nullptr);
              }).message,
              "Requested buffer size is too small.");
    EXPECT_EQ(caught([&] {
                  NumeralKit::QZDWriter(widen(dir.path), L"x", "3.", 100, 0, 12, 4096, nullptr,
                                        nullptr);
              }).message,
              "Unsupported Radix");
    // 4096 bytes are enough; the set folder of an earlier run is reused.
    for (int run = 0; run < 2; ++run) {
        std::vector<u8> d = random_digits(250, 10, 3);
        NumeralKit::QZDWriter w(widen(dir.path), L"x", "3.", 100, 0, 10, 4096, nullptr, nullptr);
        w.write(d.data(), d.size());
        w.publish();
        EXPECT_TRUE(digits_test::file_exists(dir.file("x/x - 2.qzd")));
    }
}

// The compressed reader refuses what its writer cannot have made, with a
// clear error and without reading past a buffer.
TEST(QZDReader, RefusesMalformedFiles) {
    temp_folder dir("refuse");
    const auto raw = random_digits(100, 10, 4);
    const std::string good_body = body(pack(raw, 0, 100, 10));
    const std::string good = header("3.1", 100, "100", "0") + good_body;
    auto replace = [](std::string s, const std::string& a, const std::string& b) {
        const size_t at = s.find(a);
        EXPECT_NE(at, std::string::npos) << a;
        return s.replace(at, a.size(), b);
    };
    std::vector<u64> big = pack(raw, 0, 100, 10);
    big[2] = 10000000000000000000ull;
    struct refusal {
        const char* what;
        std::string bytes;
        i32 code;
        const char* text; // part of the static message or the message
    };
    const refusal cases[] = {
        {"no line break", "#Compressed Digit File", 0, "Invalid File Format"},
        {"cut inside the header", good.substr(0, 60), 0, "Unexpected End of File"},
        {"no EndHeader", replace(good, "EndHeader", "EndHeadex").substr(0, 200), 0,
         "Unexpected End of File"},
        {"no NUL", header("3.1", 100, "100", "0").substr(0, good.size() - good_body.size() - 1), 0,
         "Error Reading File"},
        {"NUL inside the header", replace(good, "3.1\r", std::string("3\0", 2) + "\r"),
         qzd_code_format, "ends before"},
        {"no version", replace(good, "FileVersion:\t1.1.0", "Version:\t1.1.0"), qzd_code_format,
         "No version # found."},
        {"later version", replace(good, "1.1.0", "2.0.0"), qzd_code_format, "later format version"},
        {"radix 12", replace(good, "Base:\t10", "Base:\t12"), qzd_code_radix, "Unsupported Radix"},
        {"empty radix", replace(good, "Base:\t10", "Base:"), qzd_code_radix, "Unsupported Radix"},
        {"radix not a number", replace(good, "Base:\t10", "Base:\t1O"), qzd_code_format,
         "Invalid number in the header line Base:"},
        {"Blocksize 99", replace(good, "Blocksize:\t100", "Blocksize:\t99"), qzd_code_format,
         "Invalid Digits per File"},
        {"Blocksize empty", replace(good, "Blocksize:\t100", "Blocksize:\t"), qzd_code_format,
         "Empty number in the header line Blocksize:"},
        {"Blocksize signed", replace(good, "Blocksize:\t100", "Blocksize:\t+100"), qzd_code_format,
         "Invalid number in the header line Blocksize:"},
        {"Blocksize beyond 64 bits",
         replace(good, "Blocksize:\t100", "Blocksize:\t18446744073709551616"), qzd_code_format,
         "Number too large in the header line Blocksize:"},
        {"TotalDigits not a number", replace(good, "00000000000000000100", "0000000000000000010x"),
         qzd_code_format, "Invalid number in the header line TotalDigits:"},
        {"file beyond the set", replace(good, "BlockID:\t0", "BlockID:\t3"), qzd_code_range,
         "This file is out of range.\nStart:        300\nEnd:          400\nTotal Digits: 100\n"},
        {"BlockID beyond 2^64 digits",
         replace(replace(good, "00000000000000000100", "00000000000000000000"), "BlockID:\t0",
                 "BlockID:\t922337203685477580"),
         qzd_code_format, "beyond 2^64 digits"},
        {"body one word short", good.substr(0, good.size() - 8), qzd_code_inconsistent,
         "truncated: its header describes 6 words, its body holds 5"},
        {"body with bytes past its words", good + "abc", qzd_code_inconsistent,
         "3 bytes past the words"},
        {"header line too long", replace(good, "3.1\r", std::string(2000, '3') + ".1\r"),
         qzd_code_format, "line is too long"},
    };
    for (const refusal& c : cases) {
        const std::string path = dir.file("bad - 0.qzd");
        write_file(path, c.bytes);
        capture_console console; // the first refusal prints the errno line
        const qm_exception e = caught([&] { NumeralKit::QZDReader(widen(path), true, 4096); });
        if (c.code) {
            EXPECT_EQ(e.code, c.code) << c.what;
        }
        EXPECT_NE(all_text(e).find(c.text), std::string::npos) << c.what << ": " << all_text(e);
    }
    // A decimal word of 10^19 or more is refused when it is read.
    write_file(dir.file("word - 0.qzd"), header("3.1", 100, "100", "0") + body(big));
    NumeralKit::QZDReader r(widen(dir.file("word - 0.qzd")), true, 4096);
    std::vector<u8> out(100);
    EXPECT_NE(caught([&] { r.read(0, out.data(), 100); }).message.find("not a 19-digit decimal"),
              std::string::npos);
    r.read(0, out.data(), 38); // the words before it are fine
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 38),
              std::vector<u8>(raw.begin(), raw.begin() + 38));
}

TEST(DigitReader, RefusalsOfNamesSetsAndTextFiles) {
    temp_folder dir("names");
    EXPECT_STREQ(caught([] { NumeralKit::open_reader(L"/tmp/pi", true, 4096); }).static_message,
                 "No Extension found.");
    EXPECT_STREQ(caught([] { NumeralKit::open_reader(L"/tmp/pi.TXT", true, 4096); }).static_message,
                 "Unrecognized Extension");
    EXPECT_EQ(caught([] { NumeralKit::QZDReader(L"a.qzd", true, 4095); }).message,
              "Requested buffer size is too small.");
    EXPECT_STREQ(caught([] { NumeralKit::QZDReader(L"qzd", true, 4096); }).static_message,
                 "File name is too short.");
    EXPECT_EQ(caught([] { NumeralKit::QZDReader(L"x.qzx", true, 4096); }).message,
              "Invalid Extension");

    // A set of three files; file 1 has another radix, file 2 is missing.
    const auto raw = random_digits(300, 10, 5);
    write_file(dir.file("s - 0.qzd"), header("3.", 0, "100", "0") + body(pack(raw, 0, 100, 10)));
    write_file(dir.file("s - 1.qzd"),
               header("3.", 0, "100", "1", 16) + body(pack(raw, 100, 100, 16)));
    NumeralKit::QZDReader set(widen(dir.file("s - 0.qzd")), true, 4096);
    std::vector<u8> out(300);
    EXPECT_EQ(caught([&] { set.read(150, out.data(), 1); }).message, "Radix does not match.");
    {
        capture_console console;
        EXPECT_FALSE(set.check_range(0, 300));
        EXPECT_NE(console.text().find("Corrupt or inconsistent file:"), std::string::npos);
        EXPECT_NE(console.text().find("missing or inaccessible:\ns - 1.qzd\ns - 2.qzd\n"),
                  std::string::npos)
            << console.text();
    }
    EXPECT_EQ(caught([&] { set.read(250, out.data(), 1); }).message, "Unable to open file #2");
    write_file(dir.file("s - 1.qzd"), header("3.", 0, "100", "1") + body(pack(raw, 100, 100, 10)));
    set.read(150, out.data(), 1);
    EXPECT_EQ(out[0], raw[150]);
    // Opened through a three-digit name, the set's members are also found
    // with leading zeros.
    write_file(dir.file("t - 000.qzd"), header("3.", 0, "100", "0") + body(pack(raw, 0, 100, 10)));
    write_file(dir.file("t - 001.qzd"),
               header("3.", 0, "100", "1") + body(pack(raw, 100, 100, 10)));
    NumeralKit::QZDReader padded(widen(dir.file("t - 000.qzd")), true, 4096);
    padded.read(99, out.data(), 2);
    EXPECT_EQ(out[1], raw[100]);

    // Text files: the point within the first 63 bytes, digits of the radix.
    write_file(dir.file("p63.txt"), std::string(62, '1') + ".25");
    write_file(dir.file("p64.txt"), std::string(63, '1') + ".25");
    EXPECT_EQ(NumeralKit::TextReader(widen(dir.file("p63.txt")), true, 10).get_digits(), 2u);
    EXPECT_EQ(caught([&] { NumeralKit::TextReader(widen(dir.file("p64.txt")), true, 10); }).message,
              "A decimal place was not found within the first 63 bytes of the file.");
    write_file(dir.file("bad.txt"), "3.1415x26");
    NumeralKit::TextReader text(widen(dir.file("bad.txt")), true, 10);
    EXPECT_EQ(caught([&] { text.read(2, out.data(), 5); }).message, "Invalid Digit: 2 - 7");
    EXPECT_EQ(caught([&] { text.read(5, out.data(), 3); }).message, "Out of range.");
    write_file(dir.file("hex.txt"), "3.243f6a88");
    EXPECT_EQ(NumeralKit::TextReader(widen(dir.file("hex.txt")), false, 0).get_radix(), 16u);
    write_file(dir.file("late.txt"), "3." + std::string(70, '1') + "abc");
    EXPECT_EQ(NumeralKit::TextReader(widen(dir.file("late.txt")), false, 0).get_radix(), 10u);
}

} // namespace
