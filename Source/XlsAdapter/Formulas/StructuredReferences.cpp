/*
 * Turns the bracketed body of a structured reference into a selection of table parts and columns,
 * and writes that selection back as text. Typed formulas are parsed as the token is built. For
 * formulas read from a file the body waits in a queued entry, and resolving the queue parses it
 * once the tables are known, falling back to the text as written when the body does not fit.
 * Tokens and waiting entries point at each other, so the destructors and Bind must keep both ends
 * in step. Outcomes are counted per load, then reported in one go.
 */
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

namespace {

// Covers the wider Unicode blanks as well as the ASCII ones, such as the no-break space 0xA0.
// Parsing and GetText share this test, so a name that parsing would trim is the same name that
// writing puts in brackets.
bool IsWs(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}


// Only ASCII letters are compared without regard to case, and the first match wins. The result 0
// means not found, so ParseBody takes an id of 0 or below as no column.
int32_t ColumnIdByName(const std::vector<TTableColumnDefinition>& columns, std::u16string_view name) {
    for (const auto& c : columns)
        if (AsciiEqualsIgnoreCase(c.Name, name)) return c.Id;
    return 0;
}

// The pointer refers into the caller's vector and lasts only while that vector is unchanged; null
// means that no column has the id.
const std::u16string* ColumnNameById(const std::vector<TTableColumnDefinition>& columns, int32_t id) {
    for (const auto& c : columns)
        if (c.Id == id) return &c.Name;
    return nullptr;
}

// Puts an apostrophe before the characters that have a meaning in a body, which ParseBody drops
// again: "Qty#1" becomes "Qty'#1". The at sign needs one only in the short form, where it stands
// for the current row.
std::u16string Escape(std::u16string_view name, bool longForm) {
    std::u16string r;
    for (char16_t c : name) {
        if (c == u'#' || c == u'\'' || c == u'[' || c == u']' || (!longForm && c == u'@')) r += u'\'';
        r += c;
    }
    return r;
}

// The errors a body raises by itself, as opposed to failures of the workbook behind it.
bool IsBodyError(int32_t code) {
    // ResolvePending and KeepAsWritten fall back to the written text for these three codes and
    // rethrow the rest, so a code added here stops reaching their callers.
    return code == static_cast<int32_t>(TTbuErr::UnexpectedChar) ||
           code == static_cast<int32_t>(TTbuErr::MissingSquareBracket) ||
           code == static_cast<int32_t>(TTbuErr::ColumnNotFoundInFormula);
}

} // namespace

// Looks at the first character that is not blank: "@" selects the current row and goes on, "["
// starts a list of bracketed items, and anything else is one bare name. Errors are raised, so a
// caller gets either a complete result or none.
TStructRefArgs TStructRefToken::ParseBody(std::u16string_view body, const std::vector<TTableColumnDefinition>* columns,
                                          std::u16string_view tableName) {
    TStructRefArgs args;
    // The ids start as the whole width of the table and stay so when the body names no column, as
    // in "Sales[#Totals]". Without columns to look at they are -1, for unknown.
    if (columns && !columns->empty()) {
        args.FirstColumn = columns->front().Id;
        args.LastColumn = columns->back().Id;
    } else {
        args.FirstColumn = args.LastColumn = -1;
    }
    // An empty body selects the whole table. Leaving here also keeps body.back() at the end from
    // being called on an empty view.
    if (body.empty()) return args;

    bool blank = true;
    for (char16_t c : body)
        if (!IsWs(c)) blank = false;
    std::u16string refText = std::u16string(tableName) + (blank ? u"[]" : u"[" + std::u16string(body) + u"]");
    // Shifts an index in the body to one in refText, past the table name and its bracket: for
    // "Sales" the first body character is at 5 + 1 = 6.
    const int32_t posBase = static_cast<int32_t>(tableName.size()) + 1;
    auto unexpected = [&](char16_t ch, size_t at) {
        TbuMessages::RaiseError(TTbuErr::UnexpectedChar,
                                {std::u16string(1, ch), int32_t(at) + posBase, refText});
    };
    // Takes one item with its apostrophes already removed. Keywords match in any ASCII case and
    // add a flag, so they combine and a repeated one changes nothing; other text is a column name.
    auto apply = [&](const std::u16string& text, bool isLast) {
        std::u16string lower = AsciiLowerCase(text);
        if (lower == u"#all") args.Specifiers |= StructRefAll;
        else if (lower == u"#headers") args.Specifiers |= StructRefHeaders;
        else if (lower == u"#data") args.Specifiers |= StructRefData;
        else if (lower == u"#totals") args.Specifiers |= StructRefTotals;
        else if (lower == u"#this row") args.Specifiers |= StructRefThisRow;
        else {
            // Without a table the name is accepted unchecked and its id stays -1; with one, an
            // unknown name raises an error.
            int32_t id = -1;
            if (columns) {
                id = ColumnIdByName(*columns, text);
                if (id <= 0) TbuMessages::RaiseError(TTbuErr::ColumnNotFoundInFormula, {text, refText});
            }
            if (isLast) {
                args.LastColumn = id;
                args.LastColumnName = text;
            } else {
                // A single column is a range of one, so both ids are set. LastColumnName stays
                // empty, which is how GetText tells "[Qty]" from "[Qty]:[Price]".
                args.FirstColumn = id;
                args.LastColumn = id;
                args.FirstColumnName = text;
            }
        }
    };
    // The rest of the body is a single name here: inner spaces belong to it, and so does a colon.
    // Nothing is left after a lone "@", which then selects just the row.
    auto bare = [&](std::u16string_view rest) {
        while (!rest.empty() && IsWs(rest.back())) rest.remove_suffix(1);
        if (rest.empty()) return;
        std::u16string name;
        for (size_t k = 0; k < rest.size(); ++k) {
            // An apostrophe makes the next character literal; as the last character it has nothing
            // to escape and is kept.
            if (rest[k] == u'\'' && k + 1 < rest.size()) ++k;
            name += rest[k];
        }
        apply(name, false);
    };
    // Items and separators must alternate, which prev tracks. One colon is allowed, and the item
    // after it ends the list. "[#Data],[Qty]:[Price]" sets the data flag, then Qty as first column
    // and Price as last.
    auto itemList = [&](size_t i) {
        enum { None, Item, Sep } prev = None;
        bool colonSeen = false, lastDone = false;
        size_t sepAt = 0;
        char16_t sepCh = 0;
        while (i < body.size()) {
            char16_t ch = body[i];
            if (IsWs(ch)) {
                ++i;
                continue;
            }
            if (ch == u'[') {
                // Refuses two items without a separator between them, as in "[Qty][Price]", and an
                // item after the end of a range.
                if (prev == Item || lastDone) unexpected(u'[', i);
                std::u16string text;
                size_t j = i + 1;
                bool closed = false;
                while (j < body.size()) {
                    // Has to come before the test for the closing bracket, so that an escaped "]"
                    // is read as part of the name.
                    if (body[j] == u'\'' && j + 1 < body.size()) {
                        text += body[j + 1];
                        j += 2;
                        continue;
                    }
                    if (body[j] == u']') {
                        closed = true;
                        break;
                    }
                    text += body[j++];
                }
                if (!closed) TbuMessages::RaiseError(TTbuErr::MissingSquareBracket, {refText});
                bool isLast = prev == Sep && sepCh == u':';
                apply(text, isLast);
                if (isLast) lastDone = true;
                prev = Item;
                i = j + 1;
                continue;
            }
            if (ch == u',' || ch == u':') {
                // Refuses a separator at the start, two in a row, a second colon and whatever
                // follows a finished range.
                if (prev != Item || lastDone || (ch == u':' && colonSeen)) unexpected(ch, i);
                if (ch == u':') colonSeen = true;
                // One flag serves the whole reference: a blank after one comma makes GetText write
                // a space after each comma.
                if (ch == u',' && i + 1 < body.size() && IsWs(body[i + 1])) args.SpaceAfterComma = true;
                prev = Sep;
                sepCh = ch;
                sepAt = i;
                ++i;
                continue;
            }
            // Some writers leave a plain column name unbracketed after a separator
            // ("Sales[[#This Row],Qty]"), and spreadsheets open such files: read it up to the next
            // separator rather than refuse the whole workbook.
            if (prev == Sep && !lastDone && ch != u']') {
                // In "[#This Row],Qty" this reads "Qty" to the end of the body. Blanks before the
                // name were skipped by the main loop, those after it are trimmed below, and an
                // escaped separator does not end it.
                std::u16string text;
                size_t j = i;
                while (j < body.size() && body[j] != u',' && body[j] != u':' && body[j] != u'[' && body[j] != u']') {
                    if (body[j] == u'\'' && j + 1 < body.size()) ++j;
                    text += body[j++];
                }
                while (!text.empty() && IsWs(text.back())) text.pop_back();
                bool isLast = sepCh == u':';
                apply(text, isLast);
                if (isLast) lastDone = true;
                prev = Item;
                i = j;
                continue;
            }
            unexpected(ch, i);
        }
        // A separator with nothing after it is reported at its own place, not at the end: in
        // "T[[Qty]:]" the colon is at 5 + 2 = 7.
        if (prev == Sep) unexpected(sepCh, sepAt);
    };

    size_t i = 0;
    while (i < body.size() && IsWs(body[i])) ++i;
    // Blanks on either side set the same flag, and GetText then writes one space on both sides.
    if (i > 0) args.OuterSpaces = true;
    if (i < body.size()) {
        if (body[i] == u'@') {
            args.Specifiers |= StructRefThisRow;
            ++i;
            while (i < body.size() && IsWs(body[i])) ++i;
            // "@[Qty]" and "@[Qty]:[Price]" go through the item list, while "@Qty" is read as a
            // bare name.
            if (i < body.size() && body[i] == u'[') itemList(i);
            else bare(body.substr(i));
        } else if (body[i] == u'[') {
            itemList(i);
        } else {
            bare(body.substr(i));
        }
    }
    if (IsWs(body.back())) args.OuterSpaces = true;
    return args;
}

// In file reading only the sheet and the table name are stored, and the workbook is not asked for
// the table.
TStructRefToken::TStructRefToken(IFormulaWorkbook* workbook, bool fileReading, int32_t scanPosition,
                                 std::u16string_view formula, std::u16string_view body, std::u16string tableName,
                                 int32_t externSheet)
    : TBaseParsedToken(0), ExternSheet(externSheet), TableName(std::move(tableName)) {
    if (fileReading) return;
    // Uses the members, because the tableName parameter has already been moved from.
    const std::vector<TTableColumnDefinition>* columns =
        workbook ? workbook->GetTableColumns(ExternSheet, TableName) : nullptr;
    // A table that cannot be found is an error only in this workbook. For another workbook, or
    // with no workbook, the body is parsed without columns and its ids are -1.
    if (!columns && workbook && workbook->IsThisWorkbook(ExternSheet))
        TbuMessages::RaiseError(TTbuErr::TableNotFoundInFormula, {TableName, scanPosition, formula});
    Args = ParseBody(body, columns, TableName);
}

// Parses nothing: the names in args decide the ids when the table is known, and otherwise the ids
// stay as passed. A name the table lacks gets id 0 rather than an error.
std::unique_ptr<TStructRefToken> TStructRefToken::CreateFromArgs(IFormulaWorkbook* workbook,
                                                                 const TStructRefArgs& args, std::u16string tableName,
                                                                 int32_t externSheet) {
    // The constructor used here is private, so std::make_unique could not call it.
    std::unique_ptr<TStructRefToken> t(new TStructRefToken(externSheet, std::move(tableName)));
    t->Args = args;
    if (workbook)
        if (const auto* columns = workbook->GetTableColumns(externSheet, t->TableName)) {
            t->Args.FirstColumn = ColumnIdByName(*columns, args.FirstColumnName);
            t->Args.LastColumn = ColumnIdByName(*columns, args.LastColumnName);
        }
    return t;
}

// Only the name changes. A body kept as written follows the rename too, since GetText puts
// TableName in front of it.
void TStructRefToken::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    if (AsciiEqualsIgnoreCase(TableName, oldName)) TableName = std::u16string(newName);
}

// Table names are compared exactly, unlike in RenameTable, and the entries waiting for either
// token play no part.
bool TStructRefToken::SameToken(const TBaseParsedToken* other) const {
    auto* o = dynamic_cast<const TStructRefToken*>(other);
    return o && o->ExternSheet == ExternSheet && o->TableName == TableName && o->Args == Args &&
           o->UnreadBody == UnreadBody;
}

TStructRefResolution TStructRefToken::ResolvePending(IFormulaWorkbook& workbook, const TPendingStructRef& pending) {
    // A reference such as "[@Qty]" names no table and takes the one around its formula's cell. The
    // entry counts from 0 and the workbook from 1, so BaseRow 4 is asked for as row 5.
    if (TableName.empty()) TableName = workbook.GetTableNameAtCell(pending.Sheet, pending.BaseRow + 1, pending.BaseColumn + 1);
    const std::vector<TTableColumnDefinition>* columns = workbook.GetTableColumns(ExternSheet, TableName);
    // GetText prefers UnreadBody to Args, so text left from an earlier attempt would hide the new
    // selection.
    UnreadBody.clear();
    try {
        // When ParseBody raises, nothing is assigned and Args keeps its old value. With no table,
        // a well-formed body still counts as resolved, with ids of -1.
        Args = ParseBody(pending.Body, columns, TableName);
        return TStructRefResolution::Resolved;
    } catch (const ETabuloCoreException& e) {
        if (!IsBodyError(e.ErrorCode())) throw;
    }
    // A column the table no longer names (renamed or deleted after the formula was written): the
    // reference keeps its names as written, as one to a table that is gone does, and the formula
    // its text.
    if (columns)
        return KeepAsWritten(pending.Body) ? TStructRefResolution::ColumnNotNamed : TStructRefResolution::Unreadable;
    // Without a table no column can be reported as unknown, so the body itself is malformed and
    // parsing it again would fail the same way.
    Args = TStructRefArgs{};
    Args.FirstColumn = Args.LastColumn = -1;
    UnreadBody = pending.Body;
    return TStructRefResolution::Unreadable;
}

// Parsing without a table leaves the column names unchecked, so only a malformed body fails.
bool TStructRefToken::KeepAsWritten(std::u16string_view body) {
    UnreadBody.clear();
    try {
        Args = ParseBody(body, nullptr, TableName);
        // Names that do not give the body back ("T[#Nonsense]" would come back as
        // "T['#Nonsense]") would change the formula's text: then the body itself is kept.
        const std::u16string written = TableName + u"[" + std::u16string(body) + u"]";
        // Both forms are tried, as the file may have used "@" or "#This Row". "T[[#this
        // row],[Qty]]" matches neither because of its letter case, so its body is kept although it
        // was read. UnreadBody must be empty at this point, or GetText would just return it.
        if (GetText(true, nullptr) != written && GetText(false, nullptr) != written) UnreadBody = body;
        return true;
    } catch (const ETabuloCoreException& e) {
        if (!IsBodyError(e.ErrorCode())) throw;
    }
    // A body that is no selection at all ("T[[Qty]:]"): it costs the file's cell its formula no
    // more than a missing column does. The body stays as written, selecting nothing known.
    Args = TStructRefArgs{};
    Args.FirstColumn = Args.LastColumn = -1;
    UnreadBody = body;
    return false;
}

// With a workbook the columns are looked up by id, so a renamed column appears under its present
// name. Without one the stored names are written.
std::u16string TStructRefToken::GetText(bool longForm, IFormulaWorkbook* workbook) const {
    const std::vector<TTableColumnDefinition>* columns =
        workbook ? workbook->GetTableColumns(ExternSheet, TableName) : nullptr;
    struct TElement {
        std::u16string Text;
        bool IsLast;
    };
    if (!UnreadBody.empty()) return TableName + u"[" + UnreadBody + u"]";
    std::vector<TElement> elements;
    static const std::pair<uint8_t, const char16_t*> specs[] = {
        {StructRefAll, u"#All"}, {StructRefHeaders, u"#Headers"}, {StructRefData, u"#Data"}, {StructRefTotals, u"#Totals"}};
    // The order of this table is the order of the output, whatever order was read:
    // "[#Totals],[#Data]" comes back with #Data first.
    for (const auto& [flag, text] : specs)
        if (Args.Specifiers & flag) elements.push_back({text, false});
    if (Args.Specifiers & StructRefThisRow) elements.push_back({longForm ? u"#This Row" : u"@", false});
    if (!Args.FirstColumnName.empty()) {
        std::u16string first = Args.FirstColumnName, last = Args.LastColumnName;
        // An id of -1 was never matched to a column, so its stored name is used. A known id that
        // has left the table turns the whole reference into "#REF!".
        if (columns && Args.FirstColumn >= 0) {
            const std::u16string* f = ColumnNameById(*columns, Args.FirstColumn);
            if (!f) return u"#REF!";
            first = *f;
            if (!Args.LastColumnName.empty()) {
                const std::u16string* l = ColumnNameById(*columns, Args.LastColumn);
                if (!l) return u"#REF!";
                last = *l;
            }
        }
        elements.push_back({Escape(first, longForm), false});
        if (!Args.LastColumnName.empty()) elements.push_back({Escape(last, longForm), true});
    }
    std::u16string text;
    bool firstBare = false;
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::u16string& e = elements[i].Text;
        if (i == 0) {
            // A lone element needs no brackets of its own, as in "T[Qty]". With a blank at either
            // edge it gets them, because a bare name is trimmed when it is read.
            if (!e.empty() && !IsWs(e.front()) && !IsWs(e.back())) {
                text = e;
                firstBare = true;
            } else {
                text = u"[" + e + u"]";
            }
            continue;
        }
        // A second element forces brackets on the first: "Qty" becomes "[Qty]", then
        // "[Qty]:[Price]". The short "@" stays bare and takes no separator, which gives "@[Qty]",
        // while the long form gives "[#This Row],[Qty]".
        if (firstBare && text != u"@") text = u"[" + text + u"]";
        firstBare = false;
        if (text != u"@") text += elements[i].IsLast ? u":" : Args.SpaceAfterComma ? u", " : u",";
        text += u"[" + e + u"]";
    }
    if (Args.OuterSpaces) text = u" " + text + u" ";
    // A body of blanks alone is written as "[]", the same way ParseBody quotes it in its messages.
    bool blank = true;
    for (char16_t c : text)
        if (!IsWs(c)) blank = false;
    return TableName + (blank ? u"[]" : u"[" + text + u"]");
}

// Detaches the waiting entries without deleting them, as their list owns them. The next pointer is
// read before it is cleared, or the walk would stop at the first entry.
TStructRefToken::~TStructRefToken() {
    for (TPendingStructRef* e = FPending.First; e;) {
        TPendingStructRef* next = e->FNextOfToken;
        e->FToken = nullptr;
        e->FNextOfToken = nullptr;
        e = next;
    }
}

// The chain pointer is not copied: Bind gives the copy its own place in the token's chain, so the
// token can tell it too when it goes.
TPendingStructRef::TPendingStructRef(const TPendingStructRef& other)
    : Sheet(other.Sheet), BaseRow(other.BaseRow), BaseColumn(other.BaseColumn), Body(other.Body),
      Part(other.Part), Line(other.Line), Column(other.Column) {
    Bind(other.FToken);
}

TPendingStructRef& TPendingStructRef::operator=(const TPendingStructRef& other) {
    if (this == &other) return *this;
    Sheet = other.Sheet;
    BaseRow = other.BaseRow;
    BaseColumn = other.BaseColumn;
    Body = other.Body;
    Part = other.Part;
    Line = other.Line;
    Column = other.Column;
    // Takes this entry off its former token's chain before it joins the other one.
    Bind(other.FToken);
    return *this;
}

// Moves the entry to another token's chain, or to none for null, as the destructor does so that no
// token is left pointing at a destroyed entry.
void TPendingStructRef::Bind(TStructRefToken* token) {
    if (FToken) {
        // A token has few entries (one, or a copy's while it is handed on): the chain is short.
        for (TPendingStructRef** link = &FToken->FPending.First; *link; link = &(*link)->FNextOfToken)
            if (*link == this) {
                *link = FNextOfToken;
                break;
            }
    }
    FToken = token;
    FNextOfToken = nullptr;
    if (token) {
        FNextOfToken = token->FPending.First;
        token->FPending.First = this;
    }
}

TPendingStructRef& TPendingStructRefList::operator[](int32_t index) const {
    // The index is checked while still signed, since a negative one would turn into a huge size_t.
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[size_t(index)];
}

void TPendingStructRefList::ResolveAll(IFormulaWorkbook& workbook, const std::u16string& fileName) {
    TUnresolvedStructRefs unresolved;
    ResolveAll(workbook, unresolved);
    unresolved.Report(fileName);
}

// Entries stay in the list afterwards. An error that is not about a body ends the loop, leaving
// the later entries unresolved.
void TPendingStructRefList::ResolveAll(IFormulaWorkbook& workbook, TUnresolvedStructRefs& unresolved) {
    for (auto& p : FItems) {
        // A reference whose formula went while the file loaded has nothing left to resolve.
        TStructRefToken* token = p->Token();
        if (!token) continue;
        const TStructRefResolution resolution = token->ResolvePending(workbook, *p);
        // Has to follow ResolvePending, because the text quoted in the summary comes from the
        // state it leaves in the token.
        unresolved.Add(resolution, *token, *p);
        if (resolution == TStructRefResolution::Unreadable)
            workbook.ReportUnreadableFormula(p->Sheet, p->BaseRow + 1, p->BaseColumn + 1, token->GetText(false, nullptr));
    }
}

void TUnresolvedStructRefs::Add(TStructRefResolution resolution, const TStructRefToken& token,
                                const TPendingStructRef& where) {
    switch (resolution) {
    case TStructRefResolution::Resolved: return;
    case TStructRefResolution::ColumnNotNamed:
        // The count is tested before it goes up, so only the first case stores its text and place.
        // They are copies and do not depend on the token living until the report.
        if (FColumnsNotNamed++ == 0) {
            FFirstColumnNotNamed = token.GetText(false, nullptr);
            FFirstColumnNotNamedPart = where.Part;
            FFirstColumnNotNamedLine = where.Line;
            FFirstColumnNotNamedColumn = where.Column;
        }
        return;
    case TStructRefResolution::Unreadable:
        if (FUnreadable++ == 0) {
            FFirstUnreadable = token.GetText(false, nullptr);
            FFirstUnreadablePart = where.Part;
            FFirstUnreadableLine = where.Line;
            FFirstUnreadableColumn = where.Column;
        }
        return;
    }
}

// Writes at most two messages, one for each kind with a count above zero. The counts are not
// reset, so a second call would repeat them.
void TUnresolvedStructRefs::Report(const std::u16string& fileName) const {
    auto report = [&](int64_t count, const char16_t* one, const char16_t* many, const std::u16string& first,
                      const std::u16string& part, int64_t line, int64_t column) {
        if (count == 0) return;
        // The named local keeps the place set until the report below has been made.
        const TReportPlaceScope place(part, line, column);
        TabuloTrace::Report([&] {
            return std::make_unique<TRecoveryInvalidFormulaTokens>(
                Int64ToString(count) + (count == 1 ? one : many) + u" (first \"" + ValueForMessage(first) + u"\")",
                fileName);
        });
    };
    // The texts begin with a space because the number is put right before them: a count of 1 takes
    // the first wording, 3 the second.
    report(FColumnsNotNamed,
           u" structured reference names a column that its table does not have; its formula keeps its text and the "
           u"cell its value",
           u" structured references name columns that their tables do not have; their formulas keep their text and "
           u"the cells their values",
           FFirstColumnNotNamed, FFirstColumnNotNamedPart, FFirstColumnNotNamedLine, FFirstColumnNotNamedColumn);
    report(FUnreadable,
           u" structured reference has a selection that cannot be read; its formula keeps its text and the cell its "
           u"value",
           u" structured references have selections that cannot be read; their formulas keep their text and the "
           u"cells their values",
           FFirstUnreadable, FFirstUnreadablePart, FFirstUnreadableLine, FFirstUnreadableColumn);
}

} // namespace tabulo
