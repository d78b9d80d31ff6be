// Defined names, sheet references and external names for the formula parser and text output.
#include <algorithm>

#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// NAME options of a name a formula uses before the workbook defines it.
constexpr int32_t UndefinedNameOptions = 12;

std::u16string StripBrackets(std::u16string_view text) {
    std::u16string r;
    r.reserve(text.size());
    for (char16_t c : text)
        if (c != u'[') r += c;
    return r;
}

bool SameText(std::u16string_view a, std::u16string_view b) { return StringCompare(a, b, 1) == 0; }

std::u16string ToUtf16Decimal(int32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

bool IsBlank(std::u16string_view text) {
    for (char16_t c : text)
        if (c > u' ') return false;
    return true;
}

// The file a book text names: a quoted text ('file:///dir/Book.xlsx', as LibreOffice writes it)
// loses its quotes, and a file URL becomes its path.
std::u16string BookFileName(std::u16string_view book) {
    std::u16string text(book);
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'') {
        std::u16string unquoted;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            unquoted += text[i];
            if (text[i] == u'\'' && i + 2 < text.size() && text[i + 1] == u'\'') ++i;
        }
        text = std::move(unquoted);
    }
    constexpr std::u16string_view scheme = u"file://";
    if (text.size() <= scheme.size() || StringCompare(std::u16string_view(text).substr(0, scheme.size()), scheme, 1) != 0)
        return text;
    std::u16string path;
    auto hex = [](char16_t c) {
        return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    };
    // Escapes stand for UTF-8 bytes; ASCII is all a path needs here, others stay escaped.
    for (size_t i = scheme.size(); i < text.size(); ++i) {
        if (text[i] == u'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0 &&
            hex(text[i + 1]) < 8) {
            path += static_cast<char16_t>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            path += text[i];
        }
    }
    // "file:///C:/dir" is the path "C:/dir".
    if (path.size() >= 3 && path[0] == u'/' && path[2] == u':') path.erase(0, 1);
    return path;
}

// The file of the book the workbook already links under that file name, or under a path ending
// in it; the name itself when it links none.
std::u16string LinkedBookFile(const TReferences& refs, const std::u16string& file) {
    const size_t slash = file.find_last_of(u"\\/");
    const std::u16string_view base = slash == std::u16string::npos ? std::u16string_view(file)
                                                                   : std::u16string_view(file).substr(slash + 1);
    for (int32_t s = 0; s < refs.SupBookCount(); ++s) {
        if (refs.SupBook(s).Kind() != TSupBookKind::ExternalBook) continue;
        const std::u16string linked = refs.SupBook(s).GetFileName();
        const size_t linkedSlash = linked.find_last_of(u"\\/");
        const std::u16string_view linkedBase =
            linkedSlash == std::u16string::npos ? std::u16string_view(linked) : std::u16string_view(linked).substr(linkedSlash + 1);
        if (SameText(linked, file) || SameText(linkedBase, base)) return linked;
    }
    return file;
}

// How the text of a sheet reference is read: by the formula parser or by a caller of the workbook.
struct TSheetTextOptions {
    bool RangeAllowed = true;
    // The whole text is the file name of a linked book (one without brackets or sheets).
    bool TextIsLinkedBook = false;
    // Formula text of a file: "[0]" is this workbook and "[n]" the n-th linked book.
    bool FileReading = false;
    // An entry of a book already linked, named by its file or the file's own name, is used again
    // before a new one is made.
    bool ReuseLinkedBook = false;
};

// The EXTERNSHEET entry that "[book]first:last" names, found or added; local tells whether it is one
// of this workbook's.
int32_t SheetRefFromText(TWorkbook& workbook, TWorkbookGlobals& globals, const TSheetNameSource* sheetNames,
                         std::u16string_view text, const TSheetTextOptions& options, bool& local) {
    local = false;
    std::u16string_view sheets = text;
    std::u16string book;
    const size_t close = text.rfind(u']');
    if (close != std::u16string_view::npos && close > 0) {
        book = StripBrackets(text.substr(0, close));
        sheets = text.substr(close + 1);
    } else if (options.TextIsLinkedBook) {
        book = std::u16string(text);
        sheets = {};
    }
    const size_t colon = sheets.find(u':');
    if (colon != std::u16string_view::npos && sheets.find(u':', colon + 1) != std::u16string_view::npos)
        TbuMessages::RaiseError(TTbuErr::InvalidCell, {text});
    const std::u16string_view firstName = sheets.substr(0, colon);
    const std::u16string_view lastName = colon == std::u16string_view::npos ? firstName : sheets.substr(colon + 1);

    // "[0]" names this workbook in the package form; "[0]!" alone, as a name's prefix, the
    // workbook without a sheet.
    if (IsBlank(book) || (options.FileReading && book == u"0")) {
        if (options.FileReading && close != std::u16string_view::npos && sheets.empty()) {
            local = true;
            return globals.References.AddLocalSingleSheetRef(globals.SheetCount(), TReferences::BookWithoutSheet);
        }
        int32_t first = -1, last = -1;
        if (!workbook.FindSheet(firstName, first)) first = TReferences::DeletedSheet;
        if (colon == std::u16string_view::npos) last = first;
        else if (!workbook.FindSheet(lastName, last)) {
            // A file's range of sheets keeps the sheet it lost as lost, at its end as at its start,
            // so the formula keeps the rest.
            if (!options.FileReading) TbuMessages::RaiseError(TTbuErr::SheetNotFound, {lastName});
            last = TReferences::DeletedSheet;
        }
        if (!options.RangeAllowed && first != last) TbuMessages::RaiseError(TTbuErr::InvalidCell, {text});
        local = true;
        return globals.References.AddLocalSheetRef(globals.SheetCount(), first, last);
    }
    if (!options.RangeAllowed && !SameText(firstName, lastName))
        TbuMessages::RaiseError(TTbuErr::InvalidCell, {text});

    TReferences& refs = globals.References;
    if (options.ReuseLinkedBook) {
        // An entry into another workbook is found among those the file already has; the package
        // form numbers the external books from 1 in the order of the workbook's links.
        for (int32_t i = 0; i < refs.ExternRefCount(); ++i) {
            bool isExternal = false;
            std::u16string file, first, last;
            int32_t f = 0, l = 0;
            refs.GetExternSheetInfo(i, isExternal, file, f, l);
            if (!isExternal) continue;
            const int32_t supBook = refs.ExternRef(i).SupBook;
            bool bookMatches = false;
            if (options.FileReading) {
                int32_t n = 0;
                for (int32_t s = 0; s <= supBook && s < refs.SupBookCount(); ++s)
                    if (!refs.IsLocalSupBook(s) && !refs.IsAddInSupBook(s)) ++n;
                bookMatches = book == ToUtf16Decimal(n);
            }
            if (!bookMatches) {
                const size_t slash = file.find_last_of(u"\\/");
                bookMatches = file == book || (slash != std::u16string::npos && file.substr(slash + 1) == book);
            }
            if (!bookMatches) continue;
            refs.GetExternSheetNames(i, sheetNames, first, last);
            if (SameText(first, firstName) && SameText(last, lastName)) return i;
        }
    }
    // The package form names other books by number: "[n]" is the n-th linked book, whose sheets
    // have no entry yet; a number the package does not describe cannot be linked. Other writers
    // name the book by its file, LibreOffice by a quoted URL: the book the package links under
    // that file is used, and one it does not link is linked by its name, as written by hand.
    if (options.FileReading) {
        const bool numbered =
            !book.empty() && std::all_of(book.begin(), book.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
        if (!numbered)
            return refs.AddExternSheetRefByName(LinkedBookFile(refs, BookFileName(book)), firstName, lastName);
        int32_t n = 0;
        for (int32_t s = 0; s < refs.SupBookCount(); ++s) {
            if (refs.IsLocalSupBook(s) || refs.IsAddInSupBook(s)) continue;
            if (ToUtf16Decimal(++n) != book) continue;
            const std::u16string file = refs.SupBook(s).GetFileName();
            if (!file.empty()) return refs.AddExternSheetRefByName(file, firstName, lastName);
        }
        TbuMessages::RaiseError(TTbuErr::InvalidCell, {text});
    }
    // Any other book is named by its file: the book and its sheets are added, as the workbook will
    // link to them.
    return refs.AddExternSheetRefByName(book, firstName, lastName);
}

} // namespace

int32_t TXlsFile::NamedRangeCount() {
    CheckWorkbookLoaded();
    return Globals().Names.Count();
}

int32_t TXlsFile::FindNamedRange(std::u16string_view name, int32_t scopeSheet) {
    const int32_t index = Globals().Names.FindNameIndex(scopeSheet - 1, name);
    return index < 0 ? -1 : index + 1;
}

TExcelFile* TXlsFile::GetLinkedFile(std::u16string_view fileName) {
    return FLinkedFiles ? FLinkedFiles->Resolve(fileName) : nullptr;
}

void TXlsFile::GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book,
                                     std::u16string& firstSheetName, std::u16string& lastSheetName) {
    CheckWorkbookLoaded();
    const TReferences& refs = Globals().References;
    if (externSheet < 0 || externSheet >= refs.ExternRefCount()) RaiseIndexOutOfBounds();
    int32_t first = 0, last = 0;
    refs.GetExternSheetInfo(externSheet, isExternal, book, first, last);
    refs.GetExternSheetNames(externSheet, &FSheetNames, firstSheetName, lastSheetName);
}

void TXlsFile::ReportUnsupportedFormula(int32_t kind, std::u16string_view text) {
    if (!FUnsupportedFormulas) return;
    TUnsupportedFormula formula;
    formula.ErrorKind = kind;
    formula.Cell = FUnsupportedFormulas->CurrentCell();
    formula.FunctionName = std::u16string(text);
    if (kind == UnsupportedFunction && FAddressCollector) formula.Cells = FAddressCollector->Cells;
    FUnsupportedFormulas->Add(std::move(formula));
}

void TXlsFile::SetUnsupportedFormulaList(TUnsupportedFormulaList* list, TCellAddressCollector* collector,
                                         bool setList) {
    if (setList) FUnsupportedFormulas = list;
    FAddressCollector = collector;
}

void TXlsFile::SetUnsupportedFormulaCell(const TCellAddress& cell) {
    if (FUnsupportedFormulas) FUnsupportedFormulas->SetCurrentCell(cell);
}

void TXlsFile::ReportUnreadableFormula(int32_t sheet, int32_t row, int32_t col, std::u16string_view text) {
    if (!FUnsupportedFormulas) return;
    std::u16string sheetName;
    if (sheet >= 1 && sheet <= Globals().SheetCount()) sheetName = Globals().GetSheetName(sheet - 1);
    SetUnsupportedFormulaCell(TCellAddress::CreateOnSheet(std::move(sheetName), row, col, false, false));
    ReportUnsupportedFormula(UnsupportedFormulaNotRead, text);
}

TUserDefinedFunctionPtr TXlsFile::FindUserFunction(std::u16string_view name) {
    if (TUserDefinedFunctionPtr f = TUserFunctionList::First().Find(name)) return f;
    if (TUserDefinedFunctionPtr f = FUserFunctions->Find(name)) return f;
    return TUserFunctionList::Last().Find(name);
}

void TXlsFile::CollectRangeValues(std::span<const TXlsCellRange> ranges, std::vector<double>& values, double& sum,
                                  TDuplicateValues* duplicates) {
    values.clear();
    sum = 0;
    if (const TCellList* cells = ActiveSection().Cells.get()) cells->CollectRangeValues(ranges, values, sum, duplicates);
}

void TXlsFile::CollectRangeStats(std::span<const TXlsCellRange> ranges, double& min, double& max, int64_t& count,
                                 double& sum) {
    min = max = sum = 0;
    count = 0;
    if (const TCellList* cells = ActiveSection().Cells.get()) cells->CollectRangeStats(ranges, min, max, count, sum);
}

TUserDefinedFunctionPtr TXlsFile::FindUserFunctionAlt(std::u16string_view name) {
    if (TUserDefinedFunctionPtr f = TUserFunctionList::First().FindAlt(name)) return f;
    if (TUserDefinedFunctionPtr f = FUserFunctions->FindAlt(name)) return f;
    return TUserFunctionList::Last().FindAlt(name);
}

// ---- IFormulaWorkbook ----

TFunctionCache& TXlsFile::FunctionCache() { return Globals().FunctionCache; }

int32_t TXlsFile::ResolveSheetReference(std::u16string_view sheetText, bool fileReading) {
    TWorkbookGlobals& globals = Globals();
    // A DDE or OLE link is written as its stored text, application and topic joined by 0x03, which
    // no sheet or file name holds; the link is found or made like a book.
    if (sheetText.find(char16_t(0x03)) != std::u16string_view::npos)
        return globals.References.AddExternSheetRefByName(sheetText, u"", u"");
    TSheetTextOptions options;
    options.FileReading = fileReading;
    options.ReuseLinkedBook = true;
    bool local = false;
    return SheetRefFromText(*FWorkbook, globals, &FSheetNames, sheetText, options, local);
}

int32_t TXlsFile::ExternSheetCount() { return Globals().References.ExternRefCount(); }

bool TXlsFile::ExternSheetLostItsSheets(int32_t externSheet) {
    const TReferences& refs = Globals().References;
    if (externSheet < 0 || externSheet >= refs.ExternRefCount()) return false;
    const TExternRef& r = refs.ExternRef(externSheet);
    auto lost = [](int32_t sheet) { return sheet == TReferences::DeletedSheet || sheet < 0; };
    return lost(r.FirstSheet) && lost(r.LastSheet);
}

int32_t TXlsFile::GetLocalExternSheet(int32_t sheetIndex) {
    TWorkbookGlobals& globals = Globals();
    // 0xFFFF asks for the workbook itself, without a sheet.
    const int32_t sheet = sheetIndex == 0xFFFF ? TReferences::BookWithoutSheet : sheetIndex - 1;
    return globals.References.AddLocalSingleSheetRef(globals.SheetCount(), sheet);
}

std::u16string TXlsFile::GetSheetReferenceText(int32_t externSheet, bool fileForm, bool bareBookRef) {
    return Globals().References.GetSheetReferenceText(externSheet, &FSheetNames, fileForm, bareBookRef);
}

TXlsNamedRange TXlsFile::GetNamedRangeByIndex(int32_t index) {
    CheckWorkbookLoaded();
    TWorkbookGlobals& globals = Globals();
    if (index < 1 || index > globals.Names.Count())
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange,
                                {u"NamedRangeIndex", index, int32_t(1), globals.Names.Count()});
    const TNameRecord& r = *globals.Names[index - 1];
    TXlsNamedRange range;
    range.Name = r.GetName();
    int32_t sheet = -1, top = -1, left = -1, bottom = -1, right = -1;
    r.GetRangeBounds(globals.References, sheet, top, left, bottom, right);
    range.SheetIndex = sheet + 1;
    range.NameSheetIndex = r.SheetIndex + 1;
    range.OptionFlags = r.Options;
    range.Top = top + 1;
    range.Left = left + 1;
    range.Bottom = bottom + 1;
    range.Right = right + 1;
    TFormulaTextOptions o;
    o.Workbook = this;
    o.R1C1 = FWorkbook->GetR1C1();
    range.RangeFormula = TFormulaConvertInternalToText::TokensToText(*r.Tokens, o);
    range.Comment = r.Comment;
    return range;
}

TXlsNamedRange TXlsFile::GetNamedRange(std::u16string_view name, int32_t referredSheet) {
    CheckWorkbookLoaded();
    const TNameRecordList& names = Globals().Names;
    for (int32_t i = 0; i < names.Count(); ++i) {
        if (!names[i] || !SameText(names[i]->GetName(), name)) continue;
        TXlsNamedRange range = GetNamedRangeByIndex(i + 1);
        if (referredSheet <= 0 || range.SheetIndex == referredSheet) return range;
    }
    return {};
}

TXlsNamedRange TXlsFile::GetNamedRangeByName(std::u16string_view name, int32_t referredSheet, int32_t scopeSheet) {
    CheckWorkbookLoaded();
    const int32_t index = Globals().Names.FindNameIndex(scopeSheet - 1, name);
    if (index < 0) return {};
    TXlsNamedRange range = GetNamedRangeByIndex(index + 1);
    if (referredSheet > 0 && range.SheetIndex != referredSheet) return {};
    return range;
}

int32_t TXlsFile::AddNamedRange(const TXlsNamedRange& range) {
    CheckFileOpen();
    return Globals().Names.AddName(range, *this) + 1;
}

void TXlsFile::ModifyNamedRange(int32_t index, const TXlsNamedRange& range) {
    CheckFileOpen();
    Globals().Names.SetName(index - 1, range, *this);
}

int32_t TXlsFile::FindName(std::u16string_view name, int32_t sheetIndex) {
    return Globals().Names.GetNameIndex(name, sheetIndex, true);
}

int32_t TXlsFile::AddName(std::u16string_view name) {
    TNameRecordList& names = Globals().Names;
    const int32_t existing = names.FindNameIndex(-1, name);
    if (existing >= 0) return existing;
    names.Add(TNameRecord::CreateFromValues(NameRecordId, u"", u"", u"", u"", u"", -1, u"",
                                            std::u16string(name), UndefinedNameOptions, nullptr));
    return names.Count() - 1;
}

std::u16string TXlsFile::GetNameText(int32_t externSheet, int32_t nameIndex, bool fileForm) {
    TWorkbookGlobals& globals = Globals();
    const TReferences& refs = globals.References;
    // A name token of a damaged file can name a position past the names: it names no name, and
    // reads as the error a formula naming an unknown name gives, so that its text reads back.
    auto localName = [&](int32_t index) -> const TNameRecord* {
        return index >= 0 && index < globals.Names.Count() ? globals.Names[index] : nullptr;
    };
    // Built-in names read as "_xlnm.Print_Area" in a file and as "Print_Area" on screen, never as
    // their one-character code.
    auto nameText = [&](const TNameRecord* r) {
        const std::u16string& text = r->GetName();
        if (IsBuiltInName(text)) return BuiltInNameText(text[0]).substr(fileForm ? 0 : 6);
        bool builtIn = false;
        return TXlsNamedRange::IsValidName(text, builtIn) ? text : QuoteSheetNameIfNeeded(text);
    };
    if (externSheet < 0) {
        const TNameRecord* r = localName(nameIndex);
        return r ? nameText(r) : std::u16string(u"#NAME?");
    }
    const TExternRef& ref = refs.ExternRef(externSheet);
    if (refs.IsLocalSupBook(ref.SupBook)) {
        // Through this workbook's own entry: the sheet of the name's scope, if any, comes first.
        const TNameRecord* r = localName(nameIndex);
        if (!r) return u"#NAME?";
        const std::u16string sheet = r->SheetIndex >= 0 ? FSheetNames.SheetName(r->SheetIndex) : std::u16string();
        return refs.GetBookPrefix(ref.SupBook, sheet, fileForm) + nameText(r);
    }
    const TSupBookRecord& supBook = refs.SupBook(ref.SupBook);
    if (nameIndex < 0 || size_t(nameIndex) >= supBook.ExternNames.size()) return u"#NAME?";
    const TExternNameRecord& external = *supBook.ExternNames[size_t(nameIndex)];
    std::u16string name = external.Name();
    bool builtIn = false;
    if (!TXlsNamedRange::IsValidName(name, builtIn)) name = QuoteSheetNameIfNeeded(name);
    if (refs.IsAddInSheetRef(externSheet)) return name;
    const int32_t sheet = external.SheetIndex();
    const std::u16string sheetPart = sheet > 0 ? supBook.GetSheetName(sheet - 1, &FSheetNames, &refs.Recovery) : u"";
    return refs.GetBookPrefix(ref.SupBook, sheetPart, fileForm) + name;
}

void TXlsFile::ResolveExternName(std::u16string_view prefix, std::u16string_view name, bool fileReading,
                                 int32_t& externSheet, int32_t& nameIndex) {
    externSheet = ResolveSheetReference(prefix, fileReading);
    TWorkbookGlobals& globals = Globals();
    TReferences& refs = globals.References;
    const TExternRef ref = refs.ExternRef(externSheet);
    auto invalid = [&] {
        TbuMessages::RaiseError(TTbuErr::InvalidCellExternalFile,
                                {std::u16string(prefix) + u"!" + std::u16string(name)});
    };
    if (refs.IsLocalSupBook(ref.SupBook)) {
        // "Sheet1!Name" in this workbook: the name as that sheet sees it, defined there while a file
        // is read.
        if (ref.FirstSheet == TReferences::DeletedSheet || ref.FirstSheet < 0) invalid();
        const int32_t sheet = ref.FirstSheet == TReferences::BookWithoutSheet ? -1 : ref.FirstSheet;
        nameIndex = globals.Names.GetNameIndex(name, sheet + 1, true);
        if (nameIndex < 0 && fileReading) {
            globals.Names.Add(TNameRecord::CreateFromValues(NameRecordId, u"", u"", u"", u"", u"", sheet, u"",
                                                            std::u16string(name), UndefinedNameOptions, nullptr));
            nameIndex = globals.Names.Count() - 1;
        }
        if (nameIndex < 0) invalid();
        return;
    }
    nameIndex = refs.FindOrAddScopedExternName(externSheet, name);
}

std::u16string TXlsFile::GetBookPrefix(int32_t externSheet, bool fileForm) {
    const TReferences& refs = Globals().References;
    const int32_t supBook = refs.ExternRef(externSheet).SupBook;
    if (refs.IsLocalSupBook(supBook)) return u"";
    return refs.GetBookPrefix(supBook, u"", fileForm);
}

// Only this workbook's tables are at hand; a table of another book has no columns to give.
const std::vector<TTableColumnDefinition>* TXlsFile::GetTableColumns(int32_t externSheet,
                                                                     std::u16string_view tableName) {
    if (!FWorkbook || !IsThisWorkbook(externSheet)) return nullptr;
    const TXlsxTable* table = Globals().TableCache.TryGetTable(tableName);
    return table ? &table->ColumnDefinitions() : nullptr;
}

bool TXlsFile::IsThisWorkbook(int32_t externSheet) {
    if (externSheet < 0) return true;
    const TReferences& refs = Globals().References;
    return externSheet < refs.ExternRefCount() && refs.IsLocalSheet(externSheet);
}

std::u16string TXlsFile::GetTableNameAtCell(int32_t sheet, int32_t row, int32_t col) {
    if (!FWorkbook || sheet < 1 || sheet > FWorkbook->Sheets().Count()) return u"";
    const TSheet* s = FWorkbook->Sheets().GetSheet(sheet - 1);
    return s && s->Tables.IfCreated() ? s->Tables.IfCreated()->GetTableNameAt(row, col) : u"";
}

bool TXlsFile::FindUserFunction(std::u16string_view name, std::u16string& registeredName, bool& insideWorkbook) {
    // Packages write an add-in call with the "_xll." prefix the function was registered without.
    const TUserDefinedFunctionPtr function = FindUserFunctionAlt(name);
    if (!function) return false;
    registeredName = function->Name;
    insideWorkbook = function->Location == 1;
    return true;
}

int32_t TXlsFile::FindOrAddAddInFunction(std::u16string_view name, bool flag) {
    return Globals().Names.FindOrAddAddInFunction(name, flag);
}

void TXlsFile::AddInFunction(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex) {
    Globals().References.AddAddInName(name, externSheet, nameIndex);
}

// ---- sheet references by text and by names ----

int32_t TXlsFile::ParseSheetReference(std::u16string_view text, bool rangeAllowed, bool linkedFileBook, bool& local) {
    CheckWorkbookLoaded();
    TSheetTextOptions options;
    options.RangeAllowed = rangeAllowed;
    options.TextIsLinkedBook = linkedFileBook && GetLinkedFile(text);
    return SheetRefFromText(*FWorkbook, Globals(), &FSheetNames, text, options, local);
}

int32_t TXlsFile::GetExternSheetIndexByNames(std::u16string_view book, std::u16string_view firstSheet,
                                             std::u16string_view lastSheet) {
    CheckWorkbookLoaded();
    TWorkbookGlobals& globals = Globals();
    if (!book.empty()) return globals.References.AddExternSheetRefByName(book, firstSheet, lastSheet);
    const int32_t first = GetSheetIndex(firstSheet, true);
    const int32_t last = lastSheet.empty() ? first : GetSheetIndex(lastSheet, true);
    return globals.References.AddLocalSheetRef(globals.SheetCount(), first - 1, last - 1);
}

} // namespace tabulo
