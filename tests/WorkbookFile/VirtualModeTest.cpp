// Virtual mode: cells handed to the read event instead of being kept; the handler chooses the
// sheets, skips and stops.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

struct TVirtualSeen {
    int32_t Sheet, Row, Col;
    TCellValue Value;
    int32_t XF;
    std::u16string NextSheet;
};

std::filesystem::path Fixture(const char* ext) {
    return DataDir() / "WorkbookFile" / (std::string("virtual-sheets") + ext);
}

// A comparable text of everything a cell value holds.
std::string Describe(const TCellValue& v) {
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", v.Number);
    std::string s = std::to_string(static_cast<int>(v.Kind)) + "|" + number + "|" + U8(v.RichText.Value);
    for (const TRTFRun& run : v.RichText.RTFRuns.Span())
        s += "|run " + std::to_string(run.FirstChar) + " " + U8(run.Font.Name) + " " + std::to_string(run.Font.Size20);
    if (v.Kind == TCellType::Formula) {
        const TSingleFormulaValue& r = v.FormulaResult;
        std::snprintf(number, sizeof number, "%.17g", r.Number);
        s += "|" + std::to_string(static_cast<int>(r.ValueType)) + "|" + number + "|" + U8(r.StringValue) + "|" +
             std::to_string(v.FormulaSpan.RowCount()) + "x" + std::to_string(v.FormulaSpan.ColCount());
    }
    return s;
}

class VirtualMode : public ::testing::TestWithParam<const char*> {
protected:
    // Opens the fixture in virtual mode with the handler given; returns the cells seen.
    std::vector<TVirtualSeen> Read(const std::function<void(TVirtualCellReadEventArgs&)>& onCell,
                            const std::function<void(TVirtualCellStartReadingEventArgs&)>& onStart = {}) {
        std::vector<TVirtualSeen> seen;
        Xls.VirtualMode = true;
        Xls.OnStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& a) {
            StartNames = a.SheetNames;
            if (onStart) onStart(a);
        };
        Xls.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
            seen.push_back({a.Cell.Sheet, a.Cell.Row, a.Cell.Col, a.Cell.Value, a.Cell.XF, a.NextSheet});
            if (onCell) onCell(a);
        };
        Xls.Open(Fixture(GetParam()));
        return seen;
    }

    std::vector<std::tuple<int32_t, int32_t, int32_t>> Places(const std::vector<TVirtualSeen>& seen) {
        std::vector<std::tuple<int32_t, int32_t, int32_t>> places;
        for (const TVirtualSeen& s : seen) places.emplace_back(s.Sheet, s.Row, s.Col);
        return places;
    }

    TXlsFile Xls;
    std::vector<std::u16string> StartNames;
};

using TPlaces = std::vector<std::tuple<int32_t, int32_t, int32_t>>;

TEST_P(VirtualMode, CountingHandlerSeesEveryCellOnceSheetBySheetAndNothingIsKept) {
    const std::vector<TVirtualSeen> seen = Read({});
    EXPECT_EQ(StartNames, (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    const TPlaces expected = {{1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {2, 1, 1}, {2, 1, 2}, {2, 2, 1}, {2, 2, 2},
                              {2, 2, 3}, {2, 3, 1}, {2, 3, 2}, {3, 5, 3}, {3, 5, 4}};
    EXPECT_EQ(Places(seen), expected);
    // Each cell names its own sheet as the next one; the last cell of a sheet names the following
    // sheet, the very last none.
    for (size_t i = 0; i < seen.size(); ++i) {
        const bool last = i + 1 == seen.size() || seen[i + 1].Sheet != seen[i].Sheet;
        const int32_t next = last ? seen[i].Sheet + 1 : seen[i].Sheet;
        EXPECT_EQ(seen[i].NextSheet, next <= 3 ? StartNames[static_cast<size_t>(next - 1)] : u"") << i;
    }
    EXPECT_EQ(seen[1].Value, TCellValue(u"a"));
    ASSERT_EQ(seen[2].Value.Kind, TCellType::Formula);
    EXPECT_EQ(seen[2].Value.RichText.Value, u"=A1*2");
    EXPECT_EQ(seen[2].Value.FormulaResult.Number, 2.0);
    EXPECT_EQ(seen[10].Value, TCellValue(u"x"));
    // The followers of the array formula come in their places, with the array's text.
    for (size_t i : {4, 6, 9}) EXPECT_EQ(seen[i].Value.RichText.Value, u"={=A1:A3*2}") << i;
    // The sheets are there, their cells are not.
    EXPECT_EQ(Xls.SheetCount(), 3);
    for (int32_t s = 1; s <= 3; ++s) {
        int32_t xf = 0;
        EXPECT_EQ(Xls.GetCellValueOnSheet(s, 1, 1, xf).Kind, TCellType::Empty);
    }
}

TEST_P(VirtualMode, FormulasComeInTheFilesReferenceStyle) {
    Xls.FormulaReferenceStyle = 1;
    const std::vector<TVirtualSeen> seen = Read({});
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[2].Value.RichText.Value, u"=R[-1]C*2");
    // Every value as a normal open in the same style reads it.
    TXlsFile normal;
    normal.FormulaReferenceStyle = 1;
    normal.Open(Fixture(GetParam()));
    for (const TVirtualSeen& s : seen) {
        int32_t xf = 0;
        EXPECT_EQ(Describe(s.Value), Describe(normal.GetCellValueOnSheet(s.Sheet, s.Row, s.Col, xf)))
            << s.Sheet << " " << s.Row << " " << s.Col;
    }
}

TEST_P(VirtualMode, StartHandlerChoosesTheFirstSheetOrNone) {
    std::vector<TVirtualSeen> seen = Read({}, [](TVirtualCellStartReadingEventArgs& a) { a.SheetToRead.clear(); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Xls.SheetCount(), 3);
    EXPECT_EQ(Xls.GetSheetName(3), u"Three");

    seen = Read({}, [](TVirtualCellStartReadingEventArgs& a) { a.SheetToRead = u"three"; });
    EXPECT_EQ(Places(seen), (TPlaces{{3, 5, 3}, {3, 5, 4}}));
    EXPECT_EQ(Xls.SheetCount(), 3);
}

TEST_P(VirtualMode, HandlerSkipsToALaterSheetOrStopsEverything) {
    // Leaves the first sheet after its first cell for the third.
    std::vector<TVirtualSeen> seen = Read([](TVirtualCellReadEventArgs& a) {
        if (a.Cell.Sheet == 1) {
            a.NextSheet = u"Three";
            a.StopReading = true;
        }
    });
    EXPECT_EQ(Places(seen), (TPlaces{{1, 1, 1}, {3, 5, 3}, {3, 5, 4}}));
    // A name of the same length as the current one ("One", "Two") counts as another sheet too.
    seen = Read([](TVirtualCellReadEventArgs& a) {
        if (a.Cell.Sheet == 1) {
            a.NextSheet = u"Two";
            a.StopReading = true;
        }
    });
    EXPECT_EQ(Places(seen).size(), 10u);
    EXPECT_EQ(std::get<0>(Places(seen)[1]), 2);

    // Stops for good on the second cell.
    int32_t calls = 0;
    seen = Read([&](TVirtualCellReadEventArgs& a) {
        if (++calls == 2) {
            a.NextSheet.clear();
            a.StopReading = true;
        }
    });
    EXPECT_EQ(Places(seen), (TPlaces{{1, 1, 1}, {1, 1, 2}}));
    EXPECT_EQ(Xls.SheetCount(), 3);
}

TEST_P(VirtualMode, SheetAskedForAgainRaisesError90) {
    // Stopping without naming another sheet names the sheet just left.
    try {
        Read([](TVirtualCellReadEventArgs& a) { a.StopReading = true; });
        FAIL() << "no error";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 90);
        EXPECT_NE(U8(e.Message()).find("One"), std::string::npos);
    }
    // Going back from the third sheet to the first.
    try {
        Read([](TVirtualCellReadEventArgs& a) {
            if (a.Cell.Sheet == 3) {
                a.NextSheet = u"One";
                a.StopReading = true;
            }
        });
        FAIL() << "no error";
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 90);
    }
}

TEST_P(VirtualMode, HandlerErrorEndsTheOpen) {
    EXPECT_THROW(Read([](TVirtualCellReadEventArgs&) { throw std::runtime_error("stop"); }), std::runtime_error);
    // The object is usable again afterwards.
    Xls.VirtualMode = false;
    Xls.Open(Fixture(GetParam()));
    int32_t xf = 0;
    EXPECT_EQ(Xls.GetCellValueOnSheet(3, 5, 3, xf), TCellValue(u"x"));
}

// Cells whose kinds change from one cell to the next (rich and plain, narrow and wide texts, formulas
// with every kind of result): each event holds what a normal open reads, nothing of the cell
// before, whatever the handler did with that one; with ValuesWithoutFormulaText formulas keep
// their results and lose their texts, on both roads.
TEST_P(VirtualMode, EachEventHoldsItsOwnCellWhateverCameBefore) {
    const std::filesystem::path path = DataDir() / "WorkbookFile" / (std::string("virtual-kinds") + GetParam());
    for (const bool withoutText : {false, true}) {
        SCOPED_TRACE(withoutText ? "without formula text" : "with formula text");
        TXlsFile normal;
        normal.ValuesWithoutFormulaText = withoutText;
        normal.Open(path);
        std::vector<TVirtualSeen> seen;
        TXlsFile file;
        file.VirtualMode = true;
        file.ValuesWithoutFormulaText = withoutText;
        file.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
            seen.push_back({a.Cell.Sheet, a.Cell.Row, a.Cell.Col, a.Cell.Value, a.Cell.XF, a.NextSheet});
            // A handler may leave anything in the value it was handed.
            TSingleFormulaValue result(u"left over by the handler");
            result.Addresses.push_back(TAddress());
            a.Cell.Value = TCellValue(TFormula::Create(u"=LEFT(\"over\")", result, TFormulaSpan::Create(3, 2, false)));
            a.Cell.Value.RichText = TRichString(u"left", TRTFRunArray({TRTFRun::Create(1, TTbuFont())}));
        };
        file.Open(path);
        // 19 rows of two cells; LibreOffice's copy leaves the empty text out.
        size_t kept = 0;
        for (int32_t r = 1; r <= normal.RowCountOnSheet(1); ++r) kept += static_cast<size_t>(normal.ColCountInRowOnSheet(1, r));
        EXPECT_GE(kept, 37u);
        ASSERT_EQ(seen.size(), kept);
        int32_t formulas = 0, runs = 0;
        for (const TVirtualSeen& s : seen) {
            int32_t xf = 0;
            const TCellValue expected = normal.GetCellValueOnSheet(s.Sheet, s.Row, s.Col, xf);
            EXPECT_EQ(Describe(s.Value), Describe(expected)) << s.Row << " " << s.Col;
            EXPECT_EQ(s.XF, xf) << s.Row << " " << s.Col;
            EXPECT_TRUE(s.Value.FormulaResult.Addresses.empty()) << s.Row;
            if (s.Value.IsFormula()) {
                ++formulas;
                EXPECT_EQ(s.Value.RichText.Value.empty(), withoutText) << s.Row;
                EXPECT_TRUE(s.Value.FormulaSpan.IsOneCell() && s.Value.FormulaSpan.IsTopLeft()) << s.Row;
            }
            if (!s.Value.RichText.RTFRuns.empty()) ++runs;
        }
        EXPECT_GE(formulas, 6);
        EXPECT_GE(runs, 2);
        // The results do not depend on the switch.
        TXlsFile withText;
        withText.Open(path);
        for (const TVirtualSeen& s : seen) {
            int32_t xf = 0;
            const TCellValue v = withText.GetCellValueOnSheet(s.Sheet, s.Row, s.Col, xf);
            if (!v.IsFormula()) continue;
            EXPECT_EQ(s.Value.FormulaResult.ValueType, v.FormulaResult.ValueType) << s.Row;
            EXPECT_EQ(s.Value.FormulaResult.Number, v.FormulaResult.Number) << s.Row;
            EXPECT_EQ(s.Value.FormulaResult.StringValue, v.FormulaResult.StringValue) << s.Row;
        }
    }
}

TEST_P(VirtualMode, ValuesWithoutFormulaTextKeepArraySpansAndTheReferenceStyleIsMoot) {
    Xls.ValuesWithoutFormulaText = true;
    Xls.FormulaReferenceStyle = 1;
    const std::vector<TVirtualSeen> seen = Read({});
    ASSERT_EQ(seen.size(), 12u);
    ASSERT_TRUE(seen[2].Value.IsFormula());
    EXPECT_EQ(seen[2].Value.RichText.Value, u"");
    EXPECT_EQ(seen[2].Value.FormulaResult.Number, 2.0);
    // The array formula's cells still know the array.
    for (size_t i : {4, 6, 9}) {
        ASSERT_TRUE(seen[i].Value.IsFormula()) << i;
        EXPECT_EQ(seen[i].Value.RichText.Value, u"") << i;
        EXPECT_EQ(seen[i].Value.FormulaSpan.RowCount(), 3) << i;
        EXPECT_EQ(seen[i].Value.FormulaSpan.IsTopLeft(), i == 4) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, VirtualMode, ::testing::Values(".xls", ".xlsx"));

using TCellTexts = std::map<std::tuple<int32_t, int32_t, int32_t>, std::string>;

// What an open of the file gives, in either mode: every cell (sheet, row, column) with its value
// and XF, or the message of the refusal. A cell handed over twice counts once, the last time, as a
// normal open keeps it.
struct TRead {
    TCellTexts Cells;
    std::string Refusal;
};

TRead ReadNormally(const std::filesystem::path& path) {
    TRead read;
    try {
        TXlsFile file;
        file.Open(path);
        for (int32_t s = 1; s <= file.SheetCount(); ++s) {
            file.SetActiveSheet(s);
            for (int32_t r = 1; r <= file.RowCount(); ++r) {
                for (int32_t i = 1; i <= file.ColCountInRowOnSheet(s, r); ++i) {
                    int32_t xf = -1;
                    const TCellValue v = file.GetCellValueIndexed(s, r, i, xf);
                    read.Cells[{s, r, file.ColFromIndex(s, r, i)}] = Describe(v) + "|" + std::to_string(xf);
                }
            }
        }
    } catch (const std::exception& e) {
        read.Cells.clear();
        read.Refusal = e.what();
    }
    return read;
}

TRead ReadVirtually(const std::filesystem::path& path) {
    TRead read;
    TXlsFile file;
    file.VirtualMode = true;
    file.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
        const std::string text = Describe(a.Cell.Value) + "|" + std::to_string(a.Cell.XF);
        read.Cells[{a.Cell.Sheet, a.Cell.Row, a.Cell.Col}] = text;
    };
    try {
        file.Open(path);
    } catch (const std::exception& e) {
        read.Cells.clear();
        read.Refusal = e.what();
    }
    return read;
}

// A sheet directory that places no sheet where it stands: the sheets that follow each other are
// read in stream order, as a normal open reads them; the directory is gone to only for a sheet
// further on, and a place that holds no sheet is refused naming what stands there.
TEST(VirtualModeSheetOffsets, SheetsFollowInStreamOrderAndAJumpNamesWhatItFinds) {
    const std::filesystem::path path = DataDir() / "WorkbookFile" / "sheet-offsets.xls";
    const TRead normal = ReadNormally(path);
    ASSERT_EQ(normal.Refusal, "");
    EXPECT_EQ(normal.Cells.size(), 8u);
    const TRead seen = ReadVirtually(path);
    EXPECT_EQ(seen.Refusal, "");
    EXPECT_EQ(seen.Cells, normal.Cells);

    const struct {
        const char16_t* Sheet;
        const char* Named;
    } jumps[] = {
        {u"Two", "the NUMBER record (0x0203) at stream position 654 stands where the sheet directory places "
                 "sheet 2"},
        {u"Three", "the BOUNDSHEET record (0x0085) of sheet 3 places it at stream position 16777215"},
    };
    for (const auto& jump : jumps) {
        TXlsFile file;
        file.VirtualMode = true;
        file.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& a) {
            a.NextSheet = jump.Sheet;
            a.StopReading = true;
        };
        try {
            file.Open(path);
            ADD_FAILURE() << "no error going to " << U8(jump.Sheet);
        } catch (const ETabuloXlsAdapterException& e) {
            EXPECT_EQ(e.ErrorCode(), 4);
            EXPECT_NE(U8(e.Message()).find(jump.Named), std::string::npos) << U8(e.Message());
        }
    }
}

// Every workbook of the corpus and of the test files read in virtual mode hands over exactly the
// cells a normal open keeps: sheet, row, column, value (formula text and result included) and XF;
// a workbook a normal open refuses is refused with the same message.
TEST(VirtualModeCorpus, GivesTheCellsOfANormalOpen) {
    const std::filesystem::path root = CorpusDir();
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "corpus not found";
    std::vector<std::filesystem::path> files;
    for (const char* sub : {"excel/files", "formats/files"})
        for (const auto& e : std::filesystem::directory_iterator(root / sub)) files.push_back(e.path());
    for (const auto& e : std::filesystem::recursive_directory_iterator(DataDir()))
        if (e.is_regular_file() && e.path().extension() == ".xls") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    int32_t compared = 0, cells = 0, incomplete = 0, refused = 0;
    std::vector<std::string> differing;
    for (const auto& path : files) {
        const TRead normal = ReadNormally(path);
        TRead seen = ReadVirtually(path);
        if (!normal.Refusal.empty() || !seen.Refusal.empty()) {
            // Encrypted files ask for a password either way.
            if (normal.Refusal != seen.Refusal)
                differing.push_back(path.filename().string() + ": \"" + normal.Refusal + "\" / \"" +
                                    seen.Refusal + "\"");
            ++refused;
            continue;
        }
        ++compared;
        cells += static_cast<int32_t>(normal.Cells.size());
        // A structured reference to a table read after the cell can only be completed once the
        // whole workbook is read: the event hands over its text without the specifiers.
        for (auto& [key, text] : seen.Cells) {
            auto it = normal.Cells.find(key);
            if (it != normal.Cells.end() && it->second != text && text.find("[]") != std::string::npos) {
                text = it->second;
                ++incomplete;
            }
        }
        if (normal.Cells != seen.Cells) {
            std::string first;
            for (const auto& [key, text] : normal.Cells) {
                auto it = seen.Cells.find(key);
                if (it == seen.Cells.end() || it->second != text) {
                    first = "sheet " + std::to_string(std::get<0>(key)) + " R" + std::to_string(std::get<1>(key)) +
                            "C" + std::to_string(std::get<2>(key)) + ": " + text + " vs " +
                            (it == seen.Cells.end() ? std::string("(none)") : it->second);
                    break;
                }
            }
            if (first.empty()) first = "extra cells";
            differing.push_back(path.filename().string() + " " + first);
        }
    }
    std::printf("virtual mode: %d workbooks, %d cells compared, %d refused by both, %zu differ, %d "
                "structured references handed over before their table was read\n",
                compared, cells, refused, differing.size(), incomplete);
    for (const auto& d : differing) ADD_FAILURE() << d;
    EXPECT_GT(compared, 300);
}

} // namespace
