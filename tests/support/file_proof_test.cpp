// A file's proof tells that very file from every other: the same file
// whatever is written into it or however it is cut, never a copy of it, a
// file made anew at its name, or a file whose inode number it took over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/run_process.h"
#include "support/file_proof.h"

namespace {

support::file_proof proof_at(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    const support::file_proof p = support::proof_of(fd);
    close(fd);
    return p;
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(FileProof, ProvesTheSameFileAndNoOther) {
    temp_folder f("file-proof");
    const std::string marker = f.file("qzr_SwapPathID.txt");
    write_text(marker, "00\t0\t00112233445566778899aabbccddeeff");
    const support::file_proof made = proof_at(marker);
    if (made.empty()) GTEST_SKIP() << "the file system of " << f.path << " keeps no birth time";
    EXPECT_NE(made.text().find(" b"), std::string::npos) << made.text();

    // The same file, emptied, cut short or written again in place.
    for (const char* text : {"", "00\t0", "00\t0\tffeeddccbbaa99887766554433221100"}) {
        SCOPED_TRACE(text);
        write_text(marker, text);
        EXPECT_TRUE(support::same_file(made, proof_at(marker)));
    }
    // Its proof read back from the record's text.
    EXPECT_TRUE(support::same_file(support::file_proof::parse(made.text()), proof_at(marker)));

    // A copy, and a file made anew at its name (which may take the freed
    // inode number).
    const std::string copy = f.file("copy.txt");
    write_text(copy, "00\t0");
    EXPECT_FALSE(support::same_file(made, proof_at(copy)));
    ASSERT_EQ(unlink(marker.c_str()), 0);
    write_text(marker, "00\t0");
    const support::file_proof again = proof_at(marker);
    EXPECT_FALSE(support::same_file(made, again));

    // Any part that differs is another file; a proof without a birth time
    // proves nothing, not even against itself.
    support::file_proof other_handle = made;
    other_handle.handle = "1.00";
    EXPECT_EQ(support::same_file(made, other_handle), made.handle.empty());
    support::file_proof other_birth = made;
    other_birth.birth_nsec = (made.birth_nsec + 1) % 1000000000;
    EXPECT_FALSE(support::same_file(made, other_birth));
    support::file_proof no_birth = made;
    no_birth.has_birth = false;
    EXPECT_FALSE(support::same_file(no_birth, no_birth));
}

TEST(FileProof, ItsTextReadsBackAndNothingElseDoes) {
    support::file_proof p;
    p.ino = 10953003;
    p.has_birth = true;
    p.birth_sec = 1797474645;
    p.birth_nsec = 578436;
    p.handle = "1.2b21a700f81e5026";
    EXPECT_EQ(p.text(), "i10953003 b1797474645.000578436 h1.2b21a700f81e5026");
    EXPECT_EQ(support::file_proof::parse(p.text()), p);
    p.handle.clear();
    EXPECT_EQ(support::file_proof::parse(p.text()), p);
    for (const char* text :
         {"", "i", "x1 b2.3", "i1 b2", "i1 b2.1000000000", "i1 b2.3 h", "i1 b2.3 hzz.00",
          "i1 b2.3 h1.0g", "i1 b2.3 b2.3", "i1 b2.3 h1.00 h1.00", "i1  b2.3", "i1 b2.3 "}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(support::file_proof::parse(text).empty());
    }
}

} // namespace
