// Pocket Excel framing and record conversions over the hand-built files of
// tests/data/OldBiff/make_pxl.py (versions 1 and 2).
#include <gtest/gtest.h>

#include <map>

#include "Formulas/FormulaTestWorkbook.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Biff/PxlRecords.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/XFList.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

using Bytes = std::vector<uint8_t>;

// What ReadPxl gathers from one file. Each XF refers to its fill and border by index, so it can
// only be read against the Fills and Borders of the same object. Window2, Selection and
// DefaultRowHeight keep the last record of their kind.
struct TPxlContents {
    int32_t Version = 0;
    std::vector<TRecordPtr<TFontRecord>> Fonts;
    std::map<int32_t, std::u16string> Formats;
    std::vector<TRecordPtr<TXFRecord>> XFs;
    TPatternList Fills;
    TBorderList Borders;
    std::vector<Bytes> Rows, ColInfos;
    std::map<std::string, std::string> Cells; // "A1" -> value text
    // Filled for number and label cells only, so at("A2") would throw: booleans and formulas leave
    // no entry.
    std::map<std::string, int32_t> CellXFs;
    std::vector<std::u16string> Sheets;
    std::vector<std::string> Names;
    Bytes Window2, Selection, DefaultRowHeight;
};

// Row and column count from 0: (2, 0) gives "A3". Only one letter is written, which limits columns
// to 0..25.
std::string Cell(int32_t row, int32_t col) { return std::string(1, char('A' + col)) + std::to_string(row + 1); }

// Converts records in file order, so each can rely on what earlier ones left in reader, externs
// and wb. xfOffset is added to the XF indexes of the file: with 21, index 1 becomes 22.
std::unique_ptr<TPxlContents> ReadPxl(const std::string& file, int32_t xfOffset = 0) {
    auto owned = std::make_unique<TPxlContents>();
    TPxlContents& c = *owned;
    TMemoryStream input(test::ReadFileBytes(test::DataDir() / "OldBiff" / file));
    TPxlReader reader(input);
    EXPECT_TRUE(reader.Check());
    TExternSheetList externs;
    test::TFormulaTestWorkbook wb;
    wb.Sheets = {u"Sheet1"};
    wb.Names.clear();
    // Formats are numbered by their order in the file: the first gets 233, the next 234.
    int32_t formatCounter = 233;
    Bytes body;
    std::string pendingString;
    // Turns the tokens of a converted BIFF8 record into text; the word at lengthOffset gives their
    // length. externs starts empty and is handed to the converters, so the entries are rebuilt to
    // its present count on each call, all standing for Sheet1.
    auto text = [&](const Bytes& biff8, int32_t lengthOffset, int32_t tokenOffset) {
        wb.Entries.clear();
        for (int32_t i = 0; i < externs.Count(); ++i) wb.Entries.push_back({u"", u"Sheet1", {}});
        bool agg = false, sub = false;
        auto list = ConvertBiff8ToInternal(nullptr, 0, 0, agg, sub, wb.Cache, false, BitOps::GetWord(biff8, lengthOffset),
                                           tokenOffset, biff8);
        TFormulaTextOptions o;
        o.OmitEquals = true;
        o.Workbook = &wb;
        return test::U8(TFormulaConvertInternalToText::TokensToText(*list, o));
    };
    for (;;) {
        reader.ReadHeader();
        const uint16_t id = reader.HeaderId();
        reader.ReadBody(body);
        // Cell records begin with a row word, a column byte and an XF word. They are read before
        // the kind of record is looked at, so the size checks keep short bodies from being read
        // past their end; other records ignore the values.
        const int32_t row = body.size() >= 3 ? BitOps::GetWord(body, 0) : 0;
        const int32_t col = body.size() >= 3 ? body[2] : 0;
        const int32_t xf = body.size() >= 5 ? BitOps::GetWord(body, 3) + xfOffset : 0;
        switch (id) {
        case PxlIds::Bof:
            // Has to come before the other conversions, many of which depend on the reader's
            // version.
            reader.SetVersionFromBof(body);
            c.Version = reader.Version();
            EXPECT_EQ(TPxlRecords::ConvertBof(body).size(), 16u);
            break;
        case PxlIds::Font:
            c.Fonts.push_back(TFontRecord::CreateFromBiff(TPxlRecords::ConvertFont(body, reader)));
            break;
        case PxlIds::Format:
            // body[0] is the length. ReadText takes the characters from the reader, not from body,
            // so it has to run before the next ReadHeader.
            c.Formats[formatCounter++] = reader.ReadText(body[0]);
            break;
        case PxlIds::XF:
            c.XFs.push_back(TXFRecord::CreateFromBiff8(TPxlRecords::ConvertXF(body, reader.Version()), nullptr, c.Fills,
                                                       c.Borders));
            break;
        case PxlIds::BoundSheet:
            c.Sheets.push_back(reader.ReadText(body[1]));
            break;
        case PxlIds::Name: {
            const Bytes name = TPxlRecords::ConvertName(body, reader, externs);
            TFunctionCache cache;
            auto record = TNameRecord::CreateFromBiff(nullptr, 0x0018, name, cache);
            TFormulaTextOptions o;
            o.OmitEquals = true;
            // Sized only now because ConvertName can add to externs, and the tokens below look
            // their sheet up in these entries.
            wb.Entries.assign(size_t(externs.Count()), {u"", u"Sheet1", {}});
            o.Workbook = &wb;
            c.Names.push_back(test::U8(record->GetName()) + "=" + test::U8(TFormulaConvertInternalToText::TokensToText(*record->Tokens, o)));
            // Kept in file order, since formula tokens refer to a name by its position.
            wb.Names.push_back(record->GetName());
            break;
        }
        case PxlIds::Row:
            c.Rows.push_back(TPxlRecords::ConvertRow(body, reader.Version(), xfOffset));
            break;
        case PxlIds::ColInfo:
            c.ColInfos.push_back(TPxlRecords::ConvertColInfo(body, reader.Version(), xfOffset, 36.5));
            break;
        case PxlIds::Number:
            c.Cells[Cell(row, col)] = std::to_string(BytesToDouble(body, 5));
            c.CellXFs[Cell(row, col)] = xf;
            break;
        case PxlIds::Label:
            c.Cells[Cell(row, col)] = test::U8(reader.ReadText(BitOps::GetWord(body, 5)));
            c.CellXFs[Cell(row, col)] = xf;
            break;
        case PxlIds::BoolErr:
            // A non-zero byte 6 marks an error value; otherwise byte 5 is the boolean.
            c.Cells[Cell(row, col)] = body[6] ? "error" : body[5] ? "TRUE" : "FALSE";
            break;
        case PxlIds::Formula: {
            const Bytes f = TPxlRecords::ConvertFormula(body, reader, xfOffset, externs);
            EXPECT_EQ(BitOps::GetWord(f, 4), xf);
            c.Cells[Cell(row, col)] = "=" + text(f, 20, 22);
            // A string result comes in a later record that names no cell, so the address is kept
            // for it.
            pendingString = Cell(row, col);
            break;
        }
        case PxlIds::String:
            // The length is a byte in version 1 and a word in version 2.
            c.Cells[pendingString] += " -> " + test::U8(reader.ReadText(reader.Version() == 1 ? body[0] : BitOps::GetWord(body, 0)));
            break;
        case PxlIds::Window2:
            c.Window2 = TPxlRecords::ConvertWindow2(body, reader.Version());
            break;
        case PxlIds::Selection:
            c.Selection = TPxlRecords::ConvertSelection(body);
            break;
        case PxlIds::DefaultRowHeight:
            c.DefaultRowHeight = TPxlRecords::ConvertDefaultRowHeight(body);
            break;
        default:
            break;
        }
        // An EOF with bytes still after it closes only a part of the file, so it must not end the
        // loop.
        if (id == PxlIds::Eof && reader.AtEndOfStream()) break;
    }
    return owned;
}

TEST(PxlRecords, BothVersionsGiveTheSameSheet) {
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        const auto owned = ReadPxl("pxl_v" + std::to_string(version) + ".pxl");
        const TPxlContents& c = *owned;
        EXPECT_EQ(c.Version, version);
        EXPECT_EQ(c.Sheets, std::vector<std::u16string>{u"Sheet1"});
        EXPECT_EQ(c.Cells.at("A1"), "3.250000");
        EXPECT_EQ(c.Cells.at("B1"), "hello");
        EXPECT_EQ(c.Cells.at("A2"), "TRUE");
        EXPECT_EQ(c.Cells.at("B2"), "=A1+1");
        EXPECT_EQ(c.Cells.at("A3"), "=\"ab\"&\"c\" -> abc");
        EXPECT_EQ(c.CellXFs.at("A1"), 1);

        // Fonts: colour byte 2 is palette index 10, bit 7 the automatic colour.
        ASSERT_EQ(c.Fonts.size(), 2u);
        EXPECT_EQ(c.Fonts[0]->Name, u"Arial");
        EXPECT_TRUE(c.Fonts[0]->Style & fsBold);
        EXPECT_EQ(c.Fonts[0]->Underline, fuSingle);
        EXPECT_TRUE(c.Fonts[0]->Color.Equals(TExcelColor::FromBiffIndex(10)));
        EXPECT_TRUE(c.Fonts[1]->Color.Equals(TExcelColor::FromBiffIndex(64)));
        EXPECT_TRUE(c.Fonts[1]->Style & fsItalic);

        // Formats count from 233; the second XF uses that one with a solid fill and a thin box.
        EXPECT_EQ(c.Formats.at(233), u"0.0%");
        ASSERT_EQ(c.XFs.size(), 2u);
        const TXFRecord& xf = *c.XFs[1];
        EXPECT_EQ(xf.FontIndex, 1);
        EXPECT_EQ(xf.FormatIndex, 233);
        EXPECT_EQ(xf.HAlignment, 3);
        EXPECT_EQ(xf.VAlignment, 2);
        const TTbuFillPattern& fill = c.Fills.Ref(xf.FillIndex);
        EXPECT_EQ(fill.Pattern, 2);
        EXPECT_TRUE(fill.FgColor.Equals(TExcelColor::FromBiffIndex(10)));
        EXPECT_TRUE(c.Fills.Ref(c.XFs[0]->FillIndex).Pattern == 1);
        const TTbuBorders& b = c.Borders.Ref(xf.BorderIndex);
        for (const TTbuOneBorder* line : {&b.Left, &b.Right, &b.Top, &b.Bottom}) EXPECT_EQ(line->Style, 1);
        // The four sides have distinct colours in version 2, so sides mixed up in the conversion
        // would show here.
        if (version == 2) {
            EXPECT_TRUE(b.Top.Color.Equals(TExcelColor::FromBiffIndex(10)));
            EXPECT_TRUE(b.Left.Color.Equals(TExcelColor::FromBiffIndex(11)));
            EXPECT_TRUE(b.Bottom.Color.Equals(TExcelColor::FromBiffIndex(64)));
            EXPECT_TRUE(b.Right.Color.Equals(TExcelColor::FromBiffIndex(12)));
        }

        // Version 1 keeps row heights in points.
        ASSERT_EQ(c.Rows.size(), 1u);
        auto row = TRowRecord::CreateFromBiff(c.Rows[0], nullptr);
        // The converted height is in twips, 20 to a point: 15 points in version 1 become 15 * 20 =
        // 300.
        EXPECT_EQ(BitOps::GetWord(c.Rows[0], 6), 300);
        // 0xE0 combines the bits for a hidden row (0x20), a custom height (0x40) and a row with
        // its own XF (0x80).
        EXPECT_EQ(c.Rows[0][12], 0xE0);
        EXPECT_EQ(BitOps::GetWord(c.DefaultRowHeight, 0), 2);
        EXPECT_EQ(BitOps::GetWord(c.DefaultRowHeight, 2), 255);
        ASSERT_EQ(c.ColInfos.size(), 1u);
        // Bytes 4 and 5 are the width in 1/256 of a character, low byte first. ReadPxl passes 36.5
        // units per pixel, so 64 * 36.5 = 2336 = 0x0920. Version 2 gives 0x0BB8 = 3000, for
        // columns 1 to 2 instead of column 1 alone.
        if (version == 1) // 64 pixels
            EXPECT_EQ(c.ColInfos[0], (Bytes{1, 0, 1, 0, 0x20, 0x09, 0, 0, 1, 0, 0, 0}));
        else
            EXPECT_EQ(c.ColInfos[0], (Bytes{1, 0, 2, 0, 0xB8, 0x0B, 0, 0, 1, 0, 0, 0}));
        // The words differ by 0x108: the bits for frozen panes (0x008) and for frozen without a
        // split (0x100) are set only for version 2.
        EXPECT_EQ(BitOps::GetWord(c.Window2, 0), version == 2 ? 0x1BE : 0xB6);
        // Pane 3, active cell B2 (row 1, column 1), then one range: rows 0 to 2 and columns 0 to
        // 1, which is A1:B3.
        EXPECT_EQ(c.Selection, (Bytes{3, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1}));
    }
}

TEST(PxlRecords, NamesAndTheirUse) {
    const auto c = ReadPxl("pxl_v2.pxl");
    EXPECT_EQ(c->Names, std::vector<std::string>{"Rate=Sheet1!$A$1"});
    EXPECT_EQ(c->Cells.at("C1"), "=Rate");
}

TEST(PxlRecords, XFsOfTheFileFollowThoseOfTheReceivingWorkbook) {
    // Stands for a workbook that already holds 21 XFs, 0 to 20, so XF 0 of the file lands on 21.
    const auto c = ReadPxl("pxl_v1.pxl", 21);
    EXPECT_EQ(c->CellXFs.at("A1"), 22);
    EXPECT_EQ(c->CellXFs.at("B1"), 21);
    EXPECT_EQ(BitOps::GetWord(c->Rows[0], 14), 21);
}

TEST(PxlRecords, TheCheckAndUnknownRecords) {
    // The bytes are the BOF id 0x09, a version word and a type word, low byte first. Versions
    // 0x010E and 0x010F pass with type 0x0005; type 0x0010, version 0x000A, a BOF one byte short
    // and CSV text are refused.
    auto check = [](const Bytes& b) {
        TMemoryStream in(b);
        TPxlReader r(in);
        return r.Check();
    };
    EXPECT_TRUE(check({0x09, 0x0E, 0x01, 0x05, 0x00}));
    EXPECT_TRUE(check({0x09, 0x0F, 0x01, 0x05, 0x00, 0x0A}));
    EXPECT_FALSE(check({0x09, 0x0E, 0x01, 0x10, 0x00})); // a worksheet BOF first
    EXPECT_FALSE(check({0x09, 0x0A, 0x00, 0x05, 0x00}));
    EXPECT_FALSE(check({0x09, 0x09, 0x00, 0x05}));
    EXPECT_FALSE(check({'a', ',', 'b', '\r', '\n', '1', ',', '2'}));

    // No length stands between the id of a record and its body, so an unknown record cannot be
    // stepped over and its header has to throw.
    TMemoryStream in(Bytes{0x09, 0x09, 0x00, 0x05, 0x00, 0x63});
    TPxlReader r(in);
    ASSERT_TRUE(r.Check());
    Bytes body;
    r.ReadHeader();
    r.ReadBody(body);
    r.SetVersionFromBof(body);
    try {
        r.ReadHeader();
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 61);
        EXPECT_EQ(test::U8(e.Message()),
                  "The Pocket Excel file (pxl) is not on a format Tabulo can understand. Unknown Token: \"0x63\" ");
    }
    // The stream ends: a made-up EOF; a body cut short is invalid.
    TMemoryStream cut(Bytes{0x09, 0x09, 0x00, 0x05, 0x00, 0x03, 0x00});
    TPxlReader rc(cut);
    ASSERT_TRUE(rc.Check());
    rc.ReadHeader();
    rc.ReadBody(body);
    rc.ReadHeader();
    EXPECT_EQ(rc.HeaderId(), PxlIds::Number);
    EXPECT_THROW(rc.ReadBody(body), ETabuloXlsAdapterException);
    // Bit 7 selects the automatic colour, index 64; a palette value is raised by 8, so 2 becomes
    // 10.
    EXPECT_EQ(TPxlRecords::MapColor(0x80), 64);
    EXPECT_EQ(TPxlRecords::MapColor(0x02), 10);
    r.SetVersionFromBof(Bytes{0x0E, 0x01}); // the first BOF set the version; later ones leave it
    EXPECT_EQ(r.Version(), 1);
    TMemoryStream other(Bytes{});
    // The version is taken from the bytes passed in, so an empty stream will do here.
    TPxlReader unknown(other);
    EXPECT_THROW(unknown.SetVersionFromBof(Bytes{5, 0}), ETabuloXlsAdapterException);
}

} // namespace
} // namespace tabulo
