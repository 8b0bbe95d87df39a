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
        qm_raid_parity_compute(bufs.data(), bufs.size(), g.block, a, n);
    };
    run_parts(parts, body);
}

// True when every row of `rows` (buffer row numbers) is consistent or was
// never written; the rows are checked on up to one thread per path.
bool rows_consistent(const qm_R03_group& g, const std::vector<u8*>& bufs,
                     const std::vector<u64>& rows) {
    const u64 parts = parts_for(g, rows.size(), bufs.size());
    std::vector<u8> bad(parts, 0);
    auto body = [&](u64 part) {
        u64 a, n;
        slice(0, rows.size(), parts, part, a, n);
        for (u64 i = a; i < a + n; i++) {
            const u64 r = rows[i];
            if (qm_raid_parity_check(bufs.data(), bufs.size(), g.block, r, 1) != 0 &&
                !raid::row_never_written(bufs.data(), bufs.size(), g.block, r)) {
                bad[part] = 1;
                return;
            }
        }
    };
    run_parts(parts, body);
    for (u8 b : bad)
        if (b != 0) return false;
    return true;
}

// The windows of one batch, each with the buffer row it starts at.
struct placed_window {
    raid::window w;
    u64 r;
};

std::vector<placed_window> replay(raid::io_desc& d, u64 windows) {
    std::vector<placed_window> out;
    u64 r = 0;
    raid::window v;
    for (u64 i = 0; i < windows && qmd_rf2_next_window(d, v); i++) {
        out.push_back({v, r});
        r += v.rows;
    }
    return out;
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
    std::lock_guard<std::mutex> lock(raid::console_lock());
    qm_print_error("An I/O Read Fault has been detected. Recovering from parity.\n\n");
    qm_print("File: ");
    qm_color_yellow(true);
    qm_print_w(member_path(gf, j));
    qm_color_default();
    qm_print("\n\n");
}

// The parity check of a clean read of `rows` in a healthy RAID 3 group, with
// the menu on a mismatch: true to proceed, false to read again.
bool verify_rows(qm_R03_group_file& gf, const std::vector<u64>& rows) {
    const qm_R03_group& g = *gf.group;
    if (rows_consistent(g, raid::group_buffers(g), rows)) return true;
    return !raid::parity_mismatch_menu(gf);
}

// The buffer rows that the pre-reads of a write filled: the first row of a
// window that starts inside it, the last of one that ends inside it.
std::vector<u64> partial_rows(raid::io_desc d, u64 windows) {
    std::vector<u64> rows;
    u64 r = 0;
    raid::window w;
    for (u64 i = 0; i < windows && qmd_rf2_next_window(d, w); i++) {
        if (w.rows > 0) {
            if (w.partial_first) rows.push_back(r);
            if (w.block_ended && (w.rows > 1 || !w.partial_first)) rows.push_back(r + w.rows - 1);
        }
        r += w.rows;
    }
    return rows;
}

// The common body of the two read-side fault handlers. `verify` checks the
// parity of the rows that were read (true: proceed); `rebuild` rebuilds path
// j over them.
template <class Verify, class Rebuild>
bool process_reads(qm_R03_group_file& gf, u32 mask, const char* tag, Verify verify,
                   Rebuild rebuild) {
    qm_R03_group& g = *gf.group;
    if (g.type == raid::type_raid0) {
        if (mask == 0) return true;
        qm_raid_failure_menu(member_path(gf, lowest_bit(mask)), 0);
        return false;
    }
    if (g.type != raid::type_raid3) return true;
    if (g.failed > 0) {
        if (mask != 0) {
            qm_raid_failure_menu(member_path(gf, lowest_bit(mask)), 0);
            return false;
        }
        u64 j = first_failed_path(g);
        if (j < g.paths.size()) rebuild(j);
        return true;
    }
    if (mask == 0) return verify();
    if (std::popcount(mask) >= 2) {
        {
            std::lock_guard<std::mutex> lock(raid::console_lock());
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

std::vector<u8*> raid::group_buffers(const qm_R03_group& g) {
    std::vector<u8*> b;
    for (const auto& p : g.paths)
        b.push_back(static_cast<u8*>(p.buffer));
    return b;
}

namespace {

void drive_work(qm_R03_group_file& gf, const raid::io_desc& desc, u64 windows, u64 j,
                raid::drive_job job) {
    qm_R03_group& g = *gf.group;
    qmf_R03_file& f = *gf.files[j];
    raid::io_desc d = desc;
    raid::window w;
    u64 r = 0;
    for (u64 i = 0; i < windows; i++) {
        if (!qmd_rf2_next_window(d, w)) break;
        switch (job) {
        case raid::drive_job::read:
            f.read(w.t, w.rows, row_ptr(g, j, r));
            break;
        case raid::drive_job::write:
            f.write(w.t, w.rows, row_ptr(g, j, r));
            break;
        case raid::drive_job::pre_read:
            if (w.rows == 0) break;
            if (w.partial_first) f.read(w.t, 1, row_ptr(g, j, r));
            if (w.block_ended) f.read(w.t + w.rows - 1, 1, row_ptr(g, j, r + w.rows - 1));
            break;
        }
        r += w.rows;
    }
}

u32 run_drives(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows, raid::drive_job job) {
    const u64 P = gf.group->paths.size();
    std::vector<u32> results(P, 0);
    auto body = [&](u64 j) { results[j] = raid::drive_worker(gf, d, windows, j, job); };
    run_parts(P, body);
    u32 mask = 0;
    for (u64 j = 0; j < P; j++)
        if (results[j] != 0) mask |= 1u << j;
    return mask;
}

} // namespace

u32 raid::drive_worker(qm_R03_group_file& gf, const io_desc& d, u64 windows, u64 j, drive_job job) {
    // A flagged drive's share comes from parity.
    if (gf.group->paths[j].status < 0) return 0;
    try {
        drive_work(gf, d, windows, j, job);
        return 0;
    } catch (const qm_exception& e) {
        {
            std::lock_guard<std::mutex> lock(console_lock());
            qm_print_exception(e);
        }
        // A fault must show in the mask even if its code happens to be 0.
        return e.code != 0 ? static_cast<u32>(e.code) : 1u;
    } catch (const std::exception& e) {
        qm_print_error(e.what());
        qm_fatal("FATAL ERROR: Unhandled exception in child thread.");
    } catch (...) {
        qm_fatal("FATAL ERROR: Unhandled exception in child thread.");
    }
}

u32 qm_raid_read_drives(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows) {
    return run_drives(gf, d, windows, raid::drive_job::read);
}

u32 qm_raid_read_drives_w(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows) {
    return run_drives(gf, d, windows, raid::drive_job::pre_read);
}

u32 qm_raid_write_drives(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows) {
    return run_drives(gf, d, windows, raid::drive_job::write);
}

bool qm_raid_verify_parity(qm_R03_group_file& gf, u64 r0, u64 rows) {
    std::vector<u64> list(rows);
    for (u64 i = 0; i < rows; i++)
        list[i] = r0 + i;
    return verify_rows(gf, list);
}

bool qmd_rf2_process_raid_la(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask) {
    qm_R03_group& g = *gf.group;
    return process_reads(
        gf, mask,
        "qmd_rf2_process_raid_la(): ret = ", [&] { return qm_raid_verify_parity(gf, r0, rows); },
        [&](u64 j) {
            auto bufs = raid::group_buffers(g);
            qm_raid_parity_rebuild(bufs.data(), bufs.size(), g.block, j, r0, rows);
        });
}

bool qmd_rf2_process_raid_lp(qm_R03_group_file& gf, const raid::io_desc& d, u64 windows, u32 mask) {
    qm_R03_group& g = *gf.group;
    // The rows read before a write are checked like any read: parity is
    // computed afresh over them, so damage left here would pass for data.
    return process_reads(
        gf, mask, "qmd_rf2_process_raid_lp(): ret = ",
        [&] { return verify_rows(gf, partial_rows(d, windows)); },
        [&](u64 j) {
            auto bufs = raid::group_buffers(g);
            qm_raid_rebuild_partial_rows(bufs.data(), bufs.size(), j, d, windows);
        });
}

bool qm_raid_write_faults(qm_R03_group_file& gf, u64 r0, u64 rows, u32 mask) {
    qm_R03_group& g = *gf.group;
    if (mask == 0) return true;
    const u64 j = lowest_bit(mask);
    if (g.type == raid::type_raid0) {
        qm_raid_failure_menu(member_path(gf, j), 0);
        return false;
    }
    if (g.type != raid::type_raid3) return true;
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
    const auto bufs = raid::group_buffers(g);
    raid::io_desc A =
        raid::make_io(g.block, g.data_paths(), G, g_index, g.buffer_L, pos, stride, len, count);
    raid::io_desc B = A;
    raid::window w;
    bool have = qmd_rf2_next_window(A, w);
    while (have) {
        u64 rows = 0, windows = 0;
        while (have && rows + w.rows <= g.buffer_L) {
            rows += w.rows;
            windows++;
            have = qmd_rf2_next_window(A, w);
        }
        for (;;) {
            u32 mask = qm_raid_read_drives(gf, B, windows);
            if (qmd_rf2_process_raid_la(gf, 0, rows, mask)) break;
        }
        const auto batch = replay(B, windows);
        const u64 dp = g.data_paths();
        auto gather = [&](u64 j) {
            for (const auto& p : batch)
                raid::copy_out_path(bufs.data(), g.block, B, p.w, p.r, buffer, j);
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
    const auto bufs = raid::group_buffers(g);
    const u64 dp = g.data_paths();
    raid::io_desc A = raid::make_io(g.block, dp, G, g_index, g.buffer_L, pos, stride, len, count);
    raid::io_desc B = A;
    raid::window w;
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
                u32 mask = qm_raid_read_drives_w(gf, B, windows);
                if (qmd_rf2_process_raid_lp(gf, B, windows, mask)) break;
            }
        }
        const raid::io_desc W = B;
        const auto batch = replay(B, windows);
        const u64 r = rows;
        // Scatter path by path; a path's own steps keep the window order.
        auto scatter = [&](u64 j) {
            for (u64 i = 0; i < batch.size(); i++) {
                const raid::window& v = batch[i].w;
                if (i > 0) {
                    const raid::window& prev = batch[i - 1].w;
                    if (prev.rows > 0 && v.rows > 0 && prev.block_ended && v.partial_first &&
                        prev.t + prev.rows - 1 >= v.t) {
                        // Both windows hold the same stripe row: start from
                        // the copy that already has the earlier block's bytes.
                        std::memcpy(row_ptr(g, j, batch[i].r), row_ptr(g, j, batch[i].r - 1),
                                    g.block);
                    }
                }
                raid::copy_in_path(bufs.data(), g.block, B, v, batch[i].r, buffer, j);
            }
        };
        if (parts_for(g, rows, dp) > 1) {
            run_parts(dp, scatter);
        } else {
            for (u64 j = 0; j < dp; j++)
                scatter(j);
        }
        for (;;) {
            if (g.type == raid::type_raid3) parity_compute(g, bufs, 0, r);
            u32 mask = qm_raid_write_drives(gf, W, windows);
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

void run_groups(raid::file_core& core, u64 pos, u64 stride, u64 len, u64 count, void* buffer,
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

void qm_R03_rf::read_groups(raid::file_core& core, u64 pos, u64 stride, u64 len, u64 count,
                            void* buffer) {
    run_groups(core, pos, stride, len, count, buffer, false);
}

void qm_R03_rf::write_groups(raid::file_core& core, u64 pos, u64 stride, u64 len, u64 count,
                             const void* buffer) {
    run_groups(core, pos, stride, len, count, const_cast<void*>(buffer), true);
}
