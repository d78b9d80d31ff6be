// The framing of bare Excel 2-4 worksheet streams: which input the check takes, and reading
// records to the end.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff2To4Stream.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks the bytes; the generation, or 0 when the check declines them.
int32_t CheckBytes(const Bytes& bytes) {
    TMemoryStream input(bytes);
    TBiff2To4Stream s(input);
    return s.Check() ? s.Generation() : 0;
}

TEST(Biff2To4Stream, TheCheckTakesOnlyWorksheetsOfTheOldGenerations) {
    for (const char* name : {"biff2_styles.xls", "biff3_styles.xls", "biff4_styles.xls"}) {
        const Bytes bytes = test::ReadFileBytes(test::DataDir() / "OldBiff" / name);
        EXPECT_EQ(CheckBytes(bytes), name[4] - '0') << name;
    }
    struct TCase {
        Bytes Bytes_;
        int32_t Generation;
    };
    const TCase cases[] = {
        {{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00}, 2},
        {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, 3},
        {{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10}, 0},                      // 7 bytes
        {{0x09, 0x02, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0}, 0},    // BOF of length 8
        {{0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00, 0, 0}, 0},          // a chart
        {{0x09, 0x06, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, 0},          // no such generation
        {{'N', 'a', 'm', 'e', ';', 'V', 'a', 'l', 'u', 'e', '\n'}, 0},        // a text file
        {{0x09, 0x08, 0x06, 0x00, 0x00, 0x04, 0x10, 0x00, 0, 0}, 4},          // newer BOF naming BIFF4
        {{0x09, 0x08, 0x06, 0x00, 0x00, 0x05, 0x05, 0x00, 0, 0}, 0},          // a BIFF5 workbook globals
    };
    for (const auto& c : cases) EXPECT_EQ(CheckBytes(c.Bytes_), c.Generation);
    // A worksheet BOF of BIFF5 or BIFF8 in a bare stream is refused, not read with old layouts.
    for (uint8_t version : {0x05, 0x06}) {
        try {
            CheckBytes({0x09, 0x08, 0x06, 0x00, 0x00, version, 0x10, 0x00, 0, 0, 0x0A, 0, 0, 0});
            FAIL();
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), 7);
        }
    }
}

TEST(Biff2To4Stream, RecordsUpToAMadeUpEof) {
    // BOF, a NUMBER whose CONTINUE follows it, then 2 bytes of a header that never ends.
    const Bytes bytes = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0x03, 0x00, 0x03, 0x00, 0x05,
                         0x00, 0x01, 0x3C, 0x00, 0x01, 0x00, 0xAA, 0x08, 0x00};
    TMemoryStream input(bytes);
    TBiff2To4Stream s(input);
    ASSERT_TRUE(s.Check());
    s.ReadHeader();
    std::vector<int32_t> ids;
    Bytes body;
    TRecordPtr<TContinueRecord> chain;
    TRCX rcx;
    int32_t id = 0;
    do {
        s.ReadRecord(&rcx, id, body, chain);
        ids.push_back(id);
        if (id == 0x0003) {
            EXPECT_EQ(rcx.Row, 5);
            ASSERT_NE(chain, nullptr);
            EXPECT_EQ(chain->Data, Bytes{0xAA});
        }
    } while (id != 0x000A);
    EXPECT_EQ(ids, (std::vector<int32_t>{0x0009, 0x0003, 0x000A}));

    // A body longer than what is left: the bytes that are there, and the cut noted for the loader,
    // which leaves the record out.
    const Bytes cut = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0x03, 0x00, 0x20, 0x00, 0x01};
    TMemoryStream cutInput(cut);
    TBiff2To4Stream c(cutInput);
    ASSERT_TRUE(c.Check());
    c.ReadHeader();
    c.ReadRecord(nullptr, id, body, chain);
    int32_t announced = 0, held = 0;
    EXPECT_FALSE(c.TakeCutByEnd(announced, held));
    c.ReadRecord(nullptr, id, body, chain);
    EXPECT_EQ(id, 0x0003);
    EXPECT_EQ(body, Bytes{0x01});
    ASSERT_TRUE(c.TakeCutByEnd(announced, held));
    EXPECT_EQ(announced, 0x20);
    EXPECT_EQ(held, 1);
}

} // namespace
} // namespace tabulo
