#include "Source/XlsAdapter/Xlsx/XlsxExternalLinkPart.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/DateParsing.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/DateSerial.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetCellsPart.h"

namespace tabulo {

namespace {

int32_t HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The target a link names through its relationship, as written. A book whose relationship
// attribute is damaged or missing names no file: told, as the formulas that name it lose their book.
std::u16string LinkTargetAsWritten(TOpenXmlReader& reader) {
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    if (id.empty()) {
        reader.NoteUnusableValue(u"r:id", id);
        return {};
    }
    return reader.GetRelationshipTarget(id);
}

std::u16string LinkTarget(TOpenXmlReader& reader) {
    return DecodeLinkTarget(LinkTargetAsWritten(reader));
}

// Cached cells whose reference is no reference (its letters followed by anything but a row's
// digits): told once per part, with their count and the first of them, so that a part written
// wrongly throughout gives one report, not one a cell.
struct TUnplacedCachedCells {
    int64_t Count = 0;
    std::u16string First;
    int64_t Sheet = -1, Row = -1;
    TTagPlace At;
    void Add(std::u16string_view reference, int64_t sheet, int64_t row, const TTagPlace& at) {
        if (Count++ != 0) return;
        First.assign(reference.substr(0, 40));
        Sheet = sheet;
        Row = row;
        At = at;
    }
    void Report(std::u16string_view fileName) const {
        if (Count == 0) return;
        std::u16string message = Int64ToString(Count) +
                                 u" cached cells of a linked book have a reference that places them nowhere; they "
                                 u"take the column after the cell before them (" + At.Part + u", first \"" +
                                 ValueForMessage(First) + u"\" in sheet " + Int64ToString(Sheet) + u", row " +
                                 Int64ToString(Row + 1) + u")";
        if (!fileName.empty()) message += u" (" + std::u16string(fileName) + u")";
        ReportAtPlace(TabuloError_XlsxElementDropped, message + u".", At);
    }
};

struct TLinkContext {
    TReferences& References;
    const TXlsxExternalLinkOptions& Options;
    std::vector<TXlsxListedSheets>* Listed;
    TUnplacedCachedCells& Unplaced;
};

void ReportSkippedCell(const TLinkContext& c, std::u16string what, const TTagPlace& at) {
    ReportAtPlace(TabuloError_XlsxExternalCellSkipped, what + u" (" + c.Options.FileName + u")", at);
}

// The column of a cached cell's letters; whether a row's digits follow them is the caller's to
// check. -1 for letters past the last column; core error 26 for a reference without letters.
int32_t CachedCellColumn(std::u16string_view reference) {
    int64_t col = 0;
    size_t i = 0;
    for (; i < reference.size(); ++i) {
        char16_t ch = reference[i];
        if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
        if (ch < u'A' || ch > u'Z') break;
        if (col <= TbuConsts::MaxColumnCount) col = col * 26 + (ch - u'A' + 1);
    }
    if (i == 0) TbuMessages::RaiseError(TTbuErr::InvalidCell, {std::u16string(reference)});
    return col > TbuConsts::MaxColumnCount ? -1 : int32_t(col - 1);
}

// A text cut to what a cell holds, as a LABEL record.
TRecordPtr<TCellRecord> LabelOf(std::u16string_view text) {
    const TExcelString s = TExcelString::FromText(2, std::u16string(text.substr(0, 32767)), false);
    std::vector<uint8_t> data(6 + size_t(s.TotalSize()));
    s.CopyToBytes(data, 6);
    return TLabelRecord::Create(std::move(data));
}

// The record of a cached value by its type; null for a type that is not cached. A number, date or
// logical value that does not convert raises the conversion's error.
TRecordPtr<TCellRecord> CachedValue(std::u16string_view type, bool hasType, const std::u16string& value,
                                    bool date1904) {
    if (value.empty() && type != u"inlineStr") return TRecordPtr<TCellRecord>(TBlankRecord::Shared());
    if (!hasType || type == u"n") return TNumberRecord::CreateBest(ParseDouble(value, GetInvariantFormatSettings()));
    if (type == u"b") {
        return TBoolErrRecord::CreateFromBoolean(ParseBooleanKeyword(value));
    }
    if (type == u"d") return TNumberRecord::CreateBest(DateTimeToSerial(date1904, ParseIso8601DateTime(value)));
    if (type == u"e")
        return TBoolErrRecord::CreateFromError(uint8_t(TFormulaMessages::ParseErrorCode(value, false)));
    if (type == u"str") return LabelOf(value);
    return nullptr;
}

void ReadCachedRow(TOpenXmlReader& reader, const TLinkContext& c, TExternalSheetCache& cache, int32_t sheet) {
    const int64_t written = reader.GetAttributeAsInt64(u"r", 0);
    const int64_t r = written > INT64_MIN ? written - 1 : -1;
    int64_t col = -1;
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() != u"cell") {
            reader.FinishElement();
            return;
        }
        // The cell's tag, for a report: taken only while someone listens, before the cell is read past.
        int64_t line = -1, column = -1;
        if (TabuloTrace::HasListeners()) reader.TagPlace(line, column);
        const std::u16string ref = std::u16string(TrimAscii(reader.GetAttribute(u"r")));
        if (ref.empty()) {
            ++col;
        } else if (const int32_t letters = CachedCellColumn(ref);
                   letters >= 0 && XlsxCellReferenceColumn(ToUtf8(ref)) != letters) {
            // The row's digits are checked, not used (the row element places the cell): a
            // reference without them, with row 0 or with something else among them is no
            // reference, and the cell stands where one without a reference would.
            TTagPlace at;
            at.Part = reader.CurrentPartName();
            at.Line = line;
            at.Column = column;
            c.Unplaced.Add(ref, sheet, r, at);
            ++col;
        } else {
            col = letters;
        }
        // A type the format does not give is told and read as the default, a number.
        static constexpr std::u16string_view CellTypes[] = {u"b", u"d", u"e", u"inlineStr", u"n", u"s", u"str"};
        const int32_t typeIndex = reader.GetAttributeAsKeyword(u"t", {CellTypes[0], CellTypes[1], CellTypes[2],
                                                                      CellTypes[3], CellTypes[4], CellTypes[5],
                                                                      CellTypes[6]},
                                                               0, 4);
        const bool hasType = typeIndex != 4;
        const std::u16string type(CellTypes[typeIndex]);
        std::u16string value;
        ForEachChildElement(reader, [&] {
            if (reader.GetElementName() == u"v") value = reader.ReadElementText();
            else reader.FinishElement();
        });
        TTagPlace at;
        at.Part = reader.CurrentPartName();
        at.Line = line;
        at.Column = column;
        const std::u16string where = u"sheet " + Int64ToString(sheet) + u", row " + Int64ToString(r + 1) + u", column " +
                                     Int64ToString(col + 1) + u" of " + reader.CurrentPartName();
        if (r < 0 || r > TbuConsts::MaxRowIndex || col < 0 || col > TbuConsts::MaxColumnIndex) {
            ReportSkippedCell(c, u"A cached cell of an external link outside the sheet: " + where, at);
            // A column past the last stays past it for the cells that follow.
            if (col >= 0) col = std::min<int64_t>(col, int64_t(TbuConsts::MaxColumnIndex) + 1);
            return;
        }
        TRecordPtr<TCellRecord> record;
        try {
            record = CachedValue(type, hasType, value, c.Options.Date1904);
        } catch (const Exception& e) {
            ReportSkippedCell(c, u"A cached value of an external link that does not convert: " + where + u": " +
                                     e.Message(),
                              at);
            return;
        }
        if (record) cache.SetCell(int32_t(r), int32_t(col), std::move(record));
    });
}

void ReadSheetDataSet(TOpenXmlReader& reader, const TLinkContext& c, TSupBookRecord& book) {
    ForEachNamedChild(reader, u"sheetData", [&] {
        const int64_t sheet = reader.GetAttributeAsInt64(u"sheetId", -1);
        TExternalSheetCache* cache = sheet >= 0 && sheet <= INT32_MAX ? book.GetCache(int32_t(sheet)) : nullptr;
        if (!cache) {
            reader.FinishElement();
            return;
        }
        ForEachNamedChild(reader, u"row", [&] { ReadCachedRow(reader, c, *cache, int32_t(sheet)); });
    });
}

void ReadExternalBook(TOpenXmlReader& reader, const TLinkContext& c, TSupBookRecord*& last) {
    TReferences& references = c.References;
    auto book = TSupBookRecord::CreateExternal(LinkTarget(reader), u"");
    TSupBookRecord& record = *book;
    references.AddSupBook(std::move(book));
    last = &record;
    // Listed at once, so that a part that breaks off lists the sheets read before the break; with
    // the place of its sheetNames, for a report of the sheets formulas name beside them.
    const size_t listed = c.Listed ? c.Listed->size() : 0;
    if (c.Listed) c.Listed->push_back({references.SupBookCount() - 1, -1, {}, -1, -1});
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"sheetNames") {
            if (c.Listed) {
                const TTagPlace at(reader);
                TXlsxListedSheets& l = (*c.Listed)[listed];
                l.Part = at.Part;
                l.Line = at.Line;
                l.Column = at.Column;
                l.Count = record.SheetCount();
            }
            ForEachNamedChild(reader, u"sheetName", [&] {
                const std::u16string sheet = reader.GetAttribute(u"val");
                // A sheet without its name is left out, and the sheets after it move up one.
                if (sheet.empty()) reader.NoteUnusableValue(u"val", u"");
                reader.FinishElement();
                if (!sheet.empty()) record.FindOrAddSheetName(sheet);
                if (c.Listed) (*c.Listed)[listed].Count = record.SheetCount();
            });
        } else if (name == u"definedNames") {
            ForEachNamedChild(reader, u"definedName", [&] {
                const std::u16string text = reader.GetAttribute(u"name");
                const int64_t sheet = reader.GetAttributeAsInt64(u"sheetId", -1);
                reader.FinishElement();
                // Sheet numbers beyond what a name record holds are the book's.
                const int32_t scope = sheet >= -1 && sheet < 0xFFFE ? static_cast<int32_t>(sheet + 1) : 0;
                record.ExternNames.push_back(TExternNameRecord::CreateForSheet(scope, text));
            });
        } else if (name == u"sheetDataSet") {
            ReadSheetDataSet(reader, c, record);
        } else {
            reader.FinishElement();
        }
    });
}

void ReadDdeLink(TOpenXmlReader& reader, TReferences& references, TSupBookRecord*& last) {
    auto link = TSupBookRecord::CreateLink(reader.GetAttribute(u"ddeService"), reader.GetAttribute(u"ddeTopic"), false);
    TSupBookRecord& record = *link;
    references.AddSupBook(std::move(link));
    last = &record;
    ForEachNamedChild(reader, u"ddeItems", [&] {
        ForEachNamedChild(reader, u"ddeItem", [&] {
            record.ExternNames.push_back(TExternNameRecord::CreateDdeItem(
                reader.GetAttribute(u"name"), reader.GetAttributeAsBoolean(u"ole", false),
                reader.GetAttributeAsBoolean(u"advise", false), reader.GetAttributeAsBoolean(u"preferPic", false)));
            reader.FinishElement();
        });
    });
}

void ReadOleLink(TOpenXmlReader& reader, TReferences& references, TSupBookRecord*& last) {
    // Only a file URI names the document's path; any other target is kept as the text it is, so
    // the link never shows a path the file does not name.
    const std::u16string target = LinkTargetAsWritten(reader);
    auto link = TSupBookRecord::CreateLink(reader.GetAttribute(u"progId"), DecodeLinkTarget(target),
                                           target.starts_with(u"file:///"));
    TSupBookRecord& record = *link;
    references.AddSupBook(std::move(link));
    last = &record;
    ForEachNamedChild(reader, u"oleItems", [&] {
        ForEachNamedChild(reader, u"oleItem", [&] {
            record.ExternNames.push_back(TExternNameRecord::CreateOleItem(
                reader.GetAttribute(u"name"), reader.GetAttributeAsBoolean(u"icon", false),
                reader.GetAttributeAsBoolean(u"advise", false), reader.GetAttributeAsBoolean(u"preferPic", false)));
            reader.FinishElement();
        });
    });
}

} // namespace

void ReportSheetsItsPartDoesNotList(const TReferences& references, const std::vector<TXlsxListedSheets>& listed,
                                    std::u16string_view fileName) {
    for (const TXlsxListedSheets& l : listed) {
        if (l.SupBook < 0 || l.SupBook >= references.SupBookCount()) continue;
        const TSupBookRecord& book = references.SupBook(l.SupBook);
        const int32_t count = book.SheetCount();
        // A book whose part lists no sheets (as LibreOffice links a book) has the sheets its
        // formulas name.
        if (l.Count < 0 || count <= l.Count) continue;
        // The first few are named; a formula names one at a time, so there are seldom more.
        constexpr int32_t Named = 3;
        std::u16string names;
        for (int32_t i = l.Count; i < count && i < l.Count + Named; ++i)
            names += (i > l.Count ? u", \"" : u"\"") + ValueForMessage(book.GetSheetName(i, nullptr)) + u"\"";
        if (count - l.Count > Named) names += u", ...";
        const int32_t more = count - l.Count;
        std::u16string message = u"The linked book of " + l.Part + u" lists " + Int64ToString(l.Count) +
                                 (l.Count == 1 ? u" sheet" : u" sheets") + u"; the workbook's formulas name " +
                                 Int64ToString(more) + u" more" + u" it does not list (" +
                                 names + u"), added to the book's sheets";
        if (!fileName.empty()) message += u" (" + std::u16string(fileName) + u")";
        TTagPlace at;
        at.Part = l.Part;
        at.Line = l.Line;
        at.Column = l.Column;
        ReportAtPlace(TabuloError_XlsxElementDropped, message + u".", at);
    }
}

std::u16string DecodeLinkTarget(std::u16string_view target) {
    if (target.starts_with(u"file:///")) target.remove_prefix(8);
    std::u16string out;
    size_t i = 0;
    while (i < target.size()) {
        // A run of escapes: its bytes, each with the place it was written at.
        std::vector<uint8_t> bytes;
        std::vector<size_t> at;
        while (i + 2 < target.size() && target[i] == u'%' && HexDigit(target[i + 1]) >= 0 &&
               HexDigit(target[i + 2]) >= 0) {
            bytes.push_back(static_cast<uint8_t>(HexDigit(target[i + 1]) * 16 + HexDigit(target[i + 2])));
            at.push_back(i);
            i += 3;
        }
        for (size_t k = 0; k < bytes.size();) {
            char32_t cp = 0;
            const size_t n = Utf8Sequence(bytes, k, cp);
            if (n == 0) {
                out.append(target.substr(at[k], 3));
                ++k;
            } else {
                AppendCodePoint(out, cp);
                k += n;
            }
        }
        if (bytes.empty()) out += target[i++];
    }
    return out;
}

void LoadXlsxExternalLink(TOpenXmlReader& reader, TReferences& references, std::u16string_view relationshipId,
                          const TXlsxExternalLinkOptions& options, std::vector<TXlsxListedSheets>* listed) {
    reader.OpenMainPartRelationship(relationshipId);
    TUnplacedCachedCells unplaced;
    const TLinkContext c{references, options, listed, unplaced};
    try {
        ForEachRootElement(reader, [&] {
            if (reader.GetElementName() != u"externalLink") {
                reader.FinishElement();
                return;
            }
            TSupBookRecord* last = nullptr;
            ForEachChildElement(reader, [&] {
                const std::u16string_view name = reader.GetElementName();
                if (name == u"externalBook") ReadExternalBook(reader, c, last);
                else if (name == u"ddeLink") ReadDdeLink(reader, references, last);
                else if (name == u"oleLink") ReadOleLink(reader, references, last);
                else if (last) TFutureStorage::Add(last->Kept, MakeKeptXmlRecord(reader.ReadOuterXml()));
                else reader.FinishElement();
            });
        });
    } catch (...) {
        // The cells read before a break stay where they were placed: they are told all the same.
        unplaced.Report(options.FileName);
        throw;
    }
    unplaced.Report(options.FileName);
}

} // namespace tabulo
