// Sequential throughput of RAID-file swap files beside `dd` with direct I/O on
// the same disk, measured in one run: 1 GiB written and read back through a
// RAID 0 of two folders and a RAID 3 of three folders, in 256 MiB requests.
//
// The folders are made under $ARVONEL_BENCH_DIR (default /tmp); every folder
// stands in for a drive, so on one disk the RAID adds parallel requests, not
// bandwidth. Ratios against dd are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/bench_kit.h"
#include "support/raid_file.h"

namespace {

constexpr u64 total_bytes = u64(1) << 30;
constexpr u64 request_bytes = u64(256) << 20;

using bench_kit::make_dir;
using bench_kit::seconds_since;

std::map<std::string, double> g_rate; // bytes per second by benchmark name

void run_dd(benchmark::State& state, bool write) {
    std::string dir = make_dir("dd");
    std::string file = dir + "/dd.bin";
    std::string make =
        "dd if=/dev/zero of=" + file + " bs=64M count=16 oflag=direct conv=fsync status=none";
    std::string read = "dd if=" + file + " of=/dev/null bs=64M iflag=direct status=none";
    if (!write && std::system(make.c_str()) != 0) state.SkipWithError("dd failed");
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system((write ? make : read).c_str()) != 0) state.SkipWithError("dd failed");
        state.SetIterationTime(seconds_since(t0));
    }
    state.SetBytesProcessed(state.iterations() * total_bytes);
    std::filesystem::remove_all(dir);
}

struct rig {
    std::vector<std::string> dirs;
    std::unique_ptr<qm_R03_rfd> dev = std::make_unique<qm_R03_rfd>();
    rig(u32 type, int folders) {
        std::vector<std::wstring> paths;
        for (int i = 0; i < folders; i++) {
            dirs.push_back(make_dir("raid"));
            paths.emplace_back(dirs.back().begin(), dirs.back().end());
        }
        const char* e = type == raid::type_raid0 ? dev->settings.quick_raid0(paths)
                                                 : dev->settings.quick_raid3(paths);
        if (e) {
            std::fprintf(stderr, "%s\n", e);
            std::exit(1);
        }
        dev->allocate_buffers(nullptr);
    }
    ~rig() {
        dev.reset();
        for (auto& d : dirs)
            std::filesystem::remove_all(d);
    }
};

void run_raid(benchmark::State& state, u32 type, int folders, bool write) {
    rig r(type, folders);
    std::vector<u8> buf(request_bytes);
    for (u64 i = 0; i < buf.size(); i++)
        buf[i] = u8(i * 131 + 7);
    std::unique_ptr<qm_SFP_sf> f(r.dev->create_file(total_bytes, L"qzr_bench.sf"));
    auto pass = [&](bool w) {
        for (u64 pos = 0; pos < total_bytes; pos += request_bytes) {
            if (w)
                f->write(pos, request_bytes, request_bytes, 1, buf.data());
            else
                f->read(pos, request_bytes, request_bytes, 1, buf.data());
        }
    };
    if (!write) pass(true);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pass(write);
        if (write) ::sync(); // direct I/O already bypasses the cache; count any metadata too
        state.SetIterationTime(seconds_since(t0));
    }
    state.SetBytesProcessed(state.iterations() * total_bytes);
}

void BM_dd_direct_write(benchmark::State& s) {
    run_dd(s, true);
}
void BM_dd_direct_read(benchmark::State& s) {
    run_dd(s, false);
}
void BM_raid0_2_write(benchmark::State& s) {
    run_raid(s, raid::type_raid0, 2, true);
}
void BM_raid0_2_read(benchmark::State& s) {
    run_raid(s, raid::type_raid0, 2, false);
}
void BM_raid3_3_write(benchmark::State& s) {
    run_raid(s, raid::type_raid3, 3, true);
}
void BM_raid3_3_read(benchmark::State& s) {
    run_raid(s, raid::type_raid3, 3, false);
}

BENCHMARK(BM_dd_direct_write)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dd_direct_read)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raid0_2_write)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raid0_2_read)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raid3_3_write)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raid3_3_read)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Keeps every run's rate so the ratios can be printed after the table.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) g_rate[r.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [](const char* raid, const char* dd) {
        if (!g_rate.count(raid) || !g_rate.count(dd) || g_rate[dd] == 0) return;
        std::printf("%-20s %7.1f MB/s   %-20s %7.1f MB/s   ratio %5.1f%%\n", raid,
                    g_rate[raid] / 1e6, dd, g_rate[dd] / 1e6, 100.0 * g_rate[raid] / g_rate[dd]);
    };
    std::printf("\nRAID-file throughput against dd with direct I/O on the same disk:\n");
    ratio("BM_raid0_2_write", "BM_dd_direct_write");
    ratio("BM_raid0_2_read", "BM_dd_direct_read");
    ratio("BM_raid3_3_write", "BM_dd_direct_write");
    ratio("BM_raid3_3_read", "BM_dd_direct_read");
    benchmark::Shutdown();
    return 0;
}
