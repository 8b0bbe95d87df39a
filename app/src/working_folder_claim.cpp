// The claim of the working folder by a swap-mode run or a resume.
#include <string>

#include "app/driver.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"
#include "support/folder_lock.h"

bool app::claim_working_folder() {
    i32 error = 0;
    if (support::claim_working_folder(&error)) return true;
    if (error == 0) return false;
    // Refusing here would stop every swap-mode run on such a folder; the
    // lock only guards against a second program, which the user can avoid.
    static bool warned = false;
    if (!warned) {
        warned = true;
        const std::string why = "Warning: the working folder cannot be locked (" +
                                support::errno_reason(error) +
                                ").\nMake sure that no other program runs a swap-mode "
                                "computation in it.";
        qm_print_error(why.c_str());
        qm_print("\n\n");
    }
    return true;
}
