// What the workbook keeps of its source file without reading it: custom XML parts, the macro
// project, the other streams of a binary workbook's compound file and the package parts of an
// xlsx file; and the connections part, read when asked for.
#include <algorithm>

#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Features/CustomXmlEncoding.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/XlsxPackageParts.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

constexpr int32_t ParamPosition = 26;
constexpr std::u16string_view MacroStorage = u"_VBA_PROJECT_CUR";
constexpr std::u16string_view UserNamesStream = u"User Names";

// The path ListStreams gives the macro storage of a compound file ("\0Root Entry\0_VBA_PROJECT_CUR"),
// or empty when the file has none.
std::u16string MacroStoragePath(TOle2File& ole) {
    std::u16string marker = u"\0";
    marker += MacroStorage;
    marker += u'\0';
    for (const std::u16string& path : ole.ListStreams()) {
        const size_t at = path.find(marker);
        if (at != std::u16string::npos) return path.substr(0, at + marker.size() - 1);
    }
    return {};
}

// The kept compound file is read as a probe reads, reporting nothing: what the file it was copied
// from contradicts itself about was told when that file was read, and the copy keeps some of it (an
// entry's raw fields, the mini stream) at places of the copy that the user's file does not have.
constexpr bool KeptCopyQuiet = true;

bool HasStream(TOle2File& ole, std::u16string_view name) {
    for (const std::u16string& path : ole.ListStreams()) {
        const size_t cut = path.rfind(u'\0');
        if (cut != std::u16string::npos && std::u16string_view(path).substr(cut + 1) == name) return true;
    }
    return false;
}

} // namespace

// ---- custom XML ----

int32_t TXlsFile::CustomXmlCount() {
    CheckWorkbookLoaded();
    return Globals().CustomXmlData.Count();
}

void TXlsFile::AddCustomXmlPart(const TCustomXmlPart& part) {
    CheckWorkbookLoaded();
    // The text is stored in the encoding its declaration names (UTF-8 without one), without a
    // byte-order mark; a declaration naming an unknown encoding is rewritten to name UTF-8.
    std::u16string text = part.Xml;
    const int32_t codePage = DetectDeclaredEncoding(text, 65001);
    const std::string bytes = TCodePages::Encode(codePage, text);
    auto storage = std::make_unique<TCustomDataStorage>(u"", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const std::u16string ns = FStrictOoxml ? u"http://purl.oclc.org/ooxml/officeDocument/customXml"
                                           : u"http://schemas.openxmlformats.org/officeDocument/2006/customXml";
    std::u16string props = u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
                           u"<ds:datastoreItem ds:itemID=\"" +
                           GuidToBracedString(part.ItemID) + u"\" xmlns:ds=\"" + ns + u"\"><ds:schemaRefs>";
    for (const std::u16string& uri : part.SchemaRefs)
        props += u"<ds:schemaRef ds:uri=\"" + EscapeXmlAttributeValue(uri) + u"\"/>";
    props += u"</ds:schemaRefs></ds:datastoreItem>";
    storage->Props.push_back(TCustomDataStorageProp::Create(u"", std::move(props)));
    Globals().CustomXmlData.Add(std::move(storage));
}

TCustomXmlPart TXlsFile::GetCustomXmlPart(int32_t index) {
    CheckFileOpen();
    CheckRange(index, 1, Globals().CustomXmlData.Count(), ParamPosition);
    TCustomXmlPart part;
    tabulo::GetCustomXmlPart(Globals().CustomXmlData.Items(index - 1), part);
    return part;
}

void TXlsFile::DeleteCustomXmlPart(int32_t index) {
    CheckFileOpen();
    CheckRange(index, 1, Globals().CustomXmlData.Count(), ParamPosition);
    Globals().CustomXmlData.Delete(index - 1);
}

void TXlsFile::SetXmlMaps(const IXmlMap* maps) {
    CheckFileOpen();
    // Assigning a map to itself would clear it first.
    if (maps == Globals().XmlMaps.get()) return;
    Globals().XmlMaps->Assign(maps);
}

int32_t TXlsFile::GetXmlMapsValue(int32_t which) {
    CheckFileOpen();
    // The selectors follow the holder's own order: schemas first, then the maps that use them.
    CheckRange(which, 1, 2, TbuParam::Index);
    const IXmlMap& maps = *Globals().XmlMaps;
    return which == 1 ? maps.SchemaCount() : maps.MapCount();
}

// ---- the macro project and the kept compound file ----

bool TXlsFile::HasMacros() const {
    CheckFileOpen();
    return FHasMacros || Globals().HasVbaProject();
}

bool TXlsFile::HasVbaProject() { return !FVbaProject->empty(); }

void TXlsFile::SetVbaProject(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    *FVbaProject = std::vector<uint8_t>(bytes.begin(), bytes.end());
    FHasMacros = true;
}

std::vector<uint8_t> TXlsFile::GetVbaProject() {
    CheckFileOpen();
    if (!FVbaProject->empty()) return *FVbaProject;
    if (FKeptStreams->empty()) return {};
    TMemoryStream input(*FKeptStreams);
    TOle2File ole(input, KeptCopyQuiet);
    const std::u16string path = MacroStoragePath(ole);
    if (path.empty()) return {};
    TMemoryStream output;
    ole.ExtractStorage(path, output);
    return output.TakeBytes();
}

void TXlsFile::DropKeptStreams(std::span<const std::u16string> names) {
    if (FKeptStreams->empty()) return;
    TMemoryStream input(*FKeptStreams);
    TMemoryStream output;
    {
        TOle2File ole(input, KeptCopyQuiet);
        ole.PrepareForWrite(output, u"Workbook", names);
        ole.Finish();
    }
    *FKeptStreams = output.TakeBytes();
}

void TXlsFile::RemoveVbaProject() {
    CheckFileOpen();
    FHasMacros = false;
    Globals().SetHasVbaProject(false);
    FVbaProject->clear();
    const std::u16string drop[] = {std::u16string(MacroStorage)};
    DropKeptStreams(drop);
}

bool TXlsFile::HasUserNames() {
    CheckFileOpen();
    if (FKeptStreams->empty()) return false;
    TMemoryStream input(*FKeptStreams);
    TOle2File ole(input, KeptCopyQuiet);
    return HasStream(ole, UserNamesStream);
}

void TXlsFile::RemoveUserNames() {
    CheckFileOpen();
    const std::u16string drop[] = {std::u16string(UserNamesStream)};
    DropKeptStreams(drop);
}

bool TXlsFile::HasPackageParts() {
    CheckFileOpen();
    return !Globals().KeptParts.empty();
}

void TXlsFile::ClearPackageParts() {
    CheckFileOpen();
    Globals().ClearPackageParts();
}

std::shared_ptr<TDataConnections> TXlsFile::GetDataConnections() {
    CheckWorkbookLoaded();
    if (Globals().ConnectionsXml.empty()) return nullptr;
    return ParseXlsxConnections(Globals().ConnectionsXml, FStrictOoxml);
}

} // namespace tabulo
