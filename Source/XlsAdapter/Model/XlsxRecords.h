#pragma once
// Records that exist only in xlsx form: no record image of the binary format, nothing to save there.
#include <string>
#include <vector>

#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TXlsxBaseRecord : public TBaseRecord {
public:
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return ShallowClone(); }
    int32_t GetId() const override { return 0; }
    void SaveToStream(IDataStream&, const TSaveData&, int32_t) const override {}
    int32_t TotalSize() const override { return 0; }
    int32_t TotalSizeNoHeaders() const override { return 0; }
};

// One shared-string item: its text and formatting runs, first characters 0-based, in order.
class TxSSTRecord : public TXlsxBaseRecord {
public:
    std::u16string Text;
    std::vector<TRTFRun> Runs;

    TRecordPtr<TBaseRecord> ShallowClone() const override {
        auto r = MakeRecord<TxSSTRecord>();
        r->Text = Text;
        r->Runs = Runs;
        return r;
    }
};

} // namespace tabulo
