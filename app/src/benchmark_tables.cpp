// The known last ten digits of Pi at the benchmark's sizes: the number
// formed by the last ten decimal digits of Pi truncated to that many digits
// after the point.
#include "app/benchmark.h"

// clang-format off
const qzr_benchmark_size qzr_benchmark_standard_sizes[16] = {
    {25000000ull, 6191884322ull},
    {50000000ull, 7945652654ull},
    {100000000ull, 187751592ull},
    {250000000ull, 3452027780ull},
    {500000000ull, 3293261427ull},
    {1000000000ull, 5275045519ull},
    {2500000000ull, 7255998083ull},
    {5000000000ull, 5440797257ull},
    {10000000000ull, 4758821220ull},
    {25000000000ull, 9913806533ull},
    {50000000000ull, 7510930042ull},
    {100000000000ull, 191295669ull},
    {250000000000ull, 2295830629ull},
    {500000000000ull, 9054201320ull},
    {1000000000000ull, 6680122702ull},
    {0, 0},
};

const qzr_benchmark_size qzr_benchmark_pow2_sizes[39] = {
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {1ull << 20, 1637429204ull},
    {1ull << 21, 3664312379ull},
    {1ull << 22, 638311120ull},
    {1ull << 23, 6340425119ull},
    {1ull << 24, 5273188571ull},
    {1ull << 25, 5226097306ull},
    {1ull << 26, 6223409803ull},
    {1ull << 27, 5448946822ull},
    {1ull << 28, 804962812ull},
    {1ull << 29, 7422375529ull},
    {1ull << 30, 6495505184ull},
    {1ull << 31, 913685104ull},
    {1ull << 32, 2422262299ull},
    {1ull << 33, 5603066578ull},
    {1ull << 34, 4654009194ull},
    {1ull << 35, 8765781155ull},
    {1ull << 36, 9247382865ull},
    {1ull << 37, 4195937134ull},
    {~0ull, ~0ull},
};
// clang-format on
