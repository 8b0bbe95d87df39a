// Saved numbers: handing a working number to a frame, taking it back on a
// resume, keeping it alive into a later step; and the frame scope of a
// resumable function.
#include <cstdio>
#include <cwchar>
#include <string>

#include "checkpoint/cpr_commit.h"
#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_stack.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/cpr_verify.h"
#include "checkpoint/internal/number_record.h"
#include "support/exception.h"
#include "support/fatal.h"

namespace {

// "qzr_checkpoint<id>_<index>_<key>.qsf".
std::wstring number_name(i64 id, u64 index, const std::wstring& key) {
    char digits[48];
    std::snprintf(digits, sizeof digits, "%ld_%lu_", static_cast<long>(id),
                  static_cast<unsigned long>(index));
    std::wstring n = checkpoint::number_name_prefix;
    for (const char* c = digits; *c; ++c)
        n += static_cast<wchar_t>(*c);
    return n + key + checkpoint::number_name_suffix;
}

// The nine lines of a number record.
void write_record(std::wstring& text, const qof_cdi_GFP_RAII& x) {
    text += x.name;
    text += L"\r\n";
    qzg_CPR_write_field(text, L"    file:", x.name);
    qzg_CPR_write_field_i64(text, L"    B   :", static_cast<i64>(x.alloc_offset));
    qzg_CPR_write_field_i64(text, L"    T   :", static_cast<i64>(x.data_offset));
    qzg_CPR_write_field_i64(text, L"    exp :", x.exp);
    qzg_CPR_write_field_i64(text, L"    L   :", static_cast<i64>(x.L));
    qzg_CPR_write_field_i64(text, L"    AL  :", static_cast<i64>(x.AL));
    qzg_CPR_write_field_i64(text, L"    sign:", static_cast<i64>(x.sign));
    qzg_CPR_write_field_i64(text, L"    hash:", static_cast<i64>(x.hash));
}

[[noreturn]] void naming_conflict() {
    throw qm_exception(0, "Frame::process_GFP_loading(): Naming Conflict.");
}

} // namespace

bool checkpoint::is_record_file_line(const wchar_t* p) {
    return std::wcsncmp(p, record_file_key, record_file_key_length) == 0;
}

const wchar_t* checkpoint::read_number_record(const wchar_t* p, number_record& r) {
    p = qzg_CPR_parse_string(p, r.name);
    if (!p) qm_fatal("Unexpected end of string.");
    for (i64* v : {&r.B, &r.T, &r.exp, &r.L, &r.AL, &r.sign, &r.hash})
        p = qzg_CPR_parse_int(p, v);
    return p;
}

qof_cdi_GFP_RAII* qzg_CPR_frame::process_GFP_saving(const std::wstring& key, u64 index,
                                                    qof_cdi_GFP_RAII& number) {
    const std::wstring name = number_name(stack->checkpoint_id, index, key);
    // Refused before the file is renamed: a rename over a pooled number's
    // file would destroy the number the checkpoint on disk names.
    if (stack->pool.count(name)) naming_conflict();
    if (!checkpoint::is_number_name(name)) {
        checkpoint::require_value_text(key);
        qm_fatal("A saved number's key must be letters and digits.");
    }
    // Taken before anything changes: a failing read leaves the working
    // number as it was.
    const u64 hash = checkpoint::number_hash(number, stack->swap);
    auto x = std::make_shared<qof_cdi_GFP_RAII>(std::move(number));
    x->name = name;
    x->hash = hash;
    x->rename_file(name.c_str(), true);
    write_record(text, *x);
    saved.push_back(x);
    return x.get();
}

qof_cdi_GFP_RAII* qzg_CPR_frame::process_GFP_loading(qm_SFP_sfd* device) {
    auto x = std::make_shared<qof_cdi_GFP_RAII>();
    const wchar_t* t = text.c_str();
    const wchar_t* p = checkpoint::skip_line(t + cursor);
    // Only a line the check of the loaded numbers took for a record
    // (checkpoint::verify_saved_numbers) may be loaded as one.
    if (!checkpoint::is_record_file_line(p))
        qm_fatal("Invalid number name - Checkpoint corrupted.");
    checkpoint::number_record r;
    p = checkpoint::read_number_record(p, r);
    cursor = static_cast<u64>(p - t);
    // The name is joined to every swap path and its files are deleted when
    // the number goes: only a name this program gives a saved number may
    // reach that (never "../x").
    if (!checkpoint::is_number_name(r.name))
        qm_fatal("Invalid number name - Checkpoint corrupted.");
    x->name = r.name;
    saved.push_back(x);
    if (stack->pool.count(r.name)) naming_conflict();
    stack->pool[r.name] = x;
    qm_SFP_sf* f = device->open_file(static_cast<u64>(r.AL) * 8, r.name);
    x->alloc_file = x->data_file = f;
    x->alloc_offset = static_cast<u64>(r.B);
    x->data_offset = static_cast<u64>(r.T);
    x->exp = r.exp;
    x->L = static_cast<u64>(r.L);
    x->AL = static_cast<u64>(r.AL);
    x->sign = static_cast<u32>(r.sign);
    x->hash = static_cast<u64>(r.hash);
    return x.get();
}

qof_cdi_GFP_RAII* qzg_CPR_frame::process_GFP_running(qof_cdi_GFP_RAII* number) {
    if (number->name.empty()) throw qm_exception(0, "qzg_CPR_frame::process_GFP_running()");
    write_record(text, *number);
    auto it = stack->pool.find(number->name);
    if (it == stack->pool.end())
        throw qm_exception(0, "qzg_CPR_frame::process_GFP_running(): Object not found in pool.");
    saved.push_back(it->second);
    return number;
}

checkpoint::frame_scope::frame_scope(qzg_CPR_stack& stack, const wchar_t* name, i32 depth,
                                     u64 last_step)
    : stack_(stack) {
    frame_ = stack.depth < stack.frames.size() ? qzg_CPR_frame::enter(stack, name, &step_, depth)
                                               : qzg_CPR_frame::create(stack, name, &step_, depth);
    // A step past the last would skip the whole function and leave its
    // results empty ("-1" reads as 2^64 - 1).
    if (step_ > last_step)
        checkpoint::require_range("Step", static_cast<i64>(step_), 0, static_cast<i64>(last_step));
}

checkpoint::frame_scope::~frame_scope() {
    // Normally the top frame. An exception in a replay can leave before the
    // saved frames above this one were entered: this frame goes, not theirs.
    auto& f = stack_.frames;
    for (u64 i = f.size(); i-- > 0;)
        if (f[i].get() == frame_) {
            f.erase(f.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    stack_.depth -= 1;
}

qof_cdi_GFP_RAII* checkpoint::frame_scope::keep(const wchar_t* key, u64 index,
                                                qof_cdi_GFP_RAII& working) {
    if (!frame_->replaying) return frame_->process_GFP_saving(key, index, working);
    qof_cdi_GFP_RAII* x = frame_->process_GFP_loading(stack_.device);
    // The live run saved the number of this place under this index and key:
    // a record of another role (a step edited to another one in range) must
    // not be used as this one. The name is a checkpoint number's (checked on
    // loading), so its end after the checkpoint number says index and key.
    const std::wstring expected = number_name(0, index, key);
    const std::wstring tail = expected.substr(expected.find(L'_', 4));
    const std::wstring& n = x->name;
    if (n.size() <= tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0) {
        std::string why = "Saved number out of place - Checkpoint corrupted.\n\nNumber:   ";
        for (wchar_t c : n)
            why += static_cast<char>(c);
        why += "\nExpected: qzr_checkpoint<n>";
        for (wchar_t c : tail)
            why += static_cast<char>(c);
        qm_fatal(why.c_str());
    }
    return x;
}

qof_cdi_GFP_RAII* checkpoint::frame_scope::keep_again(qof_cdi_GFP_RAII* saved) {
    if (frame_->replaying) return frame_->process_GFP_loading(stack_.device);
    return frame_->process_GFP_running(saved);
}

void checkpoint::frame_scope::record(const wchar_t* key, i64* value, i64 lo, i64 hi) {
    frame_->record_i64(key, value);
    if (!frame_->replaying) return;
    // The key as the stop names it: without its colon.
    std::string name;
    for (const wchar_t* c = key; *c && *c != L':'; ++c)
        name += static_cast<char>(*c);
    checkpoint::require_range(name.c_str(), *value, lo, hi);
}

void checkpoint::frame_scope::commit() {
    if (frame_->replaying)
        frame_->replaying = 0;
    else
        qzg_CPR_commit(stack_);
}
