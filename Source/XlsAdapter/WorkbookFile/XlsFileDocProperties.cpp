// Document properties: the property sets of a binary workbook's compound file, the property texts
// of packages, custom properties, and the other streams of the compound file kept for writing.
#include <algorithm>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PropertySets.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// Ids from here on address the document-summary set.
constexpr int32_t DocumentSummaryBase = 0xFFFF;

// The ids GetUsedDocumentProperties lists with the standard-only option.
bool IsStandardId(int32_t id) {
    return (id >= 2 && id <= 8) || id == 12 || id == TFilePropIds::Category || id == TFilePropIds::Manager ||
           id == TFilePropIds::Company || id == TFilePropIds::ContentStatus || id == TFilePropIds::Version;
}

// The text field of the package holders that an id names; null for an id they do not hold.
std::u16string* FieldOf(TCoreFileProps* core, TExtendedFileProps* extended, int32_t id) {
    using namespace TFilePropIds;
    if (id == Template || id == Manager || id == Company) {
        if (!extended) return nullptr;
        return id == Template ? &extended->Template : id == Manager ? &extended->Manager : &extended->Company;
    }
    if (!core) return nullptr;
    switch (id) {
    case Title: return &core->Title;
    case Subject: return &core->Subject;
    case Creator: return &core->Creator;
    case Keywords: return &core->Keywords;
    case Description: return &core->Description;
    case LastModifiedBy: return &core->LastModifiedBy;
    case Revision: return &core->Revision;
    case LastPrinted: return &core->LastPrinted;
    case Created: return &core->Created;
    case Modified: return &core->Modified;
    case Application: return &core->Application;
    case Category: return &core->Category;
    case ContentStatus: return &core->ContentStatus;
    case Version: return &core->Version;
    default: return nullptr;
    }
}

constexpr int32_t KnownIds[] = {TFilePropIds::Title,        TFilePropIds::Subject,       TFilePropIds::Creator,
                                TFilePropIds::Keywords,     TFilePropIds::Description,   TFilePropIds::Template,
                                TFilePropIds::LastModifiedBy, TFilePropIds::Revision,    TFilePropIds::LastPrinted,
                                TFilePropIds::Created,      TFilePropIds::Modified,      TFilePropIds::Application,
                                TFilePropIds::Category,     TFilePropIds::Manager,       TFilePropIds::Company,
                                TFilePropIds::ContentStatus, TFilePropIds::Version};

} // namespace

void TXlsFile::KeepOtherStreamsAfterLoad(TOle2File& ole) {
    if (!ole.TrySelectStream(u"Workbook", true)) return;
    // The copy leaves the workbook stream empty; a write puts the new workbook there. A directory
    // the copy cannot follow costs the kept streams, never the workbook that was read.
    try {
        TMemoryStream kept;
        ole.PrepareForWrite(kept, u"Workbook");
        ole.Finish();
        *FKeptStreams = kept.TakeBytes();
    } catch (const Exception& e) {
        FKeptStreams->clear();
        TabuloTrace::Report([&] {
            return std::make_unique<TXlsDamagedRecordError>(e.Message(), 0);
        });
    }
    // The property sets are read when first asked for; with someone listening they are read now,
    // so that a property they cannot read is reported with the open that found it.
    if (TabuloTrace::HasListeners())
        for (const auto set : {TDocumentProperties::Summary, TDocumentProperties::DocumentSummary,
                               TDocumentProperties::UserDefined})
            DocumentProperties().Get(set, *FKeptStreams);
}

void TXlsFile::ForgetDocumentProperties() {
    if (SharesModel()) {
        // The file this copy was made from keeps what it shares.
        FFileProps = std::make_shared<TFileProps>();
        FKeptStreams = std::make_shared<std::vector<uint8_t>>();
        FVbaProject = std::make_shared<std::vector<uint8_t>>();
        StopSharingModel();
        return;
    }
    FFileProps->Clear();
    FKeptStreams->clear();
    FVbaProject->clear();
    DocumentProperties().Forget();
}

std::u16string TXlsFile::GetDocumentPropertyText(int32_t propertyId) {
    const bool second = propertyId >= DocumentSummaryBase;
    const TOle2Properties* set = DocumentProperties().Get(
        second ? TDocumentProperties::DocumentSummary : TDocumentProperties::Summary, *FKeptStreams);
    if (!set) return {};
    const int64_t id = second ? int64_t(propertyId) - DocumentSummaryBase : propertyId;
    if (id < 0 || id > UINT32_MAX) return {};
    return set->GetText(static_cast<uint32_t>(id));
}

std::u16string TXlsFile::GetStandardDocumentProperty(int32_t propertyId) {
    if (const std::u16string* field =
            FieldOf(FFileProps->CoreProps.get(), FFileProps->ExtendedProps.get(), propertyId))
        return *field;
    return GetDocumentPropertyText(propertyId);
}

void TXlsFile::SetStandardDocumentProperty(int32_t propertyId, std::u16string_view text) {
    CheckFileOpen();
    if (!FFileProps->CoreProps || !FFileProps->ExtendedProps) {
        // The holders start from what the compound file says.
        auto core = std::make_unique<TCoreFileProps>();
        auto extended = std::make_unique<TExtendedFileProps>();
        for (int32_t id : KnownIds)
            if (std::u16string* field = FieldOf(core.get(), extended.get(), id)) *field = GetDocumentPropertyText(id);
        if (!FFileProps->CoreProps) FFileProps->CoreProps = std::move(core);
        if (!FFileProps->ExtendedProps) FFileProps->ExtendedProps = std::move(extended);
    }
    TCoreFileProps& core = *FFileProps->CoreProps;
    std::u16string* field = FieldOf(&core, FFileProps->ExtendedProps.get(), propertyId);
    if (!field) return;
    *field = std::u16string(text);
    switch (propertyId) {
    case TFilePropIds::LastModifiedBy: core.LastModifiedBySet = true; break;
    case TFilePropIds::Created: core.CreatedSet = true; break;
    case TFilePropIds::Modified: core.ModifiedSet = true; break;
    case TFilePropIds::Application: core.ApplicationSet = true; break;
    default: break;
    }
}

std::vector<int32_t> TXlsFile::GetUsedDocumentProperties(bool onlyStandard) {
    std::vector<int32_t> ids;
    if (FFileProps->CoreProps || FFileProps->ExtendedProps) {
        for (int32_t id : KnownIds) {
            const std::u16string* field = FieldOf(FFileProps->CoreProps.get(), FFileProps->ExtendedProps.get(), id);
            if (field && !field->empty() && (!onlyStandard || IsStandardId(id))) ids.push_back(id);
        }
        return ids;
    }
    for (TDocumentProperties::TSet set : {TDocumentProperties::Summary, TDocumentProperties::DocumentSummary}) {
        const TOle2Properties* properties = DocumentProperties().Get(set, *FKeptStreams);
        if (!properties) continue;
        std::vector<int32_t> found;
        for (const auto& [id, value] : properties->Properties()) {
            if (id <= TOle2Properties::CodePageId) continue;
            const int64_t full = set == TDocumentProperties::Summary ? int64_t(id) : int64_t(id) + DocumentSummaryBase;
            if (full > INT32_MAX || properties->GetText(id).empty()) continue;
            if (!onlyStandard || IsStandardId(static_cast<int32_t>(full))) found.push_back(static_cast<int32_t>(full));
        }
        std::sort(found.begin(), found.end());
        ids.insert(ids.end(), found.begin(), found.end());
    }
    return ids;
}

namespace {

// The user-defined section of the document-summary stream as custom properties: names from its
// dictionary; values of kinds that have no text form are left out.
void LoadCustomProperties(const TOle2Properties* section, TCustomFileProps& custom) {
    if (!section) return;
    const TPropertyList& all = section->Properties();
    const auto dictionary = all.find(TOle2Properties::DictionaryId);
    if (dictionary == all.end()) return;
    for (const TOleProperty& entry : dictionary->second.Values) {
        if (entry.NameId <= static_cast<int32_t>(TOle2Properties::CodePageId)) continue;
        const auto value = all.find(static_cast<uint32_t>(entry.NameId));
        if (value == all.end()) continue;
        int32_t kind = CustomPropertyOther;
        std::u16string text = TOle2Properties::GetTypedText(value->second, kind);
        if (kind == CustomPropertyOther) continue;
        custom.Add(entry.Text, TCustomFileProps::DefaultFmtId, std::move(text), kind, {}, entry.NameId);
    }
}

} // namespace

std::vector<std::u16string> TXlsFile::GetCustomPropertyNames() {
    if (!FFileProps->CustomProps) {
        auto custom = std::make_unique<TCustomFileProps>();
        LoadCustomProperties(DocumentProperties().Get(TDocumentProperties::UserDefined, *FKeptStreams), *custom);
        FFileProps->CustomProps = std::move(custom);
    }
    return FFileProps->CustomProps->GetNames();
}

bool TXlsFile::GetCustomProperty(std::u16string_view name, TDocumentCustomProperty& value) {
    GetCustomPropertyNames();
    return FFileProps->CustomProps->GetByName(name, value);
}

void TXlsFile::SetCustomProperty(std::u16string_view name, int32_t type, bool linked, std::u16string_view value) {
    GetCustomPropertyNames();
    TCustomFileProps& custom = *FFileProps->CustomProps;
    TDocumentCustomProperty existing;
    // A property keeps its id when it is set again; a new one takes the next free id.
    const int32_t id = custom.GetByName(name, existing) ? existing.PropertyId : custom.MaxPropertyId() + 1;
    custom.SetProperty(name, type, id, value);
    if (linked && !value.empty()) {
        custom.GetByName(name, existing);
        custom.AddTyped(existing.Name, existing.FmtId, existing.ValueElement, existing.Value, existing.PropertyType,
                        std::u16string(value), existing.PropertyId);
    }
}

void TXlsFile::ClearDocumentProperties() {
    CheckFileOpen();
    FFileProps->Clear();
    DocumentProperties().Forget();
    if (FKeptStreams->empty()) return;
    TMemoryStream input(*FKeptStreams);
    TMemoryStream output;
    {
        // Probing: the kept copy's damage was told when the file was read (see XlsFileKeptParts.cpp).
        TOle2File ole(input, true);
        const std::u16string drop[] = {u"\u0005SummaryInformation"};
        ole.PrepareForWrite(output, u"Workbook", drop);
        ole.Finish();
    }
    *FKeptStreams = output.TakeBytes();
}

} // namespace tabulo
