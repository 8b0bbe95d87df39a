// Sizes below which the number objects form an uncut square or product with
// the basecase kernels directly, without the front-end's dispatch.
#pragma once
#include "support/types.h"

constexpr u64 qm_num_basecase_sqr_max_words = 9; // operand words of a square
constexpr u64 qm_num_basecase_mul_limit = 20;    // product words of a product
