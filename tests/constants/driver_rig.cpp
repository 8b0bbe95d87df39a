/*
 * Sizes a heap from the constant's get_memory_B estimate, then fills a job the way the computation
 * driver does and runs run_B with the console captured. Afterwards it reads the digit files from a
 * fresh temporary folder, splits the event log into its texts, and records how far the heap's
 * blocks reached and how many stayed live. computes and fits_its_estimate judge that record
 * against the reference digits and the estimate.
 */
#include "driver_rig.h"

#include <fstream>
#include <iterator>

#include "common/capture_console.h"
#include "common/mul_tables.h"
#include "common/reference_digits.h"
#include "common/run_process.h"
#include "support/heap.h"

namespace driver_rig {

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each log record ends in "\r\n", and its event text follows the second tab: "x\ty\tInvSqrt\r\n"
// gives "InvSqrt".
std::vector<std::string> event_texts(const std::string& log) {
    std::vector<std::string> texts;
    for (u64 at = 0; at < log.size();) {
        const u64 end = log.find("\r\n", at);
        const u64 tab = log.find('\t', log.find('\t', at) + 1);
        texts.push_back(log.substr(tab + 1, end - tab - 1));
        at = end + 2;
    }
    return texts;
}

} // namespace

u64 words_for(u64 D) {
    // For D = 10000: 8304.82 truncates to 8304, so 8305 hexadecimal digits, then 8305 / 16 = 519
    // and 519 + 2 = 521 words.
    const u64 hex = static_cast<u64>(static_cast<double>(D) * 0.8304820237218407) + 1;
    return hex / 16 + 2;
}

run_result run(qzr_Constant& c, i32 alg, u64 param, u64 D, u64 H, u64 threads) {
    run_result r;
    r.p = words_for(D);
    // The estimate must come first, because it sets the heap's size below.
    c.get_memory_B(alg, r.p, D, threads, &r.estimate);

    const std::string dir = make_temp_dir("constants");
    const std::wstring wdir(dir.begin(), dir.end());
    qm_heap heap;
    // The driver's extra 1 MiB + 16 bytes lies on top of the estimate.
    qm_heap_create(nullptr, &heap, r.estimate + 1048592);
    {
        qz_job job;
        job.tables = test_kit::tables_for((r.p + 100) * 128);
        job.p = r.p;
        job.heap = &heap;
        job.threads = threads;
        job.log.open(nullptr);
        job.dec = D;
        job.hex = H;
        job.path = wdir.c_str();
        job.name = c.get_name();
        job.full_name = c.get_full_name();
        job.algorithm_short_name = c.get_algorithm_short_name(alg, r.p);
        job.algorithm_name = c.get_algorithm_name(alg, r.p);
        job.param = param;
        job.stopwatch.start();
        {
            capture_console console;
            const qm_time_stamp start = qm_now();
            c.run_B(alg, &job);
            r.console = console.text();
            // The first time mark is taken as the end of the computation proper.
            if (!job.time_marks.empty()) {
                const qzr_time_mark_record& m = job.time_marks.front();
                r.compute_seconds = qm_seconds_between({m.seconds, m.microseconds}, start);
            }
        }
        r.events = event_texts(job.log.text);
        const std::string base = dir + "/" + job.name;
        r.dec = read_file(base + " - Dec - " + job.algorithm_short_name + ".txt");
        // With H = 0 no hexadecimal file is read, and r.hex stays empty.
        if (H) r.hex = read_file(base + " - Hex - " + job.algorithm_short_name + ".txt");
    }
    r.heap_peak = static_cast<u64>(heap.peak_top - heap.base);
    r.leaked = heap.live_count;
    qm_heap_destroy(&heap);
    remove_tree(dir);
    return r;
}

::testing::AssertionResult fits_its_estimate(const run_result& r) {
    // A leak is reported ahead of an overrun, even when both happen.
    if (r.leaked) return ::testing::AssertionFailure() << r.leaked << " heap blocks not given back";
    if (r.heap_peak > r.estimate + block_bookkeeping)
        return ::testing::AssertionFailure() << "the heap's blocks reached " << r.heap_peak
                                             << " bytes, the estimate is " << r.estimate;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult computes(qzr_Constant& c, i32 alg, u64 param, u64 D, u64 threads,
                                    const char* reference_name, u64 H, const char* hex_reference) {
    const run_result r = run(c, alg, param, D, H, threads);
    const auto where = [&] {
        return c.get_name() + " algorithm " + std::to_string(alg) + ", " + std::to_string(D) +
               " digits, " + std::to_string(threads) + " threads: ";
    };
    const std::string want = reference(reference_name, D);
    if (r.dec != want) {
        u64 i = 0;
        // Finds the first differing character: "3.1415" against "3.1416" stops at 5.
        while (i < r.dec.size() && i < want.size() && r.dec[i] == want[i])
            ++i;
        return ::testing::AssertionFailure()
               << where() << "the decimal digits differ from " << reference_name << " at character "
               << i << " of " << r.dec.size();
    }
    if (H && r.hex != reference(hex_reference, H))
        return ::testing::AssertionFailure()
               << where() << "the hexadecimal digits differ from " << hex_reference;
    const ::testing::AssertionResult fits = fits_its_estimate(r);
    if (!fits) return ::testing::AssertionFailure() << where() << fits.message();
    return ::testing::AssertionSuccess();
}

std::string reference(const std::string& name, u64 digits) {
    // The request is clamped to what the reference file holds, so a longer run is compared only
    // over that prefix.
    return reference_digits::prefix(name, std::min(digits, reference_digits::available(name)));
}

} // namespace driver_rig
