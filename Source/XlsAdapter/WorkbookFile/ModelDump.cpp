// The model as JSON. Workbook-level values come through the workbook-file operations where they
// exist, so that the dump exercises them; per-sheet values come from the model, because selecting
// another sheet through the file object would change the selection the dump reports.
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpTheme.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpJson.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetViews.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpWorkbookFile.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpFileFacets.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpTables.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetSettings.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetOptions.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpExtensions.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpPackageParts.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpTokens.h"

#include <algorithm>
#include <map>
#include <optional>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaEncoder.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpCharts.h"
#include "Platform/Crypto/Crypto.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpDrawings.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpShapeFields.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpObjects.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpFeatures.h"
#include "Source/XlsAdapter/WorkbookFile/SheetRecordsDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

using namespace dump;

namespace {

// ---- texts of the model's codes ----

const char* FormatText(TWorkbookFileFormat format) {
    // A format without a case of its own, such as Text, comes out as "xls", so this answer alone
    // does not prove a binary workbook.
    switch (format) {
    case TWorkbookFileFormat::Xlsx: return "xlsx";
    case TWorkbookFileFormat::Xlsm: return "xlsm";
    case TWorkbookFileFormat::Pxl: return "pxl";
    default: return "xls";
    }
}

// Tries the marks of a file's origin in a fixed order: the Pxl version, then the BIFF generation,
// and the package format when neither matches. A file that matches none gives null, which
// WorkbookKeys writes as a JSON null instead of a text.
const char* GenerationText(TXlsFile& file) {
    if (file.PxlVersion() == 1) return "pxl1";
    if (file.PxlVersion() == 2) return "pxl2";
    switch (file.BiffGeneration()) {
    case 2: return "biff2";
    case 3: return "biff3";
    case 4: return "biff4";
    case 5: return "biff5";
    case 8: return "biff8";
    default: break;
    }
    const TWorkbookFileFormat format = file.FileFormat();
    // Strict and transitional packages share the same file formats, so the file is asked
    // separately which of the two it is.
    if (format == TWorkbookFileFormat::Xlsx || format == TWorkbookFileFormat::Xlsm)
        return file.StrictOoxml() ? "ooxml-strict" : "ooxml";
    return nullptr;
}

// Texts in the order of the enumerations' values.
template <size_t N>
const char* TextOf(const char* const (&texts)[N], int32_t value, const char* other) {
    // N is deduced from the table, so the bound follows its length. With six texts, value 5 gives
    // the last one, while 6 and -1 give other. The sign is tested before the cast to an unsigned
    // type.
    return value >= 0 && static_cast<size_t>(value) < N ? texts[value] : other;
}

// Relies on the enumeration's values running from 0 in the order of these texts. A new value must
// get its text at the same position; until then it reads as "v2019", just like the last entry.
const char* VersionText(TExcelFileFormat version) {
    static constexpr const char* texts[] = {"v2003", "v2007", "v2010", "v2013", "v2016", "v2019"};
    return TextOf(texts, static_cast<int32_t>(version), "v2019");
}

// Indexed by the enumeration's value as in VersionText. A method beyond the table reads as "none",
// so a new method needs a text here or the dump reports its file as not encrypted.
const char* EncryptionText(TEncryptionMethod method) {
    static constexpr const char* texts[] = {"none", "xor", "rc4", "rc4-cryptoapi", "standard", "agile"};
    return TextOf(texts, static_cast<int32_t>(method), "none");
}

// Takes the model's visibility code as a plain integer; a code other than the two hidden ones
// counts as visible.
const char* StateText(int32_t visibility) {
    switch (visibility) {
    case SheetHidden: return "hidden";
    case SheetVeryHidden: return "veryHidden";
    default: return "visible";
    }
}

const char* KindText(TSheetType kind) {
    switch (kind) {
    case SheetTypeWorksheet: return "worksheet";
    case SheetTypeChart: return "chart";
    case SheetTypeDialog: return "dialog";
    case SheetTypeMacro: return "macro";
    default: return "other";
    }
}

const char* SupBookKindText(TSupBookKind kind) {
    switch (kind) {
    case TSupBookKind::SelfReference: return "self";
    case TSupBookKind::AddIn: return "addIn";
    case TSupBookKind::Link: return "link";
    case TSupBookKind::ExternalBook: return "external";
    }
    // Reached only by a value that matches none of the enumerators above; it is then described as
    // an external book.
    return "external";
}

// ---- the workbook ----

// The cells the read events of a load in virtual mode handed over, per 1-based sheet; each with
// its formula text in file form, made while the cell's tokens were there.
struct TVirtualDumpCell {
    // Both coordinates are 0-based like the model's, although the read event gives them 1-based;
    // KeepVirtualCell subtracts the one.
    int32_t Row = 0; // 0-based
    int32_t Col = 0;
    TCellValue Value;
    int32_t XF = -1;
    // Empty for a cell that is no formula, and also for a formula whose tokens were not there,
    // were none or could not be written. The dump then writes null, and the formula check counts
    // the formula as unwritten.
    std::optional<std::u16string> Formula;
};
using TVirtualDumpCells = std::map<int32_t, std::vector<TVirtualDumpCell>>;

// Walks one workbook and builds its JSON text in W, workbook keys first and then sheet by sheet.
// Formula texts written on the way are also gathered in FToCheck, tagged with FCheckKind and
// FCheckSheet, so that the check at the end can parse them back in the setting they came from. The
// tags are shared state: whoever writes formulas sets them first.
class TModelDumper {
public:
    // Keeps references to the file and the options and a pointer to the virtual cells, so all
    // three must outlive the dumper. Without virtual cells the stored cells of the model are
    // dumped.
    TModelDumper(TXlsFile& file, const TModelDumpOptions& options, const TVirtualDumpCells* virtualCells = nullptr)
        : F(file), O(options), W(options.Pretty), FVirtualCells(virtualCells) {}

    // Returns the finished document. Reports come last because the list may still be growing:
    // OpenAndDump passes the collector's live list, so what writing the earlier keys and checking
    // the formulas reported is in it too.
    std::string Run(std::u16string_view fileName, const std::vector<TLoadReport>* reports) {
        // Settled before anything is written, so that a wrong sheet choice raises at once.
        const std::vector<int32_t> sheets = SheetsToDump();
        W.BeginObject();
        W.StringKey("file", fileName);
        WorkbookKeys();
        W.Key("sheets");
        W.BeginArray();
        for (int32_t s : sheets) Sheet(s);
        W.EndArray();
        if (O.CheckFormulas) CheckFormulas(sheets);
        Reports(reports);
        W.EndObject();
        W.Text() += '\n';
        // The text is moved out of the writer, so one dumper serves for one run.
        return std::move(W.Text());
    }

private:
    TWorkbook& Book() { return F.Workbook(); }

    // What the load lived with, in the order the trace heard it; null when nobody listened.
    void Reports(const std::vector<TLoadReport>* reports) {
        // The key is written before the list is tested, so "reports" is present in either case:
        // null says nobody listened, an empty array says nothing was reported.
        W.Key("reports");
        if (!reports) {
            W.Null();
            return;
        }
        W.BeginArray();
        for (const TLoadReport& r : *reports) {
            W.BeginObject();
            W.IntKey("kind", r.Kind);
            W.StringKey("message", r.OneLine());
            W.Key("part");
            if (r.Part.empty()) W.Null();
            else W.String(r.Part);
            // Turns the -1 of a place the report does not give into null. Zero passes as a number,
            // which matters for the sheet: 0 stands for the workbook globals there.
            const auto intOrNull = [&](std::string_view key, int64_t v) {
                W.Key(key);
                if (v >= 0) W.Int(v);
                else W.Null();
            };
            intOrNull("record", r.RecordId);
            intOrNull("sheet", r.Sheet);
            intOrNull("position", r.Position);
            intOrNull("line", r.Line);
            intOrNull("column", r.Column);
            intOrNull("entry", r.Entry);
            intOrNull("sector", r.Sector);
            W.EndObject();
        }
        W.EndArray();
    }
    TWorkbookGlobals& Globals() { return F.Workbook().Globals(); }

    // Checked through the file object, so that a sheet --sheet names and the workbook lacks
    // raises the library's own error.
    std::vector<int32_t> SheetsToDump() {
        std::vector<int32_t> sheets;
        const int32_t count = F.SheetCount();
        if (O.Sheet.empty()) {
            // Bounded by the file's count and by the model's, because Sheet() fetches each index
            // from the model's list.
            for (int32_t s = 1; s <= count && s <= Book().Sheets().Count(); ++s) sheets.push_back(s);
            return sheets;
        }
        // Nine digits always fit an int32_t (999999999 is below 2147483647), so the sum below
        // cannot overflow. A longer run of digits is looked up as a name. A short one is always a
        // position: "2024" asks for sheet number 2024, even if a sheet bears that name.
        bool digits = O.Sheet.size() <= 9;
        for (char16_t c : O.Sheet) digits = digits && c >= u'0' && c <= u'9';
        int32_t sheet = 0;
        if (digits) {
            for (char16_t c : O.Sheet) sheet = sheet * 10 + (c - u'0');
            F.GetSheetName(sheet); // the range error for a number outside the sheets
        } else {
            sheet = F.GetSheetIndex(O.Sheet, true);
        }
        // A sheet that the file object accepts but the model's list does not reach is left out,
        // which gives an empty "sheets" array.
        if (sheet <= Book().Sheets().Count()) sheets.push_back(sheet);
        return sheets;
    }

    // The order of the calls is the order of the keys in the document. Names are written here,
    // before the sheets, so their texts also stand first among the formulas to check.
    void WorkbookKeys() {
        W.AsciiKey("format", FormatText(F.FileFormat()));
        W.Key("generation");
        if (const char* g = GenerationText(F)) W.Ascii(g);
        else W.Null();
        W.AsciiKey("biffVersion", VersionText(F.BiffVersion()));
        W.AsciiKey("encryption", EncryptionText(F.EncryptionMethod()));
        W.IntKey("dateSystem", F.Dates1904() ? 1904 : 1900);
        W.IntKey("activeSheet", F.ActiveSheet());
        W.IntKey("firstVisibleTab", F.FirstSheetVisible());
        DumpCalculationAndWriteAccess(W, F);
        DumpDocumentProperties(W, F);
        DumpWorkbookProtection(W, F);
        DumpTheme(W, F);
        DefinedNames();
        ExternalReferences();
        // Drawings are built for binary files and packages.
        W.Key("pictureStore");
        // Other files get null, which keeps "not built for this format" apart from a store that is
        // merely empty.
        if (F.BiffGeneration() >= 2 || IsPackage()) Value(DumpPictureStore(Globals()));
        else W.Null();
        // The last argument is true for Xls alone. The extensions further down get !IsPackage()
        // instead, which is true for Pxl as well, so the two flags cannot be exchanged.
        DumpPivotCaches(W, Globals(), F.FileFormat() == TWorkbookFileFormat::Xls);
        DumpPivotRecords(W, Globals(), F.FileFormat() == TWorkbookFileFormat::Xls);
        DumpTableStyles(W, Globals(), F.FileFormat() == TWorkbookFileFormat::Xls);
        VbaProject();
        DumpPackageParts(W, Globals(), IsPackage(), F.StrictOoxml());
        DumpWorkbookExtensions(W, Globals(), !IsPackage());
        W.Key("sharedStringsKept");
        // Null says that the count does not apply to the format; a package without such records
        // gives 0.
        if (!IsPackage()) W.Null();
        else W.Int(Globals().SST.FutureRecords() ? Globals().SST.FutureRecords()->Count() : 0);
    }

    // A value tree of a facet file.
    void Value(const TDumpValue& v) { WriteDumpValue(W, v); }

    // A formula that cannot be written as text (a damaged token list) is null rather than the
    // end of the dump.
    void FormulaText(TParsedTokenList* tokens, const TFormulaTextOptions& options) {
        // A missing token list gives null without counting as unwritten. The counter is for lists
        // that exist but cannot be turned into text.
        if (!tokens) {
            W.Null();
            return;
        }
        // No tokens: no formula (a name of none, a link left out), nothing to read back.
        if (tokens->Count() == 0) {
            // An empty list gives an empty string and is not kept for the check, where an empty
            // text would count as a failure.
            W.String(u"");
            return;
        }
        // The text is made completely before the writer is touched. If the conversion throws, the
        // key still waits for its value and null can take the place.
        std::u16string text;
        try {
            text = TFormulaConvertInternalToText::TokensToText(*tokens, options);
        } catch (const Exception&) {
            W.Null();
            ++FUnwritten;
            return;
        }
        W.String(text);
        // Comes after the text is written, because the move empties it. The base cell goes along,
        // since relative references in the text only make sense from there.
        KeepForCheck(std::move(text), options.BaseRow, options.BaseCol);
    }

    // ---- reading the formula texts back ----

    struct TFormulaToCheck {
        // Points at a string literal and is not owned. ReadBackError compares its content to
        // choose how the text is parsed.
        const char* Kind;
        int32_t Sheet; // 1-based; 0 for a workbook name
        int32_t Row;   // 0-based cell the text is measured from
        int32_t Col;
        std::u16string Text;
    };
    // Filled while the document is written and complete before checking starts. CheckFormulas
    // holds pointers to its elements, so adding to it during the check could leave them dangling.
    std::vector<TFormulaToCheck> FToCheck;
    // What the formulas being written belong to, and the sheet they stand on.
    const char* FCheckKind = "name";
    // 1-based, or 0 for a workbook name. DefinedNames, Sheet and KeepCellFormulasForCheck set it
    // before they hand over texts.
    int32_t FCheckSheet = 0;
    // Formulas without a text, counted from the writing of the document as well as from the pass
    // over the cells; CheckFormulas reports the sum.
    int32_t FUnwritten = 0;

    // Takes the text by value, so a caller that is done with it can move it in and one that still
    // needs it passes a copy.
    void KeepForCheck(std::u16string text, int32_t row, int32_t col) {
        // Without the check nothing is stored, so a plain dump does not hold its formula texts a
        // second time.
        if (!O.CheckFormulas) return;
        // A name is measured from no cell of its own.
        if (std::string_view(FCheckKind) == "name") row = col = -1;
        // Kind and sheet are read from the shared tags at this moment; a caller that forgets to
        // set them files its text under the previous owner.
        FToCheck.push_back({FCheckKind, FCheckSheet, row, col, std::move(text)});
    }

    // Token bytes as hex text. Bytes stays empty for a text that was not compiled or has no binary
    // form; SharedBytes is filled for cells alone.
    struct TCompiledFormula {
        std::string Bytes;
        std::string SharedBytes;
    };

    // The error a text gives when parsed back as the formula of its place; nothing when it reads.
    // A data table's "{=TABLE(row input,column input)}" is no formula anyone types: its inputs
    // must read as references. With compiled, a text that reads as one formula also gives the
    // BIFF8 token bytes it compiles to (a cell's also as a shared formula based on it).
    std::optional<std::u16string> ReadBackError(const TFormulaToCheck& f, TCompiledFormula* compiled = nullptr) {
        // Fails at once: with the equals sign ParseBack adds, the parser would get no more than
        // "=".
        if (f.Text.empty()) return std::u16string(u"empty formula");
        const std::u16string_view table = u"{=TABLE(";
        std::vector<std::u16string> texts;
        if (f.Text.starts_with(table) && f.Text.ends_with(u")}")) {
            // Cuts off the eight characters in front and the two behind. "{=TABLE(A1,B2)}" has 15
            // characters, so 15 - 8 - 2 = 5 remain: "A1,B2".
            const std::u16string inputs = f.Text.substr(table.size(), f.Text.size() - table.size() - 2);
            const size_t comma = inputs.find(u',');
            if (comma == std::u16string::npos) return std::u16string(u"a table without its two inputs");
            // A table with one input leaves the other side of the comma empty, and only the
            // present one is parsed. "{=TABLE(,B2)}" gives just "B2"; with both sides empty, the
            // next test reports the failure.
            for (std::u16string part : {inputs.substr(0, comma), inputs.substr(comma + 1)})
                if (!part.empty()) texts.push_back(std::move(part));
            if (texts.empty()) return std::u16string(u"a table without inputs");
            // The inputs are parsed as separate references, so there is no single formula whose
            // bytes could be given.
            compiled = nullptr;
        } else {
            texts.push_back(f.Text);
        }
        // Rules, validations and table columns keep relative references as offsets from their
        // base cell, as their setters parse them.
        const std::string_view kind = f.Kind;
        // Cells, names, charts and objects are parsed in the ordinary mode. The kind strings must
        // match those that Sheet() assigns, or a text is parsed in the wrong mode.
        const bool relative = kind == "rule" || kind == "validation" || kind == "table";
        for (const std::u16string& text : texts) {
            try {
                std::unique_ptr<TParsedTokenList> tokens = ParseBack(f, text, relative);
                // A parse that ends without an exception but yields nothing is a failure too, not
                // a formula that reads.
                if (!tokens || tokens->Count() == 0) return std::u16string(u"no tokens");
                if (compiled) {
                    compiled->Bytes = Biff8Hex(*tokens);
                    if (kind == "cell" && f.Row >= 0) {
                        // Parsed a second time, now relative to the cell, because a shared formula
                        // stores its references as offsets. The tokens of the first parse do not
                        // have that form.
                        std::unique_ptr<TParsedTokenList> shared = ParseBack(f, text, true);
                        if (shared) compiled->SharedBytes = Biff8Hex(*shared);
                    }
                }
            } catch (const Exception& e) {
                // The library's exceptions are caught first for their UTF-16 message. Others offer
                // only the bytes of what(), which are taken as UTF-8. Either way one bad text
                // becomes a failure entry and the check goes on.
                return e.Message();
            } catch (const std::exception& e) {
                return FromUtf8(e.what());
            }
        }
        return std::nullopt;
    }

    // Shared by the ordinary and the relative parse. The base cell and the reading mode are set
    // before Parse(), which works with both; the caller owns the returned tokens.
    std::unique_ptr<TParsedTokenList> ParseBack(const TFormulaToCheck& f, const std::u16string& text, bool relative) {
        // A workbook name belongs to no sheet, but the parser needs one, so the first sheet stands
        // in.
        const int32_t sheet = f.Sheet > 0 ? f.Sheet : 1;
        auto parser = TFormulaConvertTextToInternal::CreateForSheet(F, sheet, u"=" + text, relative, nullptr, 0,
                                                                    false);
        // Names and drawing objects carry -1 and keep the parser's own base cell.
        if (f.Row >= 0) parser->SetBaseCell(f.Row, f.Col);
        // The texts are in file form ("_xlfn." names, "[n]" books): read as a file's are.
        parser->SetFileReadingMode(nullptr);
        parser->Parse();
        return parser->GetParsedTokens();
    }

    // The token bytes (not the extra data) in hex; empty when the binary format has no form for the
    // tokens.
    std::string Biff8Hex(TParsedTokenList& tokens) {
        // The conversion throws for tokens it cannot express. That is turned into an empty string,
        // because a formula can read back well and still have no binary form.
        try {
            const TBiff8FormulaBytes bytes = TFormulaConvertInternalToBiff8::Convert(tokens, &Globals().Names);
            static constexpr char Digits[] = "0123456789abcdef";
            std::string hex;
            hex.reserve(bytes.Tokens.size() * 2);
            for (uint8_t b : bytes.Tokens) {
                // High half first, so byte 0x1F becomes "1f".
                hex += Digits[b >> 4];
                hex += Digits[b & 15];
            }
            return hex;
        } catch (const Exception&) {
            return {};
        }
    }

    // The formulas of every stored cell (the document lists them only with Cells), in the form the
    // dump writes them.
    void KeepCellFormulasForCheck(const std::vector<int32_t>& sheets) {
        // Goes over the cells separately from the document, so the check covers them even when the
        // cells are not listed. Each text is made with the same options as in Cells().
        for (int32_t sheet : sheets) {
            FCheckKind = "cell";
            FCheckSheet = sheet;
            // In virtual mode the texts were made during the read events, so they are taken from
            // there and the model's own cells are skipped. A sheet without events has no entry and
            // adds nothing.
            if (FVirtualCells) {
                const auto found = FVirtualCells->find(sheet);
                if (found == FVirtualCells->end()) continue;
                for (const TVirtualDumpCell& c : found->second) {
                    // Other cells also lack a formula text; without this test each number or
                    // string would count as unwritten.
                    if (c.Value.Kind != TCellType::Formula) continue;
                    if (c.Formula) KeepForCheck(*c.Formula, c.Row, c.Col);
                    else ++FUnwritten;
                }
                continue;
            }
            // The list takes a 0-based sheet index. It can be null for a sheet without cells, and
            // the loop condition then ends the loop before it starts.
            const TCellList* cells = Book().Sheets().GetSheet(sheet - 1)->Cells.IfCreated();
            for (int32_t r = 0; cells && r < cells->Count(); ++r) {
                const TCellAndRowRecordList& row = cells->GetRowEntry(r);
                for (int32_t i = 0; i < row.Count(); ++i) {
                    // The loop index is a position among the row's stored cells, not a column. The
                    // column has to be read from the entry.
                    const int32_t col = row[i].GetCol();
                    TParsedTokenList* tokens = cells->GetFormulaTokens(r, col);
                    // No token list at all is passed over without counting, as for a cell with a
                    // plain value. An existing but empty list is counted below.
                    if (!tokens) continue;
                    if (tokens->Count() == 0) {
                        ++FUnwritten;
                        continue;
                    }
                    // The cell is the base for relative references, and the cell list goes along
                    // for formulas that depend on other cells' records.
                    TFormulaTextOptions o;
                    o.FileForm = true;
                    o.BaseRow = r;
                    o.BaseCol = col;
                    o.Cells = cells;
                    o.Workbook = &F;
                    try {
                        KeepForCheck(TFormulaConvertInternalToText::TokensToText(*tokens, o), r, col);
                    } catch (const Exception&) {
                        ++FUnwritten;
                    }
                }
            }
        }
    }

    // "formulaCheck": {"formulas": texts checked, "readBack": those that parse, "unwritten":
    // formulas the library could not write as text (the public text is then "=#N/A"), "failures":
    // each text that does not read back with its "kind", "sheet", "ref" and "error"}. Parsing may
    // define names a text uses, so it runs after everything else is written.
    void CheckFormulas(const std::vector<int32_t>& sheets) {
        // Has to come before the count is written, since it adds the cells' texts to the list.
        KeepCellFormulasForCheck(sheets);
        int64_t readBack = 0;
        W.Key("formulaCheck");
        W.BeginObject();
        W.IntKey("formulas", static_cast<int64_t>(FToCheck.size()));
        // Failures are collected first because "readBack" stands ahead of them in the document and
        // is known only after the loop. The pointers refer to elements of FToCheck, which no
        // longer grows here.
        std::vector<std::pair<const TFormulaToCheck*, std::u16string>> failures;
        // Runs parallel to FToCheck, entry i for text i. It has no entries when the bytes are not
        // asked for.
        std::vector<TCompiledFormula> compiled(O.FormulaBytes ? FToCheck.size() : 0);
        for (size_t i = 0; i < FToCheck.size(); ++i) {
            const TFormulaToCheck& f = FToCheck[i];
            // A null second argument makes ReadBackError skip the compiling, which spares the
            // second parse of each cell formula.
            if (std::optional<std::u16string> error = ReadBackError(f, O.FormulaBytes ? &compiled[i] : nullptr))
                failures.emplace_back(&f, std::move(*error));
            else ++readBack;
        }
        W.IntKey("readBack", readBack);
        W.IntKey("unwritten", FUnwritten);
        W.Key("failures");
        W.BeginArray();
        for (const auto& [f, error] : failures) {
            W.BeginObject();
            FormulaPlace(*f);
            W.StringKey("error", error);
            W.EndObject();
        }
        W.EndArray();
        if (O.FormulaBytes) {
            // "compiled": each text that read back as one formula, with "bytes" (its BIFF8 tokens
            // in hex, empty when the format has no form for them) and, for a cell, "sharedBytes"
            // (the same as a shared formula based on the cell).
            W.Key("compiled");
            W.BeginArray();
            for (size_t i = 0; i < compiled.size(); ++i) {
                // Leaves out texts without token bytes, among them data tables and formulas that
                // the binary format cannot hold. The index still matches FToCheck because entries
                // are skipped here, not removed.
                if (compiled[i].Bytes.empty()) continue;
                W.BeginObject();
                FormulaPlace(FToCheck[i]);
                W.AsciiKey("bytes", compiled[i].Bytes);
                if (!compiled[i].SharedBytes.empty()) W.AsciiKey("sharedBytes", compiled[i].SharedBytes);
                W.EndObject();
            }
            W.EndArray();
        }
        W.EndObject();
    }

    // Adds its keys to an object the caller has opened; the caller appends its own keys and closes
    // it. Failures and compiled texts thereby name a formula in the same way.
    void FormulaPlace(const TFormulaToCheck& f) {
        W.AsciiKey("kind", f.Kind);
        W.IntKey("sheet", f.Sheet);
        char ref[24];
        if (f.Row >= 0) {
            // CellRefChars fills the buffer and returns the length, so the view does not depend on
            // a closing zero. It takes 0-based coordinates.
            W.AsciiKey("ref", std::string_view(ref, CellRefChars(f.Row, f.Col, ref)));
        } else {
            W.Key("ref");
            W.Null();
        }
        W.StringKey("formula", f.Text);
    }

    void DefinedNames() {
        W.Key("definedNames");
        W.BeginArray();
        const int32_t count = F.NamedRangeCount();
        TNameRecordList& names = Globals().Names;
        for (int32_t i = 0; i < count; ++i) {
            const TNameRecord* name = names[i];
            // Empty slots are passed over, so a position in the array need not be the name's index
            // in the workbook.
            if (!name) continue;
            W.BeginObject();
            W.StringKey("name", TXlsNamedRange::TextFromInternalName(name->GetName()));
            // The record holds a 0-based sheet, negative for the whole workbook. -1 becomes scope
            // 0 and sheet 0 becomes scope 1. The value is widened before the addition.
            W.IntKey("scope", name->SheetIndex < 0 ? 0 : int64_t(name->SheetIndex) + 1);
            W.BoolKey("hidden", (name->Options & NameOptionHidden) != 0);
            W.Key("formula");
            TFormulaTextOptions o;
            o.FileForm = true;
            o.Workbook = &F;
            // Set for each name before its formula is written. The kind "name" also makes
            // KeepForCheck drop the base cell.
            FCheckKind = "name";
            FCheckSheet = name->SheetIndex < 0 ? 0 : name->SheetIndex + 1;
            FormulaText(name->Tokens.get(), o);
            W.StringKey("comment", name->Comment);
            W.EndObject();
        }
        W.EndArray();
    }

    // One object per book, each with the same keys whatever its kind. What a kind does not have is
    // null or an empty array, so readers need not test for missing keys.
    void ExternalReferences() {
        W.Key("externalReferences");
        W.BeginArray();
        const TReferences& refs = Globals().References;
        for (int32_t i = 0; i < refs.SupBookCount(); ++i) {
            const TSupBookRecord& book = refs.SupBook(i);
            const TSupBookKind kind = book.Kind();
            W.BeginObject();
            W.AsciiKey("kind", SupBookKindText(kind));
            W.Key("file");
            // A link and an external book keep their target under different accessors; the self
            // reference and add-ins name no file.
            if (kind == TSupBookKind::Link) W.String(book.GetLinkText());
            else if (kind == TSupBookKind::ExternalBook) W.String(book.GetFileName());
            else W.Null();
            W.Key("sheets");
            W.BeginArray();
            // Sheet names are listed for external books alone; the array is opened and closed
            // outside the test and stays empty for the others.
            if (kind == TSupBookKind::ExternalBook)
                for (int32_t s = 0; s < book.SheetCount(); ++s) W.String(book.GetSheetName(s, nullptr, &refs.Recovery));
            W.EndArray();
            W.Key("names");
            W.BeginArray();
            for (const auto& name : book.ExternNames)
                if (name) W.String(name->Name());
            W.EndArray();
            CachedCells(book);
            W.EndObject();
        }
        W.EndArray();
    }

    // Per sheet of the book, the cells its cache holds; null when no cache was made.
    void CachedCells(const TSupBookRecord& book) {
        W.Key("cachedCells");
        // Tells a book without caches, which gives null, from one whose caches hold no cells,
        // which gives empty inner arrays.
        if (!book.HasCaches()) {
            W.Null();
            return;
        }
        W.BeginArray();
        for (int32_t s = 0; s < book.SheetCount(); ++s) {
            // Opened for each sheet whether or not it has a cache, so the position of an inner
            // array is the sheet's position in the book. If only sheet 2 of 2 has cells, the
            // result is an empty array followed by a filled one.
            W.BeginArray();
            if (const TExternalSheetCache* cache = book.FindCache(s)) {
                cache->ForEachCell([&](int32_t row, int32_t col, const TCellRecord& record) {
                    W.BeginObject();
                    char ref[24];
                    W.AsciiKey("ref", std::string_view(ref, CellRefChars(row, col, ref)));
                    TCellValue v;
                    record.GetValue(nullptr, v);
                    CellValue(v);
                    W.EndObject();
                });
            }
            W.EndArray();
        }
        W.EndArray();
    }

    // ---- one sheet ----

    void Sheet(int32_t index) {
        // index is 1-based, as the file object's operations take it; the model's lists count from
        // 0. Both forms are used below, so check which one a call expects.
        TSheet& sheet = *Book().Sheets().GetSheet(index - 1);
        // May be null; Dimensions, Columns, Rows and Cells test their pointers and then write null
        // or an empty array.
        const TCellList* cells = sheet.Cells.IfCreated();
        // The view is a local variable, so it is still there while the pointer taken from it is
        // used further down.
        const TPartView<TColInfoList> columnsPart(sheet.ColumnInfo);
        const TColInfoList* columns = columnsPart.get();
        // Gives formulas of this sheet their owner from here on. The facet loop refines the kind;
        // the sheet number stays.
        FCheckSheet = index;
        FCheckKind = "sheet";
        W.BeginObject();
        W.IntKey("index", index);
        W.StringKey("name", F.GetSheetName(index));
        W.AsciiKey("state", StateText(F.GetSheetVisibility(index)));
        W.AsciiKey("kind", KindText(Book().GetSheetType(index - 1)));
        DumpSheetCodeNameAndTabColor(W, F, index);
        Dimensions(cells);
        // As the file object counts for its active sheet.
        const int32_t rowCount = cells ? cells->Count() : 0;
        const int32_t cellCols = cells ? cells->ColCount() : 0;
        const int32_t formattedCols = columns ? columns->ColCountPart() : 0;
        W.IntKey("rowCount", rowCount);
        // The wider of the two counts: cells up to column 3 and column formats up to column 5 give
        // 5.
        W.IntKey("colCount", cellCols > formattedCols ? cellCols : formattedCols);
        W.IntKey("cellColCount", cellCols);
        const TPartView<TSheetGlobals> sgPart(sheet.SheetGlobals);
        const TSheetGlobals* sg = sgPart.get();
        // A sheet without its own record reports the built-in default, so the key always holds a
        // number. The column width below falls back in the same manner, to the width of eight
        // characters.
        W.IntKey("defaultRowHeight", sg && sg->DefaultRowHeight ? sg->DefaultRowHeight->GetHeight()
                                                                 : TDefaultRowHeightRecord::DefaultHeight);
        W.IntKey("defaultColWidth", columns ? columns->DefaultColWidth() : ColWidthFromChars(8));
        Columns(columns);
        Rows(index, sheet);
        // The temporary view lives until the call has returned, long enough for the pointer passed
        // from it.
        Window(TPartView<TWindow>(sheet.Window).get());
        // The facets in the dump's key order; each facet writes the keys its model fills.
        const bool binary = F.FileFormat() == TWorkbookFileFormat::Xls;
        // This list fixes the order of the keys in the document. For a key without a branch of its
        // own the facet functions are asked in turn; each returns whether it wrote the key, and
        // the first that did ends the search. Two functions that accept the same key would
        // therefore hide one another.
        for (const char* key : {"zoom", "panes", "selection", "mergedRanges", "hyperlinks", "pageSetup", "pageBreaks",
                                "protection", "customViews", "sheetOptions", "background", "comments", "drawings",
                                "charts", "conditionalFormats", "dataValidations", "tables", "pivotTables",
                                "autoFilter", "queryTables", "singleXmlCells", "scenarios", "dataConnections",
                                "tableFeatures", "extensions"}) {
            const std::string_view k = key;
            // Set before the facet writes, because texts are filed under the kind valid at that
            // moment. "rule", "validation" and "table" are later parsed with relative references,
            // the rest in the ordinary way.
            FCheckKind = k == "charts" ? "chart" : k == "drawings" ? "object" : k == "conditionalFormats" ? "rule"
                         : k == "dataValidations" ? "validation" : k == "tables" ? "table" : "sheet";
            if (k == "charts") {
                SheetCharts(sheet);
            } else if (k == "drawings") {
                // Drawings are built for binary files and packages.
                W.Key("drawings");
                if (F.BiffGeneration() >= 2 || IsPackage()) {
                    // Object by object: a sheet of many comment boxes is never held whole.
                    W.BeginObject();
                    W.Key("objects");
                    W.BeginArray();
                    // Each object goes to the writer through the callback as soon as it is made.
                    // The array must therefore be open before the call and closed after it.
                    DumpSheetDrawingObjects(sheet, [this](const TDumpValue& o) { Value(o); }, ObjectFormulaText(), &F,
                                            PictureFields(index, sheet));
                    W.EndArray();
                    W.Key("headerFooter");
                    Value(DumpSheetHeaderFooterImages(sheet));
                    W.EndObject();
                } else {
                    W.Null();
                }
            } else if (k == "extensions") {
                DumpSheetExtensions(W, sheet, !IsPackage());
            } else if (k == "comments" && (F.BiffGeneration() >= 2 || IsPackage())) {
                W.Key("comments");
                SheetComments(index, sheet);
            } else if (!SheetSettingsFacet(W, F, sheet, index, key) && !FileSheetFacet(W, F, index, key, binary) &&
                       !SheetViewFacet(W, sheet, key, binary, PivotCount(index, k)) &&
                       !SheetOptionsFacet(W, sheet, key) &&
                       !SheetTableFacet(W, sheet, key, binary, FeatureFormula(), PivotCount(index, k)) &&
                       !featuredump::SheetFeatureFacet(W, F, index, sheet, key, true, FeatureFormula())) {
                // No function knew the key for this file, yet it is written as null, so each
                // sheet's object has the same set of keys.
                W.NullKey(key);
            }
        }
        if (O.Cells && FVirtualCells) VirtualCells(index);
        else if (O.Cells) Cells(index, cells);
        W.EndObject();
    }

    // The comments of the 1-based sheet as the workbook file's comment operations give them,
    // written one by one.
    void SheetComments(int32_t index, TSheet& sheet) {
        // The comment operations work on the file's reading sheet, so it is switched for the
        // duration. The former sheet is returned and has to be put back on both ways out; a value
        // below 1 means there is none to restore.
        const int32_t previous = F.SetReadingSheet(index);
        W.BeginArray();
        try {
            DumpSheetComments(F, sheet, [this](const TDumpValue& c) { Value(c); });
        } catch (...) {
            // Put back before the exception travels on. The open array does not matter then, as
            // the unfinished document is never written.
            if (previous >= 1) F.SetReadingSheet(previous);
            throw;
        }
        W.EndArray();
        if (previous >= 1) F.SetReadingSheet(previous);
    }

    // The pivot count of the 1-based sheet as the workbook file gives it, for the key pivotTables.
    int32_t PivotCount(int32_t index, std::string_view key) {
        // The count is passed to facet functions for each key they are asked about. Answering -1
        // for the others avoids switching the reading sheet for each of them.
        if (key != "pivotTables") return -1;
        const int32_t previous = F.SetReadingSheet(index);
        const int32_t count = F.PivotTableCount();
        if (previous >= 1) F.SetReadingSheet(previous);
        return count;
    }

    // The macro project as the workbook file gives it: its size and SHA-1; null without one.
    void VbaProject() {
        // Written before the project is fetched; each way out below adds exactly one value to it.
        W.Key("vbaProject");
        std::vector<uint8_t> bytes;
        try {
            bytes = F.GetVbaProject();
        } catch (const Exception&) {
            // A kept compound file whose macro storage cannot be copied out has none to show.
        }
        // Covers a workbook without a project as well as one whose project could not be fetched,
        // since bytes is empty in both cases.
        if (bytes.empty()) return W.Null();
        static const char hex[] = "0123456789abcdef";
        std::string sha1;
        // The 20 bytes of the hash become 40 hex digits, enough to compare two projects without
        // putting their content into the document.
        for (uint8_t b : crypto::Hash(crypto::THashKind::Sha1, bytes)) {
            sha1 += hex[b >> 4];
            sha1 += hex[b & 15];
        }
        W.BeginObject();
        W.IntKey("bytes", int64_t(bytes.size()));
        W.AsciiKey("sha1", sha1);
        W.EndObject();
    }

    bool IsPackage() const {
        return F.FileFormat() == TWorkbookFileFormat::Xlsx || F.FileFormat() == TWorkbookFileFormat::Xlsm;
    }

    // A picture as the workbook file gives it: the SHA-1 of GetImageData and the 1-based anchor
    // of GetImageProperties; null where the file cannot say.
    TDumpPictureFields PictureFields(int32_t index, TSheet& sheet) {
        // The function keeps this dumper and the sheet by reference and must be called while both
        // exist; DumpSheetDrawingObjects gets it for the length of its call.
        return [this, index, &sheet](TDumpValue& picture, const TEscherOPTRecord& opt) {
            TDumpValue sha1, anchor;
            const int32_t previous = F.SetReadingSheet(index);
            try {
                const TEscherBlipCache* pictures = sheet.Drawing.IfCreated() ? sheet.Drawing.IfCreated()->Context.Pictures.get() : nullptr;
                int32_t image = 0;
                // Finds the picture by the address of its record, not by its content, so two equal
                // pictures keep their own numbers. The number is 1-based for the image operations,
                // and 0 means the record is not in the cache.
                for (int32_t i = 0; pictures && i < pictures->Count() && image == 0; ++i)
                    if (pictures->Items(i) == &opt) image = i + 1;
                if (image > 0) {
                    TXlsImgType kind = TXlsImgType::Unknown;
                    const std::vector<uint8_t> bytes = F.GetImageData(image, kind);
                    // An image without data leaves the value null instead of giving the hash of an
                    // empty input.
                    if (!bytes.empty()) sha1 = TDumpValue::AsciiString(HexOf(crypto::Hash(crypto::THashKind::Sha1, bytes)));
                    if (const IImageProperties props = F.GetImageProperties(image); props && props->Anchor.HasValue()) {
                        // A reference into props, which lives to the end of this block.
                        const TClientAnchor& a = props->Anchor;
                        anchor = TDumpValue::Object();
                        anchor.Add("row1", TDumpValue::Number(a.Row1));
                        anchor.Add("dy1", TDumpValue::Number(a.Dy1()));
                        anchor.Add("col1", TDumpValue::Number(a.Col1));
                        anchor.Add("dx1", TDumpValue::Number(a.Dx1()));
                        anchor.Add("row2", TDumpValue::Number(a.Row2));
                        anchor.Add("dy2", TDumpValue::Number(a.Dy2()));
                        anchor.Add("col2", TDumpValue::Number(a.Col2));
                        anchor.Add("dx2", TDumpValue::Number(a.Dx2()));
                    }
                }
            } catch (const std::exception&) {
            }
            // Also reached after an exception, which is swallowed above, so the reading sheet is
            // put back either way. Both keys are then added with whatever was filled in by that
            // point; a failing anchor does not lose the hash.
            if (previous >= 1) F.SetReadingSheet(previous);
            picture.Add("sha1", std::move(sha1));
            picture.Add("anchor", std::move(anchor));
        };
    }

    // Two digits per byte with leading zeros kept: 0x0A gives "0a".
    static std::string HexOf(const std::vector<uint8_t>& bytes) {
        static const char hex[] = "0123456789abcdef";
        std::string s;
        for (uint8_t b : bytes) {
            s += hex[b >> 4];
            s += hex[b & 15];
        }
        return s;
    }

    // Unlike FormulaText, this returns the text instead of writing it, and lets an exception of
    // the conversion pass to the caller. Such a failure is not counted as unwritten here.
    TDumpFormulaText ObjectFormulaText() {
        return [this](TParsedTokenList& tokens) {
            TFormulaTextOptions o;
            o.FileForm = true;
            o.Workbook = &F;
            std::u16string text = TFormulaConvertInternalToText::TokensToText(tokens, o);
            // Passes a copy, since the text is still returned. An object has no base cell, hence
            // -1 for both coordinates.
            KeepForCheck(text, -1, -1);
            return text;
        };
    }

    // Formulas of table columns, conditional formats and validations, measured from their base cell.
    struct TFeatureFormula {
        // Not owned: the formula writer is valid only as long as the dumper that made it.
        TModelDumper* Dumper;
        void operator()(TParsedTokenList* tokens, int32_t row, int32_t col) const {
            TFormulaTextOptions o;
            o.FileForm = true;
            o.Workbook = &Dumper->F;
            o.BaseRow = row;
            o.BaseCol = col;
            // Goes through FormulaText, so failures become null and the text is kept for the check
            // with this base cell.
            Dumper->FormulaText(tokens, o);
        }
    };
    TFeatureFormula FeatureFormula() { return TFeatureFormula{this}; }

    void SheetCharts(TSheet& sheet) {
        TFormulaTextOptions o;
        o.FileForm = true;
        o.Workbook = &F;
        // True for each format that is not a package, Pxl included, whereas the flag of the same
        // name in Sheet() is true for Xls alone.
        const bool binary = F.FileFormat() != TWorkbookFileFormat::Xlsx && F.FileFormat() != TWorkbookFileFormat::Xlsm;
        // Writing a formula walks its tokens, which leaves the list as it was.
        DumpSheetCharts(
            W, sheet, binary, [&](const TParsedTokenList& t) { FormulaText(const_cast<TParsedTokenList*>(&t), o); },
            RangeRef, F);
    }

    void Dimensions(const TCellList* cells) {
        // top stays -1 until a row with cells is found, and so doubles as the mark for an empty
        // sheet.
        int32_t top = -1, left = 0, bottom = 0, right = 0;
        if (cells) {
            for (int32_t r = 0; r < cells->Count(); ++r) {
                const TCellAndRowRecordList& row = cells->GetRowEntry(r);
                // A row may hold only its row record, with height or format but no cells; it does
                // not widen the range.
                if (row.Count() == 0) continue;
                // Looking at the two ends is enough because a row's cells are held in column
                // order.
                const int32_t first = row[0].GetCol(), last = row[row.Count() - 1].GetCol();
                if (top < 0) {
                    top = r;
                    left = first;
                    right = last;
                }
                // Rows are visited from the top, so the last one seen is the bottom. Cells in
                // columns 1 to 3 of row 1 and columns 0 to 2 of row 4 (0-based) give top 1, left
                // 0, bottom 4 and right 3.
                bottom = r;
                if (first < left) left = first;
                if (last > right) right = last;
            }
        }
        W.Key("dimensions");
        if (top < 0) W.Null();
        else W.String(RangeRef(top, left, bottom, right));
    }

    void Columns(const TColInfoList* columns) {
        W.Key("columns");
        W.BeginArray();
        for (int32_t i = 0; columns && i < columns->Count(); ++i) {
            const TColInfo* c = columns->ItemAt(i);
            if (!c) continue;
            W.BeginObject();
            // The model counts columns from 0 and both ends belong to the range: First 0 and Last
            // 2 are written as 1 and 3.
            W.IntKey("first", int64_t(c->First) + 1);
            W.IntKey("last", int64_t(c->Last) + 1);
            W.IntKey("width", c->Width);
            W.BoolKey("hidden", c->IsHidden());
            W.BoolKey("customWidth", (c->Options & TColInfo::OptionCustomWidth) != 0);
            W.IntKey("outlineLevel", c->GetOutlineLevel());
            W.BoolKey("collapsed", (c->Options & TColInfo::OptionCollapsed) != 0);
            W.IntKey("xf", c->XF);
            W.EndObject();
        }
        W.EndArray();
    }

    // Through the file object's operations on the sheet and the sheet's own (the row options).
    void Rows(int32_t index, const TSheet& sheet) {
        W.Key("rows");
        W.BeginArray();
        const TCellList* cells = sheet.Cells.IfCreated();
        for (int32_t r = 0; cells && r < cells->Count(); ++r) {
            // Only rows with a record of their own are listed. A row that has cells but no record
            // shows up in "cells" and not here.
            if (!cells->HasRowRecord(r)) continue;
            const int32_t options = sheet.GetRowOptions(r);
            W.BeginObject();
            W.IntKey("row", int64_t(r) + 1);
            // The file object's row operations count from 1 and the sheet's from 0, hence r + 1 in
            // some calls and r in others.
            W.IntKey("height", F.GetRowHeightOnSheet(index, r + 1, false));
            W.BoolKey("customHeight", (options & TRowRecord::FlagCustomHeight) != 0);
            W.BoolKey("hidden", F.IsRowHiddenOnSheet(index, r + 1));
            W.IntKey("outlineLevel", sheet.GetRowOutlineLevel(r));
            W.BoolKey("collapsed", (options & TRowRecord::FlagCollapsed) != 0);
            W.Key("xf");
            const int32_t xf = F.GetRowFormatOnSheet(index, r + 1);
            // A negative format means the row has none of its own.
            if (xf >= 0) W.Int(xf);
            else W.Null();
            W.EndObject();
        }
        W.EndArray();
    }

    void Window(const TWindow* window) {
        W.Key("window");
        // Either the window part or its record may be absent; both cases give null.
        const TWindow2Record* w2 = window ? window->Window2.get() : nullptr;
        if (!w2) {
            W.Null();
            return;
        }
        const uint16_t o = w2->GetOptions();
        W.BeginObject();
        W.BoolKey("showFormulas", (o & TWindow2Record::OptShowFormulas) != 0);
        W.BoolKey("showGridLines", (o & TWindow2Record::OptShowGridLines) != 0);
        W.BoolKey("showHeadings", (o & TWindow2Record::OptShowHeadings) != 0);
        W.BoolKey("showZeros", (o & TWindow2Record::OptShowZeros) != 0);
        W.BoolKey("rightToLeft", (o & TWindow2Record::OptRightToLeft) != 0);
        W.BoolKey("showOutlineSymbols", (o & TWindow2Record::OptShowOutlineSymbols) != 0);
        W.BoolKey("selected", (o & TWindow2Record::OptSelected) != 0);
        W.BoolKey("frozen", (o & TWindow2Record::OptFrozen) != 0);
        W.Key("topLeftCell");
        // The record's values are tested against the grid before they become a reference, so a
        // position outside it gives null, not a cell name that does not exist.
        if (w2->FirstRow >= 0 && w2->FirstCol >= 0 && w2->FirstRow < TbuConsts::MaxRowCount &&
            w2->FirstCol < TbuConsts::MaxColumnCount)
            W.String(CellRef(w2->FirstRow, w2->FirstCol));
        else
            W.Null();
        W.EndObject();
    }

    // ---- cells ----

    void CellValue(const TCellValue& v) {
        // Adds "type" and "value" to an object the caller has opened. Stored cells, virtual cells,
        // formula results and cached external cells all come through here and so look alike.
        switch (v.Kind) {
        case TCellType::Number:
        case TCellType::DateTime:
            // Dates are written as their serial number; the cell's format index is what tells them
            // from other numbers.
            W.AsciiKey("type", "number");
            W.Key("value");
            W.Double(v.Number);
            return;
        case TCellType::StringValue:
            W.AsciiKey("type", "text");
            W.StringKey("value", v.RichText.Value);
            return;
        case TCellType::Boolean:
            W.AsciiKey("type", "boolean");
            W.BoolKey("value", v.Number != 0);
            return;
        case TCellType::Error:
            W.AsciiKey("type", "error");
            // An error cell keeps its code in the number field, as a boolean does with its 0 or 1.
            W.StringKey("value", TFormulaMessages::ErrorCodeText(static_cast<int32_t>(v.Number)));
            return;
        default:
            W.AsciiKey("type", "blank");
            W.NullKey("value");
            return;
        }
    }

    // Repacks the result as a cell value, so a formula giving 5 has the same "type" and "value" as
    // a cell holding 5. A result type without a case is written as blank.
    void FormulaResult(const TSingleFormulaValue& r) {
        switch (r.ValueType) {
        case fvNumber:
        case fvDateTime: CellValue(TCellValue(r.Number)); return;
        case fvStringValue: CellValue(TCellValue(r.StringValue)); return;
        // The comparison yields a bool and so selects the boolean value; the bare number would
        // make a number cell.
        case fvBoolean: CellValue(TCellValue(r.Number != 0)); return;
        case fvError: CellValue(TCellValue::FromError(static_cast<int32_t>(r.Number))); return;
        default: CellValue(TCellValue()); return;
        }
    }

    void Cells(int32_t sheet, const TCellList* cells) {
        W.Key("cells");
        W.BeginArray();
        for (int32_t r = 0; cells && r < cells->Count(); ++r) {
            const TCellAndRowRecordList& row = cells->GetRowEntry(r);
            for (int32_t i = 0; i < row.Count(); ++i) {
                const int32_t col = row[i].GetCol();
                int32_t xf = -1;
                // Takes the cell's position within its row, not its column, both counted from 1.
                // If a row's third stored cell stands in column 10, the call gets 3. The format
                // index comes back through xf.
                const TCellValue v = F.GetCellValueIndexed(sheet, r + 1, i + 1, xf);
                W.BeginObject();
                char ref[24];
                W.AsciiKey("ref", std::string_view(ref, CellRefChars(r, col, ref)));
                if (v.Kind == TCellType::Formula) {
                    // The cached result comes first, then the formula, so "type" and "value"
                    // describe the result.
                    FormulaResult(v.FormulaResult);
                    W.Key("formula");
                    TFormulaTextOptions o;
                    o.FileForm = true;
                    o.BaseRow = r;
                    o.BaseCol = col;
                    o.Cells = cells;
                    o.Workbook = &F;
                    // A cell whose tokens could not be decoded (recovery mode) has no text to give.
                    TParsedTokenList* tokens = cells->GetFormulaTokens(r, col);
                    // An empty list means null for a cell, while FormulaText would write an empty
                    // string for it, as it does for a name.
                    if (tokens && tokens->Count() == 0) W.Null();
                    else FormulaText(tokens, o);
                    if (O.Tokens) DumpFormulaTokens(W, F, sheet, r + 1, col + 1);
                } else {
                    CellValue(v);
                }
                W.IntKey("xf", xf);
                W.EndObject();
            }
        }
        W.EndArray();
    }

    // The cells in the layout of Cells: by row, then column; of a cell handed over twice, the
    // last, which a normal load keeps.
    void VirtualCells(int32_t sheet) {
        W.Key("cells");
        W.BeginArray();
        // Looked up with find because the map is const; a sheet without events gets an empty
        // array.
        const auto found = FVirtualCells->find(sheet);
        if (found != FVirtualCells->end()) {
            // Sorts pointers rather than the cells, which stay in the order of arrival for other
            // readers of the map.
            std::vector<const TVirtualDumpCell*> order;
            for (const TVirtualDumpCell& c : found->second) order.push_back(&c);
            // The sort must be stable: cells with the same row and column keep their order of
            // arrival, and the loop below takes the last of them as the valid one.
            std::stable_sort(order.begin(), order.end(), [](const TVirtualDumpCell* a, const TVirtualDumpCell* b) {
                return a->Row != b->Row ? a->Row < b->Row : a->Col < b->Col;
            });
            for (size_t i = 0; i < order.size(); ++i) {
                const TVirtualDumpCell& c = *order[i];
                // Skips a cell when the next one has the same place. Of three entries for one cell
                // the first two are passed over and the third is written.
                if (i + 1 < order.size() && order[i + 1]->Row == c.Row && order[i + 1]->Col == c.Col) continue;
                W.BeginObject();
                char ref[24];
                W.AsciiKey("ref", std::string_view(ref, CellRefChars(c.Row, c.Col, ref)));
                if (c.Value.Kind == TCellType::Formula) {
                    FormulaResult(c.Value.FormulaResult);
                    W.Key("formula");
                    // The text was made during the event, so there are no tokens left here and
                    // "tokens" is not written even when asked for.
                    if (c.Formula) W.String(*c.Formula);
                    else W.Null();
                } else {
                    CellValue(c.Value);
                }
                W.IntKey("xf", c.XF);
                W.EndObject();
            }
        }
        W.EndArray();
    }

    TXlsFile& F;
    const TModelDumpOptions& O;
    TJsonWriter W;
    // Null for a normal load. When set, cells and their formulas are taken from it and not from
    // the model.
    const TVirtualDumpCells* FVirtualCells;
};

// Writes by length and without formatting, so the stream's width and fill settings have no effect.
void Write(std::ostream& out, const std::string& text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

} // namespace

void DumpModel(TXlsFile& file, std::u16string_view fileName, const TModelDumpOptions& options, std::ostream& out,
               const std::vector<TLoadReport>* reports) {
    // The whole document is made before any of it is written: an error half way leaves nothing.
    Write(out, TModelDumper(file, options).Run(fileName, reports));
}

// Gives a failed load a document of its own, with "file" and "error" in place of the workbook
// keys. A caller can thus parse the output in either case and look for "error".
void DumpModelError(std::u16string_view fileName, const std::exception& error, const TModelDumpOptions& options,
                    std::ostream& out) {
    TJsonWriter w(options.Pretty);
    w.BeginObject();
    w.StringKey("file", fileName);
    w.Key("error");
    w.BeginObject();
    // The code belongs to one of two error families, and the same number may occur in both. "kind"
    // says which family it is; another exception has no code and gets null.
    const auto* core = dynamic_cast<const ETabuloCoreException*>(&error);
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&error);
    w.AsciiKey("kind", core ? "core" : adapter ? "adapter" : "other");
    w.Key("code");
    if (core) w.Int(core->ErrorCode());
    else if (adapter) w.Int(adapter->ErrorCode());
    else w.Null();
    w.Key("message");
    // The library's own message is UTF-16 and takes the general string path; for other exceptions
    // only the text of what() exists.
    if (const auto* e = dynamic_cast<const Exception*>(&error)) w.String(e->Message());
    else w.Ascii(error.what());
    w.EndObject();
    w.EndObject();
    w.Text() += '\n';
    Write(out, w.Text());
}

namespace {

// Keeps what a read event hands over, with the formula text the stored cell would give.
void KeepVirtualCell(TXlsFile& file, const TVirtualCellReadEventArgs& args, TVirtualDumpCells& cells) {
    TVirtualDumpCell c;
    // The event counts rows and columns from 1; the dump keeps them from 0 like the model's cells,
    // so that both kinds share the reference code.
    c.Row = args.Cell.Row - 1;
    c.Col = args.Cell.Col - 1;
    c.Value = args.Cell.Value;
    c.XF = args.Cell.XF;
    // The event's arguments hold the value but not the tokens. Those come from the reader's
    // current cell, so this must run inside the event.
    const TVirtualReader* reader = file.ActiveVirtualReader();
    if (c.Value.Kind == TCellType::Formula && reader) {
        const TCellRecord* record = reader->CurrentCell().GetCellRecord();
        // The kind is tested before the cast below, which does no check itself.
        if (record && record->GetCellKind() == CellKindFormula) {
            TFormulaTextOptions o;
            o.FileForm = true;
            o.BaseRow = c.Row;
            o.BaseCol = c.Col;
            o.Cells = &reader->CurrentFormulas();
            o.Workbook = &file;
            try {
                TParsedTokenList& tokens = static_cast<const TFormulaRecord*>(record)->GetTokens();
                // Without tokens, or when the conversion throws, the formula stays empty. The cell
                // itself is kept either way, with its value and format.
                if (tokens.Count() > 0) c.Formula = TFormulaConvertInternalToText::TokensToText(tokens, o);
            } catch (const Exception&) {
            }
        }
    }
    // The first cell of a sheet creates its list. The key is the event's sheet number, which the
    // dumper looks up by its own 1-based index.
    cells[args.Cell.Sheet].push_back(std::move(c));
}

template <class TOpen>
bool OpenAndDump(std::u16string_view fileName, const std::optional<std::u16string>& password,
                 const TModelDumpOptions& options, std::ostream& out, std::vector<TLoadReport>* reportsOut,
                 TOpen open) {
    // What opening, editing and dumping reported; handed to the caller however it ends.
    TLoadReportCollector collector;
    // Hands over the reports in its destructor, so a normal return, a caught error and an
    // exception leaving the function are all covered. It is declared after the collector and so
    // destroyed before it, while the reports still exist.
    struct THandOver {
        TLoadReportCollector& From;
        std::vector<TLoadReport>* To;
        ~THandOver() {
            if (To) *To = From.Take();
        }
    } handOver{collector, reportsOut};
    try {
        // Declared inside the try block, so after an error the file is already gone when the error
        // document is written, and what its closing reports is still heard.
        TXlsFile file;
        // The password, the recovery mode and the virtual mode are all set before open() is
        // called, because they affect the loading itself.
        if (password) file.Protection().SetOpenPassword(*password);
        file.RecoveryMode = options.Recovery;
        TVirtualDumpCells virtualCells;
        if (options.Virtual) {
            file.VirtualMode = true;
            // The handler refers to local variables, which works because the file that keeps it
            // does not leave this block.
            file.OnCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& args) {
                KeepVirtualCell(file, args, virtualCells);
            };
        }
        open(file);
        // Edits come between opening and dumping, so the document shows the edited model. An edit
        // that fails ends in the error document.
        if (!options.Edit.empty()) ApplyDumpEdits(file, options.Edit);
        if (options.Virtual) {
            // Run returns the complete text before the stream receives it, so an exception leaves
            // the output untouched, as in DumpModel. The reports are passed as a live list and
            // include those made during the dump.
            out << TModelDumper(file, options, &virtualCells).Run(fileName, &collector.Reports());
            return true;
        }
        DumpModel(file, fileName, options, out, &collector.Reports());
        return true;
    } catch (const std::exception& e) {
        // Nothing of the workbook's document has been written when opening, editing or building it
        // threw, so the error document stands alone in the output.
        DumpModelError(fileName, e, options, out);
        return false;
    }
}

} // namespace

bool DumpWorkbookFile(const std::filesystem::path& path, std::u16string_view fileName,
                      const std::optional<std::u16string>& password, const TModelDumpOptions& options,
                      std::ostream& out, std::vector<TLoadReport>* reports) {
    return OpenAndDump(fileName, password, options, out, reports, [&](TXlsFile& file) {
        // The text settings play no part without the text option: the file is opened by its path
        // alone.
        if (!options.Text) return file.Open(path);
        TTextOpenOptions text;
        text.Delimiter = options.TextDelimiter;
        text.CodePage = options.TextCodePage;
        // Gives each of the grid's 16384 columns the same column format, so that the choice holds
        // however many fields a line has.
        if (options.KeepText) text.ColumnFormats.assign(16384, 1);
        file.Open(path, TWorkbookFileFormat::Text, text);
    });
}

bool DumpWorkbookStream(TStream& stream, std::u16string_view fileName, const std::optional<std::u16string>& password,
                        const TModelDumpOptions& options, std::ostream& out, std::vector<TLoadReport>* reports) {
    // The format is found from the content. The text options are not looked at here, so a stream
    // cannot be opened as delimited text with them; the other options work as for a path.
    return OpenAndDump(fileName, password, options, out, reports,
                       [&](TXlsFile& file) { file.OpenStream(stream, TWorkbookFileFormat::Automatic); });
}

} // namespace tabulo
