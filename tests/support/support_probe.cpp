// Runs the support routine named by argv[1] in a real process. Used by the
// tests of fatal stops, prompts and exit statuses.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/clock.h"
#include "support/console.h"
#include "support/contract.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/thread.h"
#include "support/internal/clock_internal.h"
#include "support/file.h"
#include "support/heap.h"
#include "support/mem_swap_file.h"
#include "support/strings.h"

// Under AddressSanitizer a failed malloc must return null like the C library
// does, so that the program's own allocation-failure stop is what runs.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// File operations that re-attempt or stop; argv[2] (and argv[3]) are paths.
bool file_probe(const std::string& what, int argc, char** argv) {
    if (argc < 3) return false;
    std::wstring path(argv[2], argv[2] + std::strlen(argv[2]));
    qm_file f;
    if (what == "file_open") {
        qm_file_open_read(nullptr, &f, path.c_str());
        std::printf("\nopened\n");
        qm_file_close(&f);
    } else if (what == "file_create") {
        qm_file_create(nullptr, &f, path.c_str());
        std::printf("\ncreated\n");
        qm_file_close(&f);
    } else if (what == "file_rename" && argc >= 4) {
        std::wstring to(argv[3], argv[3] + std::strlen(argv[3]));
        qm_file_rename(path.c_str(), to.c_str());
        std::printf("\nrenamed\n");
    } else if (what == "file_probe_size") {
        std::printf("\nsize=%llu\n",
                    static_cast<unsigned long long>(qm_file_probe_size(path.c_str())));
    } else if (what == "file_seek_bad") {
        qm_file_open_read(nullptr, &f, path.c_str());
        qm_file_seek(&f, UINT64_MAX);
        std::printf("\nreturned normally\n");
    } else if (what == "bufwriter_full") {
        qm_bufwriter w;
        w.create(nullptr, path.c_str());
        for (int i = 0; i < 100; i++)
            w.write_cstr("0123456789");
        std::printf("\nreturned normally\n");
    } else {
        return false;
    }
    return true;
}

// Heap misuse that must end in a fatal stop. Returns false for an unknown name.
bool heap_probe(const std::string& what) {
    static qm_heap heap;
    qm_heap_create(nullptr, &heap, 1 << 16);
    qm_heap* const on_heap = what.find("_malloc") == std::string::npos ? &heap : nullptr;
    if (what.rfind("heap_overrun", 0) == 0) {
        u64* p = static_cast<u64*>(qm_heap_alloc(on_heap, 20, 16)); // 24 bytes after rounding
        p[3] = 1;
        qm_free(p);
    } else if (what.rfind("heap_underrun", 0) == 0) {
        u64* p = static_cast<u64*>(qm_heap_alloc(on_heap, 20, 16));
        p[-1] = 2;
        qm_free(p);
    } else if (what.rfind("heap_check_overrun", 0) == 0) {
        u8* p = static_cast<u8*>(qm_heap_alloc(on_heap, 8, 8));
        p[8] ^= 1;
        qm_check_guards(p);
    } else if (what.rfind("heap_huge_bytes", 0) == 0) {
        qm_heap_alloc(on_heap, UINT64_MAX - 3, 8);
    } else if (what.rfind("heap_huge_align", 0) == 0) {
        qm_heap_alloc(on_heap, 100, u64{1} << 63);
    } else if (what.rfind("heap_near_wrap", 0) == 0) {
        qm_heap_alloc(on_heap, UINT64_MAX - 40, 64);
    } else if (what == "heap_double_free") {
        // Freeing b twice must not remove a's entry (the table would then
        // hand a's memory out again).
        void* a = qm_heap_alloc(&heap, 64, 8);
        void* b = qm_heap_alloc(&heap, 64, 8);
        qm_free(b);
        qm_free(b);
        (void)a;
    } else if (what == "heap_double_free_last") {
        void* a = qm_heap_alloc(&heap, 64, 8);
        qm_free(a);
        qm_free(a); // the table is empty
    } else if (what == "heap_full") {
        qm_heap_alloc(&heap, (1 << 16) - 40 - 8, 8); // no room for its table entry
    } else if (what == "heap_no_table_room") {
        qm_heap small;
        qm_heap_create(nullptr, &small, 64);
        qm_heap_alloc(&small, 0, 8); // 48 bytes + 16 of table fills it exactly
        qm_heap_alloc(&small, 0, 8);
    } else if (what == "heap_init_misaligned") {
        static u64 words[4];
        qm_heap_init(&heap, reinterpret_cast<u8*>(words) + 4, 24);
    } else if (what == "aligned_malloc_256") {
        qm_aligned_malloc(16, 256);
    } else {
        return false;
    }
    std::printf("\nreturned normally\n");
    return true;
}

} // namespace

// RAID-file scenarios (raid_probe.cpp).
int raid_probe(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string what = argv[1];
    if (what == "raid") return raid_probe(argc - 2, argv + 2);
    if (what == "fatal") qm_fatal("Something broke.");
    if (what == "assert") qm_assert_fail(L"Title: ", L"detail1", L"detail2");
    if (what == "limit")
        qm_limit_exceeded_fail(L"Architectural Limit Exceeded: ", L"Subject", L"Detail");
    if (what == "value_limit") qm_value_limit_fail(7, 5, L"VST: Out of Range");
    if (what == "hardware") qm_hardware_error_fail();
    if (what == "fatal_w") qm_fatal_w(L"Wide \u00e4 stop.");
    if (what == "alloc") qm_alloc_failure();
    if (what == "invalid") qm_invalid_parameters_fail();
    if (what == "contract") {
        QM_ASSERT(argc == 1); // stops in a debug build only
        std::printf("\nreturned normally\n");
        return 0;
    }
    if (what == "insufficient") qm_insufficient_space_fail(1000, 1234567, "qob_cdi_GFP::mul");
    if (what == "join_self") {
        // Joining oneself fails with EDEADLK: the failure path of a join.
        qm_thread t;
        t.handle = pthread_self();
        qm_thread_join(&t);
    }
    if (what == "read_int") {
        u64 n = qm_read_int(L"Option: ", 1, 4);
        std::printf("\nresult=%llu\n", static_cast<unsigned long long>(n));
        return 0;
    }
    if (what == "read_line") {
        wchar_t b[64];
        qm_read_line_w(b, 64);
        std::printf("\nline=%ls\n", b);
        return 0;
    }
    if (what == "pause0") qm_pause_exit(0);
    if (what == "skip_field_end") qm_skip_field(L"no tab here");
    if (what == "skip_field_line") qm_skip_field(L"first\nsecond\tthird");
    if (what == "strbuf_released") {
        qm_strbuf b;
        qm_strbuf_init(nullptr, &b);
        qm_free(qm_strbuf_release(nullptr, &b));
        qm_strbuf_append_char(nullptr, &b, 'x');
        std::printf("\nreturned normally\n");
        return 0;
    }
    if (what.rfind("file", 0) == 0 || what.rfind("bufwriter", 0) == 0)
        return file_probe(what, argc, argv) ? 0 : 3;
    if (what == "sf_bad_stride" || what == "sf_out_of_extent" || what == "sf_window_bad_stride") {
        qm_mem_sfd dev;
        qm_sf_pointer p = qm_sfd_create_file(&dev, 100, L"x.sf");
        u8 buf[64] = {};
        if (what == "sf_bad_stride") qm_sf_read_strided(p.file, 0, 0, 4, 8, 2, buf);
        if (what == "sf_window_bad_stride") qm_sf_write_window(p.file, 0, 0, 0, 50, 4, 8, 2, buf);
        if (what == "sf_out_of_extent") qm_sf_write(p.file, 0, 60, 41, buf);
        std::printf("\nreturned normally\n");
        return 0;
    }
    if (what.rfind("heap", 0) == 0 || what.rfind("aligned", 0) == 0)
        return heap_probe(what) ? 0 : 3;
    if (what == "stopwatch_stop") {
        Stopwatch w;
        w.start();
        w.stop();
        std::fflush(stdout);
        w.stop(); // the second stop has no start
    }
    if (what == "clock_fail") {
        support::clock_set_fail(true);
        qm_now();
        return 4; // not reached: a failed clock ends the process
    }
    if (what == "global_status") {
        // The one status line exists before main and is destroyed at exit.
        qm_status_scope scope(qz_global_status());
        scope.append_text("Working", 'G', 2);
        qm_pause_exit(0);
    }
    return 3;
}
