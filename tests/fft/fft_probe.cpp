// Runs one FFT top-level call with a given size code over a twiddle set built
// for another code, so that the parameter check's fatal stop is tested in a
// real process. Usage: fft_probe <forward|sqr|mul|wrap> <code> <set code>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft/fft.h"

int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "split_short")) {
        // 10 points of 20 bits cannot hold 7 words: a contract, not a runtime check.
        std::vector<u32> points(64), words(7, 1);
        qm_FFT_split_points(points.data(), 10, words.data(), 7, 20);
        std::printf("returned\n");
        return 0;
    }
    if (argc != 4) return 2;
    i32 code = std::atoi(argv[2]), set_code = std::atoi(argv[3]);
    std::vector<char> tw(qm_FFT_twiddle_bytes(u32(set_code)) + 64);
    void* buf =
        reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(tw.data()) + 63) & ~63ull);
    qm_FFT_twiddle_set set;
    qm_FFT_build_twiddles(&set, buf, set_code);
    const u64 room = 1 << 16; // enough for every code the probe is given
    std::vector<double> T(room), T2(room);
    std::vector<u32> P(room, 0);
    if (!std::strcmp(argv[1], "forward"))
        qm_FFT_forward(P.data(), T.data(), code, &set);
    else if (!std::strcmp(argv[1], "sqr"))
        qm_FFT_sqr_inverse(P.data(), T.data(), code, 16, &set);
    else if (!std::strcmp(argv[1], "mul"))
        qm_FFT_mul_inverse(P.data(), T.data(), T2.data(), code, 16, &set);
    else if (!std::strcmp(argv[1], "wrap"))
        qm_FFT_sqr_inverse_wrap(P.data(), T.data(), code, 16, &set);
    std::printf("returned\n");
    return 0;
}
