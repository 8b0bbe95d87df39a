// The modular check: intact results pass silently; a result whose stored
// hash does not match its words is reported to the console and the event
// log and ends in qz_BSRModularCheckFailed with the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/capture_console.h"
#include "series/modular_check.h"
#include "support/exception.h"

namespace {

struct efp {
    std::vector<u64> w;
    qob_cdi_EFPh x;
    efp(std::vector<u64> words, i64 exp) : w(std::move(words)) {
        x.set_buffer(w.data(), w.size());
        x.L = w.size();
        x.exp = exp;
        x.rehash();
    }
};

using check_fn = void (*)(qz_EventLog*, u64, u64, efp*);

TEST(ModularCheck, IntactResultsPassSilently) {
    efp a({1, 2, 3}, 0), b({~u64(0), 7}, -2), c({5}, 3), d({0, 9}, 1);
    qz_EventLog log;
    log.open(nullptr);
    capture_console con;
    qz_BSR_modular_check2(&log, 0, 10, a.x, b.x);
    qz_BSR_modular_check3(&log, 0, 10, a.x, b.x, c.x);
    qz_BSR_modular_check4(&log, 0, 10, a.x, b.x, c.x, d.x);
    EXPECT_EQ("", con.text());
    EXPECT_EQ("", log.text);
}

// One corrupted result among two, three or four, by its hash or its words;
// the report names each result's difference (0 where intact) and the range
// with digit grouping.
TEST(ModularCheck, ACorruptedResultIsReportedAndThrown) {
    struct ccase {
        int count;     // results checked
        int corrupted; // which one
        bool words;    // corrupt a word instead of the hash
        bool log;
    };
    const ccase cases[] = {{3, 2, false, true},
                           {2, 0, false, true},
                           {4, 3, true, true},
                           {4, 1, true, false},
                           {3, 2, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " results, #" << c.corrupted << (c.words ? " words" : " hash")
                     << (c.log ? "" : ", no log"));
        efp r[4] = {efp({1, 2, 3}, 0), efp({~u64(0), 7}, -2), efp({5}, 3), efp({0, 9}, 1)};
        if (c.words)
            r[c.corrupted].w[0] ^= 1;
        else
            r[c.corrupted].x.hash += 5;
        const u64 diff = r[c.corrupted].x.check_hash();
        ASSERT_NE(0u, diff);
        qz_EventLog log;
        log.open(nullptr);
        capture_console con;
        try {
            qz_EventLog* lp = c.log ? &log : nullptr;
            if (c.count == 2) qz_BSR_modular_check2(lp, 1000000, 1000123, r[0].x, r[1].x);
            if (c.count == 3) qz_BSR_modular_check3(lp, 1000000, 1000123, r[0].x, r[1].x, r[2].x);
            if (c.count == 4)
                qz_BSR_modular_check4(lp, 1000000, 1000123, r[0].x, r[1].x, r[2].x, r[3].x);
            FAIL() << "no exception";
        } catch (const qz_BSRModularCheckFailed& e) {
            std::string want = "Modular Redundancy Check Failed:\na = 1,000,000\nb = 1,000,123";
            const char* names[] = {"\nhashA = ", "\nhashB = ", "\nhashC = ", "\nhashD = "};
            for (int i = 0; i < c.count; ++i)
                want += names[i] + std::to_string(i == c.corrupted ? diff : 0);
            want += "\n";
            EXPECT_EQ(2, e.code);
            EXPECT_EQ(nullptr, e.static_message);
            EXPECT_EQ(want, e.message);
            EXPECT_TRUE(e.wide_message.empty());
            EXPECT_STREQ("Generic Exception", e.type_name);
            EXPECT_EQ("\n" + want, con.text());
            EXPECT_NE(std::wstring::npos, con.raw().find(L"\x1b[")); // in colour
        }
        if (c.log) {
            EXPECT_NE(std::string::npos,
                      log.text.find("\tModular Redundancy Check Failed: 1000000 : 1000123\r\n"));
        } else {
            EXPECT_EQ("", log.text);
        }
    }
}

} // namespace
