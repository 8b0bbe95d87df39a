// Threaded reads and writes of a RAID-file.
//
// A request runs one thread per group. A group plans windows of stripe rows
// (raid_layout.cpp) until its path buffers are full, moves that batch with one
// thread per drive (the last drive on the group's own thread), handles the
// drives' faults, then copies between the path buffers and the caller:
//
//   read:  plan -> drives read -> faults/parity -> gather
//   write: plan -> drives pre-read partly covered rows -> faults -> scatter
//          -> parity -> drives write -> faults
//
// Two windows of one batch may share a stripe row (one request block ends in
// it, the next starts in it); the scatter then carries the earlier window's
// row into the later one, and the later, combined copy is written last.
#include <algorithm>
#include <bit>
#include <cstring>

#include "support/internal/raid_io.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/thread.h"

namespace {

enum class drive_job { read, pre_read, write };

struct drive_param {
    qm_R03_group_file* gf;
    const qmd_rf2_io* d;
    u64 windows;
    u64 j;
    u32 result;
    drive_job job;
};

u8* row_ptr(const qm_R03_group& g, u64 j, u64 r) {
    return static_cast<u8*>(g.paths[j].buffer) + r * g.block;
}

// Batches smaller than this do their copies and parity on the group's thread;
// larger ones spread them over one thread per path.
constexpr u64 parallel_min_bytes = u64(4) << 20;

// body(part) for part = 0 .. parts-1, one thread each, the last on this thread.
template <class Body> void run_parts(u64 parts, Body& body) {
    struct param {
        Body* body;
        u64 part;
    };
    qm_thread_entry entry = [](qm_thread* t) -> u64 {
        auto* p = static_cast<param*>(t->param);
        (*p->body)(p->part);
        t->finished = 1;
        return 0;
    };
    if (parts == 0) return;
    std::vector<param> ps(parts);
    std::vector<qm_thread> ts(parts);
    for (u64 i = 0; i < parts; i++)
        ps[i] = {&body, i};
    for (u64 i = 0; i + 1 < parts; i++)
        qm_thread_start_nl(&ts[i], entry, &ps[i]);
    ts[parts - 1].param = &ps[parts - 1];
    entry(&ts[parts - 1]);
    for (u64 i = 0; i + 1 < parts; i++)
        qm_thread_join_if_started(&ts[i]);
}

// Threads for the CPU work on `rows` buffer rows of a group: one while the
// batch is small, else up to `most`.
u64 parts_for(const qm_R03_group& g, u64 rows, u64 most) {
    if (rows * g.block * g.paths.size() < parallel_min_bytes) return 1;
    return std::max<u64>(1, std::min(most, rows));
}

// Row slice `part` of `parts` over [r0, r0 + rows).
void slice(u64 r0, u64 rows, u64 parts, u64 part, u64& a, u64& n) {
    a = r0 + rows * part / parts;
    n = r0 + rows * (part + 1) / parts - a;
}

void parity_compute(const qm_R03_group& g, const std::vector<u8*>& bufs, u64 r0, u64 rows) {
    const u64 parts = parts_for(g, rows, bufs.size());
    auto body = [&](u64 part) {
        u64 a, n;
        slice(r0, rows, parts, part, a, n);
        qm_raid_parity_compute_rows(bufs.data(), bufs.size(), g.block, a, n);
    };
    run_parts(parts, body);
}

bool parity_consistent(const qm_R03_group& g, const std::vector<u8*>& bufs, u64 r0, u64 rows) {
    const u64 parts = parts_for(g, rows, bufs.size());
    std::vector<u32> bad(parts, 0);
    auto body = [&](u64 part) {
        u64 a, n;
        slice(r0, rows, parts, part, a, n);
        bad[part] = qm_raid_parity_check_rows(bufs.data(), bufs.size(), g.block, a, n);
    };
    run_parts(parts, body);
    for (u32 b : bad)
        if (b != 0) return false;
    return true;
}

// The windows of one batch, each with the buffer row it starts at.
struct placed_window {
    qmd_rf2_window w;
    u64 r;
};

std::vector<placed_window> replay(qmd_rf2_io& d, u64 windows) {
    std::vector<placed_window> out;
    u64 r = 0;
    qmd_rf2_window v;
    for (u64 i = 0; i < windows && qmd_rf2_next_window(d, v); i++) {
        out.push_back({v, r});
        r += v.rows;
    }
    return out;
}

void drive_work(drive_param& p) {
    qm_R03_group& g = *p.gf->group;
    if (g.paths[p.j].status < 0) return; // flagged failed: its share comes from parity
    qmf_R03_file& f = *p.gf->files[p.j];
    qmd_rf2_io d = *p.d;
    qmd_rf2_window w;
    u64 r = 0;
    for (u64 i = 0; i < p.windows; i++) {
        if (!qmd_rf2_next_window(d, w)) break;
        switch (p.job) {
        case drive_job::read:
            f.read(w.t, w.rows, row_ptr(g, p.j, r));
            break;
        case drive_job::write:
            f.write(w.t, w.rows, row_ptr(g, p.j, r));
            break;
        case drive_job::pre_read:
            if (w.rows == 0) break;
            if (w.partial_first) f.read(w.t, 1, row_ptr(g, p.j, r));
            if (w.block_ended) f.read(w.t + w.rows - 1, 1, row_ptr(g, p.j, r + w.rows - 1));
            break;
        }
        r += w.rows;
    }
}

// Runs one drive's share; a program exception becomes the drive's fault code.
void drive_run(drive_param& p) {
    try {
        drive_work(p);
        p.result = 0;
    } catch (const qm_exception& e) {
        {
            std::lock_guard<std::mutex> lock(qm_raid_console_lock());
            qm_print_exception(e);
        }
        // A fault must show in the mask even if its code happens to be 0.
        p.result = e.code != 0 ? static_cast<u32>(e.code) : 1u;
    } catch (const std::exception& e) {
        qm_print_error(e.what());
        qm_fatal("FATAL ERROR: Unhandled exception in child thread.");
    } catch (...) {
        qm_fatal("FATAL ERROR: Unhandled exception in child thread.");
    }
}

// One thread per path, the last on this thread; the fault mask of the batch.
u32 run_drives(qm_R03_group_file& gf, const qmd_rf2_io& d, u64 windows, drive_job job) {
    const u64 P = gf.group->paths.size();
    std::vector<drive_param> params(P);
    for (u64 j = 0; j < P; j++)
        params[j] = {&gf, &d, windows, j, 0, job};
    auto body = [&](u64 j) { drive_run(params[j]); };
    run_parts(P, body);
    u32 mask = 0;
    for (u64 j = 0; j < P; j++)
        if (params[j].result != 0) mask |= 1u << j;
    return mask;
}

u64 lowest_bit(u32 mask) {
    return static_cast<u64>(std::countr_zero(mask));
}

const std::wstring& member_path(const qm_R03_group_file& gf, u64 j) {
    return gf.files[j]->path;
}

u64 first_failed_path(const qm_R03_group& g) {
    for (u64 j = 0; j < g.paths.size(); j++)
        if (g.paths[j].status < 0) return j;
    return g.paths.size();
}

void read_fault_notice(const qm_R03_group_file& gf, u64 j) {
    std::lock_guard<std::mutex> lock(qm_raid_console_lock());
    qm_print_error("An I/O Read Fault has been detected. Recovering from parity.\n\n");
    qm_print("File: ");
    qm_color_yellow(true);
    qm_print_w(member_path(gf, j));
    qm_color_default();
    qm_print("\n\n");
}

// The common body of the two read-side fault handlers. `rebuild` rebuilds
// path j over the rows that were read.
template <class Rebuild>
bool process_reads(qm_R03_group_file& gf, u32 mask, const char* tag, bool verify_parity, u64 r0,
                   u64 rows, Rebuild rebuild) {
    qm_R03_group& g = *gf.group;
    if (g.type == qm_R03_raid0) {
        if (mask == 0) return true;
        qm_raid_failure_menu(member_path(gf, lowest_bit(mask)), 0);
        return false;
    }
    if (g.type != qm_R03_raid3) return true;
    if (g.failed > 0) {
        if (mask != 0) {
            qm_raid_failure_menu(member_path(gf, lowest_bit(mask)), 0);
            return false;
        }
        u64 j = first_failed_path(g);
        if (j < g.paths.size()) rebuild(j);
        return true;
    }
    if (mask == 0) {
        if (!verify_parity) return true;
        if (parity_consistent(g, qm_raid_group_buffers(g), r0, rows)) return true;
        return !qm_raid_parity_mismatch_menu(gf);
    }
    if (std::popcount(mask) >= 2) {
        {
            std::lock_guard<std::mutex> lock(qm_raid_console_lock());
            qm_print(tag);
            qm_print_u64(mask);
            qm_print("\n");
        }
        qm_raid_report_multi_fault(gf, mask);
        return false;
    }
    const u64 j = lowest_bit(mask);
    read_fault_notice(gf, j);
    g.paths[j].status += 1;
    rebuild(j);
    return true;
}

void check_stride(u64 stride, u64 len) {
    if (stride < len) qm_invalid_parameters_fail();
}

} // namespace

std::vector<u8*> qm_raid_group_buffers(const qm_R03_group& g) {
    std::vector<u8*> b;
    for (const auto& p : g.paths)
        b.push_back(static_cast<u8*>(p.buffer));
    return b;
}

bool qmd_rf2_process_raid_la(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask) {
    qm_R03_group& g = *gf.group;
    return process_reads(gf, mask, "qmd_rf2_process_raid_la(): ret = ", true, r0, rows, [&](u64 j) {
        auto bufs = qm_raid_group_buffers(g);
        qm_raid_parity_rebuild_rows(bufs.data(), bufs.size(), g.block, j, r0, rows);
    });
}

bool qmd_rf2_process_raid_lp(qm_R03_group_file& gf, const qmd_rf2_io& d, u64 windows, u32 mask) {
    qm_R03_group& g = *gf.group;
    return process_reads(gf, mask, "qmd_rf2_process_raid_lp(): ret = ", false, 0, 0, [&](u64 j) {
        auto bufs = qm_raid_group_buffers(g);
        qm_raid_rebuild_partial_rows_bufs(bufs.data(), bufs.size(), j, d, windows);
    });
}

bool qm_raid_write_faults(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask) {
    qm_R03_group& g = *gf.group;
    if (mask == 0) return true;
    const u64 j = lowest_bit(mask);
    if (g.type == qm_R03_raid0) {
        qm_raid_failure_menu(member_path(gf, j), 0);
        return false;
    }
    if (g.type != qm_R03_raid3) return true;
    if (qm_raid_failure_menu(member_path(gf, j), g.tolerance_left()) == 0) return false;
    g.paths[j].status = -1;
    g.failed += 1;
    // Drive j's share is carried by the parity from now on. Any other drive
    // that failed in the same batch still lacks its rows: write the batch
    // again (drive j is skipped) rather than report it done.
    return (mask & ~(1u << j)) == 0;
}

void qm_raid_read_group(qm_R03_group_file& gf, u64 G, u64 g_index, u64 pos, u64 stride, u64 len,
                        u64 count, void* buffer) {
    check_stride(stride, len);
    qm_R03_group& g = *gf.group;
    const auto bufs = qm_raid_group_buffers(g);
    qmd_rf2_io A =
        qmd_rf2_make_io(g.block, g.data_paths(), G, g_index, g.buffer_L, pos, stride, len, count);
    qmd_rf2_io B = A;
    qmd_rf2_window w;
    bool have = qmd_rf2_next_window(A, w);
    while (have) {
        u64 rows = 0, windows = 0;
        while (have && rows + w.rows <= g.buffer_L) {
            rows += w.rows;
            windows++;
            have = qmd_rf2_next_window(A, w);
        }
        for (;;) {
            u32 mask = run_drives(gf, B, windows, drive_job::read);
            if (qmd_rf2_process_raid_la(gf, 0, rows, mask)) break;
        }
        const auto batch = replay(B, windows);
        const u64 dp = g.data_paths();
        auto gather = [&](u64 j) {
            for (const auto& p : batch)
                qmd_rf2_copy_out_path(bufs.data(), g.block, B, p.w, p.r, buffer, j);
        };
        if (parts_for(g, rows, dp) > 1) {
            run_parts(dp, gather);
        } else {
            for (u64 j = 0; j < dp; j++)
                gather(j);
        }
    }
}

void qm_raid_write_group(qm_R03_group_file& gf, u64 G, u64 g_index, u64 pos, u64 stride, u64 len,
                         u64 count, const void* buffer) {
    check_stride(stride, len);
    qm_R03_group& g = *gf.group;
    const auto bufs = qm_raid_group_buffers(g);
    const u64 dp = g.data_paths();
    qmd_rf2_io A = qmd_rf2_make_io(g.block, dp, G, g_index, g.buffer_L, pos, stride, len, count);
    qmd_rf2_io B = A;
    qmd_rf2_window w;
    bool have = qmd_rf2_next_window(A, w);
    while (have) {
        u64 rows = 0, windows = 0;
        bool pre = false;
        while (have && rows + w.rows <= g.buffer_L) {
            rows += w.rows;
            windows++;
            pre = pre || w.partial_first || w.block_ended;
            have = qmd_rf2_next_window(A, w);
        }
        if (pre) {
            for (;;) {
                u32 mask = run_drives(gf, B, windows, drive_job::pre_read);
                if (qmd_rf2_process_raid_lp(gf, B, windows, mask)) break;
            }
        }
        const qmd_rf2_io W = B;
        const auto batch = replay(B, windows);
        const u64 r = rows;
        // Scatter path by path; a path's own steps keep the window order.
        auto scatter = [&](u64 j) {
            for (u64 i = 0; i < batch.size(); i++) {
                const qmd_rf2_window& v = batch[i].w;
                if (i > 0) {
                    const qmd_rf2_window& prev = batch[i - 1].w;
                    if (prev.rows > 0 && v.rows > 0 && prev.block_ended && v.partial_first &&
                        prev.t + prev.rows - 1 >= v.t) {
                        // Both windows hold the same stripe row: start from
                        // the copy that already has the earlier block's bytes.
                        std::memcpy(row_ptr(g, j, batch[i].r), row_ptr(g, j, batch[i].r - 1),
                                    g.block);
                    }
                }
                qmd_rf2_copy_in_path(bufs.data(), g.block, B, v, batch[i].r, buffer, j);
            }
        };
        if (parts_for(g, rows, dp) > 1) {
            run_parts(dp, scatter);
        } else {
            for (u64 j = 0; j < dp; j++)
                scatter(j);
        }
        for (;;) {
            if (g.type == qm_R03_raid3) parity_compute(g, bufs, 0, r);
            u32 mask = run_drives(gf, W, windows, drive_job::write);
            if (qm_raid_write_faults(gf, 0, r, mask)) break;
        }
    }
}

namespace {

struct group_param {
    qm_R03_group_file* gf;
    u64 G, g, pos, stride, len, count;
    void* buffer;
    bool write;
};

u64 group_entry(qm_thread* t) {
    auto& p = *static_cast<group_param*>(t->param);
    if (p.write)
        qm_raid_write_group(*p.gf, p.G, p.g, p.pos, p.stride, p.len, p.count, p.buffer);
    else
        qm_raid_read_group(*p.gf, p.G, p.g, p.pos, p.stride, p.len, p.count, p.buffer);
    t->finished = 1;
    return 0;
}

void run_groups(qm_R03_rf_core& core, u64 pos, u64 stride, u64 len, u64 count, void* buffer,
                bool write) {
    const u64 G = core.group_files.size();
    if (G == 0) return;
    check_stride(stride, len); // before any group starts any I/O
    std::vector<group_param> params(G);
    std::vector<qm_thread> threads(G);
    for (u64 g = 0; g < G; g++) {
        params[g] = {core.group_files[g].get(), G, g, pos, stride, len, count, buffer, write};
        qm_thread_start_nl(&threads[g], group_entry, &params[g]);
    }
    for (u64 g = 0; g < G; g++)
        qm_thread_join_if_started(&threads[g]);
}

} // namespace

void qm_R03_rf_read_groups(qm_R03_rf_core& core, u64 pos, u64 stride, u64 len, u64 count,
                           void* buffer) {
    run_groups(core, pos, stride, len, count, buffer, false);
}

void qm_R03_rf_write_groups(qm_R03_rf_core& core, u64 pos, u64 stride, u64 len, u64 count,
                            const void* buffer) {
    run_groups(core, pos, stride, len, count, const_cast<void*>(buffer), true);
}
