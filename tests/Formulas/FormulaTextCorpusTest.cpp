// Every cell formula of the xlsx workbooks in the shared corpus: parsed as the xlsx reader parses
// it, then written back in file form, must give the text the file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "FormulaTestWorkbook.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetFormulasPart.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

// The bytes go into the string as stored, with no decoding, so XML escapes are still there and a
// caller has to pass the piece it wants through XmlUnescape.
std::string ReadEntry(TZippyReader& zip, const TZipFileInfo& entry) {
    auto s = zip.OpenEntry(entry);
    std::vector<uint8_t> bytes = StreamReadToEnd(*s);
    return std::string(bytes.begin(), bytes.end());
}

// Works in one pass and never rescans what it has written, so "&amp;lt;" gives "&lt;" and not "<".
// An ampersand with no semicolon after it is kept as a plain character, and an entity with an
// unknown name is copied through whole.
std::string XmlUnescape(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            r += s[i];
            continue;
        }
        size_t end = s.find(';', i);
        if (end == std::string_view::npos) {
            r += s[i];
            continue;
        }
        std::string_view ent = s.substr(i + 1, end - i - 1);
        if (ent == "amp") r += '&';
        else if (ent == "lt") r += '<';
        else if (ent == "gt") r += '>';
        else if (ent == "quot") r += '"';
        else if (ent == "apos") r += '\'';
        else if (!ent.empty() && ent[0] == '#') {
            // The prefix "#x" selects base 16 and a bare "#" base 10, so "&#x41;" and "&#65;" both
            // give "A". std::stoul throws if no digits follow.
            unsigned long cp = ent.size() > 1 && ent[1] == 'x' ? std::stoul(std::string(ent.substr(2)), nullptr, 16)
                                                               : std::stoul(std::string(ent.substr(1)));
            r += ToUtf8(std::u16string(1, char16_t(cp)));
        } else {
            r += s.substr(i, end - i + 1);
        }
        // Leaves the index on the semicolon; the loop's own increment then steps past it.
        i = end;
    }
    return r;
}

// An <f> element: its text, its cell (0-based) and whether it is a plain formula (no t=).
struct TCellFormula {
    std::string Text;
    // Both stay at -1 when no cell address is found, and the copied-down test relies on a negative
    // Row to pass such a formula over.
    int32_t Row = -1, Col = -1;
    bool Plain = false;
};

// The <f> elements of a worksheet part (shared-formula children have none).
std::vector<TCellFormula> CellFormulaCells(const std::string& xml) {
    std::vector<TCellFormula> result;
    size_t pos = 0;
    while ((pos = xml.find("<f", pos)) != std::string::npos) {
        // "<f" also begins longer element names, so the character after it must be ">" or a space.
        // At the end of the text it is 0, which fails the same check.
        char next = pos + 2 < xml.size() ? xml[pos + 2] : 0;
        if (next != '>' && next != ' ') {
            pos += 2;
            continue;
        }
        size_t close = xml.find('>', pos);
        if (close == std::string::npos) break;
        // A self-closing element, such as a shared-formula child, has no text. Without this step
        // the search for "</f>" would run on and take the text of a later formula.
        if (xml[close - 1] == '/') {
            pos = close;
            continue;
        }
        size_t end = xml.find("</f>", close);
        if (end == std::string::npos) break;
        TCellFormula f;
        f.Text = XmlUnescape(std::string_view(xml).substr(close + 1, end - close - 1));
        // Looks at the opening tag alone, so " t=" inside the formula text cannot count. The
        // leading space keeps out attribute names that merely end in t.
        f.Plain = xml.substr(pos, close - pos).find(" t=") == std::string::npos;
        // The cell is the nearest "<c " before the formula. The address must also lie before the
        // formula: if the cell has none, the forward search would find the next cell's, and the
        // check r < pos rejects it.
        const size_t cell = xml.rfind("<c ", pos);
        const size_t r = cell == std::string::npos ? cell : xml.find(" r=\"", cell);
        if (r != std::string::npos && r < pos) {
            // Column letters are base 26 digits with A as 1. For "AB12" col runs 1, then 1 * 26 +
            // 2 = 28, and row reaches 12; less one each, the cell is Row 11, Col 27.
            int32_t col = 0, row = 0;
            size_t i = r + 4;
            while (i < xml.size() && xml[i] >= 'A' && xml[i] <= 'Z') col = col * 26 + (xml[i++] - 'A' + 1);
            while (i < xml.size() && xml[i] >= '0' && xml[i] <= '9') row = row * 10 + (xml[i++] - '0');
            f.Row = row - 1;
            f.Col = col - 1;
        }
        result.push_back(std::move(f));
        // Resumes at the closing tag, which starts with "</" and so is not matched as another
        // "<f".
        pos = end;
    }
    return result;
}

std::vector<std::string> CellFormulas(const std::string& xml) {
    std::vector<std::string> result;
    for (TCellFormula& f : CellFormulaCells(xml)) result.push_back(std::move(f.Text));
    return result;
}

// Parses the formula as seen from its own cell, so that two formulas in different rows can be
// compared by their relative tokens. Mode and base cell are set before Parse, and Row and Col must
// be real 0-based positions; callers drop formulas without one first.
std::unique_ptr<TParsedTokenList> ParseRelative(test::TFormulaTestWorkbook& wb, const TCellFormula& f) {
    // Lives for this call and is not resolved, unlike in the round-trip test, so the returned
    // tokens are meant for comparison with others parsed the same way.
    TPendingStructRefList pending;
    TFormulaConvertTextToInternal p(wb, 1, u"=" + FromUtf8(f.Text), true);
    p.SetFileReadingMode(&pending);
    p.SetBaseCell(f.Row, f.Col);
    p.Parse();
    return p.GetParsedTokens();
}

// Every xlsx and xlsm package of the corpus, opened (encrypted packages are compound files and
// are passed over).
void ForEachCorpusPackage(const std::function<void(const std::filesystem::path&, TZippyReader&)>& body) {
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".xlsx" && ext != ".xlsm") continue;
        TZippyReader zip;
        // The guard covers opening alone. An exception thrown by the body is not swallowed here
        // and reaches the test.
        try {
            zip.Open(std::make_unique<TFileStream>(entry.path(), TFileStream::TMode::OpenRead));
        } catch (const std::exception&) {
            continue;
        }
        // The reader is destroyed after this call, so the body must not keep a reference to it.
        body(entry.path(), zip);
    }
}

} // namespace

TEST(FormulaTextCorpus, XlsxFormulasRoundTrip) {
    TABULO_REQUIRE_CORPUS();
    int total = 0, same = 0, failed = 0;
    std::vector<std::string> samples;
    ForEachCorpusPackage([&](const std::filesystem::path& file, TZippyReader& zip) {
        // A new workbook for each package, so that sheet names of one file cannot serve references
        // in the next.
        test::TFormulaTestWorkbook wb;
        // The sheet names, so that references come back in the workbook's own spelling.
        wb.Sheets.clear();
        if (const TZipFileInfo* book = zip.Entries().Find(u"xl/workbook.xml")) {
            std::string xml = ReadEntry(zip, *book);
            size_t pos = 0;
            while ((pos = xml.find("<sheet ", pos)) != std::string::npos) {
                // The search for the name can run past this tag into a later one; the comparison
                // with the closing bracket catches that and ends the loop.
                size_t n = xml.find(" name=\"", pos);
                size_t close = xml.find('>', pos);
                if (n == std::string::npos || n > close) break;
                // 7 is the length of the searched text, from its leading space to the opening
                // quote, so the name starts at n + 7.
                size_t end = xml.find('"', n + 7);
                wb.Sheets.push_back(FromUtf8(XmlUnescape(std::string_view(xml).substr(n + 7, end - n - 7))));
                pos = close;
            }
        }
        std::string lastFile;
        for (int32_t i = 0; i < zip.Entries().Count(); ++i) {
            const TZipFileInfo& entry = zip.Entries().Items(i);
            std::string name = ToUtf8(entry.Name);
            if (name.rfind("xl/worksheets/sheet", 0) != 0) continue;
            for (const std::string& f : CellFormulas(ReadEntry(zip, entry))) {
                // Counted before the parse, so a formula that fails is still part of the total and
                // lowers the rate.
                ++total;
                std::u16string text = FromUtf8(f);
                try {
                    TPendingStructRefList pending;
                    // The parser is given a leading "=", while the text written back is compared
                    // with the file's text, which is used without it.
                    TFormulaConvertTextToInternal p(wb, 1, u"=" + text, true);
                    p.SetFileReadingMode(&pending);
                    p.Parse();
                    auto list = p.GetParsedTokens();
                    // Structured references noted during the parse are settled after the token
                    // list is taken and before it is turned back into text.
                    pending.ResolveAll(wb);
                    TFormulaTextOptions o;
                    o.FileForm = true;
                    o.Workbook = &wb;
                    std::u16string back = TFormulaConvertInternalToText::TokensToText(*list, o);
                    if (back == text) ++same;
                    else if (samples.size() < 40 && lastFile != file.string() && (lastFile = file.string(), true))
                        samples.push_back(file.filename().string() + ": " + f + "  ->  " + ToUtf8(back));
                } catch (const Exception& e) {
                    ++failed;
                    if (samples.size() < 40 && lastFile != file.string() && (lastFile = file.string(), true))
                        samples.push_back(file.filename().string() + ": " + f + "  !!  " + ToUtf8(e.Message()));
                }
            }
        }
    });
    // An empty corpus gives 1.0 rather than a division by zero; the check that total is above 0 is
    // what reports it.
    double rate = total ? double(same) / total : 1.0;
    std::printf("xlsx formulas: %d, same text back: %d (%.2f%%), failed to parse: %d\n", total, same, rate * 100, failed);
    for (const auto& s : samples) std::printf("  %s\n", s.c_str());
    EXPECT_GT(total, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GE(rate, 1.0); // every formula of the corpus comes back as the file holds it
}

// The xlsx reader skips the parse of a plain formula that is the one above it copied down: over
// every such pair of the corpus, the skipped parse must give the tokens it reuses.
TEST(FormulaTextCorpus, CopiedDownFormulasParseToTheSameRelativeTokens) {
    TABULO_REQUIRE_CORPUS();
    int pairs = 0, copied = 0, shifted = 0;
    ForEachCorpusPackage([&](const std::filesystem::path& file, TZippyReader& zip) {
        test::TFormulaTestWorkbook wb;
        for (int32_t i = 0; i < zip.Entries().Count(); ++i) {
            const TZipFileInfo& entry = zip.Entries().Items(i);
            if (ToUtf8(entry.Name).rfind("xl/worksheets/sheet", 0) != 0) continue;
            // Holds the latest plain formula of each column and starts afresh for each sheet, so
            // formulas of different sheets are never paired.
            std::map<int32_t, TCellFormula> lastInColumn;
            for (const TCellFormula& f : CellFormulaCells(ReadEntry(zip, entry))) {
                // Formulas with a t attribute are not recorded either, so the next plain one is
                // paired with the plain one before them.
                if (!f.Plain || f.Row < 0) continue;
                auto last = lastInColumn.find(f.Col);
                if (last != lastInColumn.end()) {
                    ++pairs;
                    const TCellFormula& before = last->second;
                    // The two cells need not touch. With "A1*2" in row 1 and the next formula in
                    // row 4, the distance is 3 and the copy has to read "A4*2".
                    if (IsFormulaCopiedDown(FromUtf8(before.Text), FromUtf8(f.Text), f.Row - before.Row)) {
                        ++copied;
                        try {
                            auto a = ParseRelative(wb, before);
                            auto b = ParseRelative(wb, f);
                            EXPECT_TRUE(a->SameTokens(b.get()))
                                << file.filename() << ": " << before.Text << " / " << f.Text;
                        } catch (const Exception&) {
                            // Neither is a formula this library reads; the reader parses both.
                        }
                    }
                }
                // The formula copied one row down, as this library writes it, must be taken as a
                // copy and parse to the same relative tokens.
                if (f.Text.find_first_of("![") == std::string::npos) {
                    try {
                        auto tokens = ParseRelative(wb, f);
                        TFormulaTextOptions o;
                        o.FileForm = true;
                        o.Workbook = &wb;
                        // The tokens were parsed at f.Row and are written as seen from one row
                        // lower, which moves relative references: "A1*2" comes out as "A2*2".
                        o.BaseRow = f.Row + 1;
                        o.BaseCol = f.Col;
                        TCellFormula down = f;
                        down.Row = f.Row + 1;
                        down.Text = ToUtf8(TFormulaConvertInternalToText::TokensToText(*tokens, o));
                        // Text written back may differ from the original in more than its rows.
                        // Such a pair is not taken as a copy, so nothing is claimed about it.
                        if (IsFormulaCopiedDown(FromUtf8(f.Text), FromUtf8(down.Text), 1)) {
                            ++shifted;
                            EXPECT_TRUE(tokens->SameTokens(ParseRelative(wb, down).get()))
                                << file.filename() << ": " << f.Text << " / " << down.Text;
                        }
                    } catch (const Exception&) {
                    }
                }
                // Stored after the lookup above; stored earlier, a formula would be compared with
                // itself.
                lastInColumn[f.Col] = f;
            }
        }
    });
    std::printf("plain formulas under another in their column: %d, taken as copied down: %d; formulas copied "
                "one row down by this library and taken as copies: %d\n", pairs, copied, shifted);
    // Both loops pass silently when they find nothing to compare, so these minimums make sure that
    // real pairs were checked.
    EXPECT_GT(copied, 20);
    EXPECT_GT(shifted, 100);
}

// A refusal costs the reader just a parse, while a wrong acceptance would reuse the wrong tokens.
// That is why doubtful forms such as "SUM(1:1)" are expected to be refused even when both texts
// are equal.
TEST(FormulaTextCorpus, CopiedDownTellsCopiesFromLookalikes) {
    struct TCase {
        const char16_t* Before;
        const char16_t* After;
        // Rows from Before to After, negative when After is higher up: "A5+B5" with -3 must read
        // "A2+B2". A row fixed by "$" must stay, and so must anything in quotes.
        int32_t Delta;
        bool Copied;
    };
    const TCase cases[] = {
        {u"A1*2", u"A2*2", 1, true},
        {u"A1*2", u"A3*2", 1, false},
        {u"A5+B5", u"A2+B2", -3, true},
        {u"$A$1+A1", u"$A$1+A2", 1, true},
        {u"A$1+$A1", u"A$1+$A2", 1, true},
        {u"A$1", u"A$2", 1, false},
        {u"SUM(A1:B2)*1.5E+3", u"SUM(A2:B3)*1.5E+3", 1, true},
        {u"LOG10(A1)", u"LOG10(A2)", 1, true},
        {u"\"A1\"&A1", u"\"A1\"&A2", 1, true},
        {u"\"A1\"&A1", u"\"A2\"&A2", 1, false},
        {u"IF(A1>0,Rate*A1,\"\")", u"IF(A2>0,Rate*A2,\"\")", 1, true},
        {u"a1+b1", u"a2+b2", 1, true},
        {u"a1+b1", u"A2+B2", 1, false},
        // Whole rows and columns, other sheets, tables, names with digits, cells beyond the grid.
        {u"SUM(1:1)", u"SUM(1:1)", 1, false},
        {u"SUM(A:A)", u"SUM(A:A)", 1, false},
        {u"Sheet2!A1", u"Sheet2!A2", 1, false},
        {u"T[Col]", u"T[Col]", 1, false},
        {u"Rate2*A1", u"Rate2*A2", 1, false},
        {u"XFE1", u"XFE2", 1, false},
        {u"A1048576", u"A1048577", 1, false},
        {u"A09", u"A10", 1, false},
        {u"R1C1", u"R2C1", 1, false},
        {u"A1:", u"A2:", 1, false},
        {u"A1", u"A2+1", 1, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsFormulaCopiedDown(c.Before, c.After, c.Delta), c.Copied) << ToUtf8(c.Before) << " / " << ToUtf8(c.After);
}
