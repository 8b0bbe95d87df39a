// Swap files held in memory, with the device's disk-usage accounting and a
// strict check of the read/write contract.
#include "support/mem_swap_file.h"

#include <algorithm>
#include <cstring>

#include "support/console.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

// Every contract violation below ends here, through the assertion path, and does not return.
[[noreturn]] void contract_broken(const wchar_t* what) {
    qm_assert_fail(L"In-memory swap file: ", L"", what);
}

// Marks the device busy for the length of one read or write.
class io_guard {
  public:
    // exchange returns the previous flag, so finding it already set means another read or write on
    // this device is still running.
    explicit io_guard(std::atomic<bool>& busy) : busy_(busy) {
        if (busy_.exchange(true))
            contract_broken(L"Two transfers at once on one swap-file device.");
    }
    ~io_guard() { busy_.store(false); }
    io_guard(const io_guard&) = delete;
    io_guard& operator=(const io_guard&) = delete;

  private:
    std::atomic<bool>& busy_;
};

} // namespace

// A granule of zero becomes 1, so extent() never takes a remainder by zero.
qm_mem_sfd::qm_mem_sfd(u64 granule) : granule_(granule ? granule : 1) {}

qm_mem_sfd::~qm_mem_sfd() {
    if (live_.empty()) return;
    qm_color_red(true);
    qm_print("\nAttempting to destroy a file descriptor with active allocations.\n\n");
    qm_color_default();
    qm_print("List of Active Allocations:\n");
    qm_color_yellow(true);
    // Nulling sfd_ makes each leftover file's destructor skip unregistering from, and erasing in,
    // this device.
    for (qm_mem_sf* f : live_) {
        qm_print_w(f->name_);
        qm_print("\n");
        f->sfd_ = nullptr; // the objects outlive the device; they no longer report to it
    }
    qm_color_default();
}

// Only data that no open file shares (use_count 1) is dropped; storage still held by a live file
// stays under its name.
void qm_mem_sfd::reset() {
    for (auto it = store_.begin(); it != store_.end();) {
        if (it->second.use_count() == 1)
            it = store_.erase(it);
        else
            ++it;
    }
    ready = false;
}

// The message is printed, but the tracked usage is still returned.
u64 qm_mem_sfd::get_disk_usage_checked() {
    qm_print_error("Not Implemented Yet");
    return usage_;
}

u64 qm_mem_sfd::get_peak_disk_usage_checked() {
    qm_print_error("Not Implemented Yet");
    return peak_;
}

// Raises the recorded peak only; current usage is untouched.
void qm_mem_sfd::note_disk_usage(u64 bytes) {
    peak_ = std::max(peak_, bytes);
}

void qm_mem_sfd::allocate_buffers(qm_heap*) {
    ready = is_valid();
}

const char* qm_mem_sfd::set_default() {
    ready = false;
    return nullptr;
}

bool qm_mem_sfd::file_exists(const std::wstring& name) const {
    return store_.count(name) != 0;
}

std::vector<std::wstring> qm_mem_sfd::stored_names() const {
    std::vector<std::wstring> names;
    for (const auto& [name, data] : store_)
        names.push_back(name);
    return names;
}

// Rounds up to a whole number of granules: with granule 4096, 5000 bytes give 904 left over and an
// extent of 8192, while 8192 stays 8192.
u64 qm_mem_sfd::extent(u64 bytes) const {
    const u64 r = bytes % granule_;
    return r ? bytes + (granule_ - r) : bytes;
}

qm_SFP_sf* qm_mem_sfd::open_file(u64 bytes, const std::wstring& name) {
    if (!ready) qm_sfd_throw_not_ready();
    auto it = store_.find(name);
    // A missing name is reported as errno 2.
    if (it == store_.end()) qm_throw_errno(2, std::wstring(name));
    // Storage shorter than the requested extent reads as zeros past its end.
    if (it->second->size() < extent(bytes)) it->second->resize(extent(bytes), 0);
    qm_mem_sf* f = new qm_mem_sf(this, name, bytes, it->second);
    register_file(f);
    return f;
}

qm_SFP_sf* qm_mem_sfd::create_file(u64 bytes, const wchar_t* name) {
    if (!ready) qm_sfd_throw_not_ready();
    std::wstring n;
    if (name) {
        n = name;
    } else {
        // The counter keeps rising until the generated name is not already stored.
        do {
            n = L"qm_mem_" + std::to_wstring(++generated_) + L".sf";
        } while (store_.count(n));
    }
    storage data = std::make_shared<std::vector<u8>>(extent(bytes), 0);
    store_[n] = data; // like creating a file: an old one of that name is replaced
    qm_mem_sf* f = new qm_mem_sf(this, n, bytes, std::move(data));
    register_file(f);
    return f;
}

void qm_mem_sfd::register_file(qm_mem_sf* f) {
    live_.push_back(f);
    // Usage counts the requested bytes, not the rounded extent.
    usage_ += f->bytes_;
    peak_ = std::max(peak_, usage_);
}

void qm_mem_sfd::unregister_file(qm_mem_sf* f) {
    auto it = std::find(live_.begin(), live_.end(), f);
    // A pointer that is not registered is ignored, so usage is never subtracted twice.
    if (it == live_.end()) return;
    live_.erase(it);
    usage_ -= f->bytes_;
}

qm_mem_sf::qm_mem_sf(qm_mem_sfd* sfd, std::wstring name, u64 bytes, qm_mem_sfd::storage data)
    : sfd_(sfd), name_(std::move(name)), bytes_(bytes), data_(std::move(data)) {}

qm_mem_sf::~qm_mem_sf() {
    if (!sfd_) return;
    sfd_->unregister_file(this);
    if (delete_on_close_) {
        auto it = sfd_->store_.find(name_);
        // The entry is erased only if it still holds this file's data, so a later file stored
        // under the same name survives.
        if (it != sfd_->store_.end() && it->second == data_) sfd_->store_.erase(it);
    }
}

void qm_mem_sf::rename(const std::wstring& name, bool keep) {
    if (sfd_) {
        auto it = sfd_->store_.find(name_);
        if (it != sfd_->store_.end() && it->second == data_) sfd_->store_.erase(it);
        sfd_->store_[name] = data_; // replaces a file of that name, as rename does
    }
    name_ = name;
    // Renaming without keep makes the file's data disappear from the store when it is closed.
    delete_on_close_ = !keep;
}

void qm_mem_sf::check(u64 pos, u64 stride, u64 len, u64 count) const {
    // Records may not overlap, so stride must be at least len.
    if (stride < len) qm_invalid_parameters_fail();
    if (count == 0 || len == 0) return;
    // The end is summed in 128 bits so it cannot wrap: pos 0, stride 100, len 40, count 3 gives
    // 240, which must not exceed the storage size.
    const unsigned __int128 end = static_cast<unsigned __int128>(pos) +
                                  static_cast<unsigned __int128>(count - 1) * stride + len;
    if (end > data_->size()) contract_broken(L"Access outside the swap file's extent.");
}

// Gathers count records spaced stride apart in the file into a packed buffer; write below scatters
// them back the same way.
void qm_mem_sf::read(u64 pos, u64 stride, u64 len, u64 count, void* buffer) {
    io_guard g(sfd_->busy_);
    sfd_->read_calls++;
    check(pos, stride, len, count);
    u8* out = static_cast<u8*>(buffer);
    for (u64 k = 0; k < count; k++)
        std::memcpy(out + k * len, data_->data() + pos + k * stride, len);
}

void qm_mem_sf::write(u64 pos, u64 stride, u64 len, u64 count, const void* buffer) {
    io_guard g(sfd_->busy_);
    sfd_->write_calls++;
    check(pos, stride, len, count);
    const u8* in = static_cast<const u8*>(buffer);
    for (u64 k = 0; k < count; k++)
        std::memcpy(data_->data() + pos + k * stride, in + k * len, len);
}
