/*
 * Supplies hashing, HMAC, AES and Base64 decoding by wrapping the platform's crypto functions in
 * the interfaces that the decryption code uses. Callers get the current factory from a global
 * slot, ask it for an engine or a hash, set the engine's key size, mode and padding, and then
 * create a transform from it. The settings are checked when the transform is created, not when
 * they are set. A mutex guards access to the slot, but not later use of the factory.
 */
#include "Source/XlsAdapter/Xlsx/CryptoProvider.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

class TShaAlgorithm : public THashAlgorithm {
public:
    TShaAlgorithm(crypto::THashKind kind, int32_t bits) : FKind(kind), FBits(bits) {}
    int32_t GetHashSize() const override { return FBits; }
    std::vector<uint8_t> ComputeHash(std::span<const uint8_t> bytes) override { return crypto::Hash(FKind, bytes); }

private:
    crypto::THashKind FKind;
    int32_t FBits;
};

class THmacSha1 : public THMAC {
public:
    explicit THmacSha1(std::span<const uint8_t> key) : FKey(key.begin(), key.end()) {}
    // Gathers the whole rest of the stream in memory first, because the HMAC function takes its
    // data as one block.
    std::vector<uint8_t> ComputeHash(TStream& stream) override {
        std::vector<uint8_t> data;
        uint8_t chunk[4096];
        for (;;) {
            const size_t n = stream.Read(chunk, sizeof chunk);
            if (n == 0) break;
            data.insert(data.end(), chunk, chunk + n);
        }
        return crypto::Hmac(crypto::THashKind::Sha1, FKey, data);
    }

private:
    std::vector<uint8_t> FKey;
};

class TAesTransform : public IAesTransform {
public:
    // The mode number is cast straight to the platform's enum, so the values of both enums have to
    // agree.
    TAesTransform(int32_t mode, int32_t padding, std::span<const uint8_t> key, std::span<const uint8_t> iv, bool encrypt)
        : FCipher(static_cast<crypto::TCipherMode>(mode), key, iv, encrypt), FPadding(padding) {}

    void Decrypt(uint8_t* data, int32_t length, int32_t& outLength, bool final) override {
        outLength = length;
        // A final length of 20 becomes 32, so the buffer must have room for 32 bytes. Without
        // final the length reaches the cipher unchanged.
        if (final && length % 16 != 0) outLength = (length / 16 + 1) * 16;
        FCipher.Update(data, static_cast<size_t>(outLength));
        // Zeros that belong to the plaintext are stripped too, so a caller that needs them passes
        // final as false.
        if (final && FPadding == ZeroPadding)
            while (outLength > 0 && data[outLength - 1] == 0) --outLength;
    }

    void Encrypt(uint8_t* buffer, int32_t length, int32_t& outLength, bool final, int32_t bufferSize) override {
        outLength = length;
        if (final && length % 16 != 0) {
            outLength = (length / 16 + 1) * 16;
            // Has to come before the fill, which would otherwise write past the end of the buffer.
            if (outLength > bufferSize) TbuMessages::RaiseError(TTbuErr::InternalError);
            std::fill(buffer + length, buffer + outLength, uint8_t(0));
        }
        FCipher.Update(buffer, static_cast<size_t>(outLength));
    }

private:
    crypto::TAesCipher FCipher;
    int32_t FPadding;
};

std::shared_ptr<IAesTransform> MakeTransform(const TAESEngine& engine, std::span<const uint8_t> key,
                                             std::span<const uint8_t> iv, bool encrypt) {
    const int32_t bits = engine.GetKeySize();
    // The key must have exactly the length the engine was set to, for example 24 bytes for 192
    // bits.
    if ((bits != 128 && bits != 192 && bits != 256) || key.size() != static_cast<size_t>(bits / 8))
        TbuMessages::RaiseError(TTbuErr::InternalError);
    const int32_t mode = engine.GetCipherMode();
    if (mode < cmCBC || mode > cmCTS || mode == cmCTS) TbuMessages::RaiseError(TTbuErr::InternalError);
    // The cipher gets 16 IV bytes in each case: a shorter IV is filled up with zeros and a longer
    // one is cut.
    std::vector<uint8_t> fullIv(16, 0);
    std::copy_n(iv.begin(), std::min<size_t>(iv.size(), 16), fullIv.begin());
    return std::make_shared<TAesTransform>(mode, engine.GetPaddingMode(), key, fullIv, encrypt);
}

std::mutex& SlotLock() {
    static std::mutex lock;
    return lock;
}

// The static is created on first use, so the slot holds a default factory before anyone has set
// one. Callers hold SlotLock while they use the returned reference.
std::unique_ptr<TEncryptionFactory>& Slot() {
    static std::unique_ptr<TEncryptionFactory> slot = std::make_unique<TEncryptionFactory>();
    return slot;
}

} // namespace

std::shared_ptr<IAesTransform> TAESEngine::CreateEncryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv) {
    return MakeTransform(*this, key, iv, true);
}

std::shared_ptr<IAesTransform> TAESEngine::CreateDecryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv) {
    return MakeTransform(*this, key, iv, false);
}

std::unique_ptr<THMAC> TEncryptionFactory::CreateHMACSHA1(std::span<const uint8_t> key) {
    return std::make_unique<THmacSha1>(key);
}

std::unique_ptr<TAESEngine> TEncryptionFactory::CreateAESEngine() { return std::make_unique<TAESEngine>(); }

std::unique_ptr<THashAlgorithm> TEncryptionFactory::CreateSHA(int32_t bits) {
    switch (bits) {
    case 160: return std::make_unique<TShaAlgorithm>(crypto::THashKind::Sha1, 160);
    case 256: return std::make_unique<TShaAlgorithm>(crypto::THashKind::Sha256, 256);
    case 512: return std::make_unique<TShaAlgorithm>(crypto::THashKind::Sha512, 512);
    default: TbuMessages::RaiseError(TTbuErr::InternalError);
    }
}

std::vector<uint8_t> TEncryptionFactory::GetRandomBytes(int32_t count) {
    if (count < 0) throw ERangeError();
    return crypto::RandomBytes(static_cast<size_t>(count));
}

std::vector<uint8_t> TEncryptionFactory::Base64ToBytes(std::u16string_view text) {
    if (text.empty()) return {};
    std::string ascii;
    ascii.reserve(text.size());
    for (char16_t c : text) {
        // Must be refused before the narrowing cast, which would turn U+0141 into 0x41, a valid
        // Base64 letter.
        if (c > 0x7F) throw EConvertError();
        ascii.push_back(static_cast<char>(c));
    }
    try {
        return crypto::Base64Decode(ascii);
    } catch (const std::invalid_argument&) {
        throw EConvertError();
    }
}

// A null factory empties the slot, and GetEncryptionFactory then raises. References handed out
// earlier dangle after this call, since the old factory is freed.
void SetEncryptionFactory(std::unique_ptr<TEncryptionFactory> factory) {
    std::lock_guard guard(SlotLock());
    Slot() = std::move(factory);
}

TEncryptionFactory& GetEncryptionFactory() {
    std::lock_guard guard(SlotLock());
    auto& slot = Slot();
    if (!slot) throw Exception(u"No encryption factory is assigned. Without it, Tabulo can't read encrypted files.");
    return *slot;
}

} // namespace tabulo
