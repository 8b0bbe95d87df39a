// Construction of the job of a run and the measurements of the machine it
// runs on.
#include <cpuid.h>
#include <cstring>

#include "app/driver.h"
#include "app/settings.h"
#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_stack.h"
#include "constants/job.h"
#include "support/clock.h"
#include "support/thread.h"

namespace {

// The cycle counter is timed over at least this long.
constexpr double k_frequency_sample_seconds = 0.0625;

std::wstring date_now() {
    wchar_t b[qm_date_text_size + 1] = {};
    qm_date_text_w(b);
    return b;
}

} // namespace

void app::clean_processor_brand(const char raw[48], char out[49]) {
    u64 n = 0;
    bool blank = true; // drops leading blanks and repeats
    for (int i = 0; i < 48 && raw[i]; i++) {
        const bool is_blank = raw[i] == ' ';
        if (is_blank && blank) continue;
        out[n++] = raw[i];
        blank = is_blank;
    }
    std::memset(out + n, 0, 49 - n);
}

void app::read_processor_brand(char out[49]) {
    char raw[48] = {};
    unsigned a, b, c, d;
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) == 0 || a < 0x80000004) {
        std::memset(out, 0, 49);
        return;
    }
    for (unsigned leaf = 0; leaf < 3; leaf++) {
        __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
        std::memcpy(raw + 16 * leaf, &a, 4);
        std::memcpy(raw + 16 * leaf + 4, &b, 4);
        std::memcpy(raw + 16 * leaf + 8, &c, 4);
        std::memcpy(raw + 16 * leaf + 12, &d, 4);
    }
    clean_processor_brand(raw, out);
}

void app::measure_machine(qz_job& job) {
    read_processor_brand(job.processor);
    job.logical_cores = qm_cpu_count();
    job.physical_memory = qm_physical_memory();
    const qm_time_stamp t0 = qm_now();
    const u64 c0 = qm_cycle_counter();
    qm_time_stamp t1 = t0;
    while (qm_seconds_between(t1, t0) < k_frequency_sample_seconds)
        t1 = qm_now();
    const u64 c1 = qm_cycle_counter();
    job.cpu_frequency = static_cast<u64>(static_cast<double>(c1 - c0) / qm_seconds_between(t1, t0));
}

void app::build_job(qz_job& job, qz_settings& s, qzg_CPR_stack* context) {
    job.checkpoints = context;
    job.log.open(nullptr);
    const qzr_Constant& c = *s.constant;
    job.full_name = c.get_full_name();
    job.name = c.get_name();
    job.algorithm_short_name = c.get_algorithm_short_name(s.algorithm, s.p);
    job.algorithm_name = c.get_algorithm_name(s.algorithm, s.p);

    job.device = &s.device;
    job.param = static_cast<u64>(s.param);
    job.p = s.p;
    job.dec = s.dec;
    job.hex = s.hex;
    job.mode = s.mode;
    job.path = s.path.c_str();
    job.digits_per_file = s.digits_per_file;
    job.ML = s.ML;
    job.threads = s.tds;
    job.binary_hash = 0;
    std::memset(job.dec_counts, 0, sizeof job.dec_counts);
    std::memset(job.hex_counts, 0, sizeof job.hex_counts);

    job.start_date = date_now();
    job.stopwatch = Stopwatch();
    job.stopwatch.start();
    qzr_time_mark(job.time_marks);
    measure_machine(job);
    if (!context) return;
    // What a commit writes beside the frames, and a resume puts back.
    context->stopwatch = &job.stopwatch;
    context->log = &job.log;
    context->device = job.device;
    context->start = &job.start_date;
    // Filled once the I/O buffers are allocated, before the computation's
    // first step; the saved numbers' hashes stream through its work buffer.
    context->swap = &job.swap_context;
    // A loaded checkpoint holds more than its header and settings: the
    // run-time state of the earlier runs continues (start date, computation
    // time, peak disk usage, checkpoint number, event log).
    if (context->frames.size() > 2) qzg_CPR_load_runtime_sections(*context);
}
