// The names of saved numbers' swap files.
#include "checkpoint/cpr_file.h"
#include "support/swap_folder.h"

// The rule lives with the swap folders, whose clean-up tells these files
// from the rest by it.
bool checkpoint::is_number_name(const std::wstring& n) {
    return support::is_saved_number_name(n);
}
