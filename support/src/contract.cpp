// The stop of a failed contract: names the condition and where it was stated.
#include "support/contract.h"

#include <cstdio>

#include "support/fatal.h"

void qm_contract_fail(const char* condition, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Contract Violated: %s\n%s:%d", condition, file, line);
    qm_fatal(text);
}
