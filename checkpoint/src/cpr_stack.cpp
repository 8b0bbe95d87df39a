// The checkpoint stack: fresh or loaded and verified, text frames, function
// frames and their steps, and the end of a run's checkpoint.
#include "checkpoint/cpr_stack.h"

#include <fcntl.h>

#include <cwchar>
#include <string>

#include "checkpoint/cpr_file.h"
#include "checkpoint/cpr_text.h"
#include "checkpoint/stop_hook.h"
#include "support/contract.h"
#include "support/fatal.h"
#include "support/file.h"
#include "support/raid_file.h"

namespace {

// The frame text of a function at a step: header, "Depth:", "Step:".
void write_frame_start(std::wstring& text, const wchar_t* name, i32 depth, u64 step) {
    qzg_CPR_write_header(text, name);
    qzg_CPR_write_field_i64(text, L"Depth:", depth);
    qzg_CPR_write_field_i64(text, L"Step:", static_cast<i64>(step));
}

// A text the loader cuts as one section: no "*" at all, and no "=" but the
// run that opens its rule. Anything else is the backstop stop: the file
// would load differently from what was written.
void require_one_section(const std::wstring& text) {
    const u64 rule = text.find(L'=');
    u64 body = rule;
    while (body < text.size() && (text[body] == L'=' || text[body] == 13 || text[body] == 10))
        ++body;
    if (rule == std::wstring::npos || text.find(L'*') != std::wstring::npos ||
        text.find(L'=', body) != std::wstring::npos)
        qm_fatal("A checkpoint section may hold \"=\" only in its rule and no \"*\".");
}

// The title of a section: its "==> " line after the rule (the section was
// cut by the loader, so its rule and title line are there).
std::wstring saved_title(const wchar_t* text) {
    const wchar_t* p = text;
    while (*p && *p != L'=')
        ++p;
    p = checkpoint::skip_line(p);
    if (std::wcsncmp(p, L"==> ", 4) != 0) return {};
    p += 4;
    const wchar_t* end = p;
    while (*end && *end != L'\r' && *end != L'\n')
        ++end;
    return std::wstring(p, end);
}

// Verifies a loaded file: the version of the header section and the hash.
void verify(const std::wstring& text, const qzg_CPR_stack& S) {
    if (S.frames.empty()) qm_fatal("Invalid Checkpoint");
    const wchar_t* p = qzg_CPR_skip_to_section(S.frames[0]->text.c_str());
    std::wstring version;
    if (p) qzg_CPR_parse_string(p, version);
    if (!p || version != checkpoint::version_text())
        qm_fatal("Cannot resume computation. The version does not match.");

    // The end marker starts at the first "*" that begins a line; the hashed
    // text ends after its line and the blank line that follows.
    const wchar_t* t = text.c_str();
    const wchar_t* star = nullptr;
    for (const wchar_t* c = t;; ++c) {
        if (*c == 0) qm_fatal("Unexpected end of string.");
        if (c[0] == 10 && c[1] == L'*') {
            star = c + 1;
            break;
        }
    }
    const wchar_t* end = checkpoint::skip_line(checkpoint::skip_line(star));
    std::wstring stored;
    qzg_CPR_parse_string(end, stored);
    const std::string hex = checkpoint::text_hash(t, static_cast<u64>(end - t));
    if (stored != std::wstring(hex.begin(), hex.end()))
        qm_fatal("Checksum Mismatch. Checkpoint file is corrupted.");
}

} // namespace

qzg_CPR_stack::qzg_CPR_stack(bool load) {
    if (!load) {
        qzg_CPR_push_text_frame(*this, checkpoint::header_text());
        return;
    }
    const std::wstring text = checkpoint::read_text_file();
    const wchar_t* p = text.c_str();
    for (;;) {
        std::wstring section;
        p = qzg_CPR_cut_section(p, section);
        if (!p) break;
        auto f = std::make_unique<qzg_CPR_frame>();
        f->stack = this;
        f->text = std::move(section);
        frames.push_back(std::move(f));
    }
    verify(text, *this);
}

qzg_CPR_stack::~qzg_CPR_stack() {
    // The file on disk names these: they outlive the process for a resume.
    // Their files are closed, not deleted (a reopened one would delete its
    // members when closed), so the device is left with no live file of them.
    for (auto& [name, x] : pool) {
        x->owned = 0;
        if (qm_SFP_sf* f = x->alloc_file) {
            f->set_delete_on_close(false);
            delete f;
            x->alloc_file = x->data_file = nullptr;
        }
    }
    pool.clear();
    frames.clear();
}

void qzg_CPR_push_text_frame(qzg_CPR_stack& S, std::wstring&& text) {
    require_one_section(text);
    auto f = std::make_unique<qzg_CPR_frame>();
    f->stack = &S;
    f->text = std::move(text);
    S.frames.push_back(std::move(f));
}

void qzg_CPR_pop_frame(qzg_CPR_stack& S) {
    QM_ASSERT(!S.frames.empty());
    S.frames.pop_back();
}

void qzg_CPR_leave_frame(qzg_CPR_stack& S) {
    qzg_CPR_pop_frame(S);
    S.depth -= 1;
}

int qzg_CPR_delete_file(qzg_CPR_stack& S) {
    checkpoint::run_stop_hook(checkpoint::stop_point::ending);
    const std::string name = raid::narrow(checkpoint::file_name);
    const int e = support::remove_entry(AT_FDCWD, name.c_str(), name.c_str());
    // Gone on the disk before its numbers go and before the run record
    // stops naming the run: a checkpoint back after a power cut, without
    // the record that says its computation finished, would be resumed.
    if (e == 0) qm_folder_sync(nullptr);
    checkpoint::run_stop_hook(checkpoint::stop_point::file_removed);
    S.pool.clear();
    checkpoint::run_stop_hook(checkpoint::stop_point::numbers_removed);
    return e;
}

qzg_CPR_frame* qzg_CPR_frame::create(qzg_CPR_stack& S, const wchar_t* name, u64* step, i32 depth) {
    *step = 0;
    auto f = std::make_unique<qzg_CPR_frame>();
    f->stack = &S;
    f->name = name;
    f->depth = depth;
    write_frame_start(f->text, name, depth, 0);
    S.frames.push_back(std::move(f));
    S.depth += 1;
    return S.frames.back().get();
}

qzg_CPR_frame* qzg_CPR_frame::enter(qzg_CPR_stack& S, const wchar_t* name, u64* step, i32 depth) {
    QM_ASSERT(S.depth < S.frames.size());
    qzg_CPR_frame* f = S.frames[S.depth].get();
    const wchar_t* t = f->text.c_str();
    const wchar_t* p = qzg_CPR_skip_to_section(t);
    if (!p) qm_fatal("Unexpected end of string.");
    // Records are read by position: a frame of another function would be
    // read as this one's.
    if (saved_title(t) != name) qm_fatal("Frame title mismatch - Checkpoint corrupted.");
    f->name = name;
    f->depth = depth;
    f->replaying = 1;
    i64 saved_depth = 0, saved_step = 0;
    p = qzg_CPR_parse_int(p, &saved_depth);
    if (saved_depth != static_cast<i64>(depth)) qm_fatal("Depth mismatch - Checkpoint corrupted.");
    p = qzg_CPR_parse_int(p, &saved_step);
    *step = static_cast<u64>(saved_step);
    // At step 0 nothing was recorded: the frame is live at once.
    if (saved_step == 0) f->replaying = 0;
    f->cursor = static_cast<u64>(p - t);
    S.depth += 1;
    return f;
}

void qzg_CPR_frame::set_step(u64 step) {
    if (replaying) return;
    checkpoint::run_stop_hook(checkpoint::stop_point::boundary);
    stack->checkpoint_id += 1;
    saved.clear();
    text.clear();
    write_frame_start(text, name, depth, step);
}

void qzg_CPR_frame::record_i64(const wchar_t* key, i64* value) {
    if (!replaying) {
        qzg_CPR_write_field_i64(text, key, *value);
        return;
    }
    const wchar_t* t = text.c_str();
    cursor = static_cast<u64>(qzg_CPR_parse_int(t + cursor, value) - t);
}
