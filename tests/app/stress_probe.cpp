// The program with a memory fault under its BKT self-test, for the stress
// tester's tests: while the real test runs, another thread keeps changing
// the first word of the shared buffer, where the test's operand starts, as a
// memory cell that does not hold its value would. Every worker's products
// then miss the hash the worker took of the operand, and the test must say
// "Failed". Only this test program installs the fault; the program itself
// has no way to.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/internal/stress_tests.h"
#include "app/menus.h"
#include "arith/test_words.h"
#include "support/console.h"

namespace {

void bkt_with_bad_memory(void* buffer, u64 bytes, u64 threads, f64 seconds) {
    std::atomic<bool> done{false};
    std::thread fault;
    if (buffer && bytes >= sizeof(u64))
        fault = std::thread([&] {
            std::atomic_ref<u64> cell(*static_cast<u64*>(buffer));
            while (!done.load()) {
                cell.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    qm_BKT_test(static_cast<u64*>(buffer), bytes, threads, seconds);
    done = true;
    if (fault.joinable()) fault.join();
}

} // namespace

int main() {
    app::stress_tests[0].run = bkt_with_bad_memory;
    const int status = qzr_main();
    qm_print("\n\n");
    return status;
}
