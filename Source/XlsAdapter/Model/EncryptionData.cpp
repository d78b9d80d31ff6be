/*
 * Computes the 16-bit verifier of a password from its characters, its length and a constant.
 */
#include "Source/XlsAdapter/Model/EncryptionData.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

uint16_t XorPasswordVerifier(std::u16string_view password) {
    if (password.size() > 15) XlsMessages::RaiseError(TXlsErr::PasswordTooLong);
    uint16_t v = 0;
    for (size_t k = 0; k < password.size(); ++k) {
        const uint32_t c = static_cast<uint32_t>(password[k]) << (k + 1);
        // Bits shifted past the fifteenth wrap round to the bottom: 0x4000 shifted by 1 is 0x8000
        // and becomes 1.
        v = static_cast<uint16_t>(v ^ ((c & 0x7FFF) | (c >> 15)));
    }
    return static_cast<uint16_t>(v ^ password.size() ^ 0xCE4B);
}

} // namespace tabulo
