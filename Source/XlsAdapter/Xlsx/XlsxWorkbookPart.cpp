#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/XlsxWorkbookPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"

#include <algorithm>
#include <unordered_set>

#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/NamedRange.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "Source/XlsAdapter/Xlsx/XlsxExtensions.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxPivotParts.h"

namespace tabulo {

namespace {

using TWorkbookChildSwitch =
    TNameSwitch<NameId(u"fileVersion"), NameId(u"fileSharing"), NameId(u"workbookPr"), NameId(u"workbookProtection"),
                NameId(u"bookViews"), NameId(u"sheets"), NameId(u"definedNames"), NameId(u"calcPr"),
                NameId(u"externalReferences"), NameId(u"extLst")>;

// Record ids of the workbook protection records.
constexpr int32_t ProtectId = 0x0012;
constexpr int32_t WindowProtectId = 0x0019;
constexpr int32_t Prot4RevId = 0x01AF;
constexpr int32_t WriteProtId = 0x0086;

std::vector<uint8_t> WordBytes(uint16_t value) {
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

template <class F>
void ForEachNamed(TOpenXmlReader& reader, std::u16string_view name, F&& read) {
    // Each of these lists holds one kind of child alone: another name of the main namespace is a
    // damaged one.
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == name) {
            read();
            return;
        }
        if (reader.InMainNamespace()) reader.NoteUnexpectedElement();
        reader.FinishElement();
    });
}

void ReadWorkbookView(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    auto w = TWindow1Record::CreateDefault();
    w->SetHPos(reader.GetAttributeAsInteger(u"xWindow", 0));
    w->SetVPos(reader.GetAttributeAsInteger(u"yWindow", 0));
    w->SetWidth(reader.GetAttributeAsInteger(u"windowWidth", 0));
    w->SetHeight(reader.GetAttributeAsInteger(u"windowHeight", 0));
    // A sheet index below 0 reads as the first sheet.
    const auto sheetIndex = [&](std::u16string_view name) {
        const int32_t v = reader.GetAttributeAsInteger(name, 0);
        return reader.AttributeInRange(name, v, 0, INT32_MAX, true) ? v : 0;
    };
    w->SetActiveSheet(sheetIndex(u"activeTab"));
    w->SetFirstSheetVisible(sheetIndex(u"firstSheet"));
    w->SetTabRatio(reader.GetAttributeAsInteger(u"tabRatio", 600));
    int32_t options = 0;
    if (reader.GetAttributeAsBoolean(u"minimized", false)) options |= TWindow1Record::OptMinimized;
    if (reader.GetAttributeAsBoolean(u"showHorizontalScroll", true)) options |= TWindow1Record::OptHorizontalScroll;
    if (reader.GetAttributeAsBoolean(u"showVerticalScroll", true)) options |= TWindow1Record::OptVerticalScroll;
    if (reader.GetAttributeAsBoolean(u"showSheetTabs", true)) options |= TWindow1Record::OptShowTabs;
    if (!reader.GetAttributeAsBoolean(u"autoFilterDateGrouping", true))
        options |= TWindow1Record::OptNoAutoFilterDateGrouping;
    const std::u16string visibility = reader.GetAttribute(u"visibility");
    if (visibility == u"hidden") options |= TWindow1Record::OptHidden;
    if (visibility == u"veryHidden") options |= TWindow1Record::OptVeryHidden;
    w->SetOptions(options);
    // Children (extLst) are kept with the window for writing back.
    std::unique_ptr<TFutureStorage> kept;
    ForEachChildElement(reader, [&] { RetainElement(reader, kept); });
    if (kept) w->FutureStorage = std::shared_ptr<const TFutureStorage>(std::move(kept));
    globals.Windows.push_back(std::move(w));
}

// The sheets of the list as read: the relationship ids they name, and the first of those that name
// none, with how many there are.
struct TSheetEntriesRead {
    std::unordered_set<std::u16string> NamedIds;
    int64_t WithoutId = 0;
    int64_t Line = -1, Column = -1;
    int32_t Index = 0;
    std::u16string Name;
};

void ReadSheetEntry(TOpenXmlReader& reader, TWorkbookGlobals& globals, TSheetEntriesRead& list) {
    const auto options = static_cast<uint16_t>(
        reader.GetAttributeAsKeyword(u"state", {u"visible", u"hidden", u"veryHidden"}, 0, 0));
    // A sheet written with an empty id (a module's stand-in) is an empty sheet; a sheet part nothing
    // leads to is told once every sheet is read.
    std::u16string rid = reader.GetAttributeNs(u"id", reader.Namespaces().RelationshipsNs);
    if (!rid.empty()) {
        reader.HasRelationship(rid);
        list.NamedIds.insert(rid);
    } else if (list.WithoutId++ == 0) {
        reader.TagPlace(list.Line, list.Column);
        list.Index = globals.SheetDirectory.Count() + 1;
        list.Name = reader.GetAttribute(u"name");
    }
    std::u16string name = reader.GetAttribute(u"name");
    // A name no sheet may have (empty, too long, with a character a reference cannot hold) is kept
    // as written, so that the sheet stays, and told: formulas cannot name it.
    // (A name an earlier sheet has is told below, with the name the sheet takes instead.)
    if (!globals.SheetDirectory.SheetNames.Contains(name) && TSheetNameList::MakeValidName(name) != name)
        reader.NoteUnusableValue(u"name", name, TUnusableWhy::Invalid);
    int64_t sheetId = 0;
    try {
        sheetId = reader.GetAttributeAsInt64(u"sheetId", 0);
    } catch (const Exception&) {
        // The id only numbers the tab: the sheet stands without it.
        int64_t line = -1, column = -1;
        reader.TagPlace(line, column);
        TabuloTrace::Report([&] {
            auto info = std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped,
                                                           u"The sheet id \"" + reader.GetAttribute(u"sheetId") +
                                                               u"\" of sheet \"" + name + u"\" is no number and is left out");
            info->SetPartPlace(reader.CurrentPartName(), line, column);
            return info;
        });
    }
    // Two sheets of one name (letter case aside) cannot both stand: the later one keeps its cells
    // under a free name made as for a sheet inserted, and is told.
    if (globals.SheetDirectory.SheetNames.Contains(name)) {
        std::u16string unique = globals.SheetDirectory.SheetNames.FreeName(name);
        int64_t line = -1, column = -1;
        reader.TagPlace(line, column);
        TabuloTrace::Report([&] {
            auto info = std::make_unique<TTabuloErrorInfo>(
                TabuloError_XlsxElementDropped,
                u"Sheet " + Int64ToString(globals.SheetDirectory.Count() + 1) + u" of " + reader.CurrentPartName() +
                    u" is named \"" + name + u"\" as an earlier sheet is (line " + Int64ToString(line) + u", column " +
                    Int64ToString(column) + u"): it is kept with its cells as \"" + unique + u"\"");
            info->SetPartPlace(reader.CurrentPartName(), line, column);
            return info;
        });
        name = std::move(unique);
    }
    reader.FinishElement();
    globals.AddBoundSheet(static_cast<uint32_t>(sheetId & 0xFFFFFFFF),
                          TBoundSheetRecord::CreateNamed(options, std::move(rid), std::move(name)));
}

// A sheet without a relationship id stands in for a sheet that has no part (a module); where the
// workbook's relationships lead to a sheet part that no sheet names, the id was lost instead, and
// the sheet left empty is told where it is written (its part is told as led to by nothing).
void ReportSheetsWithoutId(TOpenXmlReader& reader, const TSheetEntriesRead& list) {
    if (list.WithoutId == 0) return;
    const TOpenXmlNamespaces& ns = reader.Namespaces();
    const std::u16string& part = reader.CurrentPartName();
    for (const TRelationship& rel : reader.GetPartRelationships(part)) {
        if (rel.External || list.NamedIds.count(rel.Id)) continue;
        if (rel.Type != ns.WorksheetRel && rel.Type != ns.ChartsheetRel && rel.Type != ns.DialogsheetRel) continue;
        TabuloTrace::Report([&] {
            std::u16string message = u"Sheet " + Int64ToString(list.Index) + u" (\"" + ValueForMessage(list.Name) +
                                     u"\") of " + part + u" at line " + Int64ToString(list.Line) + u", column " +
                                     Int64ToString(list.Column) + u" names no relationship";
            if (list.WithoutId > 1) message += u" (as " + Int64ToString(list.WithoutId - 1) + u" more sheets do)";
            message += u", while the sheet relationship \"" + ValueForMessage(rel.Id) +
                       u"\" is named by no sheet: the sheet is kept empty";
            if (!reader.FileName().empty()) message += u" (" + reader.FileName() + u")";
            auto info = std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped, std::move(message));
            info->SetPartPlace(part, list.Line, list.Column);
            return info;
        });
        return;
    }
}

void ReadDefinedName(TOpenXmlReader& reader, TWorkbookGlobals& globals, TXlsxWorkbookPartResult& result) {
    int64_t line = -1, column = -1;
    reader.TagPlace(line, column);
    std::u16string name = reader.GetAttribute(u"name");
    int32_t options = 0;
    if (reader.GetAttributeAsBoolean(u"hidden", false)) options |= NameOptionHidden;
    if (reader.GetAttributeAsBoolean(u"function", false)) options |= NameOptionFunction;
    if (reader.GetAttributeAsBoolean(u"vbProcedure", false)) options |= NameOptionVbProcedure;
    if (reader.GetAttributeAsBoolean(u"xlm", false)) options |= NameOptionMacro;
    const int32_t builtIn = BuiltInNameCode(name);
    if (builtIn >= 0) {
        options |= NameOptionBuiltIn;
        name.assign(1, static_cast<char16_t>(builtIn));
    } else if (bool oneChar; !TXlsNamedRange::IsValidName(name, oneChar)) {
        // Kept as written, so that the formulas naming it still find it; what refers to it by a
        // valid name finds nothing.
        reader.NoteUnusableValue(u"name", name, TUnusableWhy::Invalid);
    }
    options |= (reader.GetAttributeAsInteger(u"functionGroupId", 0) & 0x3F) << 6;
    if (reader.GetAttributeAsBoolean(u"publishToServer", false)) options |= 0x2000;
    if (reader.GetAttributeAsBoolean(u"workbookParameter", false)) options |= 0x4000;
    int32_t sheet = reader.GetAttributeAsInteger(u"localSheetId", -1);
    // A sheet index below 0 scopes the name to no sheet: it reads as a name of the workbook.
    if (sheet != -1 && !reader.AttributeInRange(u"localSheetId", sheet, 0, INT32_MAX, false)) sheet = -1;
    auto record = TNameRecord::CreateFromValues(
        NameRecordId, reader.GetAttribute(u"comment"), reader.GetAttribute(u"statusBar"), reader.GetAttribute(u"help"),
        reader.GetAttribute(u"description"), reader.GetAttribute(u"customMenu"), sheet < 0 ? -1 : sheet,
        reader.GetAttribute(u"shortcutKey"), std::move(name), options, std::make_unique<TParsedTokenList>());
    std::u16string formula;
    if (reader.IsEmptyElement())
        reader.NextTag();
    else
        formula = reader.ReadElementText();
    globals.Names.Add(std::move(record));
    result.DefinedNameFormulas.push_back(std::move(formula));
    result.DefinedNamePlaces.emplace_back(line, column);
}

void ReadCalcPr(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    const int64_t calcId = reader.GetAttributeAsInt64(u"calcId", 0);
    if (calcId != 0) globals.RecalcId = TRecalcIdRecord::Create(static_cast<uint32_t>(calcId));
    TCalcOptions& c = globals.CalcOptions;
    c.CalcMode = reader.GetAttributeAsKeyword(u"calcMode", {u"manual", u"auto", u"autoNoTable"}, 0, 1);
    globals.FullCalcOnLoad = reader.GetAttributeAsBoolean(u"fullCalcOnLoad", false);
    // Exactly "R1C1": the comparison is case-sensitive; any other text than the two modes is told
    // and reads as the default A1.
    c.RefModeA1 = reader.GetAttributeAsKeyword(u"refMode", {u"A1", u"R1C1"}, 0, 0) == 0;
    c.Iteration = reader.GetAttributeAsBoolean(u"iterate", false);
    c.CalcCount = reader.GetAttributeAsInteger(u"iterateCount", 100);
    c.Delta = reader.GetAttributeAsDouble(u"iterateDelta", 0.001);
    globals.PrecisionAsDisplayed = !reader.GetAttributeAsBoolean(u"fullPrecision", true);
    c.SaveRecalc = reader.GetAttributeAsBoolean(u"calcOnSave", true);
    if (reader.GetAttributeAsBoolean(u"concurrentCalc", true))
        globals.SetCalcThreads(reader.GetAttributeAsInteger(u"concurrentManualCount", -1));
    else
        globals.SetCalcThreads(0);
    globals.SetForceFullCalculation(reader.GetAttributeAsBoolean(u"forceFullCalc", false));
    reader.FinishElement();
}

void ReadWorkbookPr(TOpenXmlReader& reader, TWorkbookGlobals& globals, bool& themeRead) {
    int32_t themeVersion = reader.GetAttributeAsInteger(u"defaultThemeVersion", 0);
    if (!reader.AttributeInRange(u"defaultThemeVersion", themeVersion, 0, INT32_MAX, false)) themeVersion = 0;
    globals.SetCompressPictures(reader.GetAttributeAsBoolean(u"autoCompressPictures", true));
    globals.Backup = reader.GetAttributeAsBoolean(u"backupFile", false);
    globals.SetCompat12(reader.GetAttributeAsBoolean(u"checkCompatibility", false));
    const std::u16string codeName = reader.GetAttribute(u"codeName");
    if (!codeName.empty()) globals.SetCodeName(codeName);
    globals.Date1904 = reader.GetAttributeAsBoolean(u"date1904", false);
    globals.RefreshAll = reader.GetAttributeAsBoolean(u"refreshAllConnections", false);
    globals.SetBookBool(reader.GetAttributeAsBoolean(u"saveExternalLinkValues", true));
    globals.SetHideBordersOfUnselectedTables(!reader.GetAttributeAsBoolean(u"showBorderUnselectedTables", true));
    const std::u16string objects = reader.GetAttribute(u"showObjects");
    globals.HideObjects = objects == u"none" ? 2 : objects == u"placeholders" ? 1 : 0;
    const std::u16string links = reader.GetAttribute(u"updateLinks");
    globals.SetUpdateLinks(links == u"always" ? 2 : links == u"never" ? 1 : 0);
    themeRead = true;
    LoadWorkbookTheme(reader, *globals.Theme, themeVersion);
    reader.FinishElement();
}

// A workbook part without workbookPr (or one that could not be read) names no default theme
// version: the package's own theme part is read, as for a workbookPr without one.
void ReadThemeWithoutWorkbookPr(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    if (reader.NamesRelationshipOfType(reader.MainPartName(), reader.Namespaces().ThemeRel))
        LoadWorkbookTheme(reader, *globals.Theme, 0);
}

void ReadWorkbookProtection(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    TWorkbookProtection& p = globals.Protection;
    // The structure protection always replaces what was there.
    p = TWorkbookProtection();
    p.Protect = MakeRecord<TProtectRecord>(ProtectId, WordBytes(reader.GetAttributeAsBoolean(u"lockStructure", false) ? 1 : 0));
    if (reader.GetAttributeAsBoolean(u"lockWindows", false))
        p.WindowProtect = MakeRecord<TWindowProtectRecord>(WindowProtectId, WordBytes(1));
    if (reader.GetAttributeAsBoolean(u"lockRevision", false))
        p.Prot4Rev = MakeRecord<TProt4RevRecord>(Prot4RevId, WordBytes(1));
    const int64_t hash = reader.GetAttributeAsHex64(u"workbookPassword", 0);
    if (hash != 0) {
        p.Password = TPasswordRecord::Create(static_cast<uint16_t>(hash & 0xFFFF));
    } else {
        std::u16string hashValue = reader.GetAttribute(u"workbookHashValue");
        if (!hashValue.empty())
            p.Password = TPasswordRecord::CreateFromHash(reader.GetAttribute(u"workbookAlgorithmName"),
                                                         reader.GetAttributeAsInteger(u"workbookSpinCount", 0),
                                                         reader.GetAttribute(u"workbookSaltValue"), std::move(hashValue));
    }
    const int64_t revisions = reader.GetAttributeAsHex64(u"revisionsPassword", 0);
    if (revisions != 0)
        p.Prot4RevPass = MakeRecord<TProt4RevPassRecord>(TProt4RevPassRecord::RecordId,
                                                         WordBytes(static_cast<uint16_t>(revisions & 0xFFFF)));
    // The salted hash of the revisions' password has no record: the element is kept as written,
    // so that a writer can put it back.
    if (revisions == 0 && !reader.GetAttribute(u"revisionsHashValue").empty())
        globals.AddFutureStorage(MakeKeptXmlRecord(reader.ReadOuterXml()));
    else
        reader.FinishElement();
}

// The whole number a version attribute's text starts with (digits only, at most nine of them);
// fallback when it starts with none. A text that is no version number (digits, maybe a dotted
// minor part) is told: the number taken, or the default, is not what it writes.
int32_t FileVersionNumber(TOpenXmlReader& reader, std::u16string_view name, int32_t fallback) {
    const std::u16string text = reader.GetAttribute(name);
    int32_t v = 0;
    size_t i = 0;
    for (; i < text.size() && i < 9 && text[i] >= u'0' && text[i] <= u'9'; ++i) v = v * 10 + (text[i] - u'0');
    size_t end = i;
    while (end < text.size() && ((text[end] >= u'0' && text[end] <= u'9') || text[end] == u'.')) ++end;
    if (end < text.size() || (i == 0 && !text.empty())) reader.NoteUnusableValue(name, text);
    return i == 0 ? fallback : v;
}

void ReadFileVersion(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    const std::u16string codeName = reader.GetAttribute(u"codeName");
    if (!codeName.empty()) globals.SetCodeName(codeName);
    // The application's versions and build are free text ("9.0" as some writers put it): the
    // record takes the number they start with, or its default where they start with none.
    globals.SetBOF(TBOFRecord::CreateGlobalsBofRecord(FileVersionNumber(reader, u"lastEdited", 4),
                                                      FileVersionNumber(reader, u"rupBuild", -1)));
    reader.FinishElement();
}

void ReadFileSharing(TOpenXmlReader& reader, TWorkbookGlobals& globals) {
    TFileEncryption& f = globals.FileEncryption;
    const std::u16string verifier = reader.GetAttribute(u"reservationPassword");
    // A verifier that is no hexadecimal number keeps the reservation without a verifier: the
    // workbook still opens.
    const bool hex = std::all_of(verifier.begin(), verifier.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    });
    f.FileSharing = TFileSharingRecord::CreateFromValues(reader.GetAttributeAsBoolean(u"readOnlyRecommended", false),
                                                         true, reader.GetAttribute(u"userName"),
                                                         hex ? std::u16string_view(verifier) : std::u16string_view());
    if (!verifier.empty()) f.WriteProt = MakeRecord<TWriteProtRecord>(WriteProtId, std::vector<uint8_t>());
    reader.FinishElement();
}

} // namespace

void ReadWorkbookElement(TOpenXmlReader& reader, TWorkbookGlobals& globals, TXlsxWorkbookPartResult& result,
                         const std::u16string& fileName) {
    const auto dropOnError = [&](auto&& read) { ReadOrDropReported(reader, fileName, read); };
    bool themeRead = false;
    ForEachChildElement(reader, [&] {
        switch (TWorkbookChildSwitch::LookupNameId(reader.GetElementName())) {
        case NameId(u"fileVersion"): dropOnError([&] { ReadFileVersion(reader, globals); }); break;
        case NameId(u"fileSharing"): dropOnError([&] { ReadFileSharing(reader, globals); }); break;
        case NameId(u"workbookPr"): dropOnError([&] { ReadWorkbookPr(reader, globals, themeRead); }); break;
        case NameId(u"workbookProtection"): dropOnError([&] { ReadWorkbookProtection(reader, globals); }); break;
        case NameId(u"bookViews"):
            ForEachNamed(reader, u"workbookView", [&] { dropOnError([&] { ReadWorkbookView(reader, globals); }); });
            break;
        case NameId(u"sheets"): {
            TSheetEntriesRead list;
            ForEachNamed(reader, u"sheet", [&] { ReadSheetEntry(reader, globals, list); });
            ReportSheetsWithoutId(reader, list);
            break;
        }
        case NameId(u"definedNames"):
            ForEachNamed(reader, u"definedName", [&] { dropOnError([&] { ReadDefinedName(reader, globals, result); }); });
            break;
        case NameId(u"calcPr"): dropOnError([&] { ReadCalcPr(reader, globals); }); break;
        case NameId(u"externalReferences"):
            ForEachNamed(reader, u"externalReference", [&] {
                result.ExternalLinkIds.push_back(reader.GetRelationshipAttribute(u"id"));
                reader.FinishElement();
            });
            break;
        case NameId(u"extLst"): dropOnError([&] { ReadWorkbookExtLst(reader, globals); }); break;
        default:
            if (reader.GetElementName() == u"pivotCaches") {
                dropOnError([&] { ReadPivotCaches(reader, globals.PivotCaches, false); });
                break;
            }
            reader.FinishElement();
            break;
        }
    });
    if (!themeRead) ReadThemeWithoutWorkbookPr(reader, globals);
}

} // namespace tabulo
