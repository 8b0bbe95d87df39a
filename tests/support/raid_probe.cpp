// The RAID-file scenarios of support_probe: a device configured through the
// menu (answers from standard input), swap files written with a known
// pattern, real faults made between the steps, and every byte read back
// compared with what was written.
//
//   support_probe raid STEP ARGS... STEP ARGS...
//
// Steps (paths are folders or member files on disk):
//   config                 the configuration menu, then small path buffers
//   create NAME ROWS       a new swap file of ROWS super-stripes less 1000 bytes
//   open NAME ROWS         the same over existing member files
//   write POS LEN|all      the pattern into [POS, POS + LEN) of the current file
//   read                   the whole current file against what was written
//   rename NAME KEEP       rename (KEEP 0 or 1); an exception is printed
//   close                  destroys the current file object
//   drop N                 destroys file N (in creation order)
//   reset                  drops the device's groups
//   truncate PATH BYTES    cuts a file
//   flip PATH OFFSET       inverts one byte of a file
//   rmtree PATH / unlink PATH
//   fill PATH              writes PATH until its volume is full
//   refuse_rename MATCH    renames of member files whose path contains MATCH
//                          fail as in a folder made read-only (fault hook:
//                          the run holds its folders by descriptor, so no
//                          mount over their paths reaches it)
//   no_fallocate MATCH     member files whose path contains MATCH behave as
//                          on a volume without fallocate (fault hook)
//   free_on_menu PATH      removes PATH when a menu first asks "option = "
//                          (the user freeing space before answering)
//
// Exit status: 0 the scenario ran to its end, 1 the program stopped (a menu's
// Quit or a fatal stop), 2 a file could not be created or opened, 3 bytes
// read back differ from those written, 4 the configuration was refused,
// 5 a step could not be carried out.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/console.h"
#include "support/exception.h"
#include "support/internal/raid_io.h"
#include "support/raid_file.h"

namespace {

constexpr u64 probe_buffer_rows = 4; // several batches per file, little memory

struct probe_file {
    std::unique_ptr<qm_SFP_sf> file;
    std::vector<u8> image; // what the file holds: zeros where never written
};

// Byte x of the pattern: never zero, different in every position of a row.
u8 pattern(u64 x) {
    return static_cast<u8>((x * 0x9E3779B1u >> 11) % 255 + 1);
}

[[noreturn]] void step_failed(const std::string& what) {
    std::printf("\nstep failed: %s\n", what.c_str());
    std::exit(5);
}

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Standard I/O that runs an action when a menu first asks for its option:
// the user doing something before answering.
class menu_action_sink final : public qm_console_sink {
  public:
    explicit menu_action_sink(std::string path) : path_(std::move(path)) {}
    void write(const char* s, size_t n) override {
        std::fwrite(s, 1, n, stdout);
        note(std::string(s, n));
    }
    void write_w(const wchar_t* s, size_t n) override {
        std::string t;
        for (size_t i = 0; i < n; i++)
            t += static_cast<char>(s[i]);
        std::fwrite(t.data(), 1, t.size(), stdout);
        note(t);
    }
    void flush() override { std::fflush(stdout); }
    wint_t read_char() override {
        if (asked_ && !done_) {
            done_ = true;
            std::remove(path_.c_str());
            std::printf("\n(freed %s)\n", path_.c_str());
        }
        int c = std::getc(stdin);
        return c == EOF ? WEOF : static_cast<wint_t>(static_cast<u8>(c));
    }

  private:
    void note(const std::string& t) {
        tail_ = (tail_ + t).substr(tail_.size() + t.size() > 16 ? tail_.size() + t.size() - 16 : 0);
        if (tail_.find("option = ") != std::string::npos) asked_ = true;
    }
    std::string path_, tail_;
    bool asked_ = false, done_ = false;
};

std::string g_no_fallocate;

std::string g_refuse_rename;

int no_fallocate_hook(raid::member_op op, const std::string& path, u64, u64) {
    if (op == raid::member_op::fallocate && !g_no_fallocate.empty() &&
        path.find(g_no_fallocate) != std::string::npos)
        return EOPNOTSUPP;
    if (op == raid::member_op::rename && !g_refuse_rename.empty() &&
        path.find(g_refuse_rename) != std::string::npos)
        return EROFS;
    return 0;
}

void print_configuration(const qm_R03_settings& s) {
    std::printf("\nconfigured %zu group(s)\n", s.groups.size());
    for (size_t g = 0; g < s.groups.size(); g++)
        for (size_t j = 0; j < s.groups[g].paths.size(); j++)
            std::printf("path %zu %zu: %s\n", g, j,
                        raid::narrow(s.groups[g].paths[j].path).c_str());
}

class scenario {
  public:
    int run(int argc, char** argv) {
        for (int i = 0; i < argc;) {
            const std::string step = argv[i++];
            auto arg = [&]() -> std::string {
                if (i >= argc) step_failed(step + ": missing argument");
                return argv[i++];
            };
            std::fflush(stdout);
            if (step == "config") {
                config();
            } else if (step == "create" || step == "open") {
                const std::string name = arg();
                const u64 rows = std::stoull(arg());
                make(name, rows, step == "open");
            } else if (step == "write") {
                const u64 pos = std::stoull(arg());
                const std::string len = arg();
                write(pos, len == "all" ? current().image.size() - pos : std::stoull(len));
            } else if (step == "read") {
                read();
            } else if (step == "rename") {
                const std::string name = arg();
                const bool keep = arg() == "1";
                qm_run_guarded([&] { current().file->rename(wide(name), keep); });
            } else if (step == "close") {
                current().file.reset();
            } else if (step == "drop") {
                files_.at(std::stoull(arg())).file.reset();
            } else if (step == "reset") {
                dev_.reset();
            } else if (step == "truncate") {
                const std::string p = arg();
                if (::truncate(p.c_str(), static_cast<off_t>(std::stoull(arg()))) != 0)
                    step_failed("truncate " + p);
            } else if (step == "flip") {
                const std::string p = arg();
                flip(p, std::stoull(arg()));
            } else if (step == "rmtree") {
                std::error_code ec;
                std::filesystem::remove_all(arg(), ec);
            } else if (step == "unlink") {
                const std::string p = arg();
                if (::unlink(p.c_str()) != 0) step_failed("unlink " + p);
            } else if (step == "fill") {
                fill(arg());
            } else if (step == "refuse_rename") {
                g_refuse_rename = arg();
                raid::set_fault_hook(&no_fallocate_hook);
            } else if (step == "no_fallocate") {
                g_no_fallocate = arg();
                raid::set_fault_hook(&no_fallocate_hook);
            } else if (step == "free_on_menu") {
                sink_ = std::make_unique<menu_action_sink>(arg());
                qm_console_set_sink(sink_.get());
            } else {
                step_failed("unknown step " + step);
            }
        }
        for (auto& f : files_)
            f.file.reset();
        std::printf("\nscenario done\n");
        return 0;
    }

  private:
    probe_file& current() {
        if (files_.empty() || !files_.back().file) step_failed("no open file");
        return files_.back();
    }

    void config() {
        if (const char* e = dev_.configure(0)) {
            std::printf("\nconfiguration refused: %s\n", e);
            std::exit(4);
        }
        qm_R03_settings& s = dev_.settings;
        for (auto& g : s.groups)
            g.buffer_L = probe_buffer_rows;
        dev_.allocate_buffers(nullptr);
        print_configuration(s);
        if (!dev_.ready) {
            std::printf("configuration not valid\n");
            std::exit(4);
        }
    }

    void make(const std::string& name, u64 rows, bool existing) {
        const auto& s = dev_.settings;
        const u64 bytes = rows * s.groups.size() * s.groups[0].stripe_bytes() - 1000;
        probe_file f;
        const bool ok = qm_run_guarded([&] {
            f.file.reset(existing ? dev_.open_file(bytes, wide(name))
                                  : dev_.create_file(bytes, wide(name).c_str()));
        });
        if (!ok) {
            std::printf("\nfile not made\n");
            std::exit(2);
        }
        f.image.assign(bytes, 0);
        if (existing && !files_.empty()) f.image = files_.back().image; // the file reopened
        files_.push_back(std::move(f));
    }

    void write(u64 pos, u64 len) {
        probe_file& f = current();
        std::vector<u8> src(len);
        for (u64 i = 0; i < len; i++)
            src[i] = f.image[pos + i] = pattern(pos + i);
        f.file->write(pos, len, len, 1, src.data());
    }

    void read() {
        probe_file& f = current();
        std::vector<u8> back(f.image.size(), 0xEE);
        f.file->read(0, back.size(), back.size(), 1, back.data());
        for (u64 i = 0; i < back.size(); i++)
            if (back[i] != f.image[i]) {
                std::printf("\nbytes differ at %llu: %u instead of %u\n",
                            static_cast<unsigned long long>(i), back[i], f.image[i]);
                std::exit(3);
            }
        std::printf("\nbytes match (%zu)\n", back.size());
    }

    static void fill(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) step_failed("fill " + path);
        std::setvbuf(f, nullptr, _IONBF, 0);
        static const char zeros[4096] = {};
        while (std::fwrite(zeros, 1, sizeof zeros, f) == sizeof zeros) {
        }
        while (std::fwrite(zeros, 1, 1, f) == 1) {
        }
        std::fclose(f);
    }

    static void flip(const std::string& path, u64 offset) {
        const int fd = ::open(path.c_str(), O_RDWR);
        u8 b = 0;
        if (fd < 0 || ::pread(fd, &b, 1, static_cast<off_t>(offset)) != 1)
            step_failed("flip " + path);
        b ^= 0xFF;
        if (::pwrite(fd, &b, 1, static_cast<off_t>(offset)) != 1) step_failed("flip " + path);
        ::close(fd);
    }

    qm_R03_rfd dev_;
    std::vector<probe_file> files_;
    std::unique_ptr<menu_action_sink> sink_;
};

} // namespace

int raid_probe(int argc, char** argv) {
    // Not static: a stop from a menu ends the process on an I/O thread, and
    // must not destroy the device under it. The test removes what is left.
    scenario s;
    return s.run(argc, argv);
}
