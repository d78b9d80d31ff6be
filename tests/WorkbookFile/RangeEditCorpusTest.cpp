// Every cell of a real workbook's first sheet lands where an edit puts it, with its value and XF,
// and no other cell appears.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Drawing/ClientAnchor.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// The defaulted equality compares format, kind and text together. A formula cell leaves Text
// empty, so two formula cells with the same XF count as equal whatever their formulas say.
struct TSeenCell {
    int32_t XF = 0;
    bool Formula = false;
    std::u16string Text;
    bool operator==(const TSeenCell&) const = default;
};
using TCells = std::map<std::pair<int32_t, int32_t>, TSeenCell>;

// The notes of the first sheet: 1-based cell to author.
std::map<std::pair<int32_t, int32_t>, std::u16string> Notes(TXlsFile& xls) {
    // Note records count rows and columns from 0, so a note at Row 4, Col 2 is keyed {5, 3} to
    // match the keys of Snapshot. A sheet without a note list gives an empty map.
    std::map<std::pair<int32_t, int32_t>, std::u16string> notes;
    TSheet& sheet = xls.Workbook().GetWorksheet(0);
    if (const TNoteList* list = sheet.Notes.IfCreated())
        for (const TNoteRecord* n : SortedNotes(*list)) notes[{n->Row + 1, n->Col + 1}] = n->Author;
    return notes;
}

// What a cell holds, formulas by kind only: their texts change with the edit and their results
// are forgotten by copies.
TCells Snapshot(TXlsFile& xls, int32_t sheet) {
    // The inner index counts the cells present in a row, not the columns; ColFromIndex turns it
    // into the column used in the key. Cells with an empty value are kept too, so a lost or extra
    // formatted blank shows up as a difference.
    TCells cells;
    for (int32_t r = 1; r <= xls.RowCountOnSheet(sheet); ++r)
        for (int32_t i = 1; i <= xls.ColCountInRowOnSheet(sheet, r); ++i) {
            int32_t xf = 0;
            const TCellValue v = xls.GetCellValueIndexed(sheet, r, i, xf);
            TSeenCell seen{xf, v.IsFormula(), {}};
            if (!v.IsFormula()) seen.Text = v.ToString();
            cells[{r, xls.ColFromIndex(sheet, r, i)}] = seen;
        }
    return cells;
}

// One edit together with a model of its effect, written independently of the library. Map and
// SourceOfCopy take 1-based rows and columns. They run in opposite directions: Map goes from an
// old place to the new one, SourceOfCopy from a written cell back to its source. SourceOfCopy is
// null for edits that copy nothing, so it must be tested before it is called.
struct TCorpusEdit {
    const char* Name;
    std::function<void(TXlsFile&)> Edit;
    // Where the cell at (row, col) goes; nothing when it goes away.
    std::function<std::optional<std::pair<int32_t, int32_t>>(int32_t, int32_t)> Map;
    // Cells the edit writes besides the moved ones (copies), checked against their sources.
    std::function<std::optional<std::pair<int32_t, int32_t>>(int32_t, int32_t)> SourceOfCopy;
};

using TPlace = std::optional<std::pair<int32_t, int32_t>>;

std::vector<TCorpusEdit> Edits() {
    auto inBlock = [](int32_t r, int32_t c, int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
        return r >= r1 && r <= r2 && c >= c1 && c <= c2;
    };
    // All edits work on sheet 1. Inserting 2 rows before row 5 sends row 5 to 7 and leaves row 4
    // alone; inserting 3 columns before C sends column 3 to 6 and leaves column 2 alone.
    return {
        {"insert 2 rows before row 5", [](TXlsFile& x) { x.InsertRows(5, 2, 1); },
         [](int32_t r, int32_t c) -> TPlace { return std::pair(r >= 5 ? r + 2 : r, c); }, nullptr},
        {"insert 3 columns before C", [](TXlsFile& x) { x.InsertColumns(3, 3, 1); },
         [](int32_t r, int32_t c) -> TPlace { return std::pair(r, c >= 3 ? c + 3 : c); }, nullptr},
        {"delete rows 3-4", [](TXlsFile& x) { x.DeleteRows(3, 2, 1); },
         [](int32_t r, int32_t c) -> TPlace {
             // Cells of the deleted rows have no new place. Those below close the gap: row 5
             // becomes row 3.
             if (r == 3 || r == 4) return std::nullopt;
             return std::pair(r > 4 ? r - 2 : r, c);
         },
         nullptr},
        {"delete column B", [](TXlsFile& x) { x.DeleteColumns(2, 1, 1); },
         [](int32_t r, int32_t c) -> TPlace {
             if (c == 2) return std::nullopt;
             return std::pair(r, c > 2 ? c - 1 : c);
         },
         nullptr},
        {"move A1:C10 to E20", [](TXlsFile& x) { x.MoveRange(TXlsCellRange::Create(1, 1, 10, 3), 20, 5, 1); },
         [inBlock](int32_t r, int32_t c) -> TPlace {
             // The offsets are target minus source: 20 - 1 = 19 rows and 5 - 1 = 4 columns. A1
             // lands at (20, 5) and C10 at (29, 7), which are the corners of the block tested
             // next.
             if (inBlock(r, c, 1, 1, 10, 3)) return std::pair(r + 19, c + 4);
             // Whatever stood in the target block goes away, even where the source cell that lands
             // on it was empty.
             if (inBlock(r, c, 20, 5, 29, 7)) return std::nullopt;
             return std::pair(r, c);
         },
         nullptr},
        {"copy A1:C10 to A30",
         [](TXlsFile& x) {
             // Nothing is shifted to make room, so outside the target block every cell, the source
             // included, is expected to stay where it was.
             x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 10, 3), 30, 1, 1, TTbuInsertMode::NoneDown,
                                  TRangeCopyMode::All, 1);
         },
         [inBlock](int32_t r, int32_t c) -> TPlace {
             if (inBlock(r, c, 30, 1, 39, 3)) return std::nullopt;
             return std::pair(r, c);
         },
         [inBlock](int32_t r, int32_t c) -> TPlace {
             // Runs from target to source: (30, 1) comes from (1, 1) and (39, 3) from (10, 3).
             if (inBlock(r, c, 30, 1, 39, 3)) return std::pair(r - 29, c);
             return std::nullopt;
         }},
    };
}

TEST(RangeEditCorpus, EveryCellLandsAtItsNewPlace) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    // Declared after the culture it is built from, so it is destroyed first and the culture
    // outlives it.
    TCultureScope scope(*culture);
    int32_t checked = 0, refused = 0, files = 0, notesChecked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "excel" / "files")) {
        const std::string ext = entry.path().extension().string();
        // The comparison is case-sensitive, so a file ending in ".XLS" is passed over.
        if (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm") continue;
        // Large sheets cost minutes under the sanitizers and add nothing the small ones miss.
        if (entry.file_size() > 400000) continue;
        // The workbook is opened again for every edit, so each one starts from the file's own
        // contents and not from the result of the edit before.
        for (const TCorpusEdit& edit : Edits()) {
            TXlsFile xls;
            try {
                xls.Open(entry.path());
            } catch (const std::exception&) {
                // Leaves the loop over the edits, not the one over the files: a workbook that does
                // not open is not tried again for the remaining edits.
                break;
            }
            // Counted at the first edit only, so a workbook counts once and not six times. This
            // comes before the worksheet check, so files whose first sheet is something else are
            // included.
            if (edit.Name == Edits()[0].Name) ++files;
            if (xls.SheetCount() < 1 || !xls.Workbook().IsWorksheet(0)) break;
            const TCells before = Snapshot(xls, 1);
            const auto notesBefore = Notes(xls);
            try {
                // Only an ETabuloException counts as a refusal. Any other exception leaves the
                // test body and fails the test.
                edit.Edit(xls);
            } catch (const ETabuloException&) {
                // Arrays in the way and sheets full to the edge refuse; they must refuse cleanly.
                EXPECT_EQ(Snapshot(xls, 1), before) << entry.path().filename() << ": " << edit.Name;
                ++refused;
                continue;
            }
            const TCells after = Snapshot(xls, 1);
            // Built purely from the snapshot taken before the edit. No Map sends two surviving
            // cells to one place, so no assignment here overwrites another.
            TCells expected;
            for (const auto& [at, seen] : before)
                if (const TPlace to = edit.Map(at.first, at.second)) expected[*to] = seen;
            if (edit.SourceOfCopy)
                for (const auto& [at, seen] : before) {
                    (void)seen;
                    // These bounds repeat the target block A30:C39 of the copy in Edits() and must
                    // change with it. A target cell is expected only if its source was present:
                    // without a cell at A1, none may appear at A30.
                    for (int32_t r = 30; r <= 39; ++r)
                        for (int32_t c = 1; c <= 3; ++c)
                            if (const TPlace from = edit.SourceOfCopy(r, c); from && *from == at) expected[{r, c}] = before.at(at);
                }
            EXPECT_EQ(after.size(), expected.size()) << entry.path().filename() << ": " << edit.Name;
            // Shared by both loops below, so at most three cells are reported per edit. The first
            // loop finds cells that should not exist, the second those that are missing or
            // changed.
            int32_t wrong = 0;
            for (const auto& [at, seen] : after)
                if (!expected.count(at) && ++wrong <= 3)
                    ADD_FAILURE() << entry.path().filename() << ": " << edit.Name << ": cell R" << at.first << "C"
                                  << at.second << " should not be there";
            for (const auto& [at, seen] : expected) {
                const auto it = after.find(at);
                if (it == after.end() || !(it->second == seen)) {
                    if (++wrong <= 3)
                        ADD_FAILURE() << entry.path().filename() << ": " << edit.Name << ": cell R" << at.first << "C"
                                      << at.second << " is not where it should be";
                }
            }
            // Notes follow their cells, and copies of cells bring copies of their notes.
            std::map<std::pair<int32_t, int32_t>, std::u16string> notesExpected;
            // Notes take the same Map as cells, so a note in a deleted row or under a pasted block
            // is expected to vanish with its cell.
            for (const auto& [at, author] : notesBefore)
                if (const TPlace to = edit.Map(at.first, at.second)) notesExpected[*to] = author;
            if (edit.SourceOfCopy)
                for (int32_t r = 30; r <= 39; ++r)
                    for (int32_t c = 1; c <= 3; ++c)
                        if (const TPlace from = edit.SourceOfCopy(r, c); from && notesBefore.count(*from))
                            notesExpected[{r, c}] = notesBefore.at(*from);
            EXPECT_EQ(Notes(xls), notesExpected) << entry.path().filename() << ": " << edit.Name;
            // Adds 0 or 1 per accepted edit, so this counts edits on sheets with notes, not
            // workbooks.
            notesChecked += !notesBefore.empty();
            ++checked;
        }
    }
    std::printf("range edits: %d workbooks, %d edits checked, %d refused, %d with notes\n", files, checked, refused,
                notesChecked);
    // Keeps the test from passing on next to nothing. With six edits per workbook, more than 100
    // checks need at least 17 workbooks.
    EXPECT_GT(checked, 100);
}

// Every formula text of every sheet, and every name's (by name and scope).
std::map<std::string, std::u16string> FormulaTexts(TXlsFile& xls) {
    // Cell keys look like "1!3,2" for sheet 1, row 3, column 2. They start with a digit, so they
    // cannot collide with the "name " keys, and callers can tell the two kinds apart by that
    // prefix.
    std::map<std::string, std::u16string> texts;
    for (int32_t s = 1; s <= xls.SheetCount(); ++s)
        for (int32_t r = 1; r <= xls.RowCountOnSheet(s); ++r)
            for (int32_t i = 1; i <= xls.ColCountInRowOnSheet(s, r); ++i) {
                int32_t xf = 0;
                const TCellValue v = xls.GetCellValueIndexed(s, r, i, xf);
                if (v.IsFormula())
                    texts[std::to_string(s) + "!" + std::to_string(r) + "," + std::to_string(xls.ColFromIndex(s, r, i))] =
                        v.RichText.Value;
            }
    // The index n stays out of the key because deleting a name renumbers those after it, and the
    // same name would no longer match between two snapshots.
    for (int32_t n = 1; n <= xls.NamedRangeCount(); ++n) {
        const TXlsNamedRange name = xls.GetNamedRangeByIndex(n);
        texts["name " + ToUtf8(name.Name) + " " + std::to_string(name.NameSheetIndex)] = name.RangeFormula;
    }
    return texts;
}

TEST(RangeEditCorpus, DeletingExternalNamesLeavesEveryOtherFormula) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    int32_t files = 0, linked = 0, deleted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "excel" / "files")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm") continue;
        if (entry.file_size() > 400000) continue;
        TXlsFile xls;
        try {
            xls.Open(entry.path());
        } catch (const std::exception&) {
            continue;
        }
        ++files;
        const auto before = FormulaTexts(xls);
        const int32_t names = xls.NamedRangeCount();
        xls.DeleteExternalNames();
        const auto after = FormulaTexts(xls);
        // The comma makes both updates one statement under the if, so a workbook counts as linked
        // only when its number of names dropped.
        if (xls.NamedRangeCount() < names) ++linked, deleted += names - xls.NamedRangeCount();
        // Cells keep their texts; a name either went or kept its text (a used external name stays
        // without its formula, so only its text may be empty).
        for (const auto& [key, text] : after) {
            const auto it = before.find(key);
            if (it == before.end()) {
                ADD_FAILURE() << entry.path().filename() << ": " << key << " appeared";
            } else if (text != it->second && !(key.rfind("name ", 0) == 0 && text.empty())) {
                ADD_FAILURE() << entry.path().filename() << ": " << key << " changed from " << ToUtf8(it->second)
                              << " to " << ToUtf8(text);
            }
        }
        // The loop above cannot notice keys that vanished. Here cells must all still be present,
        // while names may be gone.
        for (const auto& [key, text] : before)
            if (key.rfind("name ", 0) != 0) EXPECT_TRUE(after.count(key)) << entry.path().filename() << ": " << key;
    }
    std::printf("external names: %d workbooks, %d with external names, %d names deleted\n", files, linked, deleted);
    EXPECT_GT(linked, 0);
}

// What the active sheet's objects and comments show through the file object: per object its
// name, anchor and picture bytes; per comment its cell, author and text.
std::vector<std::string> ObjectsAndComments(TXlsFile& xls) {
    // Objects come first, then comments, each in index order. Callers compare the whole list, so a
    // change of order counts as a difference.
    std::vector<std::string> out;
    for (int32_t i = 1; i <= xls.ObjectCount(); ++i) {
        const TClientAnchor a = xls.GetObjectAnchor(i);
        std::string line = "object " + ToUtf8(xls.GetObjectName(i));
        for (int32_t v : {a.AnchorType, a.Row1, a.Dy1(), a.Col1, a.Dx1(), a.Row2, a.Dy2(), a.Col2, a.Dx2()})
            line += " " + std::to_string(v);
        // Image indexes above 0 mark objects with a picture. Only the length of the image data is
        // recorded, so a different picture of equal size would not show.
        if (const int32_t image = xls.ImageIndexOfObject(i); image > 0) {
            TXlsImgType kind{};
            line += " picture of " + std::to_string(xls.GetImageData(image, kind).size()) + " bytes";
        }
        out.push_back(line);
    }
    for (int32_t r = 1; r <= xls.CommentRowCount(); ++r)
        for (int32_t k = 1; k <= xls.CommentCountInRow(r); ++k) {
            // The author is looked up by column but the text by position in the row, so both k and
            // c are needed.
            const int32_t c = xls.GetCommentColumn(r, k);
            out.push_back("comment " + std::to_string(r) + "," + std::to_string(c) + " " +
                          ToUtf8(xls.GetCommentAuthor(r, c)) + ": " + ToUtf8(xls.GetCommentByIndex(r, k).Value));
        }
    return out;
}

// The connector rules of a sheet's drawing: per rule, for each shape it joins, whether the shape
// is there and belongs to that drawing.
std::vector<std::array<int32_t, 3>> ConnectorRules(TXlsFile& xls, int32_t sheet) {
    std::vector<std::array<int32_t, 3>> out;
    TSheet& s = xls.Workbook().GetWorksheet(sheet);
    TDrawing* drawing = s.Drawing.IfCreated();
    const TEscherSolverContainerRecord* solver = drawing ? drawing->Context.Solver : nullptr;
    for (int32_t i = 0; solver && i < solver->Children.Count(); ++i)
        if (auto* rule = dynamic_cast<const TEscherConnectorRuleRecord*>(solver->Children.Get(i))) {
            std::array<int32_t, 3> joined{};
            // 1 is a shape of this drawing, -1 one that belongs to another drawing, 0 no shape. A
            // copied rule still pointing at the source sheet's shapes gives -1 where the source
            // gives 1.
            for (size_t k = 0; k < 3; ++k)
                joined[k] = !rule->Shapes[k] ? 0 : rule->Shapes[k]->DwgCache == &drawing->Context ? 1 : -1;
            out.push_back(joined);
        }
    return out;
}

TEST(RangeEditCorpus, ACopiedSheetShowsTheObjectsAndCommentsOfItsSource) {
    TABULO_REQUIRE_CORPUS();
    int32_t copied = 0, refused = 0, connected = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "excel" / "files")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".xls" && ext != ".xlsx" && ext != ".xlsm") continue;
        if (entry.file_size() > 400000) continue;
        TXlsFile xls;
        try {
            xls.Open(entry.path());
        } catch (const std::exception&) {
            continue;
        }
        if (xls.SheetCount() < 1 || !xls.Workbook().IsWorksheet(0)) continue;
        xls.SetActiveSheet(1);
        const std::vector<std::string> before = ObjectsAndComments(xls);
        // Sheets with nothing to show are left out, so the count of copies covers only comparisons
        // that mean something.
        if (before.empty()) continue;
        const int32_t sheets = xls.SheetCount();
        try {
            // The copy goes behind the last sheet. In a workbook of 3 it becomes sheet 4 for
            // SetActiveSheet and index 3 for ConnectorRules, which counts from 0.
            xls.InsertSheets(1, sheets + 1, 1);
        } catch (const ETabuloException&) {
            // Refused before anything changed.
            EXPECT_EQ(xls.SheetCount(), sheets) << entry.path().filename();
            ++refused;
            continue;
        }
        ++copied;
        const auto rules = ConnectorRules(xls, 0);
        EXPECT_EQ(ConnectorRules(xls, sheets), rules) << entry.path().filename();
        connected += !rules.empty();
        xls.SetActiveSheet(sheets + 1);
        EXPECT_EQ(ObjectsAndComments(xls), before) << entry.path().filename();
        // The source is read again to show that copying it did not alter it or take its objects
        // away.
        xls.SetActiveSheet(1);
        EXPECT_EQ(ObjectsAndComments(xls), before) << entry.path().filename();
    }
    std::printf("sheet copies with objects or comments: %d copied (%d with connector rules), %d refused\n", copied,
                connected, refused);
    EXPECT_GT(copied, 20);
    EXPECT_GT(connected, 0);
}

// A paste of N copies is one edit, and lands as N pastes of one copy do: cells, formulas, notes
// with their boxes, merged ranges, links, validations and formats, on workbooks that hold them.
TEST(RangeEditCorpus, ManyCopiesInOneEditLandAsCopiesOneByOne) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    TModelDumpOptions options;
    options.Cells = true;
    options.Sheet = u"1";
    // Both workbooks are dumped under the same label, so the texts can differ only through the
    // model.
    auto dump = [&](TXlsFile& xls) {
        std::ostringstream out;
        DumpModel(xls, u"copies", options, out);
        return out.str();
    };
    for (const char* name : {"apachepoi_comments.xls", "apachepoi_comments.xlsx", "comments_stress_test.xlsx",
                             "apachepoi_DataValidationEvaluations.xlsx", "libreoffice_calc_cell-value-validation.xls"})
        for (const bool down : {true, false}) {
            const std::filesystem::path path = CorpusDir() / "excel" / "files" / name;
            TXlsFile many, single;
            // Opened outside any try block: if one of these named files is absent from the corpus
            // or cannot be read, the test fails instead of skipping it.
            many.Open(path);
            single.Open(path);
            const TXlsCellRange block = TXlsCellRange::Create(1, 1, 6, 3);
            const int32_t row = down ? 40 : 1, col = down ? 1 : 30;
            many.InsertAndCopyRange(block, row, col, 3, down ? TTbuInsertMode::NoneDown : TTbuInsertMode::NoneRight,
                                    TRangeCopyMode::All, 1);
            // The steps are the block's 6 rows and 3 columns. Single pastes start at rows 40, 46
            // and 52, or at columns 30, 33 and 36, side by side as the one edit with a count of 3
            // should lay them. Resizing the block means changing these factors too.
            for (int32_t k = 0; k < 3; ++k)
                single.InsertAndCopyRange(block, down ? row + 6 * k : row, down ? col : col + 3 * k, 1,
                                          down ? TTbuInsertMode::NoneDown : TTbuInsertMode::NoneRight,
                                          TRangeCopyMode::All, 1);
            EXPECT_EQ(dump(many), dump(single)) << name << (down ? " down" : " right");
        }
}

} // namespace
