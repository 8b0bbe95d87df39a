// Helpers shared by the swap-file number routines.
#pragma once
#include "arith_num/num_GFP_swap.h"

namespace num {

// Makes x a number with no words in a new file of `words` words made on the
// device with the name (null: the device names it): exp 0, L 0, AL words,
// sign 1, both offsets those of the new file.
void swap_create(qof_cdi_GFP& x, qm_SFP_sfd* device, const wchar_t* name, u64 words);

// Zero: L 0, exp 0, sign 1 (the file, if any, stays).
void swap_set_zero(qof_cdi_GFP& x);

// Writes one word at index i of the stored words (byte data_offset + 8 i).
void swap_put_word(qof_cdi_GFP& x, u64 i, u64 w);

} // namespace num
