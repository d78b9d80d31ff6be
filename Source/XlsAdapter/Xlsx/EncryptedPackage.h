#pragma once
// Password-protected xlsx/xlsm packages: a compound file with "EncryptionInfo" and
// "EncryptedPackage" (Standard encryption 3.2/4.2 and Agile encryption 4.4). The decrypted zip is
// delivered as a read-only stream that decrypts one 4096-byte segment at a time.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/CryptoProvider.h"

namespace tabulo {

class TOle2File;
class TEncryptionData;

// The default password of the encryption standard, tried before any other.
inline constexpr std::u16string_view DefaultEncryptionPassword = u"VelvetSweatshop";

// Bounds on what an encryption header may ask for: a hostile header must not make the reader hash
// for hours or allocate without limit.
inline constexpr int32_t MaxSpinCount = 10'000'000;
inline constexpr int32_t MaxSaltSize = 65536;
inline constexpr int32_t MaxPasswordLength = 255;

struct TEncryptionParameters {
    int32_t AesKeySize = 0; // 0 AES-128, 1 AES-192, 2 AES-256
    int32_t PaddingMode = 0;
    int32_t CipherMode = 0;

    static TEncryptionParameters ZeroPadded() { return {0, ZeroPadding, 0}; }
    static TEncryptionParameters Ecb(int32_t aesKeySize) { return {aesKeySize, ZeroPadding, cmECB}; }
    // Adapter error 54 for an AES size other than 0, 1, 2.
    std::unique_ptr<TAESEngine> CreateAesEngine() const;
};

class TEncryptionKey {
public:
    virtual ~TEncryptionKey() = default;
    std::vector<uint8_t> IteratedHash;
    int32_t SpinCount = 0;
    int32_t BlockSize = 16;
    int32_t KeySize = 16;
    std::vector<uint8_t> Salt;
    std::vector<uint8_t> Password; // UTF-16LE
    std::u16string HashAlgorithmName;
    std::vector<uint8_t> Key;
    std::vector<uint8_t> IV;
    bool PerSegmentIV = false;

    virtual std::vector<uint8_t> DeriveKey(THashAlgorithm& hash, const std::vector<uint8_t>& finalHash) = 0;
    virtual std::vector<uint8_t> DeriveIV(THashAlgorithm& hash, const std::vector<uint8_t>* blockKey) = 0;
    void IterateHash();
    virtual void SetSegmentIV(int64_t segment) = 0;

    // SHA-256 for "SHA256", SHA-512 for "SHA512", else SHA-1.
    std::unique_ptr<THashAlgorithm> GetHashAlgorithm() const;
    void DeriveKeyAndIV(std::span<const uint8_t> blockKey);
};

class TStandardEncryptionKey : public TEncryptionKey {
public:
    TStandardEncryptionKey(std::vector<uint8_t> salt, int32_t keySizeBytes);
    std::vector<uint8_t> DeriveKey(THashAlgorithm& hash, const std::vector<uint8_t>& finalHash) override;
    std::vector<uint8_t> DeriveIV(THashAlgorithm& hash, const std::vector<uint8_t>* blockKey) override;
    void SetSegmentIV(int64_t) override {}
};

class TAgileEncryptionKey : public TEncryptionKey {
public:
    TAgileEncryptionKey() { PerSegmentIV = true; }
    std::vector<uint8_t> DeriveKey(THashAlgorithm& hash, const std::vector<uint8_t>& finalHash) override;
    std::vector<uint8_t> DeriveIV(THashAlgorithm& hash, const std::vector<uint8_t>* blockKey) override;
    void SetSegmentIV(int64_t segment) override;
};

class TEncryptionVerifier {
public:
    virtual ~TEncryptionVerifier() = default;
    // The common part: error 52 for an empty password, 53 for one over 255 characters; sets the
    // key's password and runs the iterated hash. The base accepts every password.
    virtual bool VerifyPassword(std::u16string_view password, const TEncryptionParameters& parameters,
                                int32_t keyLength, TEncryptionKey& key);
};

class TStandardEncryptionVerifier : public TEncryptionVerifier {
public:
    std::vector<uint8_t> EncryptedVerifier;     // 16 bytes
    int32_t VerifierHashLength = 20;
    std::vector<uint8_t> EncryptedVerifierHash; // 32 bytes
    bool VerifyPassword(std::u16string_view password, const TEncryptionParameters& parameters, int32_t keyLength,
                        TEncryptionKey& key) override;
};

class TAgileEncryptionVerifier : public TEncryptionVerifier {
public:
    std::vector<uint8_t> EncryptedVerifierHashValue;
    std::vector<uint8_t> EncryptedVerifierHashInput;
    std::vector<uint8_t> EncryptedKeyValue;
    bool VerifyPassword(std::u16string_view password, const TEncryptionParameters& parameters, int32_t keyLength,
                        TEncryptionKey& key) override;
};

// The decrypted package as a read-only seekable stream.
class TXlsxCryptoStreamReader : public TStream {
public:
    TXlsxCryptoStreamReader(std::unique_ptr<TOle2File> ole, std::unique_ptr<TStream> ownedInput,
                            std::unique_ptr<TEncryptionKey> key, std::unique_ptr<TAESEngine> engine,
                            std::shared_ptr<IAesTransform> sharedDecryptor, uint64_t size);
    ~TXlsxCryptoStreamReader() override;

    size_t Read(void* buffer, size_t count) override;
    // Adapter error 0: the stream is read-only.
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FSize); }

private:
    void LoadSegment(int64_t segment);

    std::unique_ptr<TStream> FOwnedInput;
    std::unique_ptr<TOle2File> FOle;
    std::unique_ptr<TEncryptionKey> FKey;
    std::unique_ptr<TAESEngine> FEngine;
    std::shared_ptr<IAesTransform> FSharedDecryptor;
    uint64_t FSize;
    int64_t FPosition = 0;
    int64_t FSegment = -1;
    int32_t FBufferLength = 0;
    uint8_t FBuffer[4096 + 16];
};

// True when the stream is a compound file holding both "EncryptionInfo" and "EncryptedPackage".
// The stream position is restored.
bool IsEncryptedPackage(TStream& stream);

// Opens the package for reading with the password state: the default password first, then the
// stored password (replaced by the event's answer when a handler is attached). Adapter errors
// 52 (wrong password), 53 (too long), 54 (unsupported method or bad header), 65 (unknown AES id).
// The stream must outlive the reader.
std::unique_ptr<TXlsxCryptoStreamReader> OpenEncryptedPackage(TStream& stream, TEncryptionData& passwordState);
// The same, the reader owning the stream.
std::unique_ptr<TXlsxCryptoStreamReader> OpenEncryptedPackage(std::unique_ptr<TStream> stream,
                                                              TEncryptionData& passwordState);

} // namespace tabulo
