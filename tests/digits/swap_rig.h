// Swap files for the tests of the swap-file conversion and check: a device in
// memory that records the name of every file made on it and can make a
// read or write throw after a given number of calls (a disk fault in the
// middle of a conversion), and words put into and taken out of its files.
#pragma once
#include <string>
#include <vector>

#include "support/exception.h"
#include "support/mem_swap_file.h"

namespace digits_test {

class recording_sfd;

// A file of the recording device: every read and write counts down the
// device's fault counter.
class recording_sf final : public qm_SFP_sf {
  public:
    recording_sf(qm_SFP_sf* inner, recording_sfd* dev) : inner_(inner), dev_(dev) {}
    ~recording_sf() override { delete inner_; }
    void rename(const std::wstring& name, bool keep) override { inner_->rename(name, keep); }
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override;
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override;
    void set_delete_on_close(bool flag) override { inner_->set_delete_on_close(flag); }
    u64 stored_bytes() override { return inner_->stored_bytes(); }

  private:
    qm_SFP_sf* inner_;
    recording_sfd* dev_;
};

class recording_sfd final : public qm_mem_sfd {
  public:
    std::vector<std::wstring> made; // names of the files made, in order
    i64 faults_after = -1;          // I/O calls until one throws; -1: never

    qm_SFP_sf* create_file(u64 bytes, const wchar_t* name) override {
        made.push_back(name ? name : L"");
        return new recording_sf(qm_mem_sfd::create_file(bytes, name), this);
    }
    void count_io() {
        if (faults_after < 0) return;
        if (faults_after-- == 0) throw qm_exception(1, "injected disk fault");
    }
};

inline void recording_sf::read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) {
    dev_->count_io();
    inner_->read(pos, stride, len, count, buffer);
}
inline void recording_sf::write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) {
    dev_->count_io();
    inner_->write(pos, stride, len, count, buffer);
}

inline bool made_file(const std::vector<std::wstring>& made, const std::wstring& name) {
    for (const auto& n : made)
        if (n == name) return true;
    return false;
}

// A file of the device holding `words`, from byte 0.
template <class W>
qm_SFP_sf* file_with(qm_SFP_sfd* dev, const std::vector<W>& words, const wchar_t* name) {
    qm_SFP_sf* f = qm_sfd_create_file(dev, sizeof(W) * words.size(), name).file;
    if (!words.empty()) qm_sf_write(f, 0, 0, sizeof(W) * words.size(), words.data());
    return f;
}

template <class W> std::vector<W> words_of(qm_SFP_sf* f, u64 pos, u64 n) {
    std::vector<W> w(n);
    if (n) qm_sf_read(f, 0, pos, sizeof(W) * n, w.data());
    return w;
}

} // namespace digits_test
