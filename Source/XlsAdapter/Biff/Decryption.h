#pragma once
// Decryption of BIFF8 workbook streams protected with a password to open: XOR obfuscation, RC4
// and RC4 CryptoAPI, built from the FILEPASS record.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Crypto/Crypto.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"

namespace tabulo {

// The default password of the format, standing for an empty one.
inline constexpr std::u16string_view DefaultBiffPassword = u"VelvetSweatshop";

// Bodies of these records are stored unencrypted (BOUNDSHEET keeps its first 4 bytes plain).
bool IsRecordNeverEncrypted(int32_t id);

// An engine that encrypts a single value as its little-endian bytes at their place in the stream.
class TBytewiseEncryptionEngine : public TEncryptionEngine {
public:
    uint8_t EncryptByte(uint8_t value, int64_t streamOffset, int32_t recordSize) override;
    uint16_t EncryptWord(uint16_t value, int64_t streamOffset, int32_t recordSize) override;
    uint32_t EncryptCardinal(uint32_t value, int64_t streamOffset, int32_t recordSize) override;
};

class TXorEncryption : public TBytewiseEncryptionEngine {
public:
    // Adapter error 53 for a password over 15 characters.
    TXorEncryption(uint16_t key, uint16_t verifier, std::u16string_view password);
    static uint16_t PasswordKey(std::u16string_view password);

    bool CheckPassword(std::u16string_view password) override;
    void Decrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                 int64_t streamOffset) override;
    void Encrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                 int64_t streamOffset) override;
    std::vector<uint8_t> BuildFilePass() override;
    int32_t GetFilePassSize() override { return 10; }

private:
    void MakeArray(std::u16string_view password);
    uint16_t FKey, FVerifier;
    uint8_t FArray[16] = {};
};

class TRC4EncryptionEngine : public TBytewiseEncryptionEngine {
public:
    void Decrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                 int64_t streamOffset) override;
    void Encrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                 int64_t streamOffset) override;
    std::vector<uint8_t> BuildFilePass() override;

protected:
    explicit TRC4EncryptionEngine(std::span<const uint8_t> filePassBody) : FFilePass(filePassBody.begin(), filePassBody.end()) {}
    virtual void DeriveBlockKey(uint32_t block) = 0;
    crypto::TTabuloRC4 FRC4;
    int64_t FBlock = -1;
    int64_t FOffset = 0;

private:
    std::vector<uint8_t> FFilePass;
};

// RC4 with MD5 keys (FILEPASS type 1, major version 1).
class TStandardEncryption : public TRC4EncryptionEngine {
public:
    explicit TStandardEncryption(std::span<const uint8_t> filePassBody);
    bool CheckPassword(std::u16string_view password) override;
    int32_t GetFilePassSize() override { return 58; }

protected:
    void DeriveBlockKey(uint32_t block) override;

private:
    uint8_t FSalt[16], FVerifier[16], FVerifierHash[16];
    uint8_t FKeyBase[5] = {};
};

// RC4 CryptoAPI with SHA-1 keys (FILEPASS type 1, major version 2, 3 or 4).
class TStrongEncryption : public TRC4EncryptionEngine {
public:
    // Adapter error 54 for flags, algorithms or sizes other than RC4 with SHA-1.
    explicit TStrongEncryption(std::span<const uint8_t> filePassBody);
    bool CheckPassword(std::u16string_view password) override;
    int32_t GetFilePassSize() override { return 204; }

protected:
    void DeriveBlockKey(uint32_t block) override;

private:
    std::vector<uint8_t> FSalt, FVerifier, FVerifierHash, FH0;
    int32_t FKeyBytes = 5;
};

enum class TFilePassKind { Xor, RC4, RC4CryptoApi };
TFilePassKind GetFilePassKind(std::span<const uint8_t> body);
// The engine for a FILEPASS body; the password is used by XOR only (empty: the default password).
std::unique_ptr<TEncryptionEngine> CreateEngine(std::span<const uint8_t> filePassBody, std::u16string_view password);

// The password tries at FILEPASS: the default password, then the given one, then the password
// event once; on success the engine is left in the encryption data, else adapter error 52.
void SetupDecryption(TEncryptionData& data, std::span<const uint8_t> filePassBody);

} // namespace tabulo
