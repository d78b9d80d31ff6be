#pragma once
// Hashes, HMAC, AES and RC4 for the decryption of protected workbooks. OpenSSL stays behind this
// header; RC4 is our own (OpenSSL 3 keeps it in its legacy provider).
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tabulo::crypto {

using TBytes = std::vector<uint8_t>;

enum class THashKind { Md5, Sha1, Sha256, Sha384, Sha512 };

// Digest size in bytes.
int32_t HashSize(THashKind kind);
TBytes Hash(THashKind kind, std::span<const uint8_t> data);
// The digest of the concatenation of the parts, without building it.
TBytes Hash(THashKind kind, std::initializer_list<std::span<const uint8_t>> parts);
TBytes Hmac(THashKind kind, std::span<const uint8_t> key, std::span<const uint8_t> data);

// An incremental hash.
class THasher {
public:
    explicit THasher(THashKind kind);
    ~THasher();
    THasher(const THasher&) = delete;
    THasher& operator=(const THasher&) = delete;
    void Update(std::span<const uint8_t> data);
    // The digest; the hasher starts over afterwards.
    TBytes Final();
    // Final into a caller buffer of HashSize bytes.
    void Final(uint8_t* digest);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    THashKind FKind;
};

// CryptoAPI cipher mode values: 1 CBC, 2 ECB, 3 OFB, 4 CFB (8-bit feedback), 5 CTS.
enum class TCipherMode : int32_t { CBC = 1, ECB = 2, OFB = 3, CFB = 4, CTS = 5 };

// AES with a 16, 24 or 32-byte key, no padding: the callers hand whole blocks (CFB any length).
// Raises std::invalid_argument for a bad key or IV size or an unsupported mode.
TBytes AesDecrypt(TCipherMode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                  std::span<const uint8_t> data);
TBytes AesEncrypt(TCipherMode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                  std::span<const uint8_t> data);

// A keyed AES transform that keeps its chaining state between calls (one context per object).
class TAesCipher {
public:
    TAesCipher(TCipherMode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv, bool encrypt);
    ~TAesCipher();
    TAesCipher(const TAesCipher&) = delete;
    TAesCipher& operator=(const TAesCipher&) = delete;
    // Transforms in place; for block modes length must be a multiple of 16.
    void Update(uint8_t* data, size_t length);
    // Restarts the chain with a new IV (same key).
    void Reset(std::span<const uint8_t> iv);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// RC4 keystream.
class TTabuloRC4 {
public:
    void Init(std::span<const uint8_t> key);
    // XORs the keystream over data; a null data pointer only advances the keystream.
    void Apply(uint8_t* data, size_t count);

private:
    uint8_t S[256] = {};
    uint8_t i = 0, j = 0;
};

TBytes RandomBytes(size_t count);
// Strict Base64 (whitespace ignored); raises std::invalid_argument on a bad character.
TBytes Base64Decode(std::string_view text);

} // namespace tabulo::crypto
