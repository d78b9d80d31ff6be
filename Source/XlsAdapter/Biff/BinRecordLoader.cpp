#include "Source/XlsAdapter/Biff/BinRecordLoader.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Biff/RecordNames.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"

namespace tabulo {

TBinRecordLoader::TBinRecordLoader(TWorkbookGlobals& globals, TSST& sst, IValueWorkbook* file,
                                   std::unique_ptr<TEncryptionData> encryption, TNameRecordList* names,
                                   TFunctionCache* functionCache, TFormatRecordList* formats,
                                   TVirtualReader* virtualReader)
    : TBaseRecordLoader(sst, file, std::move(encryption), names, functionCache, formats, virtualReader),
      FGlobals(globals), FDispatcher(std::make_unique<TRecordDispatcher>(*this, globals)) {}

TBinRecordLoader::~TBinRecordLoader() = default;

void TBinRecordLoader::SetWorkbookLoader(TWorkbookLoader* workbookLoader) {
    FDispatcher->SetWorkbookLoader(workbookLoader);
}

void TBinRecordLoader::BeginSection(TBaseSection* section) { FDispatcher->PushSection(section); }

void TBinRecordLoader::EndSection() { FDispatcher->PopSection(); }

void TBinRecordLoader::EndSheet() { FDispatcher->FinishSheetConditionalFormats(); }

namespace {

// The records a workbook cannot be read without: the frame of every section, the directory entry
// that the section of a sheet is found by, and the encryption.
bool IsFrameRecord(int32_t id) {
    return id == 0x0809 || id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x000A || id == 0x0085 ||
           id == 0x002F;
}

// Errors after which the stream cannot be read on.
bool BreaksTheStream(const Exception& e) {
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    if (!adapter) return false;
    const int32_t code = adapter->ErrorCode();
    return code == static_cast<int32_t>(TXlsErr::EndOfStreamReached) ||
           code == static_cast<int32_t>(TXlsErr::InvalidOleStreamOperation) ||
           code == static_cast<int32_t>(TXlsErr::UnsupportedOldVersion);
}

} // namespace

bool IsBofId(int32_t id) { return id == 0x0809 || id == 0x0009 || id == 0x0209 || id == 0x0409; }

std::u16string TBinRecordLoader::DescribeRecord(int32_t id, int64_t position) const {
    std::u16string text = DescribeBiffRecord(id, position);
    // A BOF begins a section: it belongs to none yet.
    if (IsBofId(id)) return text;
    if (FDispatcher->CurrentSheet()) {
        const TMessageArg args[] = {TMessageArg(GetSheetIndex() + 1)};
        text += StringFormatInvariant(u" of sheet {0}", args, 0);
    } else {
        text += u" of the workbook globals";
    }
    return text;
}

void TBinRecordLoader::ReportRecord(int32_t id, int64_t position, std::u16string_view what) {
    if (std::find(FReportedKinds.begin(), FReportedKinds.end(), id) != FReportedKinds.end()) return;
    FReportedKinds.push_back(id);
    TabuloTrace::Report([&] {
        std::u16string message = XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1);
        message += u": " + DescribeRecord(id, position);
        message += what;
        const int32_t sheet = IsBofId(id) ? -1 : FDispatcher->CurrentSheet() ? GetSheetIndex() + 1 : 0;
        return std::make_unique<TXlsDamagedRecordError>(std::move(message), id, position, sheet);
    });
}

void TBinRecordLoader::RaiseForRecord(const Exception& e, int32_t id, int64_t position) {
    FFailureNamed = true;
    const std::u16string place = DescribeRecord(id, position);
    if (const auto* token = dynamic_cast<const ETokenException*>(&e))
        throw ETokenException(e.Message() + u" (" + place + u")", token->ErrorCode(), token->Token());
    if (const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e))
        throw ETabuloXlsAdapterException(e.Message() + u" (" + place + u")", adapter->ErrorCode());
    if (const auto* core = dynamic_cast<const ETabuloCoreException*>(&e))
        throw ETabuloCoreException(e.Message() + u" (" + place + u")", core->ErrorCode());
    // A platform error (a range check of a read past the data) says nothing of where it arose.
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) + u" (" + place +
                                         u"): " + e.Message(),
                                     static_cast<int32_t>(TXlsErr::ErrorReadingRecord));
}

void TBinRecordLoader::RaiseForRecord(TXlsErr code, int32_t id, int64_t position) {
    RaiseForRecord(ETabuloXlsAdapterException(XlsMessages::FormatMessage(code, {}, -1), static_cast<int32_t>(code)), id,
                   position);
}

void TBinRecordLoader::LeaveOutFailedRecord(const Exception& e, int32_t id, int64_t position, bool unsettled) {
    if (FFailureNamed || EndsTheLoad(e)) throw;
    if (unsettled || IsFrameRecord(id) || BreaksTheStream(e)) RaiseForRecord(e, id, position);
    // The records that an unfinished record left pointing at it must not take it for theirs.
    FDispatcher->Info().LastFormula = nullptr;
    ReportRecord(id, position, u" cannot be read whole and is left out from where reading stopped: " + e.Message());
}

void TBinRecordLoader::RaiseForUnreadRecord(const Exception& e, int32_t id, int64_t position) {
    if (FFailureNamed || EndsTheLoad(e)) throw;
    RaiseForRecord(e, id, position);
}

void TBinRecordLoader::ReportShortRecord(int32_t id, int64_t position, size_t size, size_t fixedSize) {
    const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(size)), TMessageArg(static_cast<int64_t>(fixedSize))};
    ReportRecord(id, position,
                 StringFormatInvariant(u" holds {0} of the {1} bytes of its fields: the fields past its end read as "
                                       u"their defaults",
                                       args, 1));
}

} // namespace tabulo
