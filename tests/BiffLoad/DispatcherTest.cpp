// Record order rules of the BIFF8 loader and its dispatcher, on small workbook streams made here:
// shared, array and table formulas, STRING results, labels, hyperlink tooltips, raw records,
// substreams and the records that end a load.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Biff/BiffTestUtil.h"
#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"

// The compound-file builder of the Biff tests, compiled into this executable too.
#include "Biff/BiffTestUtil.cpp" // NOLINT(bugprone-suspicious-include)

using namespace tabulo;

namespace {

using TBytes = std::vector<uint8_t>;

void Put16(TBytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Put16Into(TBytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutDouble(TBytes& b, double d) {
    uint8_t x[8];
    std::memcpy(x, &d, 8);
    b.insert(b.end(), x, x + 8);
}

struct TStreamBuilder {
    TBytes Bytes;
    TStreamBuilder& Rec(uint16_t id, const TBytes& body) {
        Put16(Bytes, id);
        Put16(Bytes, static_cast<uint32_t>(body.size()));
        Bytes.insert(Bytes.end(), body.begin(), body.end());
        return *this;
    }
    TStreamBuilder& Bof(uint16_t type) {
        TBytes b;
        Put16(b, 0x0600);
        Put16(b, type);
        Put16(b, 0x0DBB);
        Put16(b, 0x07CC);
        Put32(b, 0);
        Put32(b, 0x0106);
        return Rec(0x0809, b);
    }
    TStreamBuilder& Eof() { return Rec(0x000A, {}); }
};

TBytes Cell(uint16_t row, uint16_t col, uint16_t xf = 15) {
    TBytes b;
    Put16(b, row);
    Put16(b, col);
    Put16(b, xf);
    return b;
}

TBytes Number(uint16_t row, uint16_t col, double v) {
    TBytes b = Cell(row, col);
    PutDouble(b, v);
    return b;
}

// FORMULA with a cached number (or, with stringResult, a string announced for a STRING record) and
// the given tokens.
TBytes Formula(uint16_t row, uint16_t col, const TBytes& tokens, double cached, bool stringResult = false,
               uint16_t options = 0) {
    TBytes b = Cell(row, col);
    if (stringResult) {
        b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
    } else {
        PutDouble(b, cached);
    }
    Put16(b, options);
    Put32(b, 0);
    Put16(b, static_cast<uint32_t>(tokens.size()));
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

TBytes PtgExp(uint16_t row, uint16_t col) {
    TBytes t{0x01};
    Put16(t, row);
    Put16(t, col);
    return t;
}

// ptgRefN to the cell to the left (relative row 0, relative column -1), times 2.
TBytes SharedTokens() {
    TBytes t{0x4C};
    Put16(t, 0);
    Put16(t, 0xC000 | 0xFF); // column -1, both relative
    t.insert(t.end(), {0x1E, 2, 0, 0x05});
    return t;
}

TBytes ShrFmla(uint16_t firstRow, uint16_t lastRow, uint8_t col, const TBytes& tokens) {
    TBytes b;
    Put16(b, firstRow);
    Put16(b, lastRow);
    b.push_back(col);
    b.push_back(col);
    Put16(b, 0);
    Put16(b, static_cast<uint32_t>(tokens.size()));
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

TBytes BiffString(std::string_view s) {
    TBytes b;
    Put16(b, static_cast<uint32_t>(s.size()));
    b.push_back(0);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

TBytes BoundSheet(std::string_view name) {
    TBytes b;
    Put32(b, 0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// The cells name XF 15, the first cell format of a workbook: fifteen style formats before it.
void AddCellFormats(TStreamBuilder& s) {
    for (int i = 0; i < 16; ++i) {
        TBytes xf(20, 0);
        if (i < 15) Put16Into(xf, 4, 0xFFF4);
        s.Rec(0x00E0, xf);
    }
}

// A workbook of one worksheet whose records are given.
std::vector<uint8_t> OneSheetFile(const std::function<void(TStreamBuilder&)>& sheetRecords,
                                  const std::function<void(TStreamBuilder&)>& globalsRecords = {}) {
    TStreamBuilder s;
    s.Bof(0x0005);
    if (globalsRecords) globalsRecords(s);
    AddCellFormats(s);
    s.Rec(0x0085, BoundSheet("Sheet1"));
    s.Eof();
    s.Bof(0x0010);
    sheetRecords(s);
    s.Eof();
    // Large enough for regular sectors.
    while (s.Bytes.size() < 4200) s.Rec(0x0000, {}); // never reached: after the last sheet
    return test::BuildFile({{u"Workbook", s.Bytes}}).Bytes();
}

using test::AdapterCode;

// Loads file, keeping each damaged-record report's message and place; any other report fails.
std::unique_ptr<test::TLoadedXls> LoadTellingRecords(std::vector<uint8_t> file, std::vector<std::u16string>& messages,
                                                     std::vector<TRecordPlace>& places) {
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
        ASSERT_EQ(e.ErrorType(), TabuloError_XlsDamagedRecord) << test::U8(e.Message());
        const auto& d = static_cast<const TXlsDamagedRecordError&>(e);
        messages.push_back(d.Message());
        places.push_back({d.RecordId, d.StreamPosition, d.SheetIndex});
    };
    auto book = test::LoadXlsBytes(std::move(file));
    TabuloTrace::OnError = nullptr;
    return book;
}

TCellValue Value(const test::TLoadedXls& book, int32_t row, int32_t col) {
    TCellValue v;
    int32_t xf;
    book.Workbook->Sheets()[0]->Cells->GetCellValue(row, col, xf, v);
    return v;
}

} // namespace

TEST(Dispatcher, SharedFormulaReachesEveryCellOfItsRange) {
    // B1 = A1*2 as the master, B2 and B3 pointing at it; the cached values are kept.
    auto file = OneSheetFile([](TStreamBuilder& s) {
        for (uint16_t r = 0; r < 3; ++r) s.Rec(0x0203, Number(r, 0, r + 1));
        s.Rec(0x0006, Formula(0, 1, PtgExp(0, 1), 2, false, 0x0008));
        s.Rec(0x04BC, ShrFmla(0, 2, 1, SharedTokens()));
        s.Rec(0x0006, Formula(1, 1, PtgExp(0, 1), 4, false, 0x0008));
        s.Rec(0x0006, Formula(2, 1, PtgExp(0, 1), 6, false, 0x0008));
    });
    auto book = test::LoadXlsBytes(file);
    for (int r = 0; r < 3; ++r) {
        const TCellValue v = Value(*book, r, 1);
        ASSERT_EQ(v.Kind, TCellType::Formula) << r;
        EXPECT_EQ(v.FormulaResult.Number, 2.0 * (r + 1)) << r;
    }
    auto* sheet = book->Workbook->Sheets()[0];
    auto* b3 = static_cast<TFormulaRecord*>(sheet->Cells->GetSlot(2, 1).GetRecord());
    int32_t mr, mc;
    EXPECT_FALSE(b3->GetSharedFormulaKey(mr, mc)); // now holds the tokens of its own
}

// The master cell of a shared formula is read without a token list of its own: the SHRFMLA after
// it gives it the formula before the cell is stored. What follows the SHRFMLA (a STRING result,
// the cells of the range) still finds it; a master whose ptgExp names another cell keeps its
// formula under that cell (and under the range's first cell); a SHRFMLA whose tokens run past it,
// or that is cut short before them, costs only the formula.
TEST(Dispatcher, MastersTakeTheirSharedFormulaBeforeTheyAreStored) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        for (uint16_t r = 0; r < 4; ++r) s.Rec(0x0203, Number(r, 0, r + 1));
        s.Rec(0x0006, Formula(0, 1, PtgExp(0, 1), 0, true, 0x0008));
        s.Rec(0x04BC, ShrFmla(0, 1, 1, SharedTokens()));
        s.Rec(0x0207, BiffString("two"));
        s.Rec(0x0006, Formula(1, 1, PtgExp(0, 1), 4, false, 0x0008));
        // A master naming a cell that is none of the range's.
        s.Rec(0x0006, Formula(2, 1, PtgExp(9, 9), 6, false, 0x0008));
        s.Rec(0x04BC, ShrFmla(2, 3, 1, SharedTokens()));
        s.Rec(0x0006, Formula(3, 1, PtgExp(9, 9), 8, false, 0x0008));
        // Shared tokens no cell can hold in place of its own (a lone ptgExp): the master gets a copy.
        s.Rec(0x0006, Formula(0, 2, PtgExp(0, 2), 1, false, 0x0008));
        s.Rec(0x04BC, ShrFmla(0, 0, 2, PtgExp(7, 7)));
    });
    auto book = test::LoadXlsBytes(file);
    TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
    for (int32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        TFormulaRecord* f = cells.GetFormula(r, 1);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->IsSharedMasterWaiting());
        EXPECT_EQ(f->GetFormulaText(&cells), u"=A" + std::u16string(1, char16_t(u'1' + r)) + u"*2");
        EXPECT_EQ(f->Options & TFormulaRecord::OptionShared, 0);
        if (r > 0) EXPECT_EQ(f->GetFormulaResult().Number, 2.0 * (r + 1));
    }
    EXPECT_EQ(cells.GetFormula(0, 1)->GetFormulaResult().StringValue, u"two");
    // The copy is a lone pointer at a cell that holds no array: no formula, and the cell keeps its
    // value.
    EXPECT_EQ(cells.GetFormula(0, 2), nullptr);
    int32_t copyXF = 0;
    TCellValue copyValue;
    cells.GetDisplayValue(0, 2, copyXF, copyValue);
    EXPECT_EQ(copyValue.AsNumber(), 1);

    auto sharedOf = [](TBytes damaged) {
        return OneSheetFile([&](TStreamBuilder& s) {
            s.Rec(0x0006, Formula(0, 1, PtgExp(0, 1), 2, false, 0x0008));
            s.Rec(0x04BC, damaged);
        });
    };
    // Tokens running past the record cost only the formula: the master keeps its value.
    auto past = test::LoadXlsBytes(sharedOf({0, 0, 0, 0, 1, 1, 0, 0, 9, 0, 0x1E}));
    TCellList& kept = *past->Workbook->Sheets()[0]->Cells;
    EXPECT_EQ(kept.GetFormula(0, 1), nullptr);
    int32_t xf = 0;
    TCellValue value;
    kept.GetDisplayValue(0, 1, xf, value);
    EXPECT_EQ(value.AsNumber(), 2);
    // A record too short for its token length costs the formula the same way.
    for (const TBytes& cut : {TBytes{0, 0, 0}, TBytes{0, 0, 0, 0, 1, 1, 0, 0}}) {
        auto shortRecord = test::LoadXlsBytes(sharedOf(cut));
        TCellList& cells = *shortRecord->Workbook->Sheets()[0]->Cells;
        EXPECT_EQ(cells.GetFormula(0, 1), nullptr);
        cells.GetDisplayValue(0, 1, xf, value);
        EXPECT_EQ(value.AsNumber(), 2);
    }
}

// A lone ptgExp or ptgTbl pointing at a cell that holds no shared or array formula, or no table,
// is no formula: the cell keeps the value the file stored, and the record is told with its place,
// the cell and the cell it points at (the two as one report of FORMULA records, counted).
TEST(Dispatcher, PointersToNoFormulaAreToldWithTheirCells) {
    int64_t first = 0;
    auto file = OneSheetFile([&](TStreamBuilder& s) {
        s.Rec(0x0203, Number(0, 0, 1));
        first = static_cast<int64_t>(s.Bytes.size());
        s.Rec(0x0006, Formula(0, 1, PtgExp(9, 9), 7, false, 0x0008));
        TBytes table{0x02};
        Put16(table, 1);
        Put16(table, 2);
        s.Rec(0x0006, Formula(1, 2, table, 8, false, 0x0008));
    });
    std::vector<std::u16string> messages;
    std::vector<TRecordPlace> places;
    auto book = LoadTellingRecords(file, messages, places);
    TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
    EXPECT_EQ(cells.GetFormula(0, 1), nullptr);
    EXPECT_EQ(cells.GetFormula(1, 2), nullptr);
    EXPECT_EQ(Value(*book, 0, 1).AsNumber(), 7);
    EXPECT_EQ(Value(*book, 1, 2).AsNumber(), 8);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"Error reading record: the FORMULA record (0x0006) at stream position " +
                               test::U16(std::to_string(first)) +
                               u" of sheet 1: the formula of cell B1 points at the shared or array formula of cell "
                               u"J10, and there is none: the cell keeps its stored value without a formula (and 1 "
                               u"more damaged records of this kind)");
    EXPECT_EQ(places[0].Id, 0x0006);
    EXPECT_EQ(places[0].Position, first);
    EXPECT_EQ(places[0].Sheet, 1);
}

// A NAME whose token length is 0 while bytes follow its name (no menu or help text of the record
// takes them) lost its formula: the name keeps its place without one, and is told.
TEST(Dispatcher, ANameWhoseTokenLengthLostItsFormulaIsTold) {
    std::vector<std::u16string> told;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { told.push_back(e.Message()); };
    auto book = test::LoadXlsBytes(OneSheetFile([](TStreamBuilder& s) { s.Rec(0x0203, Number(0, 0, 1)); },
                                                [](TStreamBuilder& s) {
                                                    s.Rec(0x0018, {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   'A', 'b', 'c', 0x1E, 1, 0});
                                                    s.Rec(0x0018, {0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   'D', 'e', 'f', 0x1E, 1, 0});
                                                }));
    TabuloTrace::OnError = nullptr;
    const TNameRecordList& names = book->Workbook->Globals().Names;
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names[0]->GetName(), u"Abc");
    EXPECT_EQ(names[1]->GetName(), u"Def");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with(u"Error reading record: the NAME record (0x0018) at stream position "))
        << test::U8(told[0]);
    EXPECT_TRUE(told[0].ends_with(u" of the workbook globals: its token length is 0, and 3 bytes follow its name: "
                                  u"the name keeps no formula"))
        << test::U8(told[0]);
}

// A name token naming no name reads as #NAME?, and a call of a function the format does not have as
// a call of an unknown one: what they named is lost, told with the record, its place and the cell
// or name whose formula holds it. A name may name one defined after it; through this workbook's own
// EXTERNSHEET entry a ptgNameX names the workbook's names.
TEST(Dispatcher, TokensNamingNothingAreTold) {
    const auto nameRecord = [](char16_t letter, const TBytes& tokens) {
        TBytes b{0, 0, 0, 3};
        Put16(b, static_cast<uint32_t>(tokens.size()));
        b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(letter), 'n', 'm'});
        b.insert(b.end(), tokens.begin(), tokens.end());
        return b;
    };
    const auto ptgName = [](uint16_t index) {
        TBytes t{0x43};
        Put16(t, index);
        Put16(t, 0);
        return t;
    };
    const auto ptgNameX = [](uint16_t index) {
        TBytes t{0x59, 0, 0};
        Put16(t, index);
        Put16(t, 0);
        return t;
    };
    struct Case {
        const char* What;
        TBytes FirstName;   // tokens of the name "Anm"
        TBytes CellTokens;  // of B1
        const char* Told;   // what follows the record's place; empty: nothing told
        uint16_t Record;
    };
    const Case cases[] = {
        {"names naming each other", ptgName(2), ptgName(1), "", 0},
        {"a name naming no name", ptgName(3), ptgName(1),
         ": the formula of the name \"Anm\" names defined name 3, and the workbook defines 2: the name reads as "
         "#NAME?",
         0x0018},
        {"a cell naming no name", ptgName(2), ptgName(9),
         ": the formula of cell B1 names defined name 9, and the workbook defines 2: the name reads as #NAME?",
         0x0006},
        {"a cell naming no name of its own book", ptgName(2), ptgNameX(7),
         ": the formula of cell B1 names name 7 of the book of EXTERNSHEET entry 0, which holds 2: the name reads "
         "as #NAME?",
         0x0006},
        {"a cell calling a function the format does not have", ptgName(2), TBytes{0x1E, 1, 0, 0x42, 0x01, 0x77, 0x02},
         ": the formula of cell B1 calls function 631, which the format does not have: the call reads as Unknown631",
         0x0006},
        {"a name of index 0", ptgName(0), ptgName(1),
         ": the formula of the name \"Anm\" names defined name 0, and the workbook defines 2: the name reads as "
         "#NAME?",
         0x0018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto file = OneSheetFile([&](TStreamBuilder& s) { s.Rec(0x0006, Formula(0, 1, c.CellTokens, 5)); },
                                 [&](TStreamBuilder& s) {
                                     s.Rec(0x01AE, {1, 0, 1, 4});
                                     s.Rec(0x0017, {1, 0, 0, 0, 0, 0, 0, 0});
                                     s.Rec(0x0018, nameRecord(u'A', c.FirstName));
                                     s.Rec(0x0018, nameRecord(u'B', ptgName(1)));
                                 });
        std::vector<std::u16string> told;
        std::vector<TRecordPlace> places;
        auto book = LoadTellingRecords(file, told, places);
        ASSERT_EQ(book->Workbook->Globals().Names.Count(), 2);
        if (!*c.Told) {
            EXPECT_TRUE(told.empty()) << test::U8(told[0]);
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].ends_with(test::U16(c.Told))) << test::U8(told[0]);
        EXPECT_EQ(places[0].Id, c.Record);
        EXPECT_GT(places[0].Position, 0);
        EXPECT_EQ(places[0].Sheet, c.Record == 0x0018 ? 0 : 1);
    }
}

// A token byte with its reserved bit 7 set, an attribute of two kinds, a relative reference token
// (a shared formula's) in a cell's own formula, or a plain reference with relative flags in a
// shared formula, is a form no writer makes: the formula reads as the other bits say, told
// once a formula with the record, its place and the cell; the valid forms are told nothing.
TEST(Dispatcher, TokenFormsNoWriterMakesAreTold) {
    struct Case {
        const char* What;
        TBytes Tokens;     // of B1
        const char* Told;  // what follows the record's place; empty: nothing told
        bool Shared = false; // B1 the master of a shared formula of these tokens
    };
    const Case cases[] = {
        {"a reference", {0x44, 2, 0, 0, 0xC0}, ""},
        {"a reference with bit 7", {0xC4, 2, 0, 0, 0xC0},
         ": the formula of cell B1 has token byte 0xC4 at byte 0 of its tokens, whose bit 7 is reserved: it reads "
         "as 0x44"},
        {"two such tokens, told once", {0x9E, 1, 0, 0x9E, 2, 0, 0x83},
         ": the formula of cell B1 has token byte 0x9E at byte 0 of its tokens, whose bit 7 is reserved: it reads "
         "as 0x1E"},
        {"a sum attribute", {0x44, 2, 0, 0, 0xC0, 0x19, 0x10, 0, 0}, ""},
        {"a space attribute that keeps a formula volatile", {0x19, 0x41, 0, 1, 0x1E, 1, 0}, ""},
        {"an attribute of two kinds", {0x44, 2, 0, 0, 0xC0, 0x19, 0x06, 0, 0},
         ": the formula of cell B1 has an attribute token of options 0x06 at byte 5 of its tokens, which name no "
         "one kind: it reads as one of them"},
        {"a relative reference", {0x4C, 2, 0, 0, 0xC0},
         ": the formula of cell B1 holds relative reference token 0x4C, which only shared formulas hold: it reads "
         "relative to the cell"},
        {"a relative area", {0x2D, 0, 0, 1, 0, 0, 0xC0, 0, 0xC0, 0x42, 1, 4, 0},
         ": the formula of cell B1 holds relative reference token 0x2D, which only shared formulas hold: it reads "
         "relative to the cell"},
        {"a shared formula's relative reference", SharedTokens(), "", true},
        {"a shared formula's absolute reference", {0x44, 0, 0, 0, 0, 0x1E, 2, 0, 0x05}, "", true},
        {"a shared formula's reference with relative flags", {0x44, 0, 0, 0, 0xC0, 0x1E, 2, 0, 0x05},
         ": the shared or array formula of cell B1 holds reference token 0x44 with relative flags, where a shared "
         "formula holds a relative reference token: it reads as the cell it names",
         true},
        {"a shared formula's area with relative flags", {0x25, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x42, 1, 4, 0},
         ": the shared or array formula of cell B1 holds reference token 0x25 with relative flags, where a shared "
         "formula holds a relative reference token: it reads as the cell it names",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto file = OneSheetFile([&](TStreamBuilder& s) {
            if (!c.Shared) {
                s.Rec(0x0006, Formula(0, 1, c.Tokens, 5));
                return;
            }
            s.Rec(0x0006, Formula(0, 1, PtgExp(0, 1), 5, false, 0x0008));
            s.Rec(0x04BC, ShrFmla(0, 0, 1, c.Tokens));
        });
        std::vector<std::u16string> told;
        std::vector<TRecordPlace> places;
        auto book = LoadTellingRecords(file, told, places);
        if (!*c.Told) {
            EXPECT_TRUE(told.empty()) << test::U8(told[0]);
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].ends_with(test::U16(c.Told))) << test::U8(told[0]);
        EXPECT_EQ(places[0].Id, c.Shared ? 0x04BC : 0x0006);
        EXPECT_GT(places[0].Position, 0);
        EXPECT_EQ(places[0].Sheet, 1);
    }
}

TEST(Dispatcher, FormulaOrderRules) {
    struct Case {
        const char* Name;
        std::function<void(TStreamBuilder&)> Records;
        int Error;
    } cases[] = {
        // A SHRFMLA, ARRAY or TABLE whose first cell's FORMULA is missing or is no pointer to it
        // (damaged) still has its range: it costs no more than the formula it lacks.
        {"SHRFMLA without formula", [](TStreamBuilder& s) { s.Rec(0x04BC, ShrFmla(0, 0, 0, SharedTokens())); }, -1},
        {"SHRFMLA after a plain formula",
         [](TStreamBuilder& s) {
             s.Rec(0x0006, Formula(0, 0, {0x1E, 1, 0}, 1));
             s.Rec(0x04BC, ShrFmla(0, 0, 0, SharedTokens()));
         },
         -1},
        {"STRING without formula", [](TStreamBuilder& s) { s.Rec(0x0207, BiffString("x")); }, 4},
        {"TABLE without formula", [](TStreamBuilder& s) { s.Rec(0x0236, TBytes(16, 0)); }, -1},
        {"stray CONTINUE", [](TStreamBuilder& s) { s.Rec(0x003C, {1, 2}).Rec(0x003C, {3}); }, -1},
        {"HLINKTOOLTIP without HLINK", [](TStreamBuilder& s) { s.Rec(0x0800, TBytes(12, 0)); }, 4},
        // A cell in the formula's own slot frees the formula: what would have followed it has no
        // formula left to go to (the NUMBER case wrote into the freed formula).
        {"STRING after a NUMBER replacing its formula",
         [](TStreamBuilder& s) {
             s.Rec(0x0006, Formula(0, 0, {0x17, 1, 0, 'x'}, 0, true));
             s.Rec(0x0203, Number(0, 0, 1.5));
             s.Rec(0x0207, BiffString("x"));
         },
         4},
        {"STRING after an RK replacing its formula",
         [](TStreamBuilder& s) {
             s.Rec(0x0006, Formula(0, 0, {0x17, 1, 0, 'x'}, 0, true));
             TBytes rk = Cell(0, 0);
             Put32(rk, 3u << 2 | 2);
             s.Rec(0x027E, rk);
             s.Rec(0x0207, BiffString("x"));
         },
         4},
    };
    // A record out of its order (Error) costs its sheet from there on, told with its error: the
    // workbook opens.
    for (const auto& c : cases) {
        auto file = OneSheetFile(c.Records);
        int code = 0;
        const std::vector<std::string> reports = test::TracedReports([&] { test::LoadXlsBytes(file); }, &code);
        EXPECT_EQ(code, -1) << c.Name;
        if (c.Error < 0) continue;
        const std::string error = test::U8(XlsMessages::FormatMessage(static_cast<TXlsErr>(c.Error), {}, -1));
        EXPECT_TRUE(test::AnyReportHolds(reports, {error, "sheet 1 keeps the records read before it"})) << c.Name;
    }
}

TEST(Dispatcher, StringResultAndArrayAttachBeforeTheCellIsStored) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x0006, Formula(0, 0, {0x17, 2, 0, 'h', 'i'}, 0, true));
        s.Rec(0x0207, BiffString("hi there"));
        // {=1} over A2:A3: FORMULA with ptgExp, then ARRAY.
        s.Rec(0x0006, Formula(1, 0, PtgExp(1, 0), 1));
        TBytes array;
        Put16(array, 1);
        Put16(array, 2);
        array.push_back(0);
        array.push_back(0);
        Put16(array, 0);
        Put32(array, 0);
        Put16(array, 3);
        array.insert(array.end(), {0x1E, 1, 0});
        s.Rec(0x0221, array);
        s.Rec(0x0006, Formula(2, 0, PtgExp(1, 0), 1));
    });
    auto book = test::LoadXlsBytes(file);
    const TCellValue a1 = Value(*book, 0, 0);
    ASSERT_EQ(a1.Kind, TCellType::Formula);
    EXPECT_EQ(a1.FormulaResult.StringValue, u"hi there");
    const TCellValue a2 = Value(*book, 1, 0);
    ASSERT_EQ(a2.Kind, TCellType::Formula);
    EXPECT_EQ(a2.FormulaSpan.RowCount(), 2);
}

TEST(Dispatcher, LabelsBecomeSharedStrings) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        TBytes label = Cell(0, 0);
        auto text = BiffString("Carex");
        label.insert(label.end(), text.begin(), text.end());
        s.Rec(0x0204, label);
        TBytes rich = Cell(1, 0);
        text = BiffString("Carex");
        rich.insert(rich.end(), text.begin(), text.end());
        Put16(rich, 1);
        Put16(rich, 2);
        Put16(rich, 5);
        s.Rec(0x00D6, rich);
    });
    auto book = test::LoadXlsBytes(file);
    EXPECT_EQ(Value(*book, 0, 0).RichText.Value, u"Carex");
    EXPECT_EQ(Value(*book, 1, 0).RichText.Value, u"Carex");
    // Plain and rich texts are two entries of the table.
    EXPECT_EQ(book->Workbook->Globals().SST.Count(), 2);
}

// MULRK and MULBLANK are read item by item from their bodies: the cells are those their record
// objects hand out, also for a column run past the last column and for bodies with no whole item.
TEST(Dispatcher, MultipleCellRecordsGiveTheCellsOfTheirRecordObjects) {
    // Row, first column, n items (XF and, for MULRK, the RK of the integer 10 * (i + 1)), the last
    // column word, then extra stray bytes.
    auto body = [](bool blanks, uint16_t first, int items, int stray) {
        TBytes b;
        Put16(b, 3);
        Put16(b, first);
        for (int i = 0; i < items; ++i) {
            Put16(b, 15);
            if (!blanks) Put32(b, static_cast<uint32_t>(10 * (i + 1)) << 2 | 2);
        }
        Put16(b, static_cast<uint32_t>(first + items - 1));
        for (int i = 0; i < stray; ++i) b.push_back(0xEE);
        return b;
    };
    struct TCase {
        const char* Name;
        bool Blanks;
        uint16_t First;
        int Items, Stray;
        int Expected;  // cells stored
    };
    const TCase cases[] = {
        {"three numbers", false, 2, 3, 0, 3},
        {"three blanks", true, 2, 3, 0, 3},
        {"numbers run past the last column", false, 16382, 4, 0, 2},
        {"blanks run past the last column", true, 16383, 3, 0, 1},
        {"numbers wholly past the last column", false, 16384, 2, 0, 0},
        {"one number", false, 0, 1, 0, 1},
        {"no item", false, 5, 0, 0, 0},
        {"blanks, no item", true, 5, 0, 0, 0},
        {"no item, one stray byte", false, 5, 0, 1, 0},
        {"numbers with a stray partial item", false, 7, 2, 5, 3},
        {"blanks with a stray byte", true, 7, 2, 1, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes data = body(c.Blanks, c.First, c.Items, c.Stray);
        auto book = test::LoadXlsBytes(OneSheetFile([&](TStreamBuilder& s) { s.Rec(c.Blanks ? 0x00BE : 0x00BD, data); }));
        TCellList expected;
        if (c.Blanks)
            expected.AddMultipleRecord(MakeRecord<TMulBlankRecord>(data, nullptr), 3);
        else
            expected.AddMultipleRecord(MakeRecord<TMulRKRecord>(data, nullptr), 3);
        const TCellList& loaded = *book->Workbook->Sheets()[0]->Cells;
        ASSERT_EQ(loaded.Count(), expected.Count());
        int stored = 0;
        for (int32_t col = 0; col <= 16383; ++col) {
            if (col == 12) col = 16370;
            TCellValue want, got;
            int32_t wantXF, gotXF;
            expected.GetCellValue(3, col, wantXF, want);
            loaded.GetCellValue(3, col, gotXF, got);
            EXPECT_EQ(got.Kind, want.Kind) << col;
            EXPECT_EQ(got.Number, want.Number) << col;
            EXPECT_EQ(gotXF < 0, wantXF < 0) << col;
            if (gotXF >= 0) ++stored;
        }
        EXPECT_EQ(stored, c.Expected);
    }
}

TEST(Dispatcher, UnknownAndDroppedRecords) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x0203, Number(0, 0, 1.5));
        s.Rec(0x00D7, {1, 2, 3, 4});      // DBCELL: dropped
        s.Rec(0x0777, {9, 9});            // unknown: kept raw
        s.Rec(0x1033, {});                // a chart record id: kept raw as well
        s.Rec(0x0203, Number(1, 0, 2.5));
        s.Rec(0x01B8, TBytes(32, 0));     // HLINK, then its tooltip
        s.Rec(0x0800, TBytes(12, 0));
        // A substream no drawing object took stays whole, its EOF does not end the sheet.
        s.Bof(0x0020);
        s.Rec(0x1002, TBytes(16, 0));
        s.Eof();
        s.Rec(0x0203, Number(2, 0, 3.5));
    });
    auto book = test::LoadXlsBytes(file);
    EXPECT_EQ(Value(*book, 2, 0).Number, 3.5);
    auto* sheet = book->Workbook->Sheets()[0];
    ASSERT_TRUE(sheet->MiscWorksheetEnd);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < sheet->MiscWorksheetEnd->Count(); ++i) ids.push_back((*sheet->MiscWorksheetEnd)[i]->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{0x0777, 0x1033, 0x0809, 0x1002, 0x000A}));
    ASSERT_TRUE(sheet->HyperLinks);
    ASSERT_EQ(sheet->HyperLinks->Count(), 1);
    EXPECT_TRUE(sheet->HyperLinks->GetItem(0).ScreenTip);
}

TEST(Dispatcher, GlobalsRecords) {
    auto file = OneSheetFile([](TStreamBuilder& s) { s.Rec(0x0203, Number(0, 0, 1)); },
                             [](TStreamBuilder& s) {
                                 s.Rec(0x0022, {1, 0});          // DATEMODE: 1904
                                 s.Rec(0x0010, {1, 2, 3, 4});    // DELTA of 4 bytes: 0
                                 s.Rec(0x00E1, {});              // INTERFACEHDR ...
                                 s.Rec(0x00C1, {0, 0});          // ... kept with it
                                 s.Rec(0x00E2, {});
                                 s.Rec(0x0999, {7});              // unknown: the other records
                             });
    auto book = test::LoadXlsBytes(file);
    const auto& g = book->Workbook->Globals();
    EXPECT_TRUE(g.Date1904);
    EXPECT_EQ(g.CalcOptions.Delta, 0.0);
    EXPECT_EQ(g.FileEncryption.InterfaceRecords.Count(), 3);
    ASSERT_GE(g.MiscLast.Count(), 1);
    EXPECT_EQ(g.MiscLast[g.MiscLast.Count() - 1]->GetId(), 0x0999);
}

TEST(Dispatcher, FilePassThatNoPasswordFitsIsRefused) {
    // An obfuscation record with key and verifier 0: neither the default nor an empty password fits.
    auto file = OneSheetFile([](TStreamBuilder&) {}, [](TStreamBuilder& s) { s.Rec(0x002F, TBytes(6, 0)); });
    try {
        test::LoadXlsBytes(file);
        FAIL() << "loaded";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 52);
    }
}

// A sheet's BOF of another version (one changed byte of the version word) where the directory
// places a sheet: the sheet reads as one of the workbook's version, told.
TEST(Dispatcher, OldBofVersionOfASheetIsTold) {
    TStreamBuilder s;
    s.Bof(0x0005);
    s.Rec(0x0085, BoundSheet("S"));
    s.Eof();
    TBytes bof;
    Put16(bof, 0x0500);
    Put16(bof, 0x0010);
    bof.resize(16, 0);
    s.Rec(0x0809, bof);
    s.Eof();
    while (s.Bytes.size() < 4200) s.Rec(0x0000, {});
    auto file = test::BuildFile({{u"Workbook", s.Bytes}}).Bytes();
    int code = 0;
    const std::vector<std::string> reports = test::TracedReports([&] { test::LoadXlsBytes(file); }, &code);
    EXPECT_EQ(code, -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("names version 0x0500 where sheet 1 begins"), std::string::npos) << reports[0];
}

// A formula repeated byte for byte in later cells (logical cells as =TRUE and =FALSE, =$D$1*2 on every other row) is
// decoded once more at its second cell, and from then on the cells share its tokens; formulas
// with different data (=D1+1, =D3+1) keep their own. Every cell reads as written.
TEST(Dispatcher, CellsRepeatingAFormulaShareItsTokens) {
    auto book = test::LoadXls(test::DataDir() / "Biff" / "lo-repeated-formulas.xls");
    TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
    for (int32_t row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        TFormulaRecord* logical = cells.GetFormula(row, 0);
        ASSERT_NE(logical, nullptr);
        // TRUE first appears in row 0 and again in row 2; FALSE in rows 1 and 3.
        EXPECT_EQ(logical->HasDeferredTokens(), row >= 2);
        EXPECT_EQ(logical->GetFormulaText(&cells), row % 2 == 0 ? u"=TRUE" : u"=FALSE");
        EXPECT_EQ(logical->GetFormulaResult().ValueType, fvBoolean);
        if (row % 2 != 0) continue;
        TFormulaRecord* absolute = cells.GetFormula(row, 1);
        TFormulaRecord* relative = cells.GetFormula(row, 2);
        ASSERT_TRUE(absolute && relative);
        EXPECT_EQ(absolute->HasDeferredTokens(), row >= 2);
        EXPECT_FALSE(relative->HasDeferredTokens());
        EXPECT_EQ(absolute->GetFormulaText(&cells), u"=$D$1*2");
        EXPECT_EQ(relative->GetFormulaText(&cells), u"=D" + std::u16string(1, char16_t(u'1' + row)) + u"+1");
        EXPECT_EQ(absolute->GetFormulaResult().Number, 10);
    }
    // Two runs of TRUE, two shared formulas with the same data: one formula serves both.
    for (int32_t row : {0, 1, 2, 4, 5, 6, 7}) {
        TFormulaRecord* f = cells.GetFormula(row, 4);
        ASSERT_NE(f, nullptr) << row;
        EXPECT_TRUE(f->HasDeferredTokens()) << row;
        EXPECT_EQ(f->GetFormulaText(&cells), u"=TRUE") << row;
    }
}

// A sheet of formula cells, more than one block of them in memory: cells of a shared formula,
// cells repeating one formula, and formulas of their own. Cells freed in the middle (overwritten,
// deleted) leave the others whole, and the last go with the workbook.
TEST(Dispatcher, FormulaCellsFreedOneByOneLeaveTheOthersWhole) {
    constexpr uint16_t Rows = 700; // a workbook stream over 64 KiB
    auto file = OneSheetFile([](TStreamBuilder& s) {
        for (uint16_t r = 0; r < Rows; ++r) {
            s.Rec(0x0203, Number(r, 0, r));
            s.Rec(0x0006, Formula(r, 1, PtgExp(0, 1), 2.0 * r, false, 0x0008));
            if (r == 0) s.Rec(0x04BC, ShrFmla(0, Rows - 1, 1, SharedTokens()));
            s.Rec(0x0006, Formula(r, 2, {0x1D, 1}, 1)); // =TRUE
            s.Rec(0x0006, Formula(r, 3, {0x1E, static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(r >> 8)}, r));
        }
    });
    auto book = test::LoadXlsBytes(file);
    auto TextOf = [](int32_t v) {
        const std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    };
    TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
    for (int32_t r = 0; r < Rows; r += 2) {
        cells.SetNumberValue(r, 1, -1, -1);
        cells.DeleteCell(r, 2);
        if (r % 4 == 0) cells.SetNumberValue(r, 3, -1, -1);
    }
    for (int32_t r = 0; r < Rows; ++r) {
        SCOPED_TRACE(r);
        const std::u16string row = TextOf(r + 1);
        TFormulaRecord* shared = cells.GetFormula(r, 1);
        TFormulaRecord* repeated = cells.GetFormula(r, 2);
        TFormulaRecord* own = cells.GetFormula(r, 3);
        ASSERT_EQ(shared != nullptr, r % 2 != 0);
        ASSERT_EQ(repeated != nullptr, r % 2 != 0);
        ASSERT_EQ(own != nullptr, r % 4 != 0);
        if (shared) {
            EXPECT_EQ(shared->GetFormulaText(&cells), u"=A" + row + u"*2");
            EXPECT_EQ(shared->GetFormulaResult().Number, 2.0 * r);
            EXPECT_EQ(repeated->GetFormulaText(&cells), u"=TRUE");
        }
        if (own) EXPECT_EQ(own->GetFormulaText(&cells), u"=" + TextOf(r));
    }
}

// An OBJ or TXO that no drawing record stands before (older writers put objects right after the
// cells) is kept among the sheet's other records and reported; the cells around it load. The
// records of one kind are told in one report, naming the first one's place and how many there
// were.
TEST(Dispatcher, ObjectsWithoutTheirShapeAreKeptAndReported) {
    std::vector<int32_t> reported;
    std::vector<TRecordPlace> places;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        ASSERT_EQ(info.ErrorType(), TabuloError_XlsUnplacedRecord);
        reported.push_back(static_cast<const TXlsUnplacedRecordError&>(info).RecordId);
        places.push_back(info.RecordPlace());
        EXPECT_EQ(info.Message(), reported.back() == 0x5D
                                      ? u"Record with ID 0x5D is invalid (and 2 more records of this kind)"
                                      : u"Record with ID 0x1B6 is invalid");
    };
    int64_t firstObject = 0;
    auto file = OneSheetFile([&](TStreamBuilder& s) {
        s.Rec(0x0203, Number(0, 0, 1.5));
        firstObject = static_cast<int64_t>(s.Bytes.size());
        s.Rec(0x005D, TBytes(26, 0)); // OBJ
        s.Rec(0x01B6, TBytes(18, 0)); // TXO
        s.Rec(0x005D, TBytes(26, 0));
        s.Rec(0x005D, TBytes(26, 0));
        s.Rec(0x0203, Number(1, 0, 2.5));
    });
    auto book = test::LoadXlsBytes(file);
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(Value(*book, 0, 0).Number, 1.5);
    EXPECT_EQ(Value(*book, 1, 0).Number, 2.5);
    auto* sheet = book->Workbook->Sheets()[0];
    ASSERT_TRUE(sheet->MiscWorksheetEnd);
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < sheet->MiscWorksheetEnd->Count(); ++i) kept.push_back((*sheet->MiscWorksheetEnd)[i]->GetId());
    EXPECT_EQ(kept, (std::vector<int32_t>{0x005D, 0x01B6, 0x005D, 0x005D}));
    EXPECT_EQ(reported, (std::vector<int32_t>{0x005D, 0x01B6}));
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].Id, 0x005D);
    EXPECT_EQ(places[0].Sheet, 1);
    EXPECT_EQ(places[0].Position, firstObject);
    EXPECT_EQ(places[1].Position, firstObject + 4 + 26);
}

// The same in a real file: LibreOffice's .xls of a sheet with a note, whose OBJ a script moved in
// front of the drawing records (make_loose_objects.py), so that it stands alone and the note's
// shape has none. The cells read as xlrd reads them.
TEST(Dispatcher, ALibreOfficeFileWithAnObjectAfterTheCellsOpens) {
    auto book = test::LoadXls(test::DataDir() / "Biff" / "lo-loose-obj.xls");
    TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
    auto text = [&](int32_t row, int32_t col) {
        TCellValue v;
        int32_t xf;
        cells.GetCellValue(row, col, xf, v);
        return v.RichText.Value;
    };
    EXPECT_EQ(text(0, 0), u"name");
    EXPECT_EQ(Value(*book, 0, 1).Number, 1.5);
    EXPECT_EQ(text(1, 0), u"second");
    EXPECT_EQ(Value(*book, 1, 1).Number, 2);
}

// Protection, merged cells and hyperlinks go to their models; damaged ones are dropped and
// reported, and the cells load all the same.
TEST(Dispatcher, SheetRecordModels) {
    TBytes badLink(32, 0);
    badLink[28] = 0x10;                   // a description ...
    Put32(badLink, 500);                  // ... of 500 characters that are not there
    TBytes merge = {2, 0};
    for (uint16_t v : {1, 2, 1, 2, 5, 4, 0, 1}) Put16(merge, v); // B2:C3 and an inverted range
    TBytes feat(27, 0);
    feat[0] = 0x68;
    feat[1] = 0x08;
    feat[12] = 2;
    feat[19] = 9;                         // nine ranges, none there
    TBytes sharing = {1, 0, 0x4B, 0xCE, 30, 0, 0, 'a'}; // a user name of 30 characters, one there
    auto file = OneSheetFile(
        [&](TStreamBuilder& s) {
            s.Rec(0x0012, {1, 0});            // PROTECT
            s.Rec(0x0013, {0x2B, 0x1A});      // PASSWORD
            s.Rec(0x0063, {0, 0});            // OBJPROTECT off
            s.Rec(0x0203, Number(0, 0, 1.5));
            s.Rec(0x00E5, merge);
            s.Rec(0x01B8, badLink);
            s.Rec(0x0800, TBytes(8, 0));      // the tooltip of the dropped link
            s.Rec(0x0868, feat);
            s.Rec(0x0203, Number(1, 0, 2.5));
        },
        [&](TStreamBuilder& s) {
            s.Rec(0x0019, {1, 0});            // WINDOWPROTECT
            s.Rec(0x0012, {0, 0});            // PROTECT of the structure, off
            s.Rec(0x005B, sharing);
            s.Rec(0x0086, {});                // WRITEPROT
        });
    std::vector<int32_t> dropped;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
        if (e.ErrorType() == TabuloError_XlsDamagedRecord)
            dropped.push_back(static_cast<const TXlsDamagedRecordError&>(e).RecordId);
    };
    auto book = test::LoadXlsBytes(file);
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(Value(*book, 1, 0).Number, 2.5);
    EXPECT_EQ(dropped, (std::vector<int32_t>{0x005B, 0x00E5, 0x01B8, 0x0800, 0x0868}));
    auto* sheet = book->Workbook->Sheets()[0];
    ASSERT_TRUE(sheet->MergedCells);
    EXPECT_EQ(sheet->MergedCells->Count(), 1);
    EXPECT_EQ(sheet->HyperLinks->Count(), 0);
    const TSheetProtectionOptions o = sheet->GetProtectionOptions();
    EXPECT_TRUE(o.Contents && !o.Objects && o.Scenarios && o.SelectLockedCells);
    EXPECT_EQ(sheet->Protection->Password->GetVerifier(), 0x1A2B);
    const TWorkbookGlobals& g = book->Workbook->Globals();
    EXPECT_TRUE(g.Protection.WindowProtect && g.Protection.WindowProtect->IsProtected());
    EXPECT_FALSE(g.Protection.Protect->IsProtected());
    EXPECT_FALSE(g.FileEncryption.FileSharing);
    EXPECT_TRUE(g.FileEncryption.WriteProt);
}

// A stored protected range keeps its title as written, one the editing interface refuses too.
TEST(Dispatcher, ProtectedRangeKeepsItsStoredTitle) {
    TBytes feat(27, 0);
    feat[0] = 0x68;
    feat[1] = 0x08;
    feat[12] = 2;                         // a protection feature ...
    feat[19] = 1;                         // ... with one range, B1
    for (uint16_t v : {0, 0, 1, 1}) Put16(feat, v);
    feat.insert(feat.end(), 8, 0);        // no security descriptor, no password
    feat.insert(feat.end(), {2, 0, 0, 'r', '1'});
    int32_t reports = 0;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo&) { ++reports; };
    auto book = test::LoadXlsBytes(OneSheetFile([&](TStreamBuilder& s) { s.Rec(0x0868, feat); }, {}));
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(reports, 0);
    const auto& ranges = book->Workbook->Sheets()[0]->Protection->ProtectedRanges;
    ASSERT_EQ(ranges.Count(), 1);
    EXPECT_EQ(ranges.GetItem(0).Name, u"r1");
}

// Damaged records of one kind (FEAT, merged cells, hyperlinks and their tooltips, view records)
// are told once a sheet: the first one's record, position and sheet, and how many more the sheet
// held; each kind keeps its place among the reports, and another sheet's faults have lines of
// their own.
TEST(Dispatcher, DamagedRecordsOfOneKindAreToldOnceWithTheirCount) {
    TBytes feat(27, 0);
    feat[0] = 0x68;
    feat[1] = 0x08;
    feat[12] = 2;
    feat[19] = 9; // nine ranges, none there
    TBytes merge = {1, 0};
    for (uint16_t v : {5, 4, 0, 1}) Put16(merge, v); // an inverted range
    TBytes badLink(32, 0);
    badLink[28] = 0x10;
    Put32(badLink, 500); // a description of 500 characters that are not there
    std::map<int32_t, int64_t> first;
    const auto sheet = [&](TStreamBuilder& s, int copies) {
        for (int i = 0; i < copies; ++i) {
            for (auto [id, body] : {std::pair{0x0868, feat}, std::pair{0x00E5, merge}, std::pair{0x01B8, badLink},
                                    std::pair{0x0800, TBytes(8, 0)}, std::pair{0x0041, TBytes{1, 0, 1, 0}}}) {
                first.emplace(id, static_cast<int64_t>(s.Bytes.size()));
                s.Rec(static_cast<uint16_t>(id), body);
            }
            s.Rec(0x0203, Number(static_cast<uint16_t>(i), 0, i + 0.5));
        }
    };
    TStreamBuilder s;
    s.Bof(0x0005);
    const size_t directory = s.Bytes.size();
    s.Rec(0x0085, BoundSheet("Sheet1"));
    s.Rec(0x0085, BoundSheet("Sheet2"));
    AddCellFormats(s);
    s.Eof();
    const auto sheetAt = [&](int index) {
        const uint32_t at = static_cast<uint32_t>(s.Bytes.size());
        const size_t field = directory + 4 + (4 + BoundSheet("Sheet1").size()) * static_cast<size_t>(index);
        for (int b = 0; b < 4; ++b) s.Bytes[field + b] = static_cast<uint8_t>(at >> (8 * b));
    };
    sheetAt(0);
    s.Bof(0x0010);
    sheet(s, 3);
    s.Eof();
    sheetAt(1);
    s.Bof(0x0010);
    sheet(s, 1);
    s.Eof();
    while (s.Bytes.size() < 4200) s.Rec(0x0000, {});
    struct TSeen {
        int32_t Id;
        int64_t Position;
        int32_t Sheet;
        std::u16string Message;
    };
    std::vector<TSeen> seen;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
        ASSERT_EQ(e.ErrorType(), TabuloError_XlsDamagedRecord) << test::U8(e.Message());
        const auto& d = static_cast<const TXlsDamagedRecordError&>(e);
        seen.push_back({d.RecordId, d.StreamPosition, d.SheetIndex, d.Message()});
    };
    auto book = test::LoadXlsBytes(test::BuildFile({{u"Workbook", s.Bytes}}).Bytes());
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(Value(*book, 2, 0).Number, 2.5);
    const std::vector<int32_t> kinds = {0x0868, 0x00E5, 0x01B8, 0x0800, 0x0041};
    ASSERT_EQ(seen.size(), 2 * kinds.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(test::U8(seen[i].Message));
        const int32_t kind = kinds[i % kinds.size()];
        const int32_t sheetNumber = i < kinds.size() ? 1 : 2;
        EXPECT_EQ(seen[i].Id, kind);
        EXPECT_EQ(seen[i].Sheet, sheetNumber);
        if (sheetNumber == 1) {
            EXPECT_EQ(seen[i].Position, first.at(kind));
            EXPECT_NE(seen[i].Message.find(u"at stream position " + test::U16(std::to_string(first.at(kind))) +
                                           u" of sheet 1"),
                      std::u16string::npos);
            EXPECT_TRUE(seen[i].Message.ends_with(u" (and 2 more damaged records of this kind)"));
        } else {
            EXPECT_GT(seen[i].Position, first.at(kind));
            EXPECT_NE(seen[i].Message.find(u" of sheet 2"), std::u16string::npos);
            EXPECT_EQ(seen[i].Message.find(u"(and "), std::u16string::npos);
        }
    }
}

// ---- printing and view records ----

namespace {

TBytes DoubleBody(double d) {
    TBytes b;
    PutDouble(b, d);
    return b;
}

TBytes ViewBegin(uint8_t tag) {
    TBytes b(16, 0);
    b[0] = tag;
    b.resize(64, 0);
    return b;
}

// HEADERFOOTER for the view whose GUID starts with tag (0: the sheet), different first page, a
// first-page header of the given count and text.
TBytes HeaderFooter(uint8_t tag, uint16_t count, std::string_view text) {
    TBytes b(38, 0);
    b[0] = 0x9C;
    b[1] = 0x08;
    b[12] = tag;
    b[28] = 0x02 | 0x04;
    b[34] = static_cast<uint8_t>(count);
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

} // namespace

TEST(Dispatcher, CustomViewTakesThePrintRecordsMetWhileItIsOpen) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x0026, DoubleBody(1.25));                        // the sheet's left margin
        s.Rec(0x01AA, ViewBegin(7));
        s.Rec(0x001D, {3, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1}); // B2
        s.Rec(0x001B, {1, 0, 4, 0, 0, 0, 255, 0});
        s.Rec(0x0026, DoubleBody(2.5));
        s.Rec(0x0014, BiffString("view header"));
        s.Rec(0x009D, {1, 0});
        s.Rec(0x01AB, {1, 0});
        s.Rec(0x0027, DoubleBody(0.5)); // the sheet's again
        s.Rec(0x089C, HeaderFooter(7, 5, "first"));
        s.Rec(0x089C, HeaderFooter(9, 3, "nop")); // no such view: dropped
        s.Rec(0x089C, HeaderFooter(0, 5, "sheet"));
    });
    auto book = test::LoadXlsBytes(file);
    TSheet& sheet = *book->Workbook->Sheets()[0];
    EXPECT_EQ(sheet.PageSetup->LeftMargin, 1.25);
    EXPECT_EQ(sheet.PageSetup->RightMargin, 0.5);
    EXPECT_EQ(sheet.PageSetup->HeaderFooter.FirstHeader, u"sheet");
    EXPECT_EQ(sheet.SheetGlobals->HPageBreaks->Count(), 0);
    ASSERT_EQ(sheet.CustomViews->Count(), 1);
    const TCustomView& view = *sheet.CustomViews->Views[0];
    EXPECT_EQ(view.Guid().D1, 7u);
    EXPECT_EQ(view.PageSetup.LeftMargin, 2.5);
    EXPECT_EQ(view.PageSetup.RightMargin, -1);
    EXPECT_EQ(view.PageSetup.HeaderFooter.DefaultHeader, u"view header");
    EXPECT_EQ(view.PageSetup.HeaderFooter.FirstHeader, u"first");
    EXPECT_TRUE(view.PageSetup.HeaderFooter.DifferentFirst);
    EXPECT_EQ(view.HPageBreaks.Count(), 1);
    EXPECT_EQ(view.Selection.GetActiveCell(3), TCellAddress::Create(2, 2));
    EXPECT_EQ(view.AutoFilter.FilterColumnCount, 1);
    EXPECT_EQ(sheet.SortAndFilter->AutoFilter.FilterColumnCount, -1);
    EXPECT_EQ(sheet.GetViewPageSetup(view.Guid()), &view.PageSetup);
    EXPECT_EQ(sheet.GetViewPageSetup(TGuid()), sheet.PageSetup.get());
    EXPECT_EQ(sheet.GetViewAutoFilter(view.Guid()), &view.AutoFilter);
    TGuid other;
    other.D1 = 9;
    EXPECT_EQ(sheet.GetViewPageSetup(other), nullptr);
    EXPECT_EQ(sheet.GetViewAutoFilter(other), nullptr);
}

TEST(Dispatcher, DamagedViewRecordsAreDroppedAndReportedWhileCellsLoad) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x088B, TBytes(14, 0));                       // PLV too short for its view bits
        s.Rec(0x00A0, {1, 0});                              // SCL without denominator
        s.Rec(0x0041, {1, 0, 1, 0});                        // PANE cut short
        s.Rec(0x0097, {7, 0});                              // SYNC cut short
        s.Rec(0x089C, HeaderFooter(0, 40, "only a bit"));   // count beyond the data
        s.Rec(0x0203, Number(0, 0, 42));
        s.Rec(0x00A0, {3, 0, 4, 0});
    });
    std::vector<int32_t> reported;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
        if (e.ErrorType() == TabuloError_XlsDamagedRecord)
            reported.push_back(static_cast<const TXlsDamagedRecordError&>(e).RecordId);
    };
    auto book = test::LoadXlsBytes(file);
    TabuloTrace::OnError = nullptr;
    EXPECT_EQ(reported, (std::vector<int32_t>{0x088B, 0x00A0, 0x0041, 0x0097, 0x089C}));
    EXPECT_EQ(Value(*book, 0, 0).Number, 42);
    TSheet& sheet = *book->Workbook->Sheets()[0];
    EXPECT_EQ(sheet.Window->Plv, nullptr);
    EXPECT_EQ(sheet.Window->Pane, nullptr);
    EXPECT_EQ(sheet.Window->Scl->GetZoom(), 75);
    EXPECT_EQ(sheet.PageSetup->HeaderFooter.FirstHeader, u"");
}

TEST(Dispatcher, PivotViewsAreCountedBySxView) {
    auto file = OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x00B0, TBytes(44, 0));
        s.Rec(0x00B1, TBytes(8, 0));
        s.Rec(0x00B2, TBytes(8, 0));
        s.Rec(0x00B0, TBytes(44, 0));
        s.Rec(0x0100, TBytes(20, 0));
        s.Rec(0x0097, {5, 0, 2, 0});
    });
    auto book = test::LoadXlsBytes(file);
    TSheet& sheet = *book->Workbook->Sheets()[0];
    EXPECT_EQ(sheet.PivotViews->PivotTableCount(), 2);
    EXPECT_EQ(sheet.PivotViews->Records.Count(), 5);
    ASSERT_TRUE(sheet.SheetGlobals->Sync);
    EXPECT_EQ(sheet.SheetGlobals->Sync->Row, 5);
    EXPECT_EQ(sheet.SheetGlobals->Sync->Col, 2);
}

namespace {

// An escher record header: version and instance, type, length.
TBytes EscherHeader(uint16_t verInst, uint16_t type, uint32_t length) {
    TBytes b;
    Put16(b, verInst);
    Put16(b, type);
    Put32(b, length);
    return b;
}

// A sheet drawing of one shape (id 1025) whose ClientData atom waits for its OBJ record.
TBytes OneShapeDrawing() {
    TBytes patriarch = EscherHeader(0x1, 0xF009, 16);
    patriarch.resize(patriarch.size() + 16, 0);
    TBytes sp = EscherHeader(0x0002, 0xF00A, 8);
    Put32(sp, 1024);
    Put32(sp, 5);
    TBytes patriarchShape = EscherHeader(0xF, 0xF004, static_cast<uint32_t>(patriarch.size() + sp.size()));
    patriarchShape.insert(patriarchShape.end(), patriarch.begin(), patriarch.end());
    patriarchShape.insert(patriarchShape.end(), sp.begin(), sp.end());
    TBytes shapeSp = EscherHeader(0x0CA2, 0xF00A, 8);
    Put32(shapeSp, 1025);
    Put32(shapeSp, 0xA00);
    TBytes anchor = EscherHeader(0, 0xF010, 18);
    anchor.resize(anchor.size() + 18, 0);
    TBytes client = EscherHeader(0, 0xF011, 0);
    TBytes shape = EscherHeader(0xF, 0xF004, static_cast<uint32_t>(shapeSp.size() + anchor.size() + client.size()));
    for (const TBytes* part : {&shapeSp, &anchor, &client}) shape.insert(shape.end(), part->begin(), part->end());
    TBytes group = EscherHeader(0xF, 0xF003, static_cast<uint32_t>(patriarchShape.size() + shape.size()));
    group.insert(group.end(), patriarchShape.begin(), patriarchShape.end());
    group.insert(group.end(), shape.begin(), shape.end());
    TBytes dg = EscherHeader(0x0010, 0xF008, 8);
    Put32(dg, 2);
    Put32(dg, 1025);
    TBytes root = EscherHeader(0xF, 0xF002, static_cast<uint32_t>(dg.size() + group.size()));
    root.insert(root.end(), dg.begin(), dg.end());
    root.insert(root.end(), group.begin(), group.end());
    return root;
}

TBytes ObjBody(uint16_t type, uint16_t id) {
    TBytes b;
    Put16(b, 0x15);
    Put16(b, 18);
    Put16(b, type);
    Put16(b, id);
    Put16(b, 0x4011);
    b.resize(b.size() + 12, 0);
    Put32(b, 0);
    return b;
}

TBytes NoteBody(uint16_t row, uint16_t col, uint16_t objId) {
    TBytes b;
    Put16(b, row);
    Put16(b, col);
    Put16(b, 0);
    Put16(b, objId);
    Put16(b, 2);
    b.insert(b.end(), {0, 'J', 'o', 0});
    return b;
}

} // namespace

// The records after an object's OBJ: a chart object without its chart substream costs its drawing
// alone, told with the drawing record, its place and its sheet, and the sheet keeps its cells
// before and after it; a picture takes the IMDATA record after it; a note binds to the shape its
// object id names, or to none.
TEST(Dispatcher, ObjectsTakeWhatFollowsThemAndNotesBindByObjectId) {
    int64_t drawingAt = -1;
    auto chartWithoutBof = OneSheetFile([&](TStreamBuilder& s) {
        s.Rec(0x0203, Number(0, 0, 1));
        drawingAt = static_cast<int64_t>(s.Bytes.size());
        s.Rec(0x00EC, OneShapeDrawing());
        s.Rec(0x005D, ObjBody(5, 1));
        s.Rec(0x0203, Number(1, 0, 2));
    });
    {
        std::vector<std::u16string> messages;
        std::vector<TRecordPlace> places;
        auto lost = LoadTellingRecords(chartWithoutBof, messages, places);
        EXPECT_EQ(Value(*lost, 0, 0).Number, 1);
        EXPECT_EQ(Value(*lost, 1, 0).Number, 2);
        // The chart's shape was the drawing's only one: the drawing holds no object.
        TSheet* sheet = lost->Workbook->Sheets()[0];
        TDrawing* drawing = sheet->Drawing.IfCreated();
        EXPECT_TRUE(!drawing || !drawing->FindObjById(1));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(places[0].Id, 0x00EC);
        EXPECT_EQ(places[0].Position, drawingAt);
        EXPECT_EQ(places[0].Sheet, 1);
        const std::string text = test::U8(messages[0]);
        EXPECT_NE(text.find("MSODRAWING"), std::string::npos) << text;
        EXPECT_NE(text.find("at stream position " + std::to_string(drawingAt) + " of sheet 1 cannot be read whole"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("chart object 1, is followed by a record of id 0x0203 where its chart substream belongs"),
                  std::string::npos)
            << text;
    }

    auto picture = OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x00EC, OneShapeDrawing());
        s.Rec(0x005D, ObjBody(8, 3));
        s.Rec(0x007F, {9, 0, 1, 0, 0, 0, 0, 0});
        s.Rec(0x001C, NoteBody(1, 2, 3));
        s.Rec(0x001C, NoteBody(4, 0, 99));
    });
    auto book = test::LoadXlsBytes(picture);
    TSheet* sheet = book->Workbook->Sheets()[0];
    ASSERT_TRUE(sheet->Drawing && sheet->Notes);
    TEscherClientDataRecord* client = sheet->Drawing->FindObjById(3);
    ASSERT_NE(client, nullptr);
    auto* obj = dynamic_cast<TMsObj*>(client->ClientData.get());
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->ImData(), nullptr);
    EXPECT_EQ(obj->ImData()->DataSize(), 8);
    const auto notes = SortedNotes(*sheet->Notes);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->Author, u"Jo");
    EXPECT_EQ(notes[0]->ClientData, client);
    EXPECT_EQ(notes[1]->ClientData, nullptr);
    EXPECT_EQ(notes[1]->GetText().Length(), 0);
}

// Autofilter, sort, scenario and data-connection records land in their models, not among the
// sheet's other records; those inside a custom view go to the view's own autofilter.
TEST(Dispatcher, FilterSortScenarioAndConnectionRecordsReachTheirModels) {
    auto sortData = [](int kind) {
        std::vector<uint8_t> b(16, 0);
        b[0] = 0x95;
        b[1] = 0x08;
        b[12] = static_cast<uint8_t>(kind << 3);
        return b;
    };
    // AUTOFILTER12 of an autofilter over the given range (rows and columns, 0-based).
    auto filter12 = [](uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
        std::vector<uint8_t> b(44, 0);
        const uint16_t ref[] = {r1, r2, c1, c2};
        for (int i = 0; i < 4; ++i) {
            b[size_t(4 + 2 * i)] = static_cast<uint8_t>(ref[i]);
            b[size_t(5 + 2 * i)] = static_cast<uint8_t>(ref[i] >> 8);
        }
        for (int i = 40; i < 44; ++i) b[size_t(i)] = 0xFF;
        return b;
    };
    // The sheet's autofilter range A2:C10: its hidden built-in _FilterDatabase name.
    auto globals = [](TStreamBuilder& s) {
        s.Rec(0x01AE, {1, 0, 1, 4});                  // SUPBOOK of this workbook
        s.Rec(0x0017, {1, 0, 0, 0, 0, 0, 0, 0});      // EXTERNSHEET: one entry, sheet 1
        s.Rec(0x0018, {0x21, 0, 0, 1, 11, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x0D,
                       0x3B, 0, 0, 1, 0, 9, 0, 0, 0, 2, 0}); // NAME, scope sheet 1: =Sheet1!$A$2:$C$10
    };
    auto file = OneSheetFile([&](TStreamBuilder& s) {
        s.Rec(0x009B, {});
        s.Rec(0x009D, {3, 0});
        s.Rec(0x009E, {0, 0, 0, 0});
        s.Rec(0x009E, {1, 0, 0, 0});
        s.Rec(0x087E, filter12(1, 9, 0, 2));
        s.Rec(0x087E, filter12(1, 9, 0, 3)); // over another range: it has no autofilter to belong to
        s.Rec(0x0895, sortData(1));           // a table's sort: with the table features
        s.Rec(0x0872, {0x72, 0x08, 0, 0});   // FEAT11
        s.Rec(0x0090, {0, 0});
        s.Rec(0x0895, sortData(0));
        s.Rec(0x0895, sortData(2));
        s.Rec(0x0895, sortData(2)); // a second autofilter sort is dropped
        s.Rec(0x0874, {0, 0});
        s.Rec(0x00AE, {0, 0});
        s.Rec(0x00AF, {1, 2, 3});
        s.Rec(0x00AF, {4, 5, 6});
        s.Rec(0x0050, {0, 0});
        s.Rec(0x0051, {0, 0, 0, 0});
        s.Rec(0x01AA, ViewBegin(7));
        s.Rec(0x009D, {2, 0});
        s.Rec(0x009E, {0, 0, 0, 0});
        s.Rec(0x01AB, {1, 0});
        s.Rec(0x009D, {5}); // damaged: dropped, the count stays
    }, globals);
    std::vector<int32_t> damaged;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (info.ErrorType() == TabuloError_XlsDamagedRecord)
            damaged.push_back(static_cast<const TXlsDamagedRecordError&>(info).RecordId);
    };
    auto book = test::LoadXlsBytes(file);
    TabuloTrace::OnError = nullptr;
    TSheet& sheet = *book->Workbook->Sheets()[0];
    const TSortAndFilter& sf = *sheet.SortAndFilter;
    EXPECT_TRUE(sf.FilterMode);
    EXPECT_EQ(sf.AutoFilter.FilterColumnCount, 3);
    EXPECT_EQ(sf.AutoFilter.FilterRecords.Count(), 3);
    EXPECT_EQ(sf.AutoFilter.Filter12Records.Count(), 1);
    ASSERT_TRUE(sheet.MiscEnd2);
    EXPECT_EQ(sheet.MiscEnd2->Count(), 2);
    EXPECT_NE(sf.SortRecord, nullptr);
    EXPECT_NE(sf.SortDataRecord, nullptr);
    EXPECT_NE(sf.DropDownObjIds, nullptr);
    EXPECT_NE(sheet.Scenarios->ScenMan, nullptr);
    EXPECT_EQ(sheet.Scenarios->Records.Count(), 2);
    EXPECT_NE(sheet.DataConnections->DCon, nullptr);
    EXPECT_EQ(sheet.DataConnections->Records.Count(), 1);
    const TCustomView& view = *sheet.CustomViews->Views[0];
    EXPECT_EQ(view.AutoFilter.FilterColumnCount, 2);
    EXPECT_EQ(view.AutoFilter.FilterRecords.Count(), 1);
    EXPECT_EQ(damaged, std::vector<int32_t>{0x009D});
}

// ---- values a record states that the workbook cannot show as written ----

namespace {

TBytes PageBreaks(uint16_t position, uint16_t first, uint16_t last) {
    TBytes b;
    for (uint16_t v : {uint16_t{1}, position, first, last}) Put16(b, v);
    return b;
}

// WINDOW1 of a new workbook with its first visible tab at index first.
TBytes Window1(uint16_t first) {
    TBytes b = {0, 0, 0, 0, 0x00, 0x40, 0x00, 0x20, 0x38, 0, 0, 0};
    Put16(b, first);
    for (uint16_t v : {1, 600}) Put16(b, v);
    return b;
}

TBytes HeaderOnlyTheme(uint32_t version) {
    TBytes b = {0x96, 0x08};
    b.resize(12, 0);
    Put32(b, version);
    return b;
}

// A built-in NAME of code, without formula.
TBytes BuiltInName(uint8_t code) {
    TBytes b = {0x20, 0, 0, 1};
    b.resize(14, 0);
    b.push_back(0);
    b.push_back(code);
    return b;
}

// NOTE on A1 for object objId, author "a".
TBytes NoteFor(uint16_t objId) {
    TBytes b;
    for (uint16_t v : {uint16_t{0}, uint16_t{0}, uint16_t{0}, objId, uint16_t{1}}) Put16(b, v);
    b.push_back(0);
    b.push_back('a');
    b.push_back(0);
    return b;
}

} // namespace

TEST(Dispatcher, ValuesNoWorkbookCanShowAreToldWithTheirRecord) {
    struct TCase {
        const char* Name;
        uint16_t Id;
        TBytes Body;
        bool InSheet;
        const char16_t* Told; // nullptr: a value as written, no report
    };
    const TCase cases[] = {
        {"column break past the grid", 0x001A, PageBreaks(0xFF2C, 0, 0xFFFF), true,
         u"a page break lies past the sheet's last row or column: it is read at the sheet's end"},
        {"row break spanning past the grid", 0x001B, PageBreaks(3, 0, 0xFE00), true, u"a page break lies past"},
        {"column break at the format's last word", 0x001A, PageBreaks(0xFFFF, 0, 0xFFFF), true, nullptr},
        {"row break over the format's last column", 0x001B, PageBreaks(3, 0, 255), true, nullptr},
        {"first visible tab past the sheets", 0x003D, Window1(5), false,
         u"its first visible tab is sheet 6 of a workbook of 1 sheets"},
        {"first visible tab of the sheet", 0x003D, Window1(0), false, nullptr},
        {"theme of no built-in version", 0x0896, HeaderOnlyTheme(0xFF01E542), false,
         u"its theme version 4278314306 names no built-in theme, and it holds no theme of its own"},
        {"built-in theme", 0x0896, HeaderOnlyTheme(124226), false, nullptr},
        {"built-in name of no code", 0x0018, BuiltInName(0xFB), false,
         u"its built-in name code 251 names no built-in name: the name reads as \"\u00FB\""},
        {"built-in name Print_Area", 0x0018, BuiltInName(6), false, nullptr},
        {"note of no shape", 0x001C, NoteFor(77), true,
         u"it names object 77, which no comment shape of the sheet has: the comment keeps no text and no box"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int64_t at = -1;
        const auto add = [&](TStreamBuilder& s) {
            at = static_cast<int64_t>(s.Bytes.size());
            s.Rec(c.Id, c.Body);
        };
        const auto file = c.InSheet ? OneSheetFile([&](TStreamBuilder& s) {
            add(s);
            s.Rec(0x0203, Number(0, 1, 2.5));
        })
                                    : OneSheetFile([](TStreamBuilder& s) { s.Rec(0x0203, Number(0, 1, 2.5)); }, add);
        std::vector<std::u16string> messages;
        std::vector<TRecordPlace> places;
        auto book = LoadTellingRecords(file, messages, places);
        ASSERT_TRUE(book);
        EXPECT_EQ(Value(*book, 0, 1).Number, 2.5);
        if (!c.Told) {
            EXPECT_TRUE(messages.empty()) << test::U8(messages.empty() ? u"" : messages[0]);
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.Told), std::u16string::npos) << test::U8(messages[0]);
        EXPECT_EQ(places[0].Id, c.Id);
        EXPECT_EQ(places[0].Position, at);
        EXPECT_EQ(places[0].Sheet, c.InSheet ? 1 : 0);
    }
}

TEST(Dispatcher, PageBreaksPastTheGridAreReadAtItsEnd) {
    auto book = test::LoadXlsBytes(OneSheetFile([](TStreamBuilder& s) {
        s.Rec(0x001A, PageBreaks(0xFF2C, 0, 0xFFFF));
        s.Rec(0x001B, PageBreaks(3, 0, 0xFE00));
    }));
    const TSheet& sheet = *book->Workbook->Sheets()[0];
    ASSERT_EQ(sheet.SheetGlobals->VPageBreaks->Count(), 1);
    EXPECT_EQ(sheet.SheetGlobals->VPageBreaks->GetItem(0).GetPosition(), 16383);
    ASSERT_EQ(sheet.SheetGlobals->HPageBreaks->Count(), 1);
    EXPECT_EQ(sheet.SheetGlobals->HPageBreaks->GetItem(0).GetPosition(), 3);
    EXPECT_EQ(sheet.SheetGlobals->HPageBreaks->GetItem(0).GetMax(), 16383);
}

namespace {

TBytes RowRecord(uint16_t row, uint16_t height, uint8_t flags) {
    TBytes b;
    for (uint16_t v : {row, uint16_t(0), uint16_t(1), height, uint16_t(0), uint16_t(0)}) Put16(b, v);
    b.push_back(flags);
    b.push_back(1);
    Put16(b, 15);
    return b;
}

} // namespace

// A row that holds cells but has no ROW record is a row of the sheet's default height: its height
// and custom-height flag come from the sheet's DEFAULTROWHEIGHT (custom only where that record
// says its height is), also for the rows an edit adds later. A ROW record past the sheet's cells
// counts as a row of its own only when it differs from the default.
TEST(Dispatcher, RowsWithoutARowRecordTakeTheSheetsDefaultRow) {
    struct TCase {
        uint16_t Options, Height;
        bool Custom, Stated = true;
    };
    // The last: a sheet without DEFAULTROWHEIGHT has rows of 255 twips.
    for (const TCase& c :
         {TCase{0, 300, false}, TCase{1, 400, true}, TCase{2, 255, false}, TCase{0, 255, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.Options << " " << c.Stated);
        auto book = test::LoadXlsBytes(OneSheetFile([&](TStreamBuilder& s) {
            TBytes defaultRow;
            Put16(defaultRow, c.Options);
            Put16(defaultRow, c.Height);
            if (c.Stated) s.Rec(0x0225, defaultRow);
            s.Rec(0x0208, RowRecord(1, 600, 0x40));
            for (uint16_t row : {0, 1, 2}) s.Rec(0x0203, Number(row, 0, row));
        }));
        TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
        cells.EnsureRowRecord(10);
        for (int32_t row : {0, 2, 10}) {
            ASSERT_TRUE(cells.HasRowRecord(row)) << row;
            const TRowRecord& r = *cells.GetRowEntry(row).RowRecord;
            EXPECT_EQ(r.IsAutoHeight(), !c.Custom) << row;
            EXPECT_EQ(r.GetHeight(), c.Height) << row;
        }
        EXPECT_FALSE(cells.GetRowEntry(1).RowRecord->IsAutoHeight());
        EXPECT_EQ(cells.GetRowEntry(1).RowRecord->GetHeight(), 600);
    }
    for (const uint8_t flags : {uint8_t(0), uint8_t(0x40)}) {
        auto book = test::LoadXlsBytes(OneSheetFile([&](TStreamBuilder& s) {
            s.Rec(0x0225, {0, 0, 0xFF, 0});
            s.Rec(0x0208, RowRecord(65282, 255, flags));
            s.Rec(0x0203, Number(3, 0, 1));
        }));
        const TCellList& cells = *book->Workbook->Sheets()[0]->Cells;
        EXPECT_EQ(cells.Count(), flags ? 65283 : 65282);
        EXPECT_EQ(cells.HasRowRecord(65282), flags != 0);
        ASSERT_TRUE(cells.HasRowRecord(3));
        EXPECT_TRUE(cells.GetRowEntry(3).RowRecord->IsAutoHeight());
    }
}
