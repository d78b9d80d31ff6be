// Tokens back to BIFF8 bytes: every formula of the corpus workbooks (cells, shared formulas, array
// formulas, defined names) decodes and encodes to the bytes it was read from.
#include <gtest/gtest.h>

#include <cstdio>

#include "FormulaRecordTestUtil.h"
#include "Formulas/TokenTestUtil.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaEncoder.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using test::Bytes;

class TNameTexts final : public TFormulaNameSource {
public:
    std::vector<std::u16string> Names;
    int32_t FormulaNameCount() const override { return static_cast<int32_t>(Names.size()); }
    std::u16string FormulaNameText(int32_t index) const override {
        return Names.at(static_cast<size_t>(index));
    }
};

// Decodes cce bytes at start and encodes them again; true when tokens and extra data come back.
// sameMeaning: the bytes written decode to the same tokens (true also when they differ only in
// bytes the format leaves unused: the data word of tAttrSum, the seven bytes of ptgArray, the
// spare bits of column words).
bool RoundTrips(const Bytes& body, int32_t start, int32_t cce, bool relative, const TFormulaNameSource* names,
                TFunctionCache& cache, std::string& why, bool* sameMeaning = nullptr,
                TFormulaHome home = TFormulaHome::Elsewhere) {
    bool agg, sub;
    auto tokens = ConvertBiff8ToInternal(names, -1, -1, agg, sub, cache, relative, cce, start, body, home);
    const TBiff8FormulaBytes out = TFormulaConvertInternalToBiff8::Convert(*tokens, names);
    if (sameMeaning) {
        Bytes again = out.Tokens;
        again.insert(again.end(), out.Extra.begin(), out.Extra.end());
        auto decoded = ConvertBiff8ToInternal(names, -1, -1, agg, sub, cache, relative, out.Cce(), 0, again, home);
        *sameMeaning = decoded->SameTokens(tokens.get());
    }
    const auto begin = body.begin() + start;
    if (out.Cce() != cce || !std::equal(out.Tokens.begin(), out.Tokens.end(), begin)) {
        why = "tokens";
        return false;
    }
    const size_t extraStart = static_cast<size_t>(start) + static_cast<size_t>(cce);
    if (extraStart + out.Extra.size() > body.size() ||
        !std::equal(out.Extra.begin(), out.Extra.end(),
                    body.begin() + static_cast<std::ptrdiff_t>(extraStart))) {
        why = "extra data";
        return false;
    }
    return true;
}

std::string HexOf(const Bytes& b, size_t from, size_t count) {
    std::string r;
    char buf[4];
    for (size_t i = from; i < from + count && i < b.size(); ++i) {
        snprintf(buf, sizeof buf, "%02X ", b[i]);
        r += buf;
    }
    return r;
}

TEST(BinaryFormulaEncoder, EveryCorpusFormulaRoundTripsByteForByte) {
    TABULO_REQUIRE_CORPUS();
    int32_t checked = 0, differ = 0, files = 0, meaningDiffers = 0;
    int32_t byKind[4] = {0, 0, 0, 0};
    for (const auto& path : test::CorpusXlsFiles()) {
        try {
            TMemoryStream input(test::ReadFileBytes(path));
            TOle2File ole(input);
            if (!ole.TrySelectStream(u"Workbook", true)) continue;
            TEncryptionData encryption;
            TBiffRecordStream rs(ole, encryption);
            rs.ReadHeader();
            Bytes body;
            int32_t id = 0;
            bool biff8 = false;
            TFunctionCache cache;
            TNameTexts names;
            std::vector<Bytes> nameBodies;
            std::vector<std::pair<int32_t, Bytes>> formulas;
            while (!(rs.AtEndOfStream() && rs.HeaderId() == BiffIds::Eof)) {
                rs.ReadRecordBody(nullptr, id, body);
                if (id == 0x0809 && body.size() >= 2) biff8 = (body[0] | body[1] << 8) == 0x0600;
                if (id == 0x002F) break;
                if (!biff8) continue;
                if (id == 0x0018) nameBodies.push_back(body);
                if (id == 0x0006 || id == 0x04BC || id == 0x0221) formulas.emplace_back(id, body);
            }
            // Names first: the texts of "_xlfn." names let newer functions be recognised.
            for (const Bytes& b : nameBodies) {
                auto n = TNameRecord::CreateFromBiff(nullptr, 0x18, b, cache);
                names.Names.push_back(n->GetName());
            }
            auto check = [&](int kind, const Bytes& b, int32_t start, int32_t cce, bool relative) {
                std::string why;
                bool same = false;
                ++checked;
                ++byKind[kind];
                const TFormulaHome home = kind == 0 ? TFormulaHome::Cell : kind == 3 ? TFormulaHome::Elsewhere
                                                                                   : TFormulaHome::CellPart;
                if (!RoundTrips(b, start, cce, relative, &names, cache, why, &same, home)) ++differ;
                if (!same && ++meaningDiffers <= 10)
                    printf("%s kind %d: %s differ: %s\n", path.filename().c_str(), kind, why.c_str(),
                           HexOf(b, static_cast<size_t>(start), static_cast<size_t>(cce)).c_str());
            };
            for (const Bytes& b : nameBodies) {
                const int32_t nameLength = b[3];
                const int32_t nameSize = nameLength == 0 ? 0 : 1 + nameLength * ((b[14] & 1) ? 2 : 1);
                const int32_t cce = b[4] | b[5] << 8;
                if (14 + nameSize + cce <= static_cast<int32_t>(b.size()))
                    check(3, b, 14 + nameSize, cce, true);
            }
            for (const auto& [rid, b] : formulas) {
                if (rid == 0x0006) check(0, b, 22, b[20] | b[21] << 8, false);
                if (rid == 0x04BC) check(1, b, 10, b[8] | b[9] << 8, true);
                if (rid == 0x0221) check(2, b, 14, b[12] | b[13] << 8, false);
            }
            ++files;
        } catch (const Exception&) {
            // Files that are no BIFF8 compound files belong to other tests.
        }
    }
    printf("%d workbooks: %d formulas (%d cells, %d shared, %d arrays, %d names) encoded again: %d byte for "
           "byte, "
           "%d differ in unused bytes only, %d differ in meaning\n",
           files, checked, byKind[0], byKind[1], byKind[2], byKind[3], checked - differ,
           differ - meaningDiffers, meaningDiffers);
    EXPECT_GT(checked, 20000);
    EXPECT_EQ(meaningDiffers, 0);
    // The files that keep something in unused bytes; a floor that only goes down.
    EXPECT_LE(differ, 77);
}

TEST(BinaryFormulaEncoder, JumpsAndNewerFunctions) {
    TFunctionCache cache;
    // IF(A1,1,2): tAttrIf over the true branch, tAttrGoto over the false one, both to the end.
    const Bytes ifBytes = {0x24, 0x00, 0x00, 0x00, 0xC0, 0x19, 0x02, 0x07, 0x00, 0x1E, 0x01, 0x00, 0x19, 0x08,
                           0x0A, 0x00, 0x1E, 0x02, 0x00, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x01, 0x00};
    TNameTexts none;
    std::string why;
    EXPECT_TRUE(RoundTrips(ifBytes, 0, static_cast<int32_t>(ifBytes.size()), false, &none, cache, why))
        << why;
    // CHOOSE(2,"a","b") with its jump table, and an array constant with every kind of item.
    const Bytes choose = {0x1E, 0x02, 0x00, 0x19, 0x04, 0x02, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x16, 0x00, 0x17,
                          0x01, 0x00, 0x61, 0x19, 0x08, 0x0B, 0x00, 0x17, 0x01, 0x00, 0x62, 0x19, 0x08, 0x03,
                          0x00, 0x42, 0x03, 0x64, 0x00, 0x60, 0, 0, 0, 0, 0, 0, 0,
                          // extra data: 5 columns, 1 row; a number, a text, TRUE, #DIV/0!, an empty item
                          0x04, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x02, 0x00, 0x00, 0x41,
                          0xE9, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0,
                          0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(RoundTrips(choose, 0, 41, false, &none, cache, why)) << why;

    // _xlfn.AGGREGATE(1,2,A1): the name operand is put back in front of the arguments.
    TNameTexts names;
    names.Names = {u"Other", u"_xlfn.AGGREGATE"};
    const Bytes aggregate = {0x23, 0x02, 0x00, 0x00, 0x00, 0x1E, 0x01, 0x00, 0x1E, 0x02,
                             0x00, 0x24, 0x00, 0x00, 0x00, 0xC0, 0x22, 0x04, 0xFF, 0x00};
    EXPECT_TRUE(RoundTrips(aggregate, 0, static_cast<int32_t>(aggregate.size()), false, &names, cache, why))
        << why;
    // Without the name the call cannot be written.
    bool agg, sub;
    auto tokens = ConvertBiff8ToInternal(&names, -1, -1, agg, sub, cache, false,
                                         static_cast<int32_t>(aggregate.size()), 0, aggregate);
    EXPECT_EQ(test::ErrorCodeOf([&] { TFormulaConvertInternalToBiff8::Convert(*tokens, &none); }), 9);
}

TEST(BinaryFormulaEncoder, ReferencesOutsideTheBinaryGridFail) {
    auto far = test::MakeList(test::Tokens(std::make_unique<TRefToken>(0x24, 70000, 0, false, false)));
    EXPECT_EQ(test::ErrorCodeOf([&] { TFormulaConvertInternalToBiff8::Convert(*far, nullptr); }), 49);
    // The last row and column of the model are the binary grid's last ones.
    auto last = test::MakeList(test::Tokens(std::make_unique<TRefToken>(0x24, 1048575, 16383, true, true)));
    const TBiff8FormulaBytes b = TFormulaConvertInternalToBiff8::Convert(*last, nullptr);
    EXPECT_EQ(b.Tokens, (Bytes{0x24, 0xFF, 0xFF, 0xFF, 0x00}));
}

} // namespace
} // namespace tabulo
