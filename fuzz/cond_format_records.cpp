// Conditional-format and validation records of a BIFF8 sheet as the record switch hands them over:
// the input is a run of records (u16 id, u16 length, body; a length past the input takes what is
// left). The low three bits of an id choose the record: 0 CONDFMT, 1 CONDFMT12, 2 CF, 3 CF12,
// 4 CFEX, 5 DV, 6 DVAL, 7 DV with a CONTINUE (the next record's body); the loader is finished at
// the end, moving the formats into a workbook list, and every rule and validation is read back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/CondFmtLoading.h"
#include "Source/XlsAdapter/Features/DataValidation.h"
#include "Source/XlsAdapter/Model/ContinuedRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"

using namespace tabulo;

namespace {

size_t Touch(const TParsedTokenList* tokens) { return tokens ? size_t(tokens->Count()) : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFunctionCache cache;
    TFormatRecordList formats;
    TDXFRecordList workbookDxfs;
    TConditionalFormatDXFList blocks;
    TDataValidationList validations;
    TXlsConditionalFormatLoader loader(blocks);
    TCfDecodeContext context;
    context.Cache = &cache;
    context.Formats = &formats;
    size_t pos = 0;
    size_t seen = 0;
    while (pos + 4 <= size) {
        const uint16_t id = uint16_t(data[pos] | data[pos + 1] << 8);
        size_t length = size_t(data[pos + 2] | data[pos + 3] << 8);
        pos += 4;
        if (length > size - pos) length = size - pos;
        const std::vector<uint8_t> body(data + pos, data + pos + length);
        pos += length;
        try {
            switch (id & 7) {
            case 0: loader.AddCondFmt(TxBaseRecord(0x01B0, body), 0); break;
            case 1: loader.AddCondFmt(TxBaseRecord(0x0879, body), 12); break;
            case 2: loader.AddCF(body, context); break;
            case 3: loader.AddCF12(body, context); break;
            case 4: loader.AddCFEx(body, formats); break;
            case 5:
            case 7: {
                TxBaseRecord record(0x01BE, body);
                if ((id & 7) == 7 && pos + 4 <= size) {
                    size_t more = size_t(data[pos + 2] | data[pos + 3] << 8);
                    if (more > size - pos - 4) more = size - pos - 4;
                    record.AddContinue(MakeRecord<TContinueRecord>(
                        0x003C, std::vector<uint8_t>(data + pos + 4, data + pos + 4 + more)));
                }
                auto v = std::make_unique<TDataValidation>();
                LoadDataValidationFromBiff8(record, *v, nullptr, cache);
                validations.Add(std::move(v));
                break;
            }
            default: validations.LoadHeader(body); break;
            }
        } catch (const Exception&) {
        }
    }
    try {
        loader.Finish(formats, workbookDxfs);
    } catch (const Exception&) {
    }
    for (int32_t b = 0; b < blocks.Count(); ++b)
        for (const auto& rule : blocks.GetItem(b).Rules) {
            seen += Touch(rule->Formula1.get()) + Touch(rule->Formula2.get());
            if (rule->DxfId >= workbookDxfs.Count()) __builtin_trap();
        }
    for (int32_t i = 0; i < validations.Count(); ++i) seen += size_t(validations.GetItem(i).Ranges->Count());
    return seen == size_t(-1);
}
