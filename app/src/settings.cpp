// The settings record: validating setters and the derived memory budget.
#include "app/settings.h"

#include "arith_mul/mul_sizing.h"
#include "support/console.h"
#include "support/exception.h"
#include "support/swap_folder.h"
#include "support/thread.h"

namespace {

// log 10 / log 16: hexadecimal digits per decimal digit.
constexpr double k_hex_per_dec = 0.8304820237218407;
// Fewest digits (decimal, and hexadecimal when enabled) of a compressed output.
constexpr u64 k_min_compressed_digits = 1048576;
// Fewest decimal digits of a swap-mode run; up to this many a digit change
// returns to RAM mode.
constexpr u64 k_min_swap_digits = 1000000;
constexpr u64 k_max_ram_only_digits = 9999999;
constexpr u64 k_max_threads = 256;
constexpr double k_two_to_64 = 18446744073709551616.0;

} // namespace

qz_settings::qz_settings() {
    tds = qm_cpu_count();
    qz_make_constant(*this, 3, 2);
    apply_decimal_digits(50000000);
    update_memory();
}

// Why a digit count with precision p cannot be set, or null. Checked before
// anything is stored, so a refused count leaves the record as it was.
static const char* digits_refusal(const qz_settings& s, u64 dec, u64 p) {
    if (dec <= 99 || p <= 4) return "# of digits is out of range";
    if (dec > s.constant->get_max_digits()) return "# of digits is out of range";
    return nullptr;
}

// What follows an accepted digit count; the counts are already stored.
static void digits_changed(qz_settings& s) {
    if (s.dec <= k_max_ram_only_digits) s.mode = 0;
    s.check_compression();
    s.update_memory();
    if (s.mode == 1) {
        s.fit_swap_memory();
        s.update_memory();
    }
}

const char* qz_settings::set_decimal_digits(u64 d) {
    const u64 h = static_cast<u64>(static_cast<double>(d) * k_hex_per_dec) + 1;
    if (const char* e = digits_refusal(*this, d, h / 16 + 2)) return e;
    apply_decimal_digits(d);
    digits_changed(*this);
    return nullptr;
}

const char* qz_settings::set_hex_digits(u64 h) {
    if (h == 0) {
        hex = 0;
        check_compression();
        update_memory();
        return nullptr;
    }
    // Counts whose decimal twin passes 64 bits are out of range; converting
    // them to an integer would be undefined.
    const double d = static_cast<double>(h) / k_hex_per_dec;
    if (!(d < k_two_to_64)) return "# of digits is out of range";
    const u64 new_dec = static_cast<u64>(d);
    const u64 new_p = h / 16 + 2;
    if (const char* e = digits_refusal(*this, new_dec, new_p)) return e;
    hex = h;
    dec = new_dec;
    p = new_p;
    constant->set_precision(p);
    digits_changed(*this);
    return nullptr;
}

u64 qz_settings::min_hex_digits() const {
    u64 h = 1;
    while (digits_refusal(*this, static_cast<u64>(static_cast<double>(h) / k_hex_per_dec),
                          h / 16 + 2) != nullptr)
        h++;
    return h;
}

u64 qz_settings::max_hex_digits() const {
    const u64 most = constant->get_max_digits();
    auto dec_of = [](u64 h) { return static_cast<double>(h) / k_hex_per_dec; };
    u64 h = static_cast<u64>(static_cast<double>(most) * k_hex_per_dec);
    while (dec_of(h) >= static_cast<double>(most) + 1)
        h--;
    while (dec_of(h + 1) < static_cast<double>(most) + 1)
        h++;
    return h;
}

void qz_settings::check_compression() {
    if (!(dec >= k_min_compressed_digits && (hex == 0 || hex >= k_min_compressed_digits)))
        digits_per_file = 0;
}

const char* qz_settings::set_algorithm(i32 alg) {
    if (static_cast<i64>(alg) >= static_cast<i64>(constant->count)) return "Invalid Algorithm";
    algorithm = alg;
    u64 m = 0, d = 0;
    if (!constant->get_memory_S(algorithm, 0, 0, 0, 0, 0, &m, &d)) mode = 0;
    update_memory();
    return nullptr;
}

const char* qz_settings::set_mode(i32 m) {
    if (m > 1 || m < 0) return "Invalid Mode";
    if (m == 1) {
        if (dec < k_min_swap_digits) return "Too few digits for swap mode.";
        u64 mem = 0, disk = 0;
        if (!constant->get_memory_S(algorithm, 0, 0, 0, 0, 0, &mem, &disk)) return "Invalid Mode";
        if (!app::swap_mode_available) return app::swap_mode_missing;
    }
    mode = m;
    update_memory();
    if (mode == 1) {
        fit_swap_memory();
        update_memory();
    }
    return nullptr;
}

const char* qz_settings::set_threads(u64 n) {
    if (n < 1 || n > k_max_threads) return "# of threads is out of range";
    tds = n;
    update_memory();
    return nullptr;
}

const char* qz_settings::set_path(const std::wstring& text) {
    if (const char* why = app::check_path_text(text)) return why;
    if (qm_path_check_writable(nullptr, text.c_str()) != 0) return qz_unwritable_path;
    path = text;
    return nullptr;
}

const char* qz_settings::set_digits_per_file(u64 n) {
    if (n == 0) {
        digits_per_file = 0;
        return nullptr;
    }
    if (dec < k_min_compressed_digits || (hex >= 1 && hex < k_min_compressed_digits))
        return "Too few digits to compress.";
    if (n <= 999999) return "Too few digits per file.";
    digits_per_file = n;
    return nullptr;
}

void qz_settings::set_min_io(u64 bytes) {
    minIO = bytes;
    device.min_io = device.settings.is_valid() ? device.settings.min_io_bytes(bytes) : bytes;
    update_memory();
}

void qz_settings::set_memory_cap(u64 bytes) {
    ML = bytes < Osize ? 0 : bytes - Osize;
    update_memory();
}

const char* qz_settings::set_constant(i32 id, i64 prm) {
    if (id > 9 || id < 0) return "Invalid constant, or not yet implemented.";
    if (id == 0 && app::is_perfect_square(static_cast<u64>(prm)))
        return "This is a perfect square.";
    if (id == 4 && (prm < 2 || prm > 4294967295)) return "Parameter out of range";
    if (id == 5 && (prm < 2 || prm > 2147483647)) return "Parameter out of range";
    qz_make_constant(*this, id, prm);
    update_memory();
    return nullptr;
}

void qz_settings::update_memory() {
    // An estimate that needs a multiplication this build cannot do throws;
    // the figures are then unknown, which the screens show and which stops
    // the run from starting, instead of ending the program.
    try {
        estimate();
    } catch (const qm_exception& e) {
        estimate_error =
            e.static_message ? e.static_message : "Internal Error: Maximum Size Exceeded";
    }
}

void qz_settings::estimate() {
    memTW = qm_transform_tables_memory((p + 100) * 128);
    u64 need = 0;
    constant->get_memory_B(algorithm, p, dec, tds, &need);
    estimate_error = constants::memory_estimate_error(dec, tds, need);
    if (mode == 0) {
        memIO = 0;
        Fsize = 0;
        Msize = ML = need;
    } else {
        memIO = device.get_buffer_total();
        u64 mem = 0, disk = 0;
        constant->get_memory_S(algorithm, p, dec, ML, device.min_io, tds, &mem, &disk);
        Msize = mem;
        Fsize = disk;
        constant->get_memory_S(algorithm, p, dec, 0, device.min_io, tds, &mem, &disk);
        Msize = mem;
        if (Msize > ML) ML = Msize;
    }
    Osize = memIO + memTW;
}

void qz_settings::fit_swap_memory() {
    const u64 cap = qm_available_memory() / 32 * 31;
    ML = cap > memIO + memTW ? cap - (memIO + memTW) : 0;
    if (Msize > ML) ML = Msize;
}

void qz_settings::refresh_memory() {
    if (mode == 1) fit_swap_memory();
    update_memory();
}

void qz_settings::print_constant_name() const {
    qm_color_by_letter(constant->get_colour());
    qm_print(constant->get_full_name());
}

void qz_settings::print_algorithm_name() const {
    qm_color_yellow(true);
    qm_print(constant->get_algorithm_name(algorithm, p));
}

u64 app::integer_sqrt(u64 n) {
    // The double square root is within one of the true root for every 64-bit
    // n, but its square may be off or overflow: settle it in 128 bits.
    u64 r = static_cast<u64>(__builtin_sqrt(static_cast<double>(n)));
    while (static_cast<unsigned __int128>(r) * r > n)
        r--;
    while (static_cast<unsigned __int128>(r + 1) * (r + 1) <= n)
        r++;
    return r;
}

const char* app::check_path_text(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F)
            return "The path may not contain a control character (line feed, TAB, ...).";
    // A swap-mode run's checkpoint stores the path as the value of a line,
    // where "=" and "*" would cut its sections.
    if (text.find_first_of(L"=*") != std::wstring::npos)
        return "The path may not contain \"=\" or \"*\".";
    return nullptr;
}
