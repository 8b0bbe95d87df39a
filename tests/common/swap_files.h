// Swap files in the tests of the disk-backed objects: a file that is
// destroyed with its storage at scope exit, and words written to and read
// from a file at a byte position.
#pragma once
#include <vector>

#include "support/swap_file.h"

struct sf_holder {
    qm_SFP_sf* f;
    sf_holder(qm_SFP_sfd* dev, u64 bytes, const wchar_t* name)
        : f(qm_sfd_create_file(dev, bytes, name).file) {}
    ~sf_holder() { qm_sf_destroy(f, 0); }
    sf_holder(const sf_holder&) = delete;
    sf_holder& operator=(const sf_holder&) = delete;
};

template <class W> void put_words(qm_SFP_sf* f, u64 pos, const std::vector<W>& w) {
    qm_sf_write(f, pos, 0, sizeof(W) * w.size(), w.data());
}

template <class W = u32> std::vector<W> get_words(qm_SFP_sf* f, u64 pos, u64 n) {
    std::vector<W> w(n);
    qm_sf_read(f, pos, 0, sizeof(W) * n, w.data());
    return w;
}
