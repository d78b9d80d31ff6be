#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/KnownUris.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"

namespace tabulo {

namespace {

constexpr std::u16string_view McNamespace = u"http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::u16string_view ExtensionHost = u"http://schemas.microsoft.com/";
constexpr std::u16string_view CorePropertiesNs =
    u"http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::u16string_view CorePropertiesRel =
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr std::u16string_view ShapeXmlRel = u"http://schemas.microsoft.com/office/2006/relationships/shapeXml";
constexpr std::u16string_view PictureXmlRel = u"http://schemas.microsoft.com/office/2006/relationships/pictureXml";

using TMcSwitch = TNameSwitch<NameId(u"http://schemas.openxmlformats.org/markup-compatibility/2006:Choice"),
                              NameId(u"http://schemas.openxmlformats.org/markup-compatibility/2006:Fallback")>;
constexpr int32_t nidChoice = NameId(u"http://schemas.openxmlformats.org/markup-compatibility/2006:Choice");
constexpr int32_t nidFallback = NameId(u"http://schemas.openxmlformats.org/markup-compatibility/2006:Fallback");

[[noreturn]] void InvalidFile() { XlsMessages::RaiseError(TXlsErr::InvalidFile); }

std::u16string NotWellFormedMessage(std::u16string_view why, const TXmlNotWellFormed& where) {
    std::u16string text = XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (";
    const std::u16string place = where.Where();
    text += place.empty() ? u"the XML is not well-formed" : place;
    text += u": ";
    text += why;
    text += u")";
    return text;
}

bool UnderstoodAt(TExcelFileFormat level, std::u16string_view uri) {
    if (level <= TExcelFileFormat::v2007) return false;
    if (uri.substr(0, ExtensionHost.size()) != ExtensionHost) return false;
    const std::u16string_view path = uri.substr(ExtensionHost.size());
    if (path == u"office/drawing/2010/main" || path == u"office/spreadsheetml/2009/9/main" ||
        path == u"office/drawing/2007/8/2/chart")
        return true;
    if (level < TExcelFileFormat::v2013) return false;
    return path == u"office/spreadsheetml/2010/11/main" || path == u"office/drawing/2012/timeslicer" ||
           path == u"office/webextensions/webextension/2010/11" || path == u"office/drawing/2012/slicer";
}

const std::u16string EmptyText;

} // namespace

EXlsxNotWellFormed::EXlsxNotWellFormed(std::u16string_view why, std::u16string document, int64_t line, int64_t column)
    : ETabuloXlsAdapterException(NotWellFormedMessage(why, TXmlNotWellFormed(document, line, column)),
                                 static_cast<int32_t>(TXlsErr::InvalidFile)),
      TXmlNotWellFormed(std::move(document), line, column) {}

void TOpenXmlReader::RaiseNotWellFormed(std::u16string_view why, bool atEnd) {
    if (!FXml) InvalidFile();
    int64_t line = 0, column = 0;
    FXml->LineColumnOf(atEnd ? FXml->EndOffset() : FXml->TagOffset(), line, column);
    throw EXlsxNotWellFormed(why, FXml->DocumentName(), line, column);
}

TOpenXmlReader::TOpenXmlReader(TStream& stream, bool& strict, bool requireMainPart, bool missingPartSwitch,
                               int32_t errorFlags, std::u16string fileName, bool probe)
    : FNamespaces(&GetOpenXmlNamespaces(false)), FFileName(std::move(fileName)), FErrorFlags(errorFlags),
      FMissingPartSwitch(missingPartSwitch) {
    const int64_t start = stream.Position();
    // Decrypting packages needs the password state of the workbook, which this reader is not
    // given: an encrypted package is reported as one, not as a broken zip file.
    if (IsEncryptedPackage(stream)) XlsMessages::RaiseError(TXlsErr::InvalidPassword);
    if (probe) {
        uint8_t sig[4] = {};
        const size_t n = stream.Read(sig, 4);
        stream.SetPosition(start);
        if (n < 4 || sig[0] != 0x50 || sig[1] != 0x4B || sig[2] != 0x03 || sig[3] != 0x04) {
            FNotAZip = true;
            return;
        }
    }
    // A failure here leaves nothing behind: the package reader is owned from the start.
    FPackage = std::make_unique<TPackageReader>(stream);
    FMainPartName = FPackage->GetPackageTarget(GetOpenXmlNamespaces(false).OfficeDocumentRel);
    if (!FMainPartName.empty()) {
        strict = false;
    } else {
        FMainPartName = FPackage->GetPackageTarget(GetOpenXmlNamespaces(true).OfficeDocumentRel);
        if (!FMainPartName.empty()) {
            strict = true;
            FNamespaces = &GetOpenXmlNamespaces(true);
        }
    }
    // A relationship to the workbook that names no part leads to none.
    if (FMainPartName == u"/") FMainPartName.clear();
    // From here on a relationships part that cannot be read costs what it links, unless it is the
    // package's or the main part's own: the workbook cannot be found or read without those.
    FPackage->OnBrokenRelationships = [this](std::u16string_view source, std::u16string_view relationshipPart,
                                             const Exception& e) {
        return KeepBrokenRelationships(source, relationshipPart, e);
    };
    if (FMainPartName.empty() && requireMainPart) {
        // Named, so that a user can look there: the package's relationships lead to its workbook.
        const bool hasRelationships = FPackage->PartExists(u"/_rels/.rels");
        // A zip archive of neither part is no Office Open XML package at all (an OpenDocument
        // file, a plain archive): a file of another format, not a damaged workbook.
        const bool isPackage = hasRelationships || FPackage->PartExists(u"/[Content_Types].xml");
        FPackage.reset();
        if (!isPackage)
            throw ETabuloXlsAdapterException(
                XlsMessages::FormatMessage(TXlsErr::UnsupportedFileFormat, {}, -1) +
                    u" (a zip archive without the parts [Content_Types].xml and _rels/.rels of a package)",
                static_cast<int32_t>(TXlsErr::UnsupportedFileFormat));
        throw ETabuloXlsAdapterException(
            XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) +
                (hasRelationships ? u" (the part _rels/.rels names no workbook part)"
                                  : u" (the package has no part _rels/.rels, which names its workbook part)"),
            static_cast<int32_t>(TXlsErr::InvalidFile));
    }
}

std::unique_ptr<TOpenXmlReader> TOpenXmlReader::CreateOpenXmlStreamReader(TStream& stream, bool strict) {
    std::unique_ptr<TOpenXmlReader> r(new TOpenXmlReader());
    r->FNamespaces = &GetOpenXmlNamespaces(strict);
    r->FXml = std::make_unique<TXmlReader>(stream);
    return r;
}

TOpenXmlReader::~TOpenXmlReader() {
    // Names told since the last report of the loaders go with the reader; a handler that raises
    // here cannot stop a load that is over.
    try {
        ReportUnexpectedNames();
    } catch (...) {
    }
    // Readers go before the parts whose streams they read, the parts before the package.
    FXml.reset();
    FPart.reset();
    while (!FPartStack.empty()) {
        FPartStack.back().Xml.reset();
        FPartStack.pop_back();
    }
}

const std::u16string& TOpenXmlReader::CurrentPartName() const { return FPart ? FPart->PartName() : EmptyText; }

TXmlReader& TOpenXmlReader::Xml() {
    if (!FXml) InvalidFile();
    return *FXml;
}

// ---- parts ----

void TOpenXmlReader::ClosePart() {
    FXml.reset();
    FPart.reset();
}

void TOpenXmlReader::MakeCurrent(const std::u16string& partName, std::u16string_view mainNamespace,
                                 bool missingReadsEmpty, std::u16string_view relationshipType) {
    ClosePart();
    FMainNamespace = std::u16string(mainNamespace);
    FRootPending = false;
    FRootUnexpected = false;
    if (!FPackage || partName.empty()) return;
    if (!FPackage->PartExists(partName)) {
        // A part that is named but absent is never read: it is an error under the default
        // settings, else it reads as empty.
        if (!missingReadsEmpty && !FMissingPartSwitch && (FErrorFlags & 16) != 0)
            XlsMessages::RaiseError(TXlsErr::MissingPart, {FFileName, partName});
        return;
    }
    FPart = FPackage->OpenPart(partName);
    FOpenedParts.insert(FoldNameCase(AbsolutePartName(partName)));
    FXml = std::make_unique<TXmlReader>(FPart->Stream());
    FXml->SetDocumentName(FPart->PartName());
    FXml->SetNameNotes(this);
    FXml->SetFileName(FFileName);
    FRootPending = ExpectedRootOf(relationshipType, FRoot);
    // A legacy drawing's text boxes hold HTML, text between elements included.
    const std::u16string_view name = FPart->PartName();
    if ((FRootPending && FRoot.AnyNamespace) ||
        (name.size() >= 4 && AsciiEqualsIgnoreCase(name.substr(name.size() - 4), u".vml")))
        FXml->AllowMixedContent();
}

bool TOpenXmlReader::ExpectedRootOf(std::u16string_view type, TExpectedRoot& root) {
    if (type.empty()) return false;
    const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(false);
    const TOpenXmlNamespaces& s = GetOpenXmlNamespaces(true);
    root = TExpectedRoot();
    if (type == CorePropertiesRel) {
        root.Local = u"coreProperties";
        root.Ns = root.StrictNs = CorePropertiesNs;
        return true;
    }
    // Types outside both families (the extensions of later versions) name roots this reader
    // does not check.
    const std::u16string_view relationships = u"relationships/";
    const size_t tail = type.rfind(relationships);
    if (tail == std::u16string_view::npos) return false;
    const std::u16string_view head = type.substr(0, tail + relationships.size());
    const std::u16string_view name = type.substr(tail + relationships.size());
    const auto prefixOf = [](const std::u16string& rel) {
        return std::u16string_view(rel).substr(0, rel.size() - (sizeof("officeDocument") - 1));
    };
    if (head != prefixOf(t.OfficeDocumentRel) && head != prefixOf(s.OfficeDocumentRel)) return false;
    struct TEntry {
        std::u16string_view Type, Local;
        TOfficeNamespace Ns;
    };
    static constexpr TEntry Entries[] = {
        {u"officeDocument", u"workbook", TOfficeNamespace::SpreadsheetMain},
        {u"worksheet", u"worksheet", TOfficeNamespace::SpreadsheetMain},
        {u"chartsheet", u"chartsheet", TOfficeNamespace::SpreadsheetMain},
        {u"dialogsheet", u"dialogsheet", TOfficeNamespace::SpreadsheetMain},
        {u"sharedStrings", u"sst", TOfficeNamespace::SpreadsheetMain},
        {u"styles", u"styleSheet", TOfficeNamespace::SpreadsheetMain},
        {u"table", u"table", TOfficeNamespace::SpreadsheetMain},
        {u"comments", u"comments", TOfficeNamespace::SpreadsheetMain},
        {u"externalLink", u"externalLink", TOfficeNamespace::SpreadsheetMain},
        {u"pivotTable", u"pivotTableDefinition", TOfficeNamespace::SpreadsheetMain},
        {u"pivotCacheDefinition", u"pivotCacheDefinition", TOfficeNamespace::SpreadsheetMain},
        {u"pivotCacheRecords", u"pivotCacheRecords", TOfficeNamespace::SpreadsheetMain},
        {u"connections", u"connections", TOfficeNamespace::SpreadsheetMain},
        {u"customXmlProps", u"datastoreItem", TOfficeNamespace::CustomXmlNs},
        {u"queryTable", u"queryTable", TOfficeNamespace::SpreadsheetMain},
        {u"tableSingleCells", u"singleXmlCells", TOfficeNamespace::SpreadsheetMain},
        {u"theme", u"theme", TOfficeNamespace::DrawingMain},
        {u"drawing", u"wsDr", TOfficeNamespace::SpreadsheetDrawing},
        {u"chart", u"chartSpace", TOfficeNamespace::ChartNs},
        {u"chartUserShapes", u"userShapes", TOfficeNamespace::ChartNs},
        {u"extended-properties", u"Properties", TOfficeNamespace::ExtendedPropertiesNs},
        {u"extendedProperties", u"Properties", TOfficeNamespace::ExtendedPropertiesNs},
        {u"custom-properties", u"Properties", TOfficeNamespace::CustomPropertiesNs},
        {u"customProperties", u"Properties", TOfficeNamespace::CustomPropertiesNs},
    };
    if (name == u"ctrlProp") {
        // A form control's properties live in a namespace of a later version, in both families.
        static constexpr std::u16string_view ControlPropertiesNs =
            u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
        root.Local = u"formControlPr";
        root.Ns = root.StrictNs = ControlPropertiesNs;
        return true;
    }
    if (name == u"vmlDrawing") {
        // Legacy drawings are written without a namespace on their root, or with any.
        root.Local = u"xml";
        root.AnyNamespace = true;
        return true;
    }
    for (const TEntry& e : Entries) {
        if (e.Type != name) continue;
        root.Local = e.Local;
        root.Ns = t[e.Ns];
        root.StrictNs = s[e.Ns];
        return true;
    }
    return false;
}

void TOpenXmlReader::CheckDeclarations() {
    // A declaration whose URI is a known one with a character changed puts what its prefix names
    // out of every namespace this reader reads: told, as what it holds is passed over. A reader of
    // text kept from a part reads again what the part's own reading told of.
    if (!FPart) return;
    std::u16string damaged, meant;
    FXml->ForEachDeclarationHere([&](const std::string& prefix, const std::u16string& uri) {
        if (!damaged.empty()) return;
        if (const std::u16string* known = DamagedKnownNamespace(uri)) {
            damaged = prefix.empty() ? u"xmlns" : u"xmlns:" + FromUtf8(prefix);
            meant = *known;
        }
    });
    if (damaged.empty() || !FUnexpectedRoots.insert(u"ns\n" + FoldNameCase(CurrentPartName())).second) return;
    int64_t line = -1, column = -1;
    TagPlace(line, column);
    TabuloTrace::Report([&] {
        std::u16string message = u"The element <" + ValueForMessage(FXml->RawName()) + u"> of the part " +
                                 CurrentPartName() + u" at line " + Int64ToString(line) + u", column " +
                                 Int64ToString(column) + u" declares " + damaged +
                                 u" with a namespace one character away from \"" + meant +
                                 u"\"; what its names stand for is left out";
        if (!FFileName.empty()) message += u" (" + FFileName + u")";
        message += u".";
        return std::make_unique<TXlsxUnexpectedXmlError>(std::move(message), CurrentPartName(), line, column, 1,
                                                         FFileName);
    });
}

void TOpenXmlReader::CheckRoot() {
    FRootPending = false;
    const std::u16string_view local = FXml->LocalName();
    const std::u16string& ns = FXml->NamespaceURI();
    if (local == FRoot.Local && (FRoot.AnyNamespace || ns == FRoot.Ns || ns == FRoot.StrictNs)) return;
    FRootUnexpected = true;
    const std::u16string& part = FPart->PartName();
    if (!FUnexpectedRoots.insert(FoldNameCase(part)).second) return;
    int64_t line = -1, column = -1;
    TagPlace(line, column);
    TabuloTrace::Report([&] {
        std::u16string message = u"The part " + part + u" starts with the element <" + ValueForMessage(FXml->RawName());
        if (!ns.empty()) message += u"> of namespace \"" + ValueForMessage(ns) + u"\"";
        else message += u"> of no namespace";
        message += u" at line " + Int64ToString(line) + u", column " + Int64ToString(column) + u", where its relationship "
                   u"leads to a part whose root is <" + std::u16string(FRoot.Local) + u">";
        if (!FRoot.AnyNamespace) message += u" of namespace \"" + std::u16string(FRoot.Ns) + u"\"";
        message += u"; what the part holds is left out";
        if (!FFileName.empty()) message += u" (" + FFileName + u")";
        message += u".";
        return std::make_unique<TXlsxUnexpectedXmlError>(std::move(message), part, line, column, 1, FFileName);
    });
}

bool TOpenXmlReader::KeepBrokenRelationships(std::u16string_view source, std::u16string_view relationshipPart,
                                             const Exception& e) {
    if (source.empty() || source == FMainPartName || EndsTheLoad(e)) return false;
    FBrokenRelationshipSources.emplace(source);
    const TXmlNotWellFormed* where = NotWellFormed(e);
    TabuloTrace::Report([&] {
        std::u16string message = e.Message();
        if (!message.empty() && message.back() != u'.') message += u'.';
        message += u" The relationships of " + std::u16string(source) +
                   u" read before the break are kept; the parts the others lead to are left out";
        if (!FFileName.empty()) message += u" (" + FFileName + u")";
        message += u".";
        // Damage in the entry's data is placed in the archive, where it has no line to give.
        const auto* entry = dynamic_cast<const EZipEntryDamaged*>(&e);
        return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), std::u16string(relationshipPart),
                                                             where ? where->Line : 0, where ? where->Column : 0,
                                                             FFileName, entry ? entry->ArchiveOffset() : -1);
    });
    return true;
}

bool TOpenXmlReader::TargetPresent(const std::u16string& source, const TRelationship& rel, const std::u16string& target) {
    if (!FPackage) return false;
    const bool named = !rel.Target.empty();
    if (named && FPackage->PartExists(target)) return true;
    const std::u16string relationshipPart = RelationshipPartName(source);
    if (!FReportedTargets.insert(relationshipPart + u"\n" + rel.Id).second) return false;
    TabuloTrace::Report([&] {
        std::u16string message = u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of " + relationshipPart;
        message += named ? u" leads to the part " + target + u", which the package does not hold"
                         : std::u16string(u" names no target part");
        message += u"; what it leads to is left out";
        if (!FFileName.empty()) message += u" (" + FFileName + u")";
        message += u".";
        // A part the package lacks has no place in it; a relationship without target has its own.
        if (named) return std::make_unique<TXlsxMissingPartError>(std::move(message), FFileName, target);
        return std::make_unique<TXlsxMissingPartError>(std::move(message), FFileName, relationshipPart, rel.Line,
                                                       rel.Column);
    });
    return false;
}

void TOpenXmlReader::OpenMainPart(bool& macroEnabled, bool& isTemplate) {
    // A binary workbook (.xlsb) is a package too, but its parts hold records, not XML: read as
    // XML it would be refused as not well-formed, which tells the user nothing.
    if (FPackage && !FMainPartName.empty()) {
        std::u16string type;
        try {
            type = FPackage->ContentTypes().GetContentType(FMainPartName);
        } catch (const Exception&) {
            // A part without a content type is told where it is opened.
        }
        if (type.find(u".sheet.binary.") != std::u16string::npos)
            throw ETabuloXlsAdapterException(u"The file is a binary workbook (.xlsb): its workbook part " + FMainPartName +
                                                 u" holds records of the content type " + type +
                                                 u", a format this library does not read.",
                                             static_cast<int32_t>(TXlsErr::UnsupportedFileFormat));
        // A package whose main part is a document of another kind (a text or a presentation) is
        // no workbook, not a damaged one.
        for (std::u16string_view other : {u".wordprocessingml.", u".presentationml.", u"ms-word.", u"ms-powerpoint."})
            if (type.find(other) != std::u16string::npos)
                throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::UnsupportedFileFormat, {}, -1) +
                                                     u" (its main part " + FMainPartName + u" is of the content type " +
                                                     type + u", no workbook)",
                                                 static_cast<int32_t>(TXlsErr::UnsupportedFileFormat));
    }
    MakeCurrent(FMainPartName, FNamespaces->SpreadsheetMain, false, FNamespaces->OfficeDocumentRel);
    macroEnabled = false;
    isTemplate = false;
    if (!FPart) return;
    const std::u16string& ct = FPart->ContentType();
    macroEnabled = ct == u"application/vnd.ms-excel.sheet.macroEnabled.main+xml" ||
                   ct == u"application/vnd.ms-excel.template.macroEnabled.main+xml";
    isTemplate = ct == u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml" ||
                 ct == u"application/vnd.ms-excel.template.macroEnabled.main+xml";
}

void TOpenXmlReader::OpenPartByType(std::u16string_view relationshipType, std::u16string_view mainNamespace) {
    ClosePart();
    FMainNamespace = std::u16string(mainNamespace);
    if (!FPackage || FMainPartName.empty()) return;
    auto rels = FPackage->GetRelationshipsByType(FMainPartName, relationshipType);
    if (rels.empty()) return;
    const std::u16string target = TOpenXmlManager::ResolveTarget(FMainPartName, rels.front().Target);
    // A part the workbook names but the package lacks reads as empty, and is reported.
    MakeCurrent(TargetPresent(FMainPartName, rels.front(), target) ? target : std::u16string(), mainNamespace, true,
                relationshipType);
}

bool TOpenXmlReader::MainPartHasRelated(std::u16string_view relationshipType) {
    if (!FPackage || FMainPartName.empty()) return false;
    for (const auto& rel : FPackage->GetRelationshipsByType(FMainPartName, relationshipType))
        if (FPackage->PartExists(TOpenXmlManager::ResolveTarget(FMainPartName, rel.Target))) return true;
    return false;
}

void TOpenXmlReader::OpenMainPartRelationship(std::u16string_view id) {
    OpenMainPartRelationship(id, FNamespaces->SpreadsheetMain);
}

void TOpenXmlReader::OpenMainPartRelationship(std::u16string_view id, std::u16string_view mainNamespace) {
    if (!FPackage) InvalidFile();
    // A sheet (or link) whose relationship is lost reads as empty: the workbook part told it where
    // it names the id, and the part it led to is told as unread once the sheets are read. Without
    // its relationships part the workbook has lost every sheet, its styles and its strings: that is
    // damage beyond the cells, and refuses the package naming the id.
    const TRelationship* rel = FPackage->GetRelationships(FMainPartName).Find(id);
    if (!rel) {
        if (!FPackage->PartExists(RelationshipPartName(FMainPartName))) FPackage->GetRelationshipById(FMainPartName, id);
        MakeCurrent(std::u16string(), mainNamespace, false);
        return;
    }
    const std::u16string target = TOpenXmlManager::ResolveTarget(FMainPartName, rel->Target);
    // A sheet (or link) whose part is missing reads as empty: it costs what it would have brought.
    MakeCurrent(TargetPresent(FMainPartName, *rel, target) ? target : std::u16string(), mainNamespace, false, rel->Type);
}

void TOpenXmlReader::OpenPackagePart(std::u16string_view relationshipType, std::u16string_view mainNamespace) {
    ClosePart();
    FMainNamespace = std::u16string(mainNamespace);
    if (!FPackage) return;
    for (const TRelationship& rel : FPackage->GetRelationships(u"").Items()) {
        if (rel.Type != relationshipType) continue;
        // A package relationship that names no part costs that part alone (reported).
        if (!rel.Target.empty()) MakeCurrent(AbsolutePartName(rel.Target), mainNamespace, false, rel.Type);
        else TargetPresent(u"", rel, u"");
        return;
    }
}

void TOpenXmlReader::OpenPartByName(std::u16string_view partName, std::u16string_view mainNamespace,
                                    std::u16string_view relationshipType) {
    MakeCurrent(partName.empty() ? std::u16string() : AbsolutePartName(partName), mainNamespace, false,
                relationshipType);
}

void TOpenXmlReader::OpenRelatedPart(std::u16string_view id, std::u16string_view mainNamespace) {
    if (!FPart) InvalidFile();
    const TRelationship& rel = FPart->GetRelationshipById(id);
    std::u16string target = TOpenXmlManager::ResolveTarget(FPart->PartName(), rel.Target);
    // A missing part reads as empty: the table, drawing or chart it would hold is left out.
    if (!TargetPresent(FPart->PartName(), rel, target)) target.clear();
    PushPart();
    try {
        MakeCurrent(target, mainNamespace, false, rel.Type);
    } catch (...) {
        // The caller pairs this call with PopPart only when it succeeds: restore the parent here.
        PopPart();
        throw;
    }
}

void TOpenXmlReader::PushPart() {
    FPartStack.push_back(
        TXlState{std::move(FPart), std::move(FXml), std::move(FMainNamespace), FRootPending, FRootUnexpected, FRoot});
    FXml.reset();
    FPart.reset();
    FMainNamespace.clear();
    FRootPending = FRootUnexpected = false;
}

void TOpenXmlReader::PopPart() {
    if (FPartStack.empty()) throw EArgumentOutOfRangeException();
    ClosePart();
    TXlState& s = FPartStack.back();
    FXml = std::move(s.Xml);
    FPart = std::move(s.Part);
    FMainNamespace = std::move(s.MainNamespace);
    FRootPending = s.RootPending;
    FRootUnexpected = s.RootUnexpected;
    FRoot = s.Root;
    FPartStack.pop_back();
}

std::u16string TOpenXmlReader::GetPackageTarget(std::u16string_view type) {
    return FPackage ? FPackage->GetPackageTarget(type) : std::u16string();
}

std::vector<std::u16string> TOpenXmlReader::GetRelatedPartNames(std::u16string_view type) {
    std::vector<std::u16string> names;
    if (!FPart) return names;
    for (const auto& rel : FPart->GetRelationshipsByType(type)) {
        std::u16string target = TOpenXmlManager::ResolveTarget(FPart->PartName(), rel.Target);
        if (TargetPresent(FPart->PartName(), rel, target)) names.push_back(std::move(target));
    }
    return names;
}

namespace {

// XML read outside a package (a fragment, a stream) has no relationships to look ids up in.
[[noreturn]] void NoPartForRelationship(std::u16string_view id) {
    throw Exception(u"The relationship id \"" + ValueForMessage(id) + u"\" cannot be looked up: no part of a package "
                    u"is being read.");
}

} // namespace

std::u16string TOpenXmlReader::GetRelationshipTarget(std::u16string_view id) {
    if (!FPart) NoPartForRelationship(id);
    return FPart->GetRelationshipById(id).Target;
}

std::u16string TOpenXmlReader::GetRelationshipType(std::u16string_view id) {
    if (!FPart) NoPartForRelationship(id);
    return FPart->GetRelationshipById(id).Type;
}

void TOpenXmlReader::OpenMainRelated(std::u16string_view type, std::u16string_view mainNamespace) {
    OpenPartByType(type, mainNamespace);
}

void TOpenXmlReader::OpenSharedStrings() { OpenMainRelated(FNamespaces->SharedStringsRel, FNamespaces->SpreadsheetMain); }
void TOpenXmlReader::OpenStyles() { OpenMainRelated(FNamespaces->StylesRel, FNamespaces->SpreadsheetMain); }
void TOpenXmlReader::OpenConnections() { OpenMainRelated(FNamespaces->ConnectionsRel, FNamespaces->SpreadsheetMain); }
void TOpenXmlReader::OpenXmlMaps() { OpenMainRelated(FNamespaces->XmlMapsRel, FNamespaces->SpreadsheetMain); }
void TOpenXmlReader::OpenTheme() { OpenMainRelated(FNamespaces->ThemeRel, FNamespaces->DrawingMain); }
bool TOpenXmlReader::HasTheme() { return MainPartHasRelated(FNamespaces->ThemeRel); }
void TOpenXmlReader::OpenCoreProperties() {
    ClosePart();
    FMainNamespace = std::u16string(CorePropertiesNs);
    const std::u16string name = CorePropertiesPartName();
    if (!name.empty()) MakeCurrent(name, CorePropertiesNs, false, CorePropertiesRel);
}
void TOpenXmlReader::OpenExtendedProperties() {
    OpenPackagePart(FNamespaces->ExtendedPropertiesRel, FNamespaces->ExtendedPropertiesNs);
}
void TOpenXmlReader::OpenCustomProperties() {
    OpenPackagePart(FNamespaces->CustomPropertiesRel, FNamespaces->CustomPropertiesNs);
}
void TOpenXmlReader::OpenShapeXml() {
    const std::u16string_view type = GetPackageTarget(ShapeXmlRel).empty() ? PictureXmlRel : ShapeXmlRel;
    OpenPackagePart(type, FNamespaces->SpreadsheetDrawing);
}

// ---- markup compatibility ----

bool TOpenXmlReader::RequirementsUnderstood(std::u16string_view required, std::u16string& firstUri) {
    // Split at runs of whitespace; leading whitespace is ignored, trailing whitespace leaves an empty
    // last prefix, and an empty text is one empty prefix. The empty URI is never understood, nor
    // is a prefix that is not declared: the choice then goes to the next branch or the fallback.
    size_t i = 0;
    auto isWs = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (i < required.size() && isWs(required[i])) ++i;
    // A choice that requires nothing at all (no text, or blanks) is told: it is never taken.
    if (i == required.size()) {
        NoteUnusableValue(u"Requires", required, TUnusableWhy::Undeclared);
        return false;
    }
    bool first = true;
    bool all = true;
    for (;;) {
        size_t j = i;
        while (j < required.size() && !isWs(required[j])) ++j;
        std::u16string uri;
        try {
            uri = Xml().ResolvePrefix(required.substr(i, j - i));
        } catch (const Exception&) {
            // Not declared: left as the empty URI. A writer declares every prefix it requires, so
            // the branch passed over for it may be the one the workbook was written with.
            if (j > i) NoteUnusableValue(u"Requires", required.substr(i, j - i), TUnusableWhy::Undeclared);
        }
        if (first) firstUri = uri;
        first = false;
        if (uri.empty() || !UnderstoodAt(FLevel, uri)) all = false;
        if (j >= required.size()) break;
        while (j < required.size() && isWs(required[j])) ++j;
        i = j;
    }
    return all;
}

void TOpenXmlReader::EnterBranch(std::u16string uri) {
    if (static_cast<int32_t>(FBranchNamespaces.size()) >= MaxBranchDepth) InvalidFile();
    FBranchNamespaces.push_back(std::move(uri));
    // An empty branch is over at once.
    if (FXml->IsEmptyElement()) CompleteBranch();
}

void TOpenXmlReader::EnterAlternateContent() {
    // Leaves the reader where the next read continues: inside the branch taken, or on the
    // AlternateContent's last tag when none is taken (the block then reads as absent).
    TXmlReader& x = *FXml;
    if (x.IsEmptyElement()) return;
    const std::u16string rawName(x.RawName());
    if (!x.Read()) RaiseNotWellFormed(u"the part ends inside <" + rawName + u">", true);
    for (;;) {
        if (x.IsEndElement()) {
            if (x.RawName() != rawName) MismatchedEndTag(rawName);
            return;
        }
        const int32_t id = TMcSwitch::LookupNameId(GetElementName());
        if (id == nidChoice) {
            std::u16string_view req;
            if (!x.TryGetAttribute(u"Requires", req)) req = {};
            std::u16string uri;
            if (RequirementsUnderstood(std::u16string(req), uri)) {
                EnterBranch(std::move(uri));
                return;
            }
        } else if (id == nidFallback) {
            EnterBranch(std::u16string());
            return;
        }
        x.Skip();
        if (!x.AtTag()) RaiseNotWellFormed(u"the part ends inside <" + rawName + u">", true);
    }
}

bool TOpenXmlReader::EndsBranch() {
    if (FBranchNamespaces.empty() || !FXml || !FXml->IsEndElement()) return false;
    const int32_t id = LookupNameId(GetElementName());
    if (id == nidChoice || id == nidFallback) return true;
    return FXml->LocalName() == u"AlternateContent" && FXml->NamespaceURI() == McNamespace;
}

void TOpenXmlReader::CompleteBranch() {
    // The entered branch is over: pass over the rest of its AlternateContent, nested blocks whole.
    TXmlReader& x = *FXml;
    FBranchNamespaces.pop_back();
    bool endOfBlock = x.LocalName() == u"AlternateContent";
    if (FObserver) FObserver->TagSkipped(x.LocalName());
    int32_t nested = 0;
    while (!endOfBlock) {
        if (!x.Read()) RaiseNotWellFormed(u"the part ends inside an AlternateContent element", true);
        if (FObserver) FObserver->TagSkipped(x.LocalName());
        if (x.LocalName() != u"AlternateContent" || x.IsEmptyElement()) continue;
        if (!x.IsEndElement()) ++nested;
        else if (nested == 0) endOfBlock = true;
        else --nested;
    }
}

namespace {

// Whether a tag's name as read (UTF-8) is the given one, without decoding it for every tag of a
// large part. Equal ASCII bytes are equal names: the decoder turns no other sequence into ASCII.
bool SameRawName(TXmlReader& xml, std::u16string_view name) {
    for (const char16_t c : name)
        if (c >= 0x80) return xml.RawName() == name;
    const std::string_view utf8 = xml.RawNameUtf8();
    if (utf8.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (static_cast<uint8_t>(utf8[i]) != name[i]) return false;
    return true;
}

} // namespace

bool TOpenXmlReader::NextTag() {
    if (!FXml) return false;
    // A loop, not recursion: a run of empty or unchosen blocks costs no stack.
    for (;;) {
        if (!FXml->Read()) return false;
        if (FXml->DeclaresNamespaces()) [[unlikely]]
            CheckDeclarations();
        if (FRootPending) [[unlikely]]
            CheckRoot();
        if (!FXml->IsEndElement() && FXml->LocalNameUtf8() == "AlternateContent") {
            if (static_cast<int32_t>(FBranchNamespaces.size()) >= MaxBranchDepth) InvalidFile();
            EnterAlternateContent();
            continue;
        }
        if (EndsBranch()) {
            CompleteBranch();
            continue;
        }
        return true;
    }
}

bool TOpenXmlReader::IsEmptyElement() const { return FXml && FXml->IsEmptyElement(); }
bool TOpenXmlReader::IsEndElement() const { return !FXml || FXml->IsEndElement(); }
// Without a part (none open, or one given up after a break) no element stands anywhere.
std::u16string_view TOpenXmlReader::GetRawElementName() { return FXml ? FXml->RawName() : std::u16string_view(); }
std::u16string_view TOpenXmlReader::GetLocalName() { return Xml().LocalName(); }
std::u16string TOpenXmlReader::GetElementNamespace() { return Xml().NamespaceURI(); }

std::u16string_view TOpenXmlReader::GetElementName() {
    TXmlReader& x = Xml();
    const std::u16string& uri = x.NamespaceURI();
    // Equality as bytes: the character-wise comparison of long URIs showed for every element.
    if (uri.size() == FMainNamespace.size() &&
        std::memcmp(uri.data(), FMainNamespace.data(), uri.size() * sizeof(char16_t)) == 0)
        return x.LocalName();
    // One buffer reused for every qualified name: no allocation per element once it has grown.
    FElementName.assign(uri);
    FElementName += u':';
    FElementName += x.LocalName();
    return FElementName;
}

char16_t TOpenXmlReader::GetElementNameChar() { return Xml().NameChar(); }

bool TOpenXmlReader::ReachEndTag(std::u16string_view open) {
    if (!FXml->AtTag()) EndsInside(open);
    if (EndsBranch()) {
        CompleteBranch();
        if (!NextTag()) EndsInside(open);
    }
    return FXml->IsEndElement();
}

void TOpenXmlReader::EndsInside(std::u16string_view open) {
    // The XML reader tells where its input breaks off: a move meets the same end as the one that
    // left the reader on no tag.
    if (FXml && !FXml->AtTag()) FXml->Read();
    RaiseNotWellFormed(u"the part ends inside <" + std::u16string(open) + u">", true);
}

void TOpenXmlReader::MovePastEnd() {
    try {
        NextTag();
    } catch (const EXmlNotWellFormed&) {
        // The input breaks off right after the element: it was read whole and stays the caller's,
        // who finishes it; the next move meets the same end and breaks there.
        if (!FXml || FXml->AtTag() || !FXml->InputEnded()) throw;
    }
}

void TOpenXmlReader::MismatchedEndTag(std::u16string_view open) {
    // The break is told with the part; the XML reader's note of the same end tag goes.
    const std::u16string& part = CurrentPartName();
    for (auto it = FUnexpected.begin(); it != FUnexpected.end(); ++it)
        if (it->Kind == IXmlNameNotes::MismatchedEndTag && it->Part == part) {
            if (--it->Count == 0) FUnexpected.erase(it);
            break;
        }
    RaiseNotWellFormed(u"the end tag </" + std::u16string(FXml->RawName()) + u"> stands where <" +
                       std::u16string(open) + u"> is to be closed");
}

bool TOpenXmlReader::AtEndTag(std::u16string_view rawName) {
    if (!FXml) return true;
    if (!ReachEndTag(rawName)) return false;
    if (!SameRawName(*FXml, rawName)) MismatchedEndTag(rawName);
    MovePastEnd();
    return true;
}

bool TOpenXmlReader::AtEndTagUtf8(std::string_view rawName) {
    if (!FXml) return true;
    if (!FXml->AtTag() || EndsBranch()) {
        std::u16string wide;
        AppendUtf8AsUtf16(wide, rawName.data(), rawName.size());
        if (!ReachEndTag(wide)) return false;
    } else if (!FXml->IsEndElement()) {
        return false;
    }
    // Names compare as decoded text: different malformed bytes may decode alike.
    const std::string_view name = FXml->RawNameUtf8();
    bool same = name.size() == rawName.size();
    for (size_t i = 0; same && i < name.size(); ++i) same = name[i] == rawName[i];
    if (!same) {
        std::u16string wide;
        AppendUtf8AsUtf16(wide, rawName.data(), rawName.size());
        if (FXml->RawName() != wide) MismatchedEndTag(wide);
    }
    MovePastEnd();
    return true;
}

bool TOpenXmlReader::AtEndTagPopLevel(std::u16string_view rawName) {
    if (!AtEndTag(rawName)) return false;
    PopUnderstoodLevel();
    return true;
}

void TOpenXmlReader::FinishLeafTag() {
    const std::u16string rawName(Xml().RawName());
    if (!NextTag()) {
        if (!FXml) InvalidFile();
        EndsInside(rawName);
    }
    if (FXml->IsEndElement() && FXml->RawName() == rawName) MovePastEnd();
}

void TOpenXmlReader::FinishElement() {
    if (Xml().IsEmptyElement()) {
        NextTag();
        return;
    }
    // Its own end tag stands at its depth: a child of the same name deeper down does not end it.
    const std::u16string rawName(FXml->RawName());
    const int32_t depth = FXml->Depth();
    for (;;) {
        if (!NextTag()) {
            if (!FXml) InvalidFile();
            EndsInside(rawName);
        }
        if (FXml->IsEndElement() && FXml->Depth() <= depth) {
            if (FXml->Depth() < depth || FXml->RawName() != rawName) MismatchedEndTag(rawName);
            break;
        }
    }
    MovePastEnd();
}

std::u16string TOpenXmlReader::ReadOuterXml() {
    std::u16string s = Xml().ReadOuterXml();
    if (s.empty()) InvalidFile();
    return s;
}

void TOpenXmlReader::SkipElement() {
    TXmlReader& x = Xml();
    if (x.IsEndElement()) InvalidFile();
    x.Skip();
}

std::u16string TOpenXmlReader::ReadInnerXml(bool xmlNesting) {
    std::u16string s = Xml().ReadInnerXml(xmlNesting);
    FXml->Read();
    return s;
}

std::u16string TOpenXmlReader::ReadElementText() { return Xml().ReadElementText(); }

double TOpenXmlReader::ReadElementDouble() {
    return ParseDouble(Xml().ReadElementTextView(), GetInvariantFormatSettings());
}

int32_t TOpenXmlReader::ReadElementInteger() { return Xml().ReadElementInteger(); }

TCellValue TOpenXmlReader::ReadElementCellValue() {
    const std::u16string_view text = Xml().ReadElementTextView();
    double d;
    if (TryParseDouble(text, d, GetInvariantFormatSettings())) return TCellValue(d);
    return TCellValue(static_cast<double>(TFormulaMessages::ParseErrorCode(text, true)));
}

TRichString TOpenXmlReader::ReadRichString() { return ReadRichStringItem(*this); }

bool TOpenXmlReader::AtEndOfPart() { return !FXml || FXml->Eof(); }

void TOpenXmlReader::PushUnderstoodLevel(TExcelFileFormat level) {
    FLevelStack.push_back(FLevel);
    FLevel = level;
}

void TOpenXmlReader::PopUnderstoodLevel() {
    if (FLevelStack.empty()) throw EArgumentOutOfRangeException();
    FLevel = FLevelStack.back();
    FLevelStack.pop_back();
}

std::u16string TOpenXmlReader::GetChoiceNamespace() const {
    return FBranchNamespaces.empty() ? std::u16string() : FBranchNamespaces.back();
}

// ---- attributes ----

bool TOpenXmlReader::AttributeView(std::u16string_view name, std::u16string_view& value) {
    if (!FXml || !FXml->TryGetAttribute(name, value)) return false;
    return !value.empty();
}

std::u16string TOpenXmlReader::GetAttribute(std::u16string_view name) {
    std::u16string_view v;
    return AttributeView(name, v) ? std::u16string(v) : std::u16string();
}

std::u16string TOpenXmlReader::GetAttributeNs(std::u16string_view name, std::u16string_view uri) {
    std::u16string_view v;
    if (!FXml || !FXml->TryGetAttribute(name, uri, v)) return {};
    return std::u16string(v);
}

std::u16string TOpenXmlReader::GetRelationshipAttribute(std::u16string_view name) {
    std::u16string id = GetAttributeNs(name, FNamespaces->RelationshipsNs);
    // Told here, where the reader still stands on the element that names it.
    if (!id.empty()) {
        HasRelationship(id);
    } else if (std::u16string_view v; FXml && FXml->TryGetAttribute(name, FNamespaces->RelationshipsNs, v)) {
        // Written empty: it names no relationship, and what it would lead to is left out.
        NoteUnusableValue(name, v, TUnusableWhy::Unmatched);
    }
    return id;
}

void TOpenXmlReader::TagPlace(int64_t& line, int64_t& column) {
    line = column = -1;
    if (FXml) FXml->LineColumnOf(FXml->TagOffset(), line, column);
}

bool TOpenXmlReader::WasOpened(std::u16string_view partName) const {
    return FOpenedParts.count(FoldNameCase(AbsolutePartName(partName))) != 0;
}

std::vector<std::u16string> TOpenXmlReader::UnopenedPartsOfContentType(std::u16string_view contentType) {
    std::vector<std::u16string> names;
    if (!FPackage) return names;
    const TZipFileList& entries = FPackage->Zip().Entries();
    for (int32_t i = 0; i < entries.Count(); ++i) {
        const std::u16string name = AbsolutePartName(entries.Items(i).Name);
        if (WasOpened(name)) continue;
        try {
            if (FPackage->ContentTypes().GetContentType(name) == contentType) names.push_back(name);
        } catch (const Exception&) {
            // A part without a content type is no part of that type.
        }
    }
    return names;
}

std::vector<std::pair<std::u16string, std::u16string>> TOpenXmlReader::UnreadParts() {
    std::vector<std::pair<std::u16string, std::u16string>> parts;
    if (!FPackage) return parts;
    const TZipFileList& entries = FPackage->Zip().Entries();
    for (int32_t i = 0; i < entries.Count(); ++i) {
        const std::u16string& entry = entries.Items(i).Name;
        if (!IsContentPartEntry(entry)) continue;
        const std::u16string name = AbsolutePartName(entry);
        if (FPackage->WasOpened(name)) continue;
        std::u16string contentType;
        try {
            contentType = FPackage->ContentTypes().GetContentType(name);
        } catch (const Exception&) {
        }
        parts.emplace_back(name, std::move(contentType));
    }
    return parts;
}

std::u16string TOpenXmlReader::UnreadPartDataDamage(std::u16string_view unreadPart) {
    if (!FPackage) return {};
    std::u16string_view entryName = unreadPart;
    if (!entryName.empty() && entryName.front() == u'/') entryName.remove_prefix(1);
    const TZipFileInfo* entry = FPackage->Zip().Entries().Find(entryName);
    if (!entry) return {};
    const TZipEntryPlace place{entry->LocalHeaderOffset, entry->DirectoryOffset};
    switch (FPackage->Zip().CheckEntryData(*entry)) {
    case TZippyReader::TEntryData::Sound: return {};
    case TZippyReader::TEntryData::ChecksumMismatch:
        return u"its data does not match its checksum (" + place.Text() + u")";
    case TZippyReader::TEntryData::Damaged: break;
    }
    return u"its data cannot be read whole (" + place.Text() + u")";
}

namespace {

std::u16string_view FolderOfPartForOwners(std::u16string_view part) {
    const size_t slash = part.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string_view() : part.substr(0, slash + 1);
}

std::u16string_view ParentFolderForOwners(std::u16string_view folder) {
    if (folder.size() <= 1) return {};
    return FolderOfPartForOwners(folder.substr(0, folder.size() - 1));
}

// How far a part's folder stands from another's: 0 the same folder, 1 one holds the other, 2 both
// in one folder below the root; -1 farther.
int FolderDistanceForOwners(std::u16string_view a, std::u16string_view b) {
    const auto same = [](std::u16string_view x, std::u16string_view y) { return AsciiEqualsIgnoreCase(x, y); };
    if (same(a, b)) return 0;
    const std::u16string_view pa = ParentFolderForOwners(a), pb = ParentFolderForOwners(b);
    if (same(pa, b) || same(a, pb)) return 1;
    if (!pa.empty() && pa != u"/" && same(pa, pb)) return 2;
    return -1;
}

// Whether a part's XML holds an attribute that names a relationship: one of the relationships
// namespace (r:id, r:embed, r:link, ...) or VML's o:relid. Such a part cannot be read whole without
// its relationships part, which a part that merely declares the namespace (as writers declare it on
// every sheet) can.
bool UsesRelationshipReferences(const TBytes& bytes) {
    static constexpr std::string_view Namespaces[] = {
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
        "http://purl.oclc.org/ooxml/officeDocument/relationships",
        "urn:schemas-microsoft-com:office:office",
    };
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || static_cast<unsigned char>(c) >= 0x80;
    };
    for (size_t at = text.find("xmlns:"); at != std::string_view::npos; at = text.find("xmlns:", at + 6)) {
        size_t end = at + 6;
        while (end < text.size() && isNameChar(text[end])) ++end;
        const std::string_view prefix = text.substr(at + 6, end - at - 6);
        while (end < text.size() && isSpace(text[end])) ++end;
        if (prefix.empty() || end >= text.size() || text[end] != '=') continue;
        ++end;
        while (end < text.size() && isSpace(text[end])) ++end;
        if (end >= text.size() || (text[end] != '"' && text[end] != '\'')) continue;
        const size_t close = text.find(text[end], end + 1);
        if (close == std::string_view::npos) break;
        const std::string_view uri = text.substr(end + 1, close - end - 1);
        const size_t kind = static_cast<size_t>(std::find(std::begin(Namespaces), std::end(Namespaces), uri) -
                                                std::begin(Namespaces));
        if (kind == std::size(Namespaces)) continue;
        // An attribute of that prefix: after white space inside a tag, "prefix:name =".
        const std::string qualified = std::string(prefix) + ':';
        for (size_t use = text.find(qualified); use != std::string_view::npos; use = text.find(qualified, use + 1)) {
            if (use == 0 || !isSpace(text[use - 1])) continue;
            size_t name = use + qualified.size(), nameEnd = name;
            while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
            const std::string_view local = text.substr(name, nameEnd - name);
            while (nameEnd < text.size() && isSpace(text[nameEnd])) ++nameEnd;
            if (local.empty() || nameEnd >= text.size() || text[nameEnd] != '=') continue;
            // Of the office namespace only the VML relationship id names one.
            if (kind < 2 || local == "relid") return true;
        }
    }
    return false;
}

// Parts of one kind share a folder and a name but for its digits (sheet1.xml, sheet2.xml).
bool SameKindOfPart(std::u16string_view a, std::u16string_view b) {
    const auto next = [](std::u16string_view s, size_t& i) {
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
        return i < s.size() ? AsciiToLower(s[i++]) : u'\0';
    };
    size_t i = 0, j = 0;
    while (true) {
        const char16_t x = next(a, i), y = next(b, j);
        if (x != y) return false;
        if (!x) return true;
    }
}

} // namespace

// The parts read whose lost relationships part is the likeliest way to an unread part. Those whose
// XML names relationships (r:id, r:embed, o:relid) that no longer resolve are the damaged ones, and
// named alone. Where none does: the parts near it in the folder tree that lack a relationships part
// their kind's other parts have; where none does, the sheets nearest to it and the parts beside it.
// None where a relationships part read is damaged: that, told already, is the likelier cause.
std::vector<std::u16string> TOpenXmlReader::OwnersLackingRelationships(std::u16string_view unreadPart) {
    std::vector<std::u16string> referring, near, naming, beside;
    if (!FPackage) return naming;
    const std::u16string_view folder = FolderOfPartForOwners(unreadPart);
    int nearest = 3;
    std::unordered_map<std::u16string, bool> refersOnce;
    const auto refers = [&](const std::u16string& name) {
        const auto [it, added] = refersOnce.emplace(name, false);
        if (added) {
            try {
                auto part = FPackage->OpenPart(name);
                it->second = part && UsesRelationshipReferences(StreamReadToEnd(part->Stream()));
            } catch (const Exception&) {
                // A part that does not read again names nothing here.
            }
        }
        return it->second;
    };
    const TZipFileList& entries = FPackage->Zip().Entries();
    for (int32_t i = 0; i < entries.Count(); ++i) {
        const std::u16string& entry = entries.Items(i).Name;
        if (!IsContentPartEntry(entry)) continue;
        const std::u16string name = AbsolutePartName(entry);
        if (!FPackage->WasOpened(name)) continue;
        if (FPackage->PartExists(RelationshipPartName(name))) {
            // A damaged relationships part, told as such, is the likelier way the part was lost:
            // no part that lacks one is guessed at.
            if (FPackage->GetRelationships(name).Damaged()) return {};
            continue;
        }
        // A part that names relationships in its XML and has no relationships part is the damaged
        // one, wherever it stands: its references no longer resolve.
        if (refers(name)) {
            referring.push_back(name);
            continue;
        }
        const int distance = FolderDistanceForOwners(FolderOfPartForOwners(name), folder);
        if (distance < 0) continue;
        if (!SameKindOfPart(name, unreadPart)) near.push_back(name);
        // A sheet leads to its pivot tables whether or not its XML names them. Writers that give
        // every part the plain XML type keep sheets in a folder of sheets.
        bool sheet = FolderOfPartForOwners(name).ends_with(u"sheets/");
        try {
            sheet = sheet || FPackage->ContentTypes().GetContentType(name).ends_with(u"sheet+xml");
        } catch (const Exception&) {
            // A part without a content type is told where it is opened.
        }
        if (sheet) {
            if (distance < nearest) naming.clear();
            if (distance <= nearest) {
                nearest = distance;
                naming.push_back(name);
            }
        } else if (distance == 0 && !SameKindOfPart(name, unreadPart)) {
            // A part of the unread one's own kind (printerSettings2.bin beside printerSettings1.bin)
            // does not lead to it.
            beside.push_back(name);
        }
    }
    // Parts of a kind that all name relationships and none of which has a relationships part were
    // written so (a writer that gives its pivot caches a records id and no records): not the loss
    // of one.
    const auto writtenSo = [&](const std::u16string& name) {
        int32_t alike = 0;
        for (int32_t i = 0; i < entries.Count(); ++i) {
            const std::u16string& entry = entries.Items(i).Name;
            if (!IsContentPartEntry(entry)) continue;
            const std::u16string other = AbsolutePartName(entry);
            if (other == name || !SameKindOfPart(other, name)) continue;
            if (FPackage->PartExists(RelationshipPartName(other)) || !refers(other)) return false;
            ++alike;
        }
        return alike > 0;
    };
    std::erase_if(referring, writtenSo);
    if (!referring.empty()) return referring;
    // Of parts that name nothing in their XML, the likelier ones lack a relationships part that
    // another part of their kind has and leads by without naming it there (a table to its query
    // table, a custom XML item to its properties): customXml/item1.xml beside items that have
    // theirs. A part of a kind that names its relationships (a pivot cache its records) and names
    // none has lost none.
    std::vector<std::u16string> unlike;
    for (const std::u16string& name : near) {
        for (int32_t i = 0; i < entries.Count(); ++i) {
            const std::u16string& entry = entries.Items(i).Name;
            if (!IsContentPartEntry(entry)) continue;
            const std::u16string other = AbsolutePartName(entry);
            if (other != name && SameKindOfPart(other, name) && FPackage->PartExists(RelationshipPartName(other)) &&
                !refers(other)) {
                unlike.push_back(name);
                break;
            }
        }
    }
    if (!unlike.empty()) return unlike;
    naming.insert(naming.end(), beside.begin(), beside.end());
    return naming;
}

bool TOpenXmlReader::NamesRelationshipOfType(std::u16string_view partName, std::u16string_view type) {
    if (!FPackage) return false;
    for (const TRelationship& rel : FPackage->GetRelationships(partName).Items())
        if (rel.Type == type) return true;
    return false;
}

bool TOpenXmlReader::HasRelationship(std::u16string_view id) {
    if (!FPackage || !FPart) return true;
    const std::u16string& source = FPart->PartName();
    if (FPackage->GetRelationships(source).Find(id)) return true;
    // A relationships part told broken has told what its lost relationships lead to.
    if (FBrokenRelationshipSources.count(source)) return false;
    if (!FReportedTargets.insert(source + u"\n" + std::u16string(id)).second) return false;
    int64_t line = -1, column = -1;
    TagPlace(line, column);
    TabuloTrace::Report([&] {
        const std::u16string relationshipPart = RelationshipPartName(source);
        std::u16string message = u"The part " + source + u" names the relationship \"" + ValueForMessage(id) + u"\"";
        if (FXml)
            message += u" at line " + FromUtf8(std::to_string(line)) + u", column " + FromUtf8(std::to_string(column));
        message += FPackage->PartExists(relationshipPart)
                       ? u", which its relationships part " + relationshipPart + u" does not hold"
                       : u", but it has no relationships part (" + relationshipPart + u" is missing)";
        message += u"; what it leads to is left out";
        if (!FFileName.empty()) message += u" (" + FFileName + u")";
        message += u".";
        return std::make_unique<TXlsxMissingPartError>(std::move(message), FFileName, source, line, column);
    });
    return false;
}

bool TOpenXmlReader::HasAttribute(std::u16string_view name) {
    std::u16string_view v;
    return AttributeView(name, v);
}

std::vector<TXlsxAttribute> TOpenXmlReader::GetAttributes() {
    std::vector<TXlsxAttribute> result;
    if (!FXml) return result;
    for (auto& a : FXml->GetAttributes()) {
        std::u16string uri = a.Prefix.empty() ? std::u16string() : FXml->ResolvePrefix(a.Prefix);
        result.push_back(TXlsxAttribute{std::move(uri), std::move(a.LocalName), std::move(a.Value), std::move(a.Prefix)});
    }
    return result;
}

} // namespace tabulo
