// Hostile input to the decryption layer: a compound file opened as an encrypted package, or a
// FILEPASS body followed by bytes that the engine it makes decrypts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Decryption.h"
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"

using namespace tabulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const std::vector<uint8_t> rest(data + 1, data + size);
    try {
        if (mode & 1) {
            TMemoryStream in{TBytes(rest)};
            TEncryptionData state(u"password");
            auto reader = OpenEncryptedPackage(in, state);
            uint8_t buffer[5000];
            while (reader->Read(buffer, sizeof buffer) > 0) {
            }
        } else {
            const size_t split = std::min<size_t>(rest.size(), mode >> 1 ? static_cast<size_t>(mode) : 54);
            const std::vector<uint8_t> body(rest.begin(), rest.begin() + static_cast<long>(split));
            std::vector<uint8_t> records(rest.begin() + static_cast<long>(split), rest.end());
            TEncryptionData state(u"password");
            SetupDecryption(state, body);
            // Forward reads of varied lengths, one step back, as a record stream does.
            int64_t offset = 0;
            for (size_t at = 0; at < records.size();) {
                const size_t n = std::min<size_t>(records.size() - at, 1 + records[at] * 7);
                state.Engine()->Decrypt(records, static_cast<int32_t>(at), static_cast<int32_t>(n),
                                        static_cast<int32_t>(n), offset);
                at += n;
                offset = static_cast<int64_t>(at) * 3;
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
