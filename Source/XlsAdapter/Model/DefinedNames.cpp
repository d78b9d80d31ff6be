/*
 * Converts defined names between BIFF8 records, named ranges and in-memory records, and keeps the
 * workbook's names findable by text and scope. A record is read and saved in the same order: fixed
 * part, name, formula, optional texts. The list pairs the records with a cache of lower-cased
 * names and sheet indexes that is sorted when first searched, so a change of text or sheet must be
 * followed by recaching. Formulas point at names by position, which is why replacing happens in
 * place and a name still in use is emptied or moved rather than removed.
 */
#include "Source/XlsAdapter/Model/DefinedNames.h"

#include <algorithm>
#include <array>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaEncoder.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"

namespace tabulo {

namespace {

// The index in this array is the code stored as the single character of a built-in name, so the
// order must not change: code 6 is Print_Area and code 13 is _FilterDatabase.
constexpr std::array<std::u16string_view, 14> BuiltInNames = {
    u"Consolidate_Area", u"Auto_Open",     u"Auto_Close",      u"Extract",         u"Database",
    u"Criteria",         u"Print_Area",    u"Print_Titles",    u"Recorder",        u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title",   u"_FilterDatabase",
};
constexpr std::u16string_view BuiltInPrefix = u"_xlnm.";

// Characters without a count field (option byte first), all of them inside the data.
std::u16string ReadCountedChars(std::span<const uint8_t> data, int64_t offset, int32_t count, int64_t& size) {
    // An offset equal to the size is refused too, because at least the option byte has to be
    // there.
    if (offset < 0 || offset >= static_cast<int64_t>(data.size())) throw ERangeError();
    size = GetBiffStringSize(false, data, offset, count);
    if (size > static_cast<int64_t>(data.size()) - offset) throw ERangeError();
    std::u16string text;
    ReadBiffString(false, data, offset, count, text, size);
    return text;
}

// The four optional texts may be cut by the record's end: what is there is read.
std::u16string ReadOptionalText(std::span<const uint8_t> data, int64_t& p, int32_t count) {
    // A text that starts at or past the end counts as empty and leaves the offset alone, so the
    // texts after it come out empty as well.
    if (count == 0 || p >= static_cast<int64_t>(data.size())) return {};
    std::u16string text;
    int64_t size = 0;
    ReadBiffString(false, data, p, count, text, size);
    // The next text starts where this one ends, so the calls have to follow the order of the texts
    // in the record.
    p += size;
    return text;
}

} // namespace

// Gives the readable form of a stored code, such as _xlnm.Print_Titles for 7, and an empty text
// for a code outside the table.
std::u16string BuiltInNameText(int32_t code) {
    if (code < 0 || code >= static_cast<int32_t>(BuiltInNames.size())) return {};
    return std::u16string(BuiltInPrefix) + std::u16string(BuiltInNames[static_cast<size_t>(code)]);
}

int32_t BuiltInNameCode(std::u16string_view text) {
    // The text must be longer than the prefix, so a bare "_xlnm." is not taken for a name and
    // gives -1.
    if (text.size() <= BuiltInPrefix.size() || !EqualsLowerCase(text.substr(0, BuiltInPrefix.size()), BuiltInPrefix))
        return -1;
    const std::u16string_view rest = text.substr(BuiltInPrefix.size());
    for (size_t i = 0; i < BuiltInNames.size(); ++i)
        if (EqualsLowerCase(rest, BuiltInNames[i])) return static_cast<int32_t>(i);
    return -1;
}

// The limit 13 is the last index of BuiltInNames; the two have to change together.
bool IsBuiltInName(std::u16string_view name) { return name.size() == 1 && name[0] <= 13; }

// A built-in name passes by its code character; other names need 1 to 254 characters.
bool IsValidNameLength(std::u16string_view name) {
    return IsBuiltInName(name) || (!name.empty() && name.size() <= 254);
}

// The fixed part is 14 bytes: options at 0, shortcut key at 2, name length at 3, formula length at
// 4, sheet at 8 and the lengths of the four texts at 10 to 13. The name's characters begin at 14.
// Anything shorter than the fixed part raises ERangeError, with or without recovery options.
TRecordPtr<TNameRecord> TNameRecord::CreateFromBiff(const TFormulaNameSource* names, int32_t id,
                                                    std::span<const uint8_t> data, TFunctionCache& cache,
                                                    const TRecoveryOptions* recovery) {
    if (data.size() < 14) throw ERangeError();
    TRecordPtr<TNameRecord> r(new TNameRecord());
    r->Id = id;
    r->Options = LoadUInt16LE(data.data());
    if (data[2] != 0) r->ShortcutKey = std::u16string(1, static_cast<char16_t>(data[2]));
    int64_t nameSize = 0;
    if (data[3] != 0) r->FName = ReadCountedChars(data, 14, data[3], nameSize);
    const int32_t cce = LoadUInt16LE(data.data() + 4);
    const int64_t formulaStart = 14 + nameSize;
    // The file counts sheets from 1 and uses 0 for the whole workbook, so -1 means workbook scope
    // in memory and 0 is the first sheet.
    r->SheetIndex = LoadUInt16LE(data.data() + 8) - 1;
    if (formulaStart < static_cast<int64_t>(data.size())) {
        bool aggregate = false, subtotal = false;
        if (!recovery) {
            r->Tokens = ConvertBiff8ToInternal(names, -1, -1, aggregate, subtotal, cache, true, cce,
                                               static_cast<int32_t>(formulaStart), data, TFormulaHome::Name);
        } else {
            // With recovery options an undecodable formula comes back as a null list plus a
            // failure text, so the name can be kept and the loss reported.
            std::u16string failure;
            r->Tokens = TryConvertBiff8ToInternal(names, -1, -1, aggregate, subtotal, cache, true, cce,
                                                  static_cast<int32_t>(formulaStart), data, failure,
                                                  TFormulaHome::Name);
            if (!r->Tokens) {
                // The name stays in its place, so that the formulas pointing at it by position
                // still find it; only its formula is lost.
                r->Tokens = std::make_unique<TParsedTokenList>();
                TUndecodableFormulaPlace place;
                place.Sheet = r->SheetIndex;
                // A built-in name holds just a code character, which would be unreadable in the
                // report, so its long form is shown.
                const std::u16string text = IsBuiltInName(r->FName) ? BuiltInNameText(r->FName[0]) : r->FName;
                place.Where = u"The defined name \"" + text + u"\"";
                place.Kept = place.Where + u" keeps its place without its formula.";
                ReportUndecodableFormula(*recovery, place, failure);
            }
        }
    }
    int64_t p = formulaStart + cce;
    r->CustomMenu = ReadOptionalText(data, p, data[10]);
    r->Description = ReadOptionalText(data, p, data[11]);
    r->HelpTopic = ReadOptionalText(data, p, data[12]);
    r->StatusBar = ReadOptionalText(data, p, data[13]);
    return r;
}

// Tells whether the whole name lies inside the record. After the 14 fixed bytes come one option
// byte, whose lowest bit means two bytes per character, and the characters: a wide name of 10
// characters needs 15 + 20 = 35 bytes. A name of length zero counts as held.
bool TNameRecord::HoldsItsName(std::span<const uint8_t> data) {
    if (data.size() < 14) return false;
    if (data[3] == 0) return true;
    if (data.size() < 15) return false;
    const int64_t bytes = int64_t(data[3]) * ((data[14] & 1) ? 2 : 1);
    return 15 + bytes <= static_cast<int64_t>(data.size());
}

// Reads as many characters of a cut name as are left and drops a trailing half character. With 20
// bytes of data and a wide name of 10 characters, 5 bytes remain, which gives 2 characters.
std::u16string TNameRecord::NameCharsHeld(std::span<const uint8_t> data) {
    if (data.size() < 15 || data[3] == 0) return {};
    const bool wide = data[14] & 1;
    const int64_t room = (static_cast<int64_t>(data.size()) - 15) / (wide ? 2 : 1);
    const int64_t count = std::min<int64_t>(data[3], room);
    std::u16string text;
    for (int64_t i = 0; i < count; ++i)
        text += wide ? static_cast<char16_t>(data[size_t(15 + 2 * i)] | data[size_t(16 + 2 * i)] << 8)
                     : static_cast<char16_t>(data[size_t(15 + i)]);
    return text;
}

// Builds a stand-alone record from data too short for CreateFromBiff. A field is taken over when
// its bytes are present; without the sheet field the name gets workbook scope. The formula and the
// optional texts are not recovered.
TRecordPtr<TNameRecord> TNameRecord::CreateCutShort(int32_t id, std::span<const uint8_t> data, std::u16string name,
                                                    int32_t position) {
    const int32_t options = data.size() >= 2 ? LoadUInt16LE(data.data()) : 0;
    const int32_t sheet = data.size() >= 10 ? LoadUInt16LE(data.data() + 8) - 1 : -1;
    // The position is the record's own; the list makes the text unique in its scope.
    if (name.empty()) name = u"Damaged_name_" + Int32ToString(position + 1);
    // A cut built-in name is no built-in name any more.
    const int32_t kept = IsBuiltInName(name) ? options : options & ~0x0020;
    std::u16string shortcut;
    if (data.size() >= 3 && data[2] != 0) shortcut.assign(1, static_cast<char16_t>(data[2]));
    return CreateFromValues(id, u"", u"", u"", u"", u"", sheet, std::move(shortcut), std::move(name), kept, nullptr);
}

// Stores the values as given, without checking the name, the texts or the scope; callers that take
// input from outside have to check first.
TRecordPtr<TNameRecord> TNameRecord::CreateFromValues(int32_t id, std::u16string comment, std::u16string statusBar,
                                                      std::u16string helpTopic, std::u16string description,
                                                      std::u16string customMenu, int32_t sheetIndex,
                                                      std::u16string shortcutKey, std::u16string name,
                                                      int32_t options, std::unique_ptr<TParsedTokenList> tokens) {
    TRecordPtr<TNameRecord> r(new TNameRecord());
    r->Id = id;
    r->Comment = std::move(comment);
    r->StatusBar = std::move(statusBar);
    r->HelpTopic = std::move(helpTopic);
    r->Description = std::move(description);
    r->CustomMenu = std::move(customMenu);
    r->SheetIndex = sheetIndex;
    r->ShortcutKey = std::move(shortcutKey);
    r->FName = std::move(name);
    r->Options = options;
    // A null argument leaves the record's initial token list in place, because saving and
    // GetRangeBounds dereference Tokens without a test.
    if (tokens) r->Tokens = std::move(tokens);
    return r;
}

TRecordPtr<TNameRecord> TNameRecord::CreateEmptyLocal(std::u16string name, int32_t sheetIndex) {
    return CreateFromValues(NameRecordId, u"", u"", u"", u"", u"", sheetIndex, u"", std::move(name), 0, nullptr);
}

// Takes the formula text when there is one and otherwise builds a reference from the rectangle.
// The named range counts rows, columns and sheets from 1, while the tokens and the record count
// from 0.
TRecordPtr<TNameRecord> TNameRecord::CreateFromNamedRange(const TXlsNamedRange& range, IFormulaWorkbook& workbook) {
    bool builtIn = false;
    std::u16string name = TXlsNamedRange::InternalNameFromText(range.Name, builtIn);
    std::unique_ptr<TParsedTokenList> tokens;
    if (range.RangeFormula.empty()) {
        // The rectangle on its sheet, absolute.
        const int32_t externSheet = workbook.GetLocalExternSheet(range.SheetIndex);
        // One cell becomes a single reference and anything larger an area: top 3 and left 2 alone
        // give row 2, column 1, while 1 to 5 by 1 to 3 gives rows 0 to 4 and columns 0 to 2.
        std::vector<TParsedTokenPtr> list;
        if (range.Top == range.Bottom && range.Left == range.Right)
            list.push_back(TParsedTokenPtr(
                new TRef3dToken(0x3A, externSheet, range.Top - 1, range.Left - 1, true, true)));
        else
            list.push_back(TParsedTokenPtr(new TArea3dToken(0x3B, externSheet, range.Top - 1, range.Left - 1, true,
                                                            true, range.Bottom - 1, range.Right - 1, true, true)));
        tokens = std::make_unique<TParsedTokenList>(std::move(list));
    } else {
        std::u16string formula = range.RangeFormula;
        // The parser is given a text with a leading equals sign, so "A1+1" is passed as "=A1+1".
        // The index 0 is valid here because an empty formula took the other branch.
        if (formula[0] != u'=') formula.insert(formula.begin(), u'=');
        TFormulaConvertTextToInternal parser(workbook, range.NameSheetIndex,
                                             std::move(formula));
        parser.Parse();
        tokens = parser.GetParsedTokens();
    }
    // The built-in option is added whenever the name turns out to be built-in, even if the
    // caller's flags lack it.
    const int32_t options = range.OptionFlags | (builtIn || IsBuiltInName(name) ? NameOptionBuiltIn : 0);
    // A NameSheetIndex of 0 becomes -1, the workbook scope. The status bar, help, description and
    // menu texts start empty, so a record replaced by this one does not pass them on.
    return CreateFromValues(NameRecordId, range.Comment, u"", u"", u"", u"", range.NameSheetIndex - 1, u"",
                            std::move(name), options, std::move(tokens));
}

// Makes a workbook-scope name that stands for a function. With the flag set it is hidden and its
// formula is a single error token with code 29; without it there is no formula and the VB
// procedure option is set instead.
TRecordPtr<TNameRecord> TNameRecord::CreateFunctionName(std::u16string name, bool flag) {
    std::unique_ptr<TParsedTokenList> tokens;
    if (flag) {
        std::vector<TParsedTokenPtr> list;
        list.push_back(TParsedTokenPtr(std::make_unique<TErrDataToken>(29).release()));
        tokens = std::make_unique<TParsedTokenList>(std::move(list));
    }
    return CreateFromValues(NameRecordId, u"", u"", u"", u"", u"", -1, u"", std::move(name),
                            flag ? NameOptionHidden | NameOptionFunction | NameOptionMacro
                                 : NameOptionFunction | NameOptionVbProcedure | NameOptionMacro,
                            std::move(tokens));
}

// A text that differs from the present one just in case is ignored. The key cached by an owning
// list is not updated here; TNameRecordList::Rename changes the text and the key together.
void TNameRecord::SetName(std::u16string name) {
    if (!EqualsLowerCase(name, FName)) FName = std::move(name);
}

// The owner is not copied, since the copy belongs to no list until it is added to one. Without
// tokens the copy keeps the empty list it was created with, which is how DeleteName strips the
// formula from a name in use.
TRecordPtr<TNameRecord> TNameRecord::CopyFields(bool withTokens) const {
    TRecordPtr<TNameRecord> r(new TNameRecord());
    r->Id = Id;
    r->Options = Options;
    r->Comment = Comment;
    r->Position = Position;
    r->ShortcutKey = ShortcutKey;
    r->SheetIndex = SheetIndex;
    r->CustomMenu = CustomMenu;
    r->Description = Description;
    r->HelpTopic = HelpTopic;
    r->StatusBar = StatusBar;
    r->FName = FName;
    if (withTokens) r->Tokens = Tokens->Clone(false, nullptr);
    return r;
}

TRecordPtr<TNameRecord> TNameRecord::CloneWithoutTokens() const { return CopyFields(false); }

// Finds the rectangle behind a formula that is one cell, one area, or two cells joined by the
// range operator. Rows and columns are counted from 0. Other formulas, and references that do not
// stay on one sheet of this workbook, leave the outputs at -1.
void TNameRecord::GetRangeBounds(const TReferences& refs, int32_t& sheet, int32_t& firstRow, int32_t& firstCol,
                                 int32_t& lastRow, int32_t& lastCol) const {
    // A plain reference also reports sheet -1, so callers must look at the rows and columns to
    // tell success from failure.
    sheet = firstRow = firstCol = lastRow = lastCol = -1;
    std::vector<const TBaseParsedToken*> operands;
    for (const auto& t : Tokens->Tokens())
        if (t->GetBaseId() != 0x19 && t->GetBaseId() != 0x15) operands.push_back(t.get());
    // The sheet of a reference: -1 for a plain one, -2 when it does not stay on one sheet here.
    auto sheetOf = [&](const TBaseParsedToken* t) {
        const int32_t base = t->GetBaseId();
        if (base != 0x3A && base != 0x3B) return -1;
        const int32_t externSheet = t->GetExternSheet();
        // The index is checked against the table before it is used, as it comes from the formula
        // and may point past the end.
        if (externSheet < 0 || externSheet >= refs.ExternRefCount() || !refs.IsLocalSheet(externSheet)) return -2;
        const int32_t local = refs.GetLocalSheetIndex(externSheet);
        return local < 0 ? -2 : local;
    };
    // The base id is tested besides the class, so a token of another kind that shares the class is
    // not mistaken for a fixed cell.
    auto cell = [](const TBaseParsedToken* t, int32_t& row, int32_t& col) {
        const auto* r = dynamic_cast<const TRefToken*>(t);
        if (!r || (t->GetBaseId() != 0x24 && t->GetBaseId() != 0x3A)) return false;
        row = r->GetRow(0);
        col = r->GetCol(0);
        return true;
    };
    // The outputs are filled just after the sheet test, and the sheet comes last, so a formula of
    // another kind returns with the -1 values untouched.
    if (operands.size() == 1) {
        const int32_t s = sheetOf(operands[0]);
        if (s == -2) return;
        if (cell(operands[0], firstRow, firstCol)) {
            lastRow = firstRow;
            lastCol = firstCol;
        } else if (const auto* a = dynamic_cast<const TAreaToken*>(operands[0]);
                   a && (a->GetBaseId() == 0x25 || a->GetBaseId() == 0x3B)) {
            firstRow = a->GetRow1(0);
            firstCol = a->GetCol1(0);
            lastRow = a->GetRow2(0);
            lastCol = a->GetCol2(0);
        } else {
            return;
        }
        sheet = s;
        return;
    }
    // The tokens are in postfix order, so the operator 0x11 comes after its two cells. The corners
    // are taken as written, without sorting: a formula running from B5 to A1 gives first row 4 and
    // last row 0. Differing sheets are reported as -1.
    if (operands.size() == 3 && operands[2]->GetBaseId() == 0x11) {
        int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        const int32_t s1 = sheetOf(operands[0]), s2 = sheetOf(operands[1]);
        if (s1 == -2 || s2 == -2 || !cell(operands[0], r1, c1) || !cell(operands[1], r2, c2)) return;
        sheet = s1 == s2 ? s1 : -1;
        firstRow = r1;
        firstCol = c1;
        lastRow = r2;
        lastCol = c2;
    }
}

TRecordPtr<TBaseRecord> TNameRecord::DoCopyTo(TSheetInfo*) const { return CopyFields(true); }

TRecordPtr<TBaseRecord> TNameRecord::ShallowClone() const { return CopyFields(true); }

namespace {

// The name and the four optional texts store their length in one byte, so a longer text has to
// raise an error before its length is narrowed.
constexpr int32_t MaxNameTextLength = 255;
// BIFF8 allows at most this many body bytes in one record; WriteContinued and ContinuedSize must
// use the same limit.
constexpr size_t MaxRecordBody = 8224;
constexpr uint16_t ContinueRecordId = 0x003C;

void CheckTextLength(std::u16string_view text) {
    if (text.size() > size_t(MaxNameTextLength))
        TbuMessages::RaiseError(TTbuErr::NameTooLong, {MaxNameTextLength});
}

// Option byte and characters, no count field.
void PutChars(std::vector<uint8_t>& b, std::u16string_view text) {
    const TExcelString s = TExcelString::FromText(2, std::u16string(text), false);
    const size_t at = b.size();
    // The two-byte count is left out because the record keeps the lengths elsewhere: three
    // one-byte characters take 4 bytes, the option byte included.
    b.resize(at + size_t(s.TotalSize() - s.CountWidth));
    s.WriteToBytes(b, static_cast<int64_t>(at));
}

// A record whose body may pass the limit: the rest goes into CONTINUE records.
void WriteContinued(IDataStream& writer, uint16_t id, std::span<const uint8_t> body) {
    // The loop body runs at least once, so an empty body still gets a header. A body of 10000
    // bytes becomes 8224 bytes under the record's own id and 1776 in a CONTINUE record.
    size_t p = 0;
    do {
        const size_t chunk = std::min(MaxRecordBody, body.size() - p);
        writer.WriteHeader(p == 0 ? id : ContinueRecordId, static_cast<uint16_t>(chunk));
        writer.WriteBytes(body.subspan(p, chunk));
        p += chunk;
    } while (p < body.size());
}

// Has to agree with WriteContinued, with 4 header bytes per piece. A body of 8224 bytes is one
// record, while 8225 bytes need two and take 8233 in total.
int32_t ContinuedSize(size_t body) {
    const size_t records = body == 0 ? 1 : (body + MaxRecordBody - 1) / MaxRecordBody;
    return static_cast<int32_t>(body + 4 * records);
}

} // namespace

// Lays the body out as CreateFromBiff reads it. Text lengths are checked and the formula is
// converted before the first byte is added, because the fixed part already holds their sizes.
std::vector<uint8_t> TNameRecord::SaveBody() const {
    if (FName.size() > size_t(MaxNameTextLength))
        TbuMessages::RaiseError(TTbuErr::NameTooLong, {MaxNameTextLength});
    for (const std::u16string* text : {&CustomMenu, &Description, &HelpTopic, &StatusBar}) CheckTextLength(*text);
    const TBiff8FormulaBytes formula = TFormulaConvertInternalToBiff8::Convert(*Tokens, FOwner);
    // Only a single letter is a shortcut key; anything else was never one.
    const bool letterKey = ShortcutKey.size() == 1 && ((ShortcutKey[0] >= u'A' && ShortcutKey[0] <= u'Z') ||
                                                       (ShortcutKey[0] >= u'a' && ShortcutKey[0] <= u'z'));
    std::vector<uint8_t> b;
    AppendUInt16LE(b, Options);
    b.push_back(letterKey ? static_cast<uint8_t>(ShortcutKey[0]) : 0);
    b.push_back(static_cast<uint8_t>(FName.size()));
    AppendUInt16LE(b, formula.Cce());
    // Fills the word at offset 6, which CreateFromBiff does not read; it keeps the sheet at offset
    // 8.
    AppendUInt16LE(b, 0);
    AppendUInt16LE(b, SheetIndex + 1);
    // These lengths and the characters written at the end have to use the same order of texts,
    // since a reader pairs them by position.
    for (const std::u16string* text : {&CustomMenu, &Description, &HelpTopic, &StatusBar})
        b.push_back(static_cast<uint8_t>(text->size()));
    // An empty name gets no option byte either; the reader starts the formula directly at 14 when
    // the length is zero.
    if (!FName.empty()) PutChars(b, FName);
    b.insert(b.end(), formula.Tokens.begin(), formula.Tokens.end());
    b.insert(b.end(), formula.Extra.begin(), formula.Extra.end());
    for (const std::u16string* text : {&CustomMenu, &Description, &HelpTopic, &StatusBar})
        if (!text->empty()) PutChars(b, *text);
    return b;
}

// Builds the record that carries the comment, or nothing when there is none. The id and 10 zero
// bytes put the two lengths at 12 and 14 and the characters at 16, where AddComment looks for
// them. The name is repeated because it is what ties the comment to its record.
std::vector<uint8_t> TNameRecord::SaveCommentBody() const {
    if (Comment.empty()) return {};
    CheckTextLength(Comment);
    std::vector<uint8_t> b;
    AppendUInt16LE(b, NameCommentRecordId);
    b.resize(b.size() + 10, 0);
    AppendUInt16LE(b, static_cast<int32_t>(FName.size()));
    AppendUInt16LE(b, static_cast<int32_t>(Comment.size()));
    PutChars(b, FName);
    PutChars(b, Comment);
    return b;
}

void TNameRecord::SaveToStream(IDataStream& writer, const TSaveData&, int32_t) const {
    // Both bodies are built before anything is written, so a failure leaves no half record.
    const std::vector<uint8_t> body = SaveBody();
    const std::vector<uint8_t> comment = SaveCommentBody();
    WriteContinued(writer, static_cast<uint16_t>(Id), body);
    if (!comment.empty()) WriteContinued(writer, static_cast<uint16_t>(NameCommentRecordId), comment);
}

// Builds both bodies to learn their sizes, so it raises the same errors as a save and includes the
// headers of the CONTINUE records and the comment record.
int32_t TNameRecord::TotalSize() const {
    const std::vector<uint8_t> comment = SaveCommentBody();
    return ContinuedSize(SaveBody().size()) + (comment.empty() ? 0 : ContinuedSize(comment.size()));
}

// Adds up the size of the name's body without building it; the comment record is not part of it.
// The 14 is the fixed part, and empty texts add nothing, as in SaveBody.
int32_t TNameRecord::TotalSizeNoHeaders() const {
    int32_t size = 14 + TFormulaConvertInternalToBiff8::Convert(*Tokens, FOwner).TotalSize();
    for (const std::u16string* text : {&FName, &CustomMenu, &Description, &HelpTopic, &StatusBar})
        if (!text->empty()) {
            const TExcelString s = TExcelString::FromText(2, *text, false);
            size += s.TotalSize() - s.CountWidth;
        }
    return size;
}

// The first FSortedCount entries are in order and the rest were appended later. Sorting the tail
// and merging it avoids a full sort after a few additions. Both steps are stable, so entries with
// equal text and scope keep the order in which they came.
void TNameRecordList::SortCache() const {
    if (FSortedCount == FCache.size()) return;
    const auto middle = FCache.begin() + static_cast<std::ptrdiff_t>(FSortedCount);
    std::stable_sort(middle, FCache.end(), CacheLess);
    std::inplace_merge(FCache.begin(), middle, FCache.end(), CacheLess);
    FSortedCount = FCache.size();
}

void TNameRecordList::Clear() {
    // The entries hold plain pointers to the records, so they are dropped before the list lets the
    // records go.
    FCache.clear();
    FSortedCount = 0;
    TBaseRecordList::Clear();
}

void TNameRecordList::EraseFromCache(const TNameRecord* record) {
    // Sorted first: what is left after the erase stays sorted.
    SortCache();
    // The search goes by pointer and not by key, because Recache calls this after the record's
    // text or sheet has changed and the cached key is out of date.
    auto it = std::find_if(FCache.begin(), FCache.end(), [&](const TCacheEntry& e) { return e.Record == record; });
    if (it != FCache.end()) FCache.erase(it);
    FSortedCount = FCache.size();
}

// Binary search over the sorted cache; the key must already be lower-cased. A miss returns the
// complement of the insertion place, which is negative even for place 0. Looking for "d" among
// "a", "c", "e" ends at place 2 and returns -3. With nameOnly the scope is ignored and some entry
// with that text is returned.
int32_t TNameRecordList::Search(std::u16string_view key, int32_t sheetIndex, bool nameOnly) const {
    SortCache();
    int32_t lo = 0, hi = static_cast<int32_t>(FCache.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const TCacheEntry& e = FCache[static_cast<size_t>(mid)];
        // This comparison, text first and then sheet, has to give the same order as CacheLess, or
        // the search misses entries.
        int32_t c = std::u16string_view(e.Key).compare(key);
        if (c == 0 && !nameOnly) c = e.SheetIndex < sheetIndex ? -1 : (e.SheetIndex > sheetIndex ? 1 : 0);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return ~lo;
}

void TNameRecordList::OnAdd(TNameRecord* record, int32_t index) {
    record->FOwner = this;
    // Taken before the new entry is appended; if a tail is already unsorted, the sorted part
    // cannot grow past it.
    const bool inOrder = FSortedCount == FCache.size();
    FCache.push_back(TCacheEntry{LowerCase(record->GetName()), record->SheetIndex, record});
    // Names that come in order stay sorted as they are appended.
    if (inOrder && (FCache.size() == 1 || !CacheLess(FCache.back(), FCache[FCache.size() - 2]))) ++FSortedCount;
    // An appended record's position is known at once. An insertion in the middle shifts the
    // records behind it, so the positions are marked stale and recounted when next asked for.
    if (index == Count() - 1) record->Position = index;
    else FPositionsValid = false;
}

void TNameRecordList::OnDelete(TNameRecord* record, int32_t index) {
    record->FOwner = nullptr;
    EraseFromCache(record);
    // Removing the last record shifts nothing, so the other positions stay valid.
    if (index != Count() - 1) FPositionsValid = false;
}

// Looks in the given scope alone, with -1 for the workbook, and returns null when nothing matches;
// GetNameIndex adds the fallback to the workbook scope.
TNameRecord* TNameRecordList::Find(int32_t sheetIndex, std::u16string_view name) const {
    const int32_t at = Search(LowerCase(name), sheetIndex, false);
    return at >= 0 ? FCache[static_cast<size_t>(at)].Record : nullptr;
}

// Can exceed 1, because the cache keeps separate entries for names with the same text and scope.
int32_t TNameRecordList::CountInScope(int32_t sheetIndex, std::u16string_view name) const {
    SortCache();
    const TCacheEntry key{LowerCase(name), sheetIndex, nullptr};
    const auto range = std::equal_range(FCache.begin(), FCache.end(), key, CacheLess);
    return static_cast<int32_t>(range.second - range.first);
}

// Uses the text when it is a valid name and not a built-in one, else the fallback, which is taken
// unchecked. The result is free in the given scope and also differs from the text to avoid, if one
// is given.
std::u16string TNameRecordList::UniqueNameText(int32_t sheetIndex, std::u16string_view text,
                                               std::u16string_view fallback, std::u16string_view avoid) const {
    bool builtIn = false;
    const bool valid = TXlsNamedRange::IsValidName(text, builtIn) && !builtIn;
    std::u16string base(valid ? text : fallback);
    const auto taken = [&](std::u16string_view candidate) {
        return CountInScope(sheetIndex, candidate) > 0 || (!avoid.empty() && EqualsLowerCase(candidate, avoid));
    };
    if (!taken(base)) return base;
    // Tries _1, _2 and so on: if "Sales" is taken, "Sales_1" is next. A base of 254 characters is
    // cut to 252 to make room for "_1".
    for (int32_t i = 1;; ++i) {
        const std::u16string suffix = u"_" + Int32ToString(i);
        // A name holds at most 254 characters.
        std::u16string candidate = base.substr(0, std::min(base.size(), 254 - suffix.size())) + suffix;
        if (!taken(candidate)) return candidate;
    }
}

// The text is set without a check for validity or duplicates, so callers choose it first, for
// instance with UniqueNameText. The record keeps its position, so formulas follow the new name.
void TNameRecordList::Rename(int32_t index, std::u16string name) {
    TNameRecord* record = GetItem(index);
    record->FName = std::move(name);
    Recache(record);
}

void TNameRecordList::RefreshPositions() {
    for (int32_t i = 0; i < Count(); ++i)
        if (TNameRecord* r = GetItem(i)) r->Position = i;
    FPositionsValid = true;
}

// Record positions may be read directly only while FPositionsValid holds; this recounts them when
// an insertion or deletion in the middle has made them stale.
int32_t TNameRecordList::PositionOf(TNameRecord* record) {
    if (!FPositionsValid) RefreshPositions();
    return record->Position;
}

int32_t TNameRecordList::FindNameIndex(int32_t sheetIndex, std::u16string_view name) {
    TNameRecord* r = Find(sheetIndex, name);
    return r ? PositionOf(r) : -1;
}

// Sheet 0 means the workbook scope. With the fallback, a name missing on the sheet is looked up
// once more in the workbook; the result counts from 0 and is -1 when neither has it.
int32_t TNameRecordList::GetNameIndex(std::u16string_view name, int32_t sheet1Based, bool fallBack) {
    const int32_t index = FindNameIndex(sheet1Based - 1, name);
    if (index >= 0 || !fallBack) return index;
    return FindNameIndex(-1, name);
}

// Any scope counts, so the sheet index passed to the search has no effect.
bool TNameRecordList::NameExists(std::u16string_view name) const { return Search(LowerCase(name), 0, true) >= 0; }

// Attaches a comment record to a name already in the list, so the names must be read first. Data
// shorter than the 16 fixed bytes is ignored, but texts that run past the end raise ERangeError.
void TNameRecordList::AddComment(std::span<const uint8_t> data) {
    if (Count() == 0 || data.size() < 16) return;
    const int32_t nameLength = LoadUInt16LE(data.data() + 12);
    const int32_t commentLength = LoadUInt16LE(data.data() + 14);
    int64_t size = 0;
    const std::u16string name = nameLength > 0 ? ReadCountedChars(data, 16, nameLength, size) : std::u16string();
    int64_t p = 16 + size;
    std::u16string comment;
    if (commentLength > 0) comment = ReadCountedChars(data, p, commentLength, size);
    for (int32_t i = 0; i < Count(); ++i) {
        TNameRecord* r = GetItem(i);
        // The record gives no scope, so the first name with this text and no comment yet gets it.
        // Names repeated on several sheets thus receive their comments in list order.
        if (r && r->Comment.empty() && EqualsLowerCase(r->GetName(), name)) {
            r->Comment = std::move(comment);
            return;
        }
    }
}

// Reuses add-in functions only: a plain defined name with the same text does not match, and a new
// record is then appended. Returns the position that formulas use.
int32_t TNameRecordList::FindOrAddAddInFunction(std::u16string_view name, bool flag) {
    for (int32_t i = 0; i < Count(); ++i) {
        const TNameRecord* r = GetItem(i);
        if (r && r->IsAddInFunction() && EqualsLowerCase(r->GetName(), name)) return i;
    }
    Add(TNameRecord::CreateFunctionName(std::u16string(name), flag));
    return Count() - 1;
}

// Refuses a name that a table already uses and a text that is not valid for a range; names with
// the macro option are exempt from the second test.
void TNameRecordList::CheckNewName(const TNameRecord& record, IFormulaWorkbook& workbook) {
    const std::u16string& name = record.GetName();
    if (workbook.GetTableColumns(-1, name)) XlsMessages::RaiseError(TXlsErr::NameIsTableName, {name});
    bool builtIn = false;
    if (!TXlsNamedRange::IsValidName(name, builtIn) && !(record.Options & NameOptionMacro))
        XlsMessages::RaiseError(TXlsErr::InvalidNameForRange, {name});
}

void TNameRecordList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count())
        XlsMessages::RaiseError(TXlsErr::PropertyIndexOutOfRange, {index, u"Index", int32_t(0), Count() - 1});
}

// A name with the same text and scope is replaced at its old position, so formulas that point at
// it now see the new definition. The new record is built first, and a formula that fails to parse
// leaves the list as it was.
int32_t TNameRecordList::AddName(const TXlsNamedRange& range, IFormulaWorkbook& workbook) {
    TRecordPtr<TNameRecord> record = TNameRecord::CreateFromNamedRange(range, workbook);
    const int32_t existing = FindNameIndex(record->SheetIndex, record->GetName());
    if (existing >= 0) {
        Delete(existing);
        Insert(existing, std::move(record));
        return existing;
    }
    CheckNewName(*record, workbook);
    Add(std::move(record));
    return Count() - 1;
}

// The checks and the parsing come before the deletion, so an error leaves the old name in place.
void TNameRecordList::SetName(int32_t index, const TXlsNamedRange& range, IFormulaWorkbook& workbook) {
    bool builtIn = false;
    const std::u16string name = TXlsNamedRange::InternalNameFromText(range.Name, builtIn);
    if (!TXlsNamedRange::IsValidName(name, builtIn))
        XlsMessages::RaiseError(TXlsErr::InvalidNameForRange, {name});
    CheckIndex(index);
    const int32_t other = FindNameIndex(range.NameSheetIndex - 1, name);
    // Finding the name at its own index is fine, as when just its range changes. The message
    // counts both positions from 1.
    if (other >= 0 && other != index)
        XlsMessages::RaiseError(TXlsErr::DuplicateName, {name, other + 1, index + 1});
    TRecordPtr<TNameRecord> record = TNameRecord::CreateFromNamedRange(range, workbook);
    CheckNewName(*record, workbook);
    Delete(index);
    Insert(index, std::move(record));
}

// Returns true when the record is gone, and the positions behind it have then moved down by one;
// false means an emptied record still holds the place. Without a callback the name counts as
// unused.
bool TNameRecordList::DeleteName(int32_t index, const std::function<bool(int32_t)>& inUse) {
    CheckIndex(index);
    if (inUse && inUse(index)) {
        // Formulas point at it by position: it stays, only its formula goes.
        TRecordPtr<TNameRecord> empty = GetItem(index)->CloneWithoutTokens();
        Delete(index);
        Insert(index, std::move(empty));
        return false;
    }
    Delete(index);
    return true;
}

// Removes names that have no formula and are not in use. Going backwards keeps the lower indexes
// unchanged, so the callback gets original positions and the result lists original positions,
// highest first.
std::vector<int32_t> TNameRecordList::DeleteUnusedNames(const std::function<bool(int32_t)>& inUse) {
    std::vector<int32_t> removed;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const TNameRecord* r = GetItem(i);
        if (r && !r->HasFormula() && !(inUse && inUse(i))) {
            Delete(i);
            removed.push_back(i);
        }
    }
    return removed;
}

// Renews every key and scope and sorts from scratch, which suits changes that touch many names at
// once; Recache is for a single record.
void TNameRecordList::RebuildCache() {
    for (TCacheEntry& e : FCache) {
        e.Key = LowerCase(e.Record->GetName());
        e.SheetIndex = e.Record->SheetIndex;
    }
    std::stable_sort(FCache.begin(), FCache.end(), CacheLess);
    FSortedCount = FCache.size();
}

// Must follow each change of a record's text or sheet. The old entry is removed first, then the
// complement of a failed search gives the place that keeps the cache sorted.
void TNameRecordList::Recache(TNameRecord* record) {
    EraseFromCache(record);
    std::u16string key = LowerCase(record->GetName());
    int32_t at = Search(key, record->SheetIndex, false);
    if (at < 0) at = ~at;
    FCache.insert(FCache.begin() + at, TCacheEntry{std::move(key), record->SheetIndex, record});
    FSortedCount = FCache.size();
}

void TNameRecordList::InsertSheets(int32_t position, int32_t count) {
    constexpr int32_t MaxSheetIndex = 0xFFFB;
    // Checked in a pass of its own, so that too many sheets raise an error before any name has
    // been shifted.
    for (int32_t i = 0; i < Count(); ++i) {
        const TNameRecord* r = GetItem(i);
        if (r && r->SheetIndex >= position && r->SheetIndex + count > MaxSheetIndex)
            XlsMessages::RaiseError(TXlsErr::TooManySheets, {r->SheetIndex + count, MaxSheetIndex});
    }
    // Inserting 3 sheets at 2 moves a name on sheet 2 to 5. Workbook names have index -1, below
    // any position, and stay as they are.
    for (int32_t i = 0; i < Count(); ++i)
        if (TNameRecord* r = GetItem(i); r && r->SheetIndex >= position) r->SheetIndex += count;
    RebuildCache();
}

// Deletes the unused names of the removed sheets, moves those still in use to the workbook scope,
// and shifts the names of later sheets down. The returned indexes are the positions before the
// call, highest first.
std::vector<int32_t> TNameRecordList::DeleteSheets(int32_t position, int32_t count,
                                                   const std::function<bool(int32_t)>& inUse) {
    std::vector<int32_t> removed;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TNameRecord* r = GetItem(i);
        if (!r || r->SheetIndex < position || r->SheetIndex >= position + count) continue;
        if (!(inUse && inUse(i))) {
            Delete(i);
            removed.push_back(i);
        }
    }
    // Positions are those after the deletions: the caller renumbers the formulas.
    if (!FPositionsValid) RefreshPositions();
    for (int32_t i = 0; i < Count(); ++i) {
        TNameRecord* r = GetItem(i);
        if (!r || r->SheetIndex < position) continue;
        // Deleting 2 sheets at 2 turns sheet 5 into 3, while a name on sheet 2 or 3 goes on to the
        // code below.
        if (r->SheetIndex >= position + count) {
            r->SheetIndex -= count;
            Recache(r);
            continue;
        }
        // A name still in use outlives its sheet in the workbook scope, under a free text.
        const std::u16string name = r->GetName();
        // The cache still lists this record under its old sheet until Recache, so the search below
        // cannot find the record itself and reports only a real clash.
        r->SheetIndex = -1;
        if (Find(-1, name)) {
            for (int32_t k = 0;; ++k) {
                const std::string digits = std::to_string(k);
                // A clash on "Total" is tried as "ref?0_Total", then "ref?1_Total", until one is
                // free in the workbook scope.
                const std::u16string candidate = u"ref?" + std::u16string(digits.begin(), digits.end()) + u"_" + name;
                if (!Find(-1, candidate)) {
                    r->FName = candidate;
                    break;
                }
            }
        }
        Recache(r);
    }
    return removed;
}

std::u16string TNameRecordList::FormulaNameText(int32_t index) const {
    const TNameRecord* r = GetItem(index);
    return r ? r->GetName() : std::u16string();
}

} // namespace tabulo
