// The factory of constant objects, and the digit-count rule of the settings
// that it applies when a new constant accepts fewer digits.
#include "constants/constant.h"
#include "support/fatal.h"

void constants::constant_settings::apply_decimal_digits(u64 digits) {
    dec = digits;
    // log 10 / log 16, truncated toward zero.
    hex = static_cast<u64>(static_cast<double>(digits) * 0.8304820237218407) + 1;
    p = hex / 16 + 2;
    if (constant) constant->set_precision(p);
}

// The old constant is released before the id is checked. A negative param is reinterpreted as a
// large unsigned n. Ids 0 to 10 pass the check, so the default case is reached only by 10.
void qz_make_constant(constants::constant_settings& settings, i32 id, i64 param) {
    settings.constant.reset();
    if (id < 0 || id > 10) qm_fatal("Unknown Constant ID");
    const u64 n = static_cast<u64>(param);
    std::unique_ptr<qzr_Constant> c;
    switch (id) {
    case 0:
        c = std::make_unique<qzr_Constant_Sqrt>(n);
        break;
    case 1:
        c = std::make_unique<qzr_Constant_GoldenRatio>();
        break;
    case 2:
        c = std::make_unique<qzr_Constant_E>();
        break;
    case 3:
        c = std::make_unique<qzr_Constant_Pi>();
        break;
    case 4:
        c = std::make_unique<qzr_Constant_ArcCoth>(n);
        break;
    case 5:
        // Log and EulerGamma are built with the p of the old digit count; if the digits are
        // lowered below, apply_decimal_digits passes the new p through set_precision.
        c = std::make_unique<qzr_Constant_Log>(n, settings.p);
        break;
    case 6:
        c = std::make_unique<qzr_Constant_Zeta3>();
        break;
    case 7:
        c = std::make_unique<qzr_Constant_Lemniscate>();
        break;
    case 8:
        c = std::make_unique<qzr_Constant_Catalan>();
        break;
    case 9:
        c = std::make_unique<qzr_Constant_EulerGamma>(settings.p);
        break;
    default:
        c = std::make_unique<qzr_Constant_BrentMcMillan>(static_cast<u32>(n));
        break;
    }
    settings.constant = std::move(c);
    settings.constant_id = id;
    settings.param = param;
    qzr_Constant& constant = *settings.constant;
    // An algorithm index left over from the previous constant falls back to 0 when the new
    // constant has fewer algorithms.
    if (static_cast<i64>(settings.algorithm) >= static_cast<i64>(constant.count))
        settings.algorithm = 0;
    if (constant.get_max_digits() < settings.dec)
        settings.apply_decimal_digits(constant.get_max_digits());
    // The swap-mode query for the chosen algorithm is made with null outputs, and a false answer
    // sets mode to 0.
    if (!constant.get_memory_S(settings.algorithm, 0, 0, 0, 0, 0, nullptr, nullptr))
        settings.mode = 0;
}
