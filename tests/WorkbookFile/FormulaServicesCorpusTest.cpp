// The formula services of the workbook file over the corpus: each defined name's tokens render to
// the text the dump shows, every external name a formula uses is found, linked books are renamed
// and renamed back, and the data tables are those of the TABLE records Apache POI reads.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// Looks only at the direct entries of the two folders. directory_iterator throws on a folder that
// is not there, so each test that calls this runs TABULO_REQUIRE_CORPUS first.
std::vector<std::filesystem::path> CorpusWorkbooks() {
    std::vector<std::filesystem::path> files;
    for (const char* sub : {"excel/files", "formats/files"}) {
        for (const auto& e : std::filesystem::directory_iterator(CorpusDir() / sub)) {
            // Lower-cased so that an extension written ".XLS" is taken too.
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") files.push_back(e.path());
        }
    }
    // The order of a directory_iterator is unspecified; sorting lets two runs list their failures
    // in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads the JSON string or null at pos (which is moved past it); null gives "\x01null".
std::string JsonStringAt(const std::string& json, size_t& pos) {
    // pos stands on the first character of the value, so the string "null" starts with its quote
    // and is not taken for the literal. The marker's leading \x01 keeps a missing formula apart
    // from one whose text is null.
    if (json.compare(pos, 4, "null") == 0) {
        pos += 4;
        return "\x01null";
    }
    std::string out;
    // The first ++pos steps over the opening quote. An escaped quote is consumed by the escape
    // branch below, so the quote that ends the loop is the closing one, and pos is moved past it
    // after the loop.
    for (++pos; pos < json.size() && json[pos] != '"'; ++pos) {
        if (json[pos] != '\\') {
            out += json[pos];
            continue;
        }
        const char e = json[++pos];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            // Kept as the escape: both sides are compared through the same reading.
            out += "\\u" + json.substr(pos + 1, 4);
            // pos is on the u here; adding 4 puts it on the last hex digit, and the loop's own
            // ++pos then leaves the escape.
            pos += 4;
            break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: out += e;
        }
    }
    ++pos;
    return out;
}

// The "formula" of each entry of the dump's definedNames, in order.
std::vector<std::string> DumpedNameFormulas(TXlsFile& file) {
    std::ostringstream out;
    DumpModel(file, u"", TModelDumpOptions{}, out);
    const std::string json = out.str();
    std::vector<std::string> formulas;
    size_t pos = json.find("\"definedNames\":[");
    if (pos == std::string::npos) return formulas;
    // Bounds the search to the names' part of the dump, since other parts may have "formula" keys
    // too. Inside a JSON string the quotes are escaped, so a formula text cannot imitate this key.
    const size_t end = json.find("\"externalReferences\":", pos);
    const std::string key = "\"formula\":";
    while ((pos = json.find(key, pos)) != std::string::npos && pos < end) {
        // JsonStringAt needs pos on the value and leaves it behind the value, so the next search
        // starts after the formula just read.
        pos += key.size();
        formulas.push_back(JsonStringAt(json, pos));
    }
    return formulas;
}

// The dump's own escaping of a text, so that both sides read through JsonStringAt alike.
std::string AsDumpText(const std::u16string& text) {
    std::u16string escaped;
    for (char16_t c : text) {
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            escaped += U16(buf);
        } else {
            if (c == u'"' || c == u'\\') escaped += u'\\';
            escaped += c;
        }
    }
    const std::string json = "\"" + U8(escaped) + "\"";
    size_t pos = 0;
    return JsonStringAt(json, pos);
}

// Works byte by byte on UTF-8: in the default C locale only ASCII letters change, so names that
// differ in the case of other letters still count as different.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

// Renders each name's tokens directly and compares the text with the entry at the same place in
// the dump. Differences are collected and reported after the summary line, so one bad name does
// not hide the others.
TEST(NamesLinksCorpus, NameTokensRenderAsTheDumpShowsThem) {
    TABULO_REQUIRE_CORPUS();
    // Declared before the scope that refers to it, so it is destroyed after it.
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    int64_t names = 0, same = 0, files = 0, addIns = 0;
    std::vector<std::string> differing;
    for (const auto& path : CorpusWorkbooks()) {
        TXlsFile f;
        try {
            f.Open(path);
        } catch (const std::exception&) {
            // A workbook that does not open is left out and is no failure here; only the minimum
            // count at the end guards against too many being lost.
            continue;
        }
        ++files;
        const std::vector<std::string> dumped = DumpedNameFormulas(f);
        // Position in the dump's list, which runs apart from i: if name 2 of 3 is invalid, name 3
        // is compared with dumped[1].
        size_t k = 0;
        for (int32_t i = 1; i <= f.NamedRangeCount(); ++i) {
            std::u16string name;
            bool invalid = false, addIn = false;
            const TParsedTokenList* tokens = f.GetNameFormulaTokens(i, name, invalid, addIn);
            // The dump leaves out the places of deleted names.
            if (invalid) continue;
            // Taken before the test for functions, because the dump has an entry for such a name
            // as well and it must use up its place.
            const size_t at = k++;
            // A name that stands for a function has no tokens to give.
            if (addIn) {
                ++addIns;
                continue;
            }
            ++names;
            // Stays the null marker when the name has no tokens or when rendering them throws, and
            // then agrees only with a null in the dump.
            std::string ours = "\x01null";
            if (tokens) {
                TFormulaTextOptions o;
                o.FileForm = true;
                o.Workbook = &f;
                try {
                    ours = AsDumpText(TFormulaConvertInternalToText::TokensToText(
                        const_cast<TParsedTokenList&>(*tokens), o));
                } catch (const Exception&) {
                }
            }
            // A dump with too few entries gives a readable difference here; one with too many is
            // caught by the count after the loop.
            const std::string theirs = at < dumped.size() ? dumped[at] : "(missing)";
            if (ours == theirs) ++same;
            else differing.push_back(path.filename().string() + " " + U8(name) + ": " + ours + " / " + theirs);
        }
        EXPECT_EQ(k, dumped.size()) << path.filename().string();
    }
    std::printf("defined names: %lld of %lld render as the dump shows them, in %lld files (%lld names of functions "
                "left out)\n",
                (long long)same, (long long)names, (long long)files, (long long)addIns);
    for (const auto& d : differing) ADD_FAILURE() << d;
    // Keeps the test from passing when hardly any workbook could be opened.
    EXPECT_GT(names, 100);
}

// Calls f for every external-name token of every formula cell and defined name; where tells which.
template <class F>
void ForEachNameX(TXlsFile& file, F&& f) {
    // Null tokens mean a name or cell without a formula, so every cell can be handed over without
    // a check first.
    auto walk = [&](const TParsedTokenList* tokens, const std::string& where) {
        if (!tokens) return;
        for (const TParsedTokenPtr& t : tokens->Tokens())
            if (const auto* x = dynamic_cast<const TNameXToken*>(t.get())) f(*x, where);
    };
    TNameRecordList& names = file.GetNameList();
    for (int32_t i = 0; i < names.Count(); ++i)
        if (names[i]) walk(names[i]->Tokens.get(), "name " + U8(names[i]->GetName()));
    TSheetList& sheets = file.Workbook().Sheets();
    for (int32_t s = 0; s < sheets.Count(); ++s) {
        const TCellList* cells = sheets.GetSheet(s)->Cells.get();
        if (!cells) continue;
        for (int32_t r = 0; r < cells->Count(); ++r) {
            file.SetActiveSheet(s + 1);
            // Visits only the columns the row holds. Indexes, sheets, rows and columns are 1-based
            // in the file's methods, while the cell list counts from 0: column 3 is asked for as c
            // = 2 and reported as C3.
            for (int32_t i = 1, n = file.ColCountInRowOnSheet(s + 1, r + 1); i <= n; ++i) {
                const int32_t c = file.ColFromIndex(s + 1, r + 1, i) - 1;
                walk(cells->GetFormulaTokens(r, c),
                     "sheet " + std::to_string(s + 1) + " R" + std::to_string(r + 1) + "C" + std::to_string(c + 1));
            }
        }
    }
}

// Looks up each external name in two ways, by the call that gives its tokens and by the one that
// serves the formula text, and requires both to agree on name and book.
TEST(NamesLinksCorpus, EveryExternalNameAFormulaUsesIsFound) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    int64_t uses = 0, found = 0, external = 0, local = 0;
    std::vector<std::string> missing;
    for (const auto& path : CorpusWorkbooks()) {
        TXlsFile f;
        try {
            f.Open(path);
        } catch (const std::exception&) {
            continue;
        }
        ForEachNameX(f, [&](const TNameXToken& x, const std::string& where) {
            ++uses;
            bool invalid = false, isExternal = false;
            int32_t supBook = -1;
            std::u16string name, book;
            // The token's name index is 1-based. This call wants it 0-based, whereas
            // GetTokenExternName below takes it unchanged.
            const TParsedTokenList* tokens =
                f.GetExternNameFormulaTokens(x.ExternSheet, x.NameIndex - 1, invalid, isExternal, supBook, name, book);
            // What the formula text shows for the name: its book, sheet and name.
            std::u16string shownName, shownSheet, shownBook;
            // An exception is turned into a name that does not match, so the use is listed as
            // missing and the walk goes on to the other formulas.
            try {
                f.GetTokenExternName(x.ExternSheet, x.NameIndex, shownName, shownSheet, shownBook);
            } catch (const std::exception&) {
                shownName = u"(none)";
            }
            // Names are compared without regard to case. A name of another book must give the book
            // the text shows and no tokens; a name of the workbook itself must give an empty book,
            // with or without tokens.
            const bool ok = !invalid && !name.empty() && Lower(U8(name)) == Lower(U8(shownName)) &&
                            (isExternal ? book == shownBook && !tokens : book.empty());
            if (ok) {
                ++found;
                ++(isExternal ? external : local);
            } else {
                missing.push_back(path.filename().string() + " " + where + ": " + U8(name) + " [" + U8(book) +
                                  "] vs " + U8(shownName) + " [" + U8(shownBook) + "]" + (invalid ? " invalid" : ""));
            }
        });
    }
    std::printf("external names used by formulas: %lld of %lld found (%lld of other books or add-ins, %lld of the "
                "workbook itself)\n",
                (long long)found, (long long)uses, (long long)external, (long long)local);
    for (const auto& m : missing) ADD_FAILURE() << m;
    EXPECT_GT(uses, 0);
}

// Renames one linked book at a time and compares all formula texts with those read at first:
// during the change only texts with the new name may differ, and afterwards none may.
TEST(NamesLinksCorpus, LinkedBooksAreRenamedAndRenamedBack) {
    TABULO_REQUIRE_CORPUS();
    auto culture = TTabuloFormatSettings::Create(u"en-US");
    TCultureScope scope(*culture);
    int64_t books = 0, renamed = 0, formulasFollowing = 0;
    std::vector<std::string> failures;
    for (const auto& path : CorpusWorkbooks()) {
        TXlsFile f;
        try {
            f.Open(path);
        } catch (const std::exception&) {
            continue;
        }
        const TReferences& refs = f.Workbook().Globals().References;
        std::vector<int32_t> externalBooks; // 1-based link indexes of other workbooks
        // Link numbers skip the workbook's own entry but count every other kind of book. With the
        // own entry at i = 1, the books at 0, 2 and 3 are links 1, 2 and 3, even if link 2 is not
        // an external workbook.
        for (int32_t i = 0, link = 0; i < refs.SupBookCount(); ++i) {
            if (i == refs.SelfReferenceIndex()) continue;
            ++link;
            // A book named by a lone space (named_ranges_2011.xls) names no file: written back as
            // a file name it is encoded otherwise, and its formulas read differently.
            const TSupBookRecord& book = refs.SupBook(i);
            if (book.Kind() == TSupBookKind::ExternalBook && book.GetFileName() != u" ") externalBooks.push_back(link);
        }
        if (externalBooks.empty()) continue;
        // Reads the texts anew at each call, keyed by 1-based sheet, row and column, so that two
        // states of the file can be compared as whole maps.
        auto formulaTexts = [&] {
            std::map<std::tuple<int32_t, int32_t, int32_t>, std::u16string> texts;
            for (int32_t s = 1; s <= f.SheetCount(); ++s) {
                f.SetActiveSheet(s);
                for (int32_t r = 1, rows = f.RowCount(); r <= rows; ++r)
                    for (int32_t i = 1, n = f.ColCountInRowOnSheet(s, r); i <= n; ++i) {
                        int32_t xf = -1;
                        // Takes the index within the row, not the column; ColFromIndex gives the
                        // column for the key.
                        const TCellValue v = f.GetCellValueIndexed(s, r, i, xf);
                        if (v.IsFormula()) texts[{s, r, f.ColFromIndex(s, r, i)}] = v.RichText.Value;
                    }
            }
            return texts;
        };
        // One baseline serves all links of the file, which holds because each rename is undone
        // before the next begins.
        const auto before = formulaTexts();
        for (const int32_t link : externalBooks) {
            ++books;
            const std::string where = path.filename().string() + " book " + std::to_string(link);
            const std::u16string original = f.GetLinkFileName(link);
            // The link number makes the name different for each book, so a changed text can be
            // tied to the book just renamed.
            const std::u16string other = u"Renamed" + U16(std::to_string(link)) + u".xlsx";
            f.SetLinkFileName(link, other);
            if (f.GetLinkFileName(link) != other) {
                failures.push_back(where + ": the new name does not read back");
                continue;
            }
            // Formulas naming the book now name the new file; no other formula changes.
            const auto during = formulaTexts();
            bool ok = true;
            // at() throws for a cell that had no formula before, so a formula that appears through
            // the rename fails the test.
            for (const auto& [cell, text] : during) {
                const std::u16string& was = before.at(cell);
                if (text == was) continue;
                ++formulasFollowing;
                if (text.find(other) == std::u16string::npos) {
                    ok = false;
                    failures.push_back(where + ": " + U8(was) + " became " + U8(text));
                    break;
                }
            }
            f.SetLinkFileName(link, original);
            // Comparing the maps also catches formulas lost or added, not only changed texts.
            if (f.GetLinkFileName(link) != original || formulaTexts() != before) {
                ok = false;
                failures.push_back(where + ": renaming back does not give the formulas read");
            }
            if (ok) ++renamed;
        }
    }
    std::printf("linked books: %lld of %lld renamed and renamed back, %lld formula texts followed the new names\n",
                (long long)renamed, (long long)books, (long long)formulasFollowing);
    for (const auto& m : failures) ADD_FAILURE() << m;
    EXPECT_GT(books, 0);
}

// Without its value marker an address is written "-", as for an input cell the table does not
// have; otherwise row 1, column 3 gives "1,3". The form must equal that of the expected lines.
std::string CellText(const TCellAddress& a) {
    return a.HasValueMarker ? std::to_string(a.Row) + "," + std::to_string(a.Col) : std::string("-");
}

// The data tables of every corpus .xls that Apache POI reads (tools/oracles/poi-data-tables.py
// wrote what its record layer finds) are the cells GetDataTables lists, with the range and input
// cells GetDataTableInfo gives; no other file has one.
TEST(DataTablesCorpus, TheTablesPoiReads) {
    TABULO_REQUIRE_CORPUS();
    std::ifstream in(DataDir() / "WorkbookFile" / "poi-data-tables.txt");
    std::map<std::string, std::vector<std::string>> expected;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        // Indexing the map creates an empty entry, so a file listed without tables is still
        // checked to have none.
        if (kind == "file") expected[name];
        else if (kind == "table") expected[name].push_back(line);
    }
    // A list that cannot be read leaves the map empty and stops the test here.
    ASSERT_GT(expected.size(), 100u);
    int64_t files = 0, tables = 0, same = 0;
    for (const auto& path : CorpusXlsFiles()) {
        const std::string name = path.filename().string();
        const auto found = expected.find(name);
        if (found == expected.end()) continue;
        TXlsFile f;
        try {
            f.Open(path);
        } catch (const std::exception& e) {
            // Unlike in the tests above, a file that does not open is a failure, because the list
            // holds it as readable.
            ADD_FAILURE() << name << ": " << e.what();
            continue;
        }
        ++files;
        std::vector<std::string> ours;
        for (int32_t s = 1; s <= f.SheetCount(); ++s) {
            f.SetActiveSheet(s);
            for (const TCellAddress& cell : f.GetDataTables()) {
                TXlsCellRange range;
                TCellAddress rowInput, colInput;
                f.GetDataTableInfo(s, cell.Row, cell.Col, range, rowInput, colInput);
                // Builds the same words in the same order as a line of the list, for example
                // "table a.xls 1 2 3 10 5 1,3 -": sheet, top, left, bottom, right, row input,
                // column input.
                ours.push_back("table " + name + " " + std::to_string(s) + " " + std::to_string(range.Top) + " " +
                               std::to_string(range.Left) + " " + std::to_string(range.Bottom) + " " +
                               std::to_string(range.Right) + " " + CellText(rowInput) + " " + CellText(colInput));
            }
        }
        // Copied and sorted because the two sides may find tables in different orders, and
        // binary_search needs sorted input.
        std::vector<std::string> theirs = found->second;
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        tables += static_cast<int64_t>(theirs.size());
        for (const std::string& t : theirs)
            if (std::binary_search(ours.begin(), ours.end(), t)) ++same;
        // This decides the result, and it also fails on tables only we find; the count of equal
        // lines merely feeds the summary.
        EXPECT_EQ(ours, theirs) << name;
    }
    std::printf("data tables: %lld of %lld TABLE records that POI reads found alike, in %lld files\n", (long long)same,
                (long long)tables, (long long)files);
    EXPECT_GT(tables, 0);
}

} // namespace
