#pragma once
// The encryption factory: every hash, HMAC, AES transform, random byte and Base64 decoding that the
// decryption of packages and binary workbooks needs goes through the one factory in the global slot.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

class THashAlgorithm {
public:
    virtual ~THashAlgorithm() = default;
    // Digest size in bits.
    virtual int32_t GetHashSize() const = 0;
    virtual std::vector<uint8_t> ComputeHash(std::span<const uint8_t> bytes) = 0;
};

class THMAC {
public:
    virtual ~THMAC() = default;
    // The HMAC of everything the stream yields from its position.
    virtual std::vector<uint8_t> ComputeHash(TStream& stream) = 0;
};

// Cipher modes, with their CryptoAPI values; CFB is CFB with 8-bit feedback.
enum TCryptoCipherMode : int32_t { cmCBC = 1, cmECB = 2, cmOFB = 3, cmCFB = 4, cmCTS = 5 };
// Padding mode 3 strips trailing zero bytes after a final decryption; others change nothing.
constexpr int32_t ZeroPadding = 3;

class IAesTransform {
public:
    virtual ~IAesTransform() = default;
    int32_t GetBlockSize() const { return 16; }
    // Decrypts data[0, length) in place. With final set, a length that is no multiple of 16 is
    // rounded up (the buffer must hold the rounded length); outLength reports the bytes kept.
    virtual void Decrypt(uint8_t* data, int32_t length, int32_t& outLength, bool final) = 0;
    // Encrypts in place; with final set the length is rounded up and the added bytes zeroed.
    virtual void Encrypt(uint8_t* buffer, int32_t length, int32_t& outLength, bool final, int32_t bufferSize) = 0;
};

class TAESEngine {
public:
    void SetKeySize(int32_t bits) { FKeySize = bits; }
    void SetCipherMode(int32_t mode) { FCipherMode = mode; }
    void SetPaddingMode(int32_t mode) { FPaddingMode = mode; }
    int32_t GetKeySize() const { return FKeySize; }
    int32_t GetPaddingMode() const { return FPaddingMode; }
    int32_t GetCipherMode() const { return FCipherMode; }
    // Raise core error 0 for a key size other than 128, 192, 256 bits or a mode outside 1..5.
    std::shared_ptr<IAesTransform> CreateEncryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv);
    std::shared_ptr<IAesTransform> CreateDecryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv);

private:
    int32_t FKeySize = 128;
    int32_t FCipherMode = cmCBC;
    int32_t FPaddingMode = 0;
};

class TEncryptionFactory {
public:
    virtual ~TEncryptionFactory() = default;
    virtual std::unique_ptr<THMAC> CreateHMACSHA1(std::span<const uint8_t> key);
    virtual std::unique_ptr<TAESEngine> CreateAESEngine();
    // 160, 256 or 512 bits; any other size raises core error 0.
    virtual std::unique_ptr<THashAlgorithm> CreateSHA(int32_t bits);
    virtual std::vector<uint8_t> GetRandomBytes(int32_t count);
    // Empty text gives no bytes; text that is no Base64 raises EConvertError.
    virtual std::vector<uint8_t> Base64ToBytes(std::u16string_view text);
};

// Replaces (and frees) the factory in the slot.
void SetEncryptionFactory(std::unique_ptr<TEncryptionFactory> factory);
// The factory in the slot; the library fills it with its own at start-up.
TEncryptionFactory& GetEncryptionFactory();

} // namespace tabulo
