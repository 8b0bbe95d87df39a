// Files: open/create/close/rename, probe size, UTF-16 texts, the buffered
// writer's capacity and output, short writes, and the re-attempt prompts
// with standard input at its end (in a subprocess).
#include <gtest/gtest.h>

#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>

#include "common/capture_console.h"
#include "common/run_process.h"
#include "support/file.h"
#include "support/strings.h"

namespace {

// Widens each byte into one wchar_t, with no decoding of multibyte text.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because the
// failed stream's iterator equals the end iterator.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or cuts it to nothing, then writes the bytes.
void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh temporary folder, and the whole tree is removed after the test.
struct FileTest : ::testing::Test {
    std::string dir;
    void SetUp() override { dir = make_temp_dir("file_test"); }
    void TearDown() override { remove_tree(dir); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(FileTest, ProbeSizeFindsTheLength) {
    // The sizes include zero and the values on either side of 1024.
    for (u64 size : {0, 1, 2, 3, 1000, 1023, 1024, 1025, 4096, 65541}) {
        const std::string p = at("probe" + std::to_string(size));
        write_all(p, std::string(size, 'x'));
        EXPECT_EQ(qm_file_probe_size(wide(p).c_str()), size);
    }
}

TEST_F(FileTest, CreateWritesReadsAndSeeks) {
    const std::wstring p = wide(at("data.bin"));
    qm_file f;
    // Opening a missing file for reading reports failure as 1 and leaves the record's path null.
    EXPECT_EQ(qm_file_try_open_read(nullptr, &f, p.c_str()), 1);
    EXPECT_EQ(f.path, nullptr);
    EXPECT_EQ(qm_file_exists(p.c_str()), 0);

    qm_file_create(nullptr, &f, p.c_str());
    EXPECT_EQ(std::wstring(f.path), p);
    EXPECT_EQ(qm_file_write(&f, "hello world", 11), 11u);
    qm_file_seek(&f, 6);
    EXPECT_EQ(qm_file_tell(&f), 6u);
    char b[8] = {};
    // Eight bytes are asked for at offset 6 of an 11-byte file, so only 11 - 6 = 5 come back.
    EXPECT_EQ(qm_file_read(&f, b, 8), 5u);
    EXPECT_STREQ(b, "world");
    EXPECT_NE(qm_file_try_seek(&f, UINT64_MAX), 0);
    qm_file_close(&f);
    EXPECT_EQ(f.path, nullptr);
    // Once the path is null, closing again does nothing, and a null record is accepted too.
    qm_file_close(&f); // a record without path: nothing
    qm_file_close(nullptr);
    EXPECT_EQ(qm_file_exists(p.c_str()), 1);

    // Creating again truncates.
    qm_file_create(nullptr, &f, p.c_str());
    qm_file_close(&f);
    EXPECT_EQ(read_all(at("data.bin")), "");
}

TEST_F(FileTest, CreatedFilesAreNotExecutable) {
    // With the umask at 0, the mode on disk is exactly what create asks for. The old mask comes
    // back before the assertion so that a failure cannot leak it into other tests.
    const mode_t old = umask(0);
    qm_file f;
    qm_file_create(nullptr, &f, wide(at("mode.bin")).c_str());
    qm_file_close(&f);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(at("mode.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(FileTest, DeleteRenameAndFolders) {
    qm_heap h;
    qm_heap_create(nullptr, &h, 1 << 12);
    const std::wstring a = wide(at("a.txt")), b = wide(at("b.txt"));
    qm_file f;
    qm_file_create(&h, &f, a.c_str());
    qm_file_write(&f, "abc", 3);
    // The file is moved and reopened at b. The three bytes written before the move are then read
    // back as "abc".
    qm_file_rename_reopen(&h, &f, b.c_str());
    EXPECT_EQ(qm_file_exists(a.c_str()), 0);
    EXPECT_EQ(std::wstring(f.path), b);
    char buf[4] = {};
    EXPECT_EQ(qm_file_read(&f, buf, 3), 3u);
    EXPECT_STREQ(buf, "abc");
    qm_file_close_delete(&f);
    EXPECT_EQ(qm_file_exists(b.c_str()), 0);
    // live_count of 0 shows that every path copy taken from this heap was given back.
    EXPECT_EQ(h.live_count, 0u); // path copies went back to the heap

    qm_file_create(&h, &f, a.c_str());
    qm_file_close_delete_quiet(&f);
    EXPECT_EQ(qm_file_exists(a.c_str()), 0);

    const std::wstring sub = wide(at("sub"));
    qm_make_dir(sub.c_str());
    // The folder calls are silent both when the folder already exists and when it is already
    // missing.
    qm_make_dir(sub.c_str()); // exists: ignored
    struct stat st;
    ASSERT_EQ(stat(at("sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    qm_file_remove(sub.c_str());
    EXPECT_NE(stat(at("sub").c_str(), &st), 0);
    qm_file_remove(sub.c_str()); // missing: ignored
    qm_heap_destroy(&h);
}

TEST_F(FileTest, Utf16WriteAndRead) {
    const std::wstring p = wide(at("u16.txt"));
    qm_file f;
    qm_file_create(nullptr, &f, p.c_str());
    EXPECT_EQ(qm_file_write_utf16(nullptr, &f, L""), 0u);
    // Four characters are reported, but 0x1F600 lands as its low 16 bits, 0xF600, so the expected
    // bytes end in 00 F6.
    const wchar_t text[] = {L'H', L'i', 0x20AC, static_cast<wchar_t>(0x1F600), 0};
    EXPECT_EQ(qm_file_write_utf16(nullptr, &f, text), 4u);
    qm_file_close(&f);
    EXPECT_EQ(read_all(at("u16.txt")), std::string("H\0i\0\xAC\x20\x00\xF6", 8));

    // Six bytes give three little-endian units: 01 02 becomes 0x0201. The '#' fill shows that
    // every slot after them is set to zero.
    write_all(at("six.txt"), std::string("a\0b\0\x01\x02", 6));
    qm_file_open_read(nullptr, &f, wide(at("six.txt")).c_str());
    wchar_t buf[10];
    for (wchar_t& c : buf)
        c = L'#';
    EXPECT_EQ(qm_file_read_utf16(nullptr, &f, buf, 10), 3u);
    EXPECT_EQ(buf[0], L'a');
    EXPECT_EQ(buf[1], L'b');
    EXPECT_EQ(buf[2], 0x0201);
    for (int i = 3; i < 10; i++)
        EXPECT_EQ(buf[i], 0) << i;
    qm_file_close(&f);
}

TEST_F(FileTest, WriterCapacityRules) {
    qm_bufwriter w;
    w.create(nullptr, wide(at("w0")).c_str());
    // Without a heap the buffer is a fixed 512 bytes.
    EXPECT_EQ(w.capacity, 512u);
    EXPECT_EQ(w.close(), 0);

    // The path copy comes from the heap first; half of what is left is the buffer.
    const std::wstring w1 = wide(at("w1"));
    // This is the heap block the path copy takes: 4 bytes for each character plus the terminator,
    // rounded up to 8, plus the fixed 8, 40 and 16. For a 30-character path that is 31*4 = 124,
    // rounded to 128, plus 64, giving 192.
    const u64 path_block = ((w1.size() + 1) * 4 + 7) / 8 * 8 + 8 + 40 + 16;
    qm_heap h;
    qm_heap_create(nullptr, &h, 1 << 20);
    w.create(&h, w1.c_str());
    EXPECT_EQ(w.capacity, ((u64{1} << 20) - path_block) / 2);
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(h.live_count, 0u);
    qm_heap_destroy(&h);

    // A heap of 4 GiB free space: capped at 1 GiB. The memory is reserved,
    // not touched, apart from the few words the heap writes.
    const u64 big = u64{4} << 30;
    // MAP_NORESERVE lets the 4 GiB be reserved while only the pages the heap writes to cost
    // memory.
    void* m = mmap(nullptr, big, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    qm_heap_init(&h, m, big);
    w.create(&h, wide(at("w2")).c_str());
    EXPECT_EQ(w.capacity, u64{1} << 30);
    EXPECT_EQ(w.close(), 0);
    munmap(m, big);

    // No free space left after the path copy: no buffer, every write goes
    // straight out.
    const std::wstring w3 = wide(at("w3"));
    alignas(8) static u8 exact[4096];
    // The heap is exactly one path block in size, so nothing is left for a buffer once the path
    // copy is taken.
    qm_heap_init(&h, exact, ((w3.size() + 1) * 4 + 7) / 8 * 8 + 8 + 40 + 16);
    w.create(&h, w3.c_str());
    EXPECT_EQ(w.capacity, 0u);
    w.write_cstr("direct");
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(read_all(at("w3")), "direct");
}

TEST_F(FileTest, WriterOutputIsTheSameForEveryCapacity) {
    // The expected bytes, built independently of the writer.
    std::string expected;
    // Appends c as four little-endian bytes, the form in which the writer puts out raw wide
    // characters and w32 digits.
    auto u32le = [&](u32 c) {
        for (int k = 0; k < 4; k++)
            expected += static_cast<char>(c >> (8 * k));
    };
    // The expected bytes, per writer call, are: decimal text for write_u64 and write_i64, 2-byte
    // units for write_utf16, 4-byte raw units for write_wcs_raw, and one 4-byte unit per decimal
    // digit for write_u64_w32. For i = 3, u64{1} << 3 is "8", written as 38 00 00 00.
    for (int i = 0; i < 60; i++) {
        expected += "line ";
        expected += std::to_string(i * 1234567u);
        expected += std::to_string(-7 * i);
        expected += std::string("A\0\xAC\x20", 4);
        u32le('W');
        u32le(0x1F600);
        for (char c : std::to_string(u64{1} << i))
            u32le(static_cast<u8>(c));
        expected += std::string("\0\x01\xFF", 3);
    }
    alignas(8) static u8 small[2048];
    // The three capacities are 512 with no heap, a small fixed heap, and a 64 KiB heap. All three
    // must give identical bytes.
    for (int heap_kind = 0; heap_kind < 3; heap_kind++) {
        SCOPED_TRACE(heap_kind);
        qm_heap h;
        qm_heap* heap = nullptr;
        if (heap_kind == 1) {
            qm_heap_init(&h, small, sizeof small); // a buffer of under 1000 bytes
            heap = &h;
        } else if (heap_kind == 2) {
            qm_heap_create(nullptr, &h, 1 << 16);
            heap = &h;
        }
        const std::string p = at("out" + std::to_string(heap_kind));
        qm_bufwriter w;
        w.create(heap, wide(p).c_str());
        for (int i = 0; i < 60; i++) {
            w.write_cstr("line ");
            w.write_u64(i * 1234567u);
            w.write_i64(-7 * i);
            w.write_utf16(L"A\x20AC");
            w.write_wcs_raw(L"W\U0001F600");
            w.write_u64_w32(u64{1} << i);
            w.write("\0\x01\xFF", 3);
        }
        // A successful flush leaves nothing buffered.
        ASSERT_EQ(w.flush(), 0);
        EXPECT_EQ(w.used, 0u);
        EXPECT_EQ(w.close(), 0);
        EXPECT_EQ(read_all(p), expected);
        if (heap_kind == 2) qm_heap_destroy(&h);
    }
}

TEST(FileShortWrite, FlushAndCloseReportFailure) {
    capture_console c;
    qm_bufwriter w;
    // Every write to /dev/full fails with errno 28, so buffered bytes can never reach it.
    w.create(nullptr, L"/dev/full");
    w.write_cstr("does not fit");
    EXPECT_EQ(w.flush(), 1);
    EXPECT_NE(c.text().find("errno: 28\nError Writing File.\nerrno 28: No space left on "
                            "device\n/dev/full\n"),
              std::string::npos)
        << c.text();
    // The failed flush drops its bytes rather than keeping them for another try.
    EXPECT_EQ(w.used, 0u);
    c.clear();
    w.write_cstr("again");
    EXPECT_EQ(w.close(), 1);
    EXPECT_NE(c.text().find("Error Writing File."), std::string::npos);
    // A failed close still frees the buffer and clears the path.
    EXPECT_EQ(w.buffer, nullptr);
    EXPECT_EQ(w.file.path, nullptr);
    // Nothing buffered: nothing to fail.
    w.create(nullptr, L"/dev/full");
    EXPECT_EQ(w.close(), 0);
}

// Runs the probe with a path argument; standard input as given.
process_result probe(const std::vector<std::string>& args, const std::string& input) {
    return run_process(build_path("tests/support/support_probe"), args, input);
}

// Counts overlapping occurrences, the same way as the fatal-stop tests do.
int count(const std::string& s, const std::string& needle) {
    int n = 0;
    for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1))
        n++;
    return n;
}

TEST_F(FileTest, ReattemptsEndAtEndOfInput) {
    const std::string missing = at("no/such/file");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"file_open", missing}, "Unable to open or create file.\n\n"},
        {{"file_create", missing}, "Unable to create file.\n\n"},
        {{"file_rename", missing, at("other")}, "Unable to rename file.\n\n"},
        {{"file_probe_size", missing}, "Unable to open or create file.\n\n"},
    };
    for (const Case& c : cases) {
        for (int answers : {0, 2}) {
            // Each newline answers one failure prompt and causes another attempt, and end of input
            // then stops the program. With answers = 2 that is three failure messages and three
            // "Re-attempting..." lines.
            process_result r = probe(c.args, std::string(answers, '\n'));
            SCOPED_TRACE(c.args[0] + " answers=" + std::to_string(answers) + "\n" + r.output);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(count(r.output, c.message), answers + 1);
            EXPECT_EQ(count(r.output, "Re-attempting..."), answers + 1);
            EXPECT_NE(r.output.find("Unexpected end of input."), std::string::npos);
        }
    }
    // The path the user is told about, and the system's reason.
    process_result r = probe({"file_create", missing}, "");
    // The message names the path and gives errno 2 with the system's text for it, just before the
    // re-attempt.
    EXPECT_NE(r.output.find("Unable to create file.\n\n" + missing +
                            "\nerrno 2: No such file or directory\nRe-attempting...\n"),
              std::string::npos)
        << r.output;
    // A path that opens needs no prompt.
    write_all(at("present"), "1234567");
    // A file that exists opens on the first try, so empty input is never read.
    r = probe({"file_probe_size", at("present")}, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("size=7"), std::string::npos);
}

TEST_F(FileTest, SeekFailureAndFullBufferAreFatal) {
    write_all(at("f"), "x");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"file_seek_bad", at("f")}, "Unable to move file pointer."},
        {{"bufwriter_full", "/dev/full"},
         "Error Writing File.\n\nerrno: 28\nerrno 28: No space left on device\n/dev/full\n"},
    };
    // Each case is given one answer on standard input, and each must end in a fatal stop showing
    // its message.
    for (const Case& c : cases)
        EXPECT_TRUE(ended_in_fatal_stop(probe(c.args, "\n"), c.message));
}

} // namespace
