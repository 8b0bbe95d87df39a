// A swap file that counts the bytes it moves, for the benchmarks of the
// disk-backed objects (bytes moved per product). It owns the file it wraps.
#pragma once
#include <string>

#include "support/swap_file.h"

class counting_sf final : public qm_SFP_sf {
  public:
    counting_sf(qm_SFP_sf* inner, u64* moved) : inner_(inner), moved_(moved) {}
    ~counting_sf() override { delete inner_; }
    void rename(const std::wstring& name, bool keep) override { inner_->rename(name, keep); }
    void read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) override {
        *moved_ += len * count;
        inner_->read(pos, stride, len, count, buffer);
    }
    void write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) override {
        *moved_ += len * count;
        inner_->write(pos, stride, len, count, buffer);
    }
    void set_delete_on_close(bool flag) override { inner_->set_delete_on_close(flag); }

  private:
    qm_SFP_sf* inner_;
    u64* moved_;
};
