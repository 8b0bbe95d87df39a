// Work and critical path of the fork-join threads, phase by phase: the tool
// that shows what holds the cores back. Built only with the CMake option
// ARVONEL_THREAD_PROFILE (a separate build tree); otherwise every call below
// is empty and the program carries none of it.
//
// Every thread measures its own processor time. A new thread starts with its
// parent's critical path so far; at the join the parent keeps the longer of
// the two paths and adds the child's work to its own. The critical path is
// thus the longest chain of processor time through the forks and joins (what
// infinitely many idle cores would still have to wait for), and work / path
// is the speed-up the split allows, whatever the load of the machine. Both
// are kept per named region (the innermost region open on the thread), so a
// report shows where the path runs: serial stretches, lopsided halves, a
// product that splits too little.
//
//     { qm_profile_region r("hnt forward"); ... }
//     qm_profile_report("Summing Series"); // on the main thread, no worker alive
#pragma once

#ifdef ARVONEL_THREAD_PROFILE

struct qm_profile_region {
    explicit qm_profile_region(const char* name);
    ~qm_profile_region();
    qm_profile_region(const qm_profile_region&) = delete;
    qm_profile_region& operator=(const qm_profile_region&) = delete;
    const char* saved;
};
// Prints (standard error) the wall time, work and critical path since the
// last report, by region, and starts the next interval.
void qm_profile_report(const char* label);

#else

struct qm_profile_region {
    explicit qm_profile_region(const char*) {}
};
inline void qm_profile_report(const char*) {}

#endif
