#pragma once
// The password state of one binary load or save and the interface of its encryption engines.
// The engines themselves (XOR obfuscation, RC4, RC4 CryptoAPI) derive from TEncryptionEngine.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

// The 16-bit password hash of XOR obfuscation, which sheet and revision protection records store
// too. Adapter error 53 for a password over 15 characters.
uint16_t XorPasswordVerifier(std::u16string_view password);

// A field of an encryption header (FILEPASS body, EncryptionInfo stream): a header too short for
// it is an encryption this library does not support (adapter error 54).
inline uint16_t EncryptionHeaderWord(std::span<const uint8_t> header, size_t at) {
    if (at > header.size() || header.size() - at < 2) XlsMessages::RaiseError(TXlsErr::UnsupportedEncryption);
    return LoadUInt16LE(header.data() + at);
}
inline uint32_t EncryptionHeaderCardinal(std::span<const uint8_t> header, size_t at) {
    if (at > header.size() || header.size() - at < 4) XlsMessages::RaiseError(TXlsErr::UnsupportedEncryption);
    return LoadUInt32LE(header.data() + at);
}

// A password's code units as UTF-16LE bytes, the form every key derivation hashes.
inline std::vector<uint8_t> PasswordBytes(std::u16string_view password) {
    std::vector<uint8_t> r(password.size() * 2);
    for (size_t i = 0; i < password.size(); ++i) StoreUInt16LE(r.data() + 2 * i, password[i]);
    return r;
}

class TEncryptionEngine {
public:
    virtual ~TEncryptionEngine() = default;
    // True when the password opens the file; an empty password means the default password.
    virtual bool CheckPassword(std::u16string_view password) = 0;
    // Decrypts data[start, start + count) in place. streamOffset is the absolute stream position
    // of data[0]; recordSize is the length of the record the bytes belong to (XOR only).
    virtual void Decrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                         int64_t streamOffset) = 0;
    // The same for writing.
    virtual void Encrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                         int64_t streamOffset) = 0;
    virtual uint8_t EncryptByte(uint8_t value, int64_t streamOffset, int32_t recordSize) = 0;
    virtual uint16_t EncryptWord(uint16_t value, int64_t streamOffset, int32_t recordSize) = 0;
    virtual uint32_t EncryptCardinal(uint32_t value, int64_t streamOffset, int32_t recordSize) = 0;
    // The whole FILEPASS record (header and body) for writing, and its size.
    virtual std::vector<uint8_t> BuildFilePass() = 0;
    virtual int32_t GetFilePassSize() = 0;
};

// How the last opened file was encrypted.
enum class TEncryptionMethod : int32_t { None, Xor, Rc4, Rc4CryptoApi, Standard, Agile };

class TEncryptionData {
public:
    TEncryptionData() = default;
    explicit TEncryptionData(std::u16string password) : FPassword(std::move(password)) {}

    const std::u16string& Password() const { return FPassword; }
    void SetPassword(std::u16string password) { FPassword = std::move(password); }

    // Null while the stream is not encrypted.
    TEncryptionEngine* Engine() const { return FEngine.get(); }
    void SetEngine(std::unique_ptr<TEncryptionEngine> engine) { FEngine = std::move(engine); }

    int32_t GetFilePassSize() const { return FEngine ? FEngine->GetFilePassSize() : 0; }

    // The password event: asked for the password to open when neither the default password nor
    // the given one fits. The handler replaces the text it is handed.
    std::function<void(std::u16string& password)> PasswordEvent;
    bool HasPasswordEvent() const { return static_cast<bool>(PasswordEvent); }
    void FirePasswordEvent(std::u16string& password) const {
        if (PasswordEvent) PasswordEvent(password);
    }

    // Told the method once a password has opened the file, so that the file object can say how
    // the workbook it holds was protected after the load's own state is gone.
    std::function<void(TEncryptionMethod method)> MethodFound;
    void ReportMethod(TEncryptionMethod method) const {
        if (MethodFound) MethodFound(method);
    }

    // Length of the record being written; the XOR engine keys on it.
    int32_t ActualRecordLen = 0;

private:
    std::u16string FPassword;
    std::unique_ptr<TEncryptionEngine> FEngine;
};

} // namespace tabulo
