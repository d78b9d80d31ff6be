// Hostile formula bytes, NAME bodies and reference tables: every input either decodes or raises
// the library's exceptions; nothing reads outside the data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"

using namespace tabulo;

// Splits the input into a selector byte, a two-byte length and a body, and takes the selector
// modulo 4 to drive one of four readers. The first two decode the body as formula tokens, the
// third reads it as a name, the fourth as external reference tables. The function cache and name
// list are built anew on each call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    // Little-endian, so bytes 05 01 give 261; the value is not clamped and may exceed the size of
    // body.
    const int32_t cce = data[1] | data[2] << 8;
    const std::span<const uint8_t> body(data + 3, size - 3);
    TFunctionCache cache;
    TNameRecordList names;
    names.Add(TNameRecord::CreateFunctionName(u"_xlfn.AGGREGATE", true));
    try {
        switch (mode % 4) {
        case 0: {
            bool aggregate = false, subtotal = false;
            // Bit 0x10 can act as a separate flag because 16 is a multiple of 4: selectors 0x00
            // and 0x10 both land here.
            auto list = ConvertBiff8ToInternal(&names, 0, 0, aggregate, subtotal, cache, (mode & 0x10) != 0, cce, 0, body);
            list->Clone(false, nullptr);
            break;
        }
        case 1: {
            TReferences refs;
            refs.AddSupBook(TSupBookRecord::CreateSelf(2));
            TxBaseRecord sheets(0x0017, std::vector<uint8_t>{0x02, 0x00, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
            refs.AddExternSheet(sheets);
            TFormulaConvertBiff8ToInternal state;
            state.SetReferences(&refs);
            state.ConvertSimple(&names, 0, cache, false, cce, 0, body, 0);
            break;
        }
        case 2:
            names.Add(TNameRecord::CreateFromBiff(&names, NameRecordId, body, cache));
            names.AddComment(body);
            break;
        case 3: {
            TReferences refs;
            refs.AddSupBook(MakeRecord<TSupBookRecord>(TSupBookRecord::RecordId, std::vector<uint8_t>(body.begin(), body.end())));
            TxBaseRecord sheets(0x0017, std::vector<uint8_t>(body.begin(), body.end()));
            refs.AddExternSheet(sheets);
            // The table is built from input bytes, so 16 caps the lookups; odd indexes pass true.
            for (int32_t i = 0; i < refs.ExternRefCount() && i < 16; ++i) refs.GetSheetReferenceText(i, nullptr, (i & 1) != 0);
            refs.SupBook(0).GetLinkText();
            break;
        }
        }
    } catch (const Exception&) {
    }
    return 0;
}
