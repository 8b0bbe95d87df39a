/*
 * Exercises the program's exception types and its top-level handler. qm_throw_errno turns an error
 * number into a qm_exception that carries a fixed text, the system's reason and the path moved in
 * from the caller. qm_print_exception and qm_run_guarded print these in colour. qm_error wraps an
 * inner qm_exception with a reason and is a separate type that qm_exception handlers do not catch.
 * The stop note printed after a failure is global state set by support::set_stop_note, so the test
 * that sets it clears it before it ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "common/capture_console.h"
#include "support/exception.h"
#include "support/fatal.h"

// The product check's failure code of the multiplication (arith's
// qm_MUL_output_check_failed), a code of the program's own.
constexpr i32 k_output_check_failed = 1;

// 2, 5, 12, 13 and 28 are ENOENT, EIO, ENOMEM, EACCES and ENOSPC on Linux. 9 is outside the table,
// and 0 and -1 are no error numbers, so they get the unknown text, no errno flag and an empty
// message.
TEST(Exception, ThrowErrnoMapsTheErrorNumber) {
    struct {
        i32 err;
        const char* message;
    } rows[] = {
        {2, "File Does Not Exist"}, {5, "Hardware Error"},       {12, "Not Enough Memory"},
        {13, "Access Denied"},      {28, "Disk is Full"},        {9, "Unknown C/C++ Error"},
        {0, "Unknown C/C++ Error"}, {-1, "Unknown C/C++ Error"},
    };
    for (const auto& r : rows) {
        // Built anew on each pass because the throw moves it out.
        std::wstring path = L"/swap/qzr_Ta.sf";
        try {
            qm_throw_errno(r.err, std::move(path));
            ADD_FAILURE() << "did not throw";
        } catch (const qm_exception& e) {
            EXPECT_EQ(e.code, r.err);
            EXPECT_EQ(e.errno_code, r.err > 0) << "flagged as an errno";
            EXPECT_STREQ(e.static_message, r.message);
            // The system's own reason goes with the table's text.
            EXPECT_EQ(e.message,
                      r.err > 0 ? "errno " + std::to_string(r.err) + ": " + std::strerror(r.err)
                                : std::string());
            EXPECT_EQ(e.wide_message, L"/swap/qzr_Ta.sf");
            EXPECT_STREQ(e.type_name, "Generic Exception");
        }
        EXPECT_TRUE(path.empty()) << "the caller's path is moved into the exception";
    }
}

// The layout is the type line, the code line, the fixed text's line (empty when the text is null),
// then the message and the path, each only when not empty, and a closing blank line. So code 0
// with nothing else ends in three newlines, and the empty message between Access Denied and the
// path is skipped.
TEST(Exception, Printing) {
    struct {
        qm_exception e;
        const char* text;
    } rows[] = {
        {qm_exception(0, nullptr),
         "\n\nException Encountered: Generic Exception\nError Code: 0\n\n\n"},
        {qm_exception(-4, "Disk is Full"),
         "\n\nException Encountered: Generic Exception\nError Code: -4\nDisk is Full\n\n"},
        {qm_exception(2, nullptr, "Check failed at 12", L""),
         "\n\nException Encountered: Generic Exception\nError Code: 2\n\nCheck failed at 12\n\n"},
        {qm_exception(13, "Access Denied", "", L"/p\u00e4th"),
         "\n\nException Encountered: Generic Exception\nError Code: 13\nAccess "
         "Denied\n/p\xe4th\n\n"},
        {qm_exception(7, "S", "M", L"W"),
         "\n\nException Encountered: Generic Exception\nError Code: 7\nS\nM\nW\n\n"},
    };
    for (const auto& r : rows) {
        capture_console c;
        qm_print_exception(r.e);
        EXPECT_EQ(c.text(), r.text);
        EXPECT_EQ(c.raw().find(L"\x1b[01;31m"), 0u) << "starts in bright red";
        EXPECT_EQ(c.raw().substr(c.raw().size() - 8), L"\x1b[01;37m")
            << "ends in the default colour";
    }
}

// A failed modular check is caught as a qm_exception with its message intact. qm_error is no
// qm_exception: it reaches only its own handler, keeping the inner exception and the reason.
TEST(Exception, WhichHandlerCatches) {
    bool caught = false;
    try {
        throw qz_BSRModularCheckFailed(2, nullptr, "report");
    } catch (const qm_exception& e) {
        caught = true;
        EXPECT_EQ(e.message, "report");
    }
    EXPECT_TRUE(caught) << "a failed modular check is a qm_exception";

    caught = false;
    try {
        try {
            throw qm_error(qm_exception(5, "Hardware Error", "", L"a.sf"), "rename failed");
        } catch (const qm_exception&) {
            ADD_FAILURE() << "qm_error must pass qm_exception handlers";
        }
    } catch (const qm_error& e) {
        caught = true;
        EXPECT_EQ(e.inner.code, 5);
        EXPECT_EQ(e.inner.wide_message, L"a.sf");
        EXPECT_STREQ(e.reason, "rename failed");
    }
    EXPECT_TRUE(caught);
}

// qm_run_guarded returns true only when the body returns. For a qm_error it prints the reason,
// then the inner fixed text, followed by the errno and the system's text when the inner code is
// flagged as an errno, then the path. Code 1 without the flag gets no errno text, and a null text
// leaves an empty line.
TEST(Exception, TopLevelHandler) {
    struct {
        void (*body)();
        bool ok;
        const char* text;
    } rows[] = {
        {[] {}, true, ""},
        {[] { throw qm_exception(28, "Disk is Full"); }, false,
         "\n\nException Encountered: Generic Exception\nError Code: 28\nDisk is Full\n\n"},
        // An unrecoverable error says what failed: reason, message with the
        // system's text for the errno, path.
        {[] {
             throw qm_error(
                 qm_exception::from_errno(21, "Unable to rename file.", "", L"/swap/qzr_a.sf"),
                 "The swap file is lost.");
         },
         false,
         "Uncaught std exception: The swap file is lost.\nUnable to rename file. (errno 21: Is a "
         "directory)\n/swap/qzr_a.sf\n"},
        // A program's own code is no errno, whatever its value: 1 is a
        // failed output check, not EPERM.
        {[] { throw qm_error(qm_exception(1, "Output check failed."), "x"); }, false,
         "Uncaught std exception: x\nOutput check failed.\n"},
        {[] { throw qm_error(qm_exception(-1, nullptr), "x"); }, false,
         "Uncaught std exception: x\n\n"},
        {[] { throw std::runtime_error("boom"); }, false, "Uncaught std exception: boom\n"},
    };
    for (const auto& r : rows) {
        capture_console c;
        EXPECT_EQ(qm_run_guarded(r.body), r.ok);
        EXPECT_EQ(c.text(), r.text);
    }
}

// The note after a stop is the one of its cause: an error of the system
// around the files (the error number of the exception, or of a qm_error's
// inner one; memory for std::bad_alloc) or anything else, which the files'
// note answers: a file that is gone (ENOENT) is lost, not kept from the
// program. A code is an error number only where the exception says so:
// the program's own code 1 (a failed output check of a product) has the
// value of EPERM and is no error of the system.
TEST(Exception, TopLevelHandlerPrintsTheNoteOfTheStopsCause) {
    // The program's code and EPERM share the value 1, so the cause has to come from the errno
    // flag, not from the number.
    static_assert(k_output_check_failed == EPERM);
    EXPECT_EQ(support::cause_of(qm_exception(k_output_check_failed, nullptr)),
              support::stop_cause::files);
    EXPECT_EQ(support::cause_of(qm_exception::from_errno(EPERM, nullptr)),
              support::stop_cause::system);
    EXPECT_FALSE(qm_exception::from_errno(0, nullptr).errno_code) << "0 is no error";

    struct {
        const char* what;
        void (*body)();
        bool system;
    } rows[] = {
        {"EROFS", [] { qm_throw_errno(EROFS, L"/swap"); }, true},
        {"EACCES", [] { qm_throw_errno(EACCES, L"/swap"); }, true},
        {"EPERM", [] { qm_throw_errno(EPERM, L"/swap"); }, true},
        {"ENOSPC", [] { qm_throw_errno(ENOSPC, L"/swap"); }, true},
        {"EDQUOT", [] { qm_throw_errno(EDQUOT, L"/swap"); }, true},
        {"EIO", [] { qm_throw_errno(EIO, L"/swap"); }, true},
        {"ENOENT", [] { qm_throw_errno(ENOENT, L"/swap/qzr_checkpoint1_4_P1.qsf"); }, false},
        {"code 0", [] { throw qm_exception(0, "Naming Conflict."); }, false},
        {"EPERM flagged as an errno", [] { throw qm_exception::from_errno(EPERM, "Denied."); },
         true},
        {"the program's code 1", [] { throw qm_exception(k_output_check_failed, nullptr); }, false},
        {"qm_error over EIO",
         [] { throw qm_error(qm_exception::from_errno(EIO, nullptr), "lost"); }, true},
        {"qm_error over ENOENT",
         [] { throw qm_error(qm_exception::from_errno(ENOENT, nullptr), "lost"); }, false},
        {"qm_error over the program's code 1",
         [] { throw qm_error(qm_exception(k_output_check_failed, nullptr), "check"); }, false},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, true},
        {"std::runtime_error", [] { throw std::runtime_error("boom"); }, false},
    };
    // With two notes set, exactly one of them appears, chosen by the row's cause.
    support::set_stop_note("FILES NOTE", "SYSTEM NOTE");
    for (const auto& r : rows) {
        capture_console c;
        EXPECT_FALSE(qm_run_guarded(r.body)) << r.what;
        const std::string& out = c.text();
        EXPECT_NE(out.find(r.system ? "SYSTEM NOTE\n\n" : "FILES NOTE\n\n"), std::string::npos)
            << r.what << ": " << out;
        EXPECT_EQ(out.find(r.system ? "FILES NOTE" : "SYSTEM NOTE"), std::string::npos)
            << r.what << ": " << out;
    }
    // One note set serves both causes; none set, none printed.
    support::set_stop_note("ONE NOTE");
    // The single-note form prints that note for every cause.
    for (const auto& r : rows) {
        capture_console c;
        qm_run_guarded(r.body);
        EXPECT_NE(c.text().find("ONE NOTE\n\n"), std::string::npos) << r.what;
    }
    // Once the note is cleared, none is printed.
    support::clear_stop_note();
    capture_console c;
    qm_run_guarded(rows[0].body);
    EXPECT_EQ(c.text().find("NOTE"), std::string::npos) << c.text();
}

// Non-fatal reports start with a newline, are coloured red and end in the default colour;
// qm_print_error adds no line end, and the re-attempt count is grouped with commas.
TEST(Exception, NonFatalReports) {
    struct {
        void (*print)();
        const char* text;
    } rows[] = {
        {[] { qm_print_error("Unable to open file."); }, "\nUnable to open file."},
        {[] { qm_print_error_w(L"Unable to open: /x"); }, "\nUnable to open: /x"},
        {[] { qm_print_reattempt_success(1234); },
         "\nSucceeded after 1,234 re-attempt(s). Please check your hardware for stability.\n\n"},
    };
    for (const auto& r : rows) {
        capture_console c;
        r.print();
        EXPECT_EQ(c.text(), r.text);
        const std::wstring& raw = c.raw();
        EXPECT_NE(raw.find(L"\x1b[01;31m"), std::wstring::npos);
        EXPECT_EQ(raw.substr(raw.size() - 8), L"\x1b[01;37m") << r.text;
    }
}
