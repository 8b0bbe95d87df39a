// The overlay volume, for what the tests of digit files rely on: a folder of
// the earlier output (the lower layer) cannot be renamed through the
// overlay (EXDEV), while its files, and folders made through the overlay,
// rename as on any disk; and the lower layer never changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/run_process.h"
#include "common/volumes.h"

namespace {

struct rename_case {
    const char* what;
    const char* from; // below the overlay's folder
    const char* to;
    int error; // 0: renamed
};

// The lower layer holds folders F (with the file F/x) and D (empty), and
// the file top; N/y is made through the overlay.
const rename_case rename_cases[] = {
    {"a folder of the lower layer", "F", "G", EXDEV},
    {"a folder of the lower layer into another", "F", "D/F", EXDEV},
    {"an empty folder of the lower layer", "D", "E", EXDEV},
    {"a file of the lower layer, in its folder", "F/x", "F/z", 0},
    {"a file of the lower layer, out of its folder", "F/x", "z", 0},
    {"a file of the lower layer over another", "top", "F/x", 0},
    {"a folder made through the overlay", "N", "M", 0},
    {"a folder made through the overlay into one of the lower layer", "N", "F/N", 0},
};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Volumes, OverlayRenamesFilesButNotFoldersOfTheLowerLayer) {
    for (const rename_case& c : rename_cases) {
        SCOPED_TRACE(c.what);
        overlay_folder o("overlay");
        if (!o.why.empty()) GTEST_SKIP() << o.why;
        ASSERT_EQ(::mkdir((o.lower + "/F").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((o.lower + "/D").c_str(), 0755), 0);
        write_file(o.lower + "/F/x", "earlier x");
        write_file(o.lower + "/top", "earlier top");
        const file_tree lower = tree_below(o.lower);
        if (!o.mount()) GTEST_SKIP() << o.why;
        ASSERT_EQ(::mkdir((o.merged + "/N").c_str(), 0755), 0);
        write_file(o.merged + "/N/y", "new y");

        const file_tree before = tree_below(o.merged);
        const std::string from = o.merged + "/" + c.from, to = o.merged + "/" + c.to;
        const int r = std::rename(from.c_str(), to.c_str());
        const int error = r == 0 ? 0 : errno;
        EXPECT_EQ(error, c.error) << std::strerror(error);

        // What the rename made of the tree seen through the overlay: the
        // entries below `from` now below `to`, or nothing changed.
        file_tree expected = before;
        if (c.error == 0) {
            const std::string f = c.from, t = c.to;
            const auto below_from = [&f](const std::string& n) {
                return n == f || n.rfind(f + "/", 0) == 0;
            };
            expected.clear();
            for (const auto& [name, bytes] : before)
                if (!below_from(name)) expected[name] = bytes;
            for (const auto& [name, bytes] : before)
                if (below_from(name)) expected[t + name.substr(f.size())] = bytes;
        }
        EXPECT_EQ(first_difference(expected, tree_below(o.merged)), "");

        o.unmount();
        EXPECT_FALSE(o.mounted);
        EXPECT_EQ(first_difference(lower, tree_below(o.lower)), "") << "the lower layer changed";
    }
}

TEST(Volumes, OverlayWithoutItsLowerLayerSaysWhy) {
    overlay_folder o("overlay");
    if (!o.why.empty()) GTEST_SKIP() << o.why;
    ASSERT_EQ(::rmdir(o.lower.c_str()), 0);
    EXPECT_FALSE(o.mount());
    EXPECT_NE(o.why.find("overlay cannot be mounted"), std::string::npos) << o.why;
    EXPECT_FALSE(o.mounted);
}

} // namespace
