/*
 * Turns the body of a FILEPASS record into a cipher engine, proves a password against it, and then
 * runs record bytes through it. SetupDecryption drives the work: CreateEngine picks the XOR, RC4
 * or CryptoAPI RC4 engine from the first words of the body, and CheckPassword tests the password
 * and leaves the key material behind. The RC4 engines derive their block keys from that material,
 * so CheckPassword has to come before Decrypt or Encrypt. Bytes are ciphered by their position in
 * the stream, which lets callers hand over records in pieces.
 */
#include "Source/XlsAdapter/Biff/Decryption.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// RC4 starts a new key every 1024 stream bytes, so position / 1024 is the block number and
// position % 1024 the place in its keystream.
constexpr int32_t BlockBytes = 1024;

[[noreturn]] void Unsupported() { XlsMessages::RaiseError(TXlsErr::UnsupportedEncryption); }
[[noreturn]] void TooLong() { XlsMessages::RaiseError(TXlsErr::PasswordTooLong); }

// The cast drops the bits that the int promotion keeps above bit 7. Rotations by 3 and by 5 undo
// each other, which Decrypt and Encrypt of the XOR engine rely on.
uint8_t Rol8(uint8_t b, int n) { return static_cast<uint8_t>(b << n | b >> (8 - n)); }


// The result is a view of the caller's characters or of the default, so it lives no longer than
// the caller's string.
std::u16string_view OrDefault(std::u16string_view password) {
    return password.empty() ? DefaultBiffPassword : password;
}

} // namespace

// Bodies of these records stay plain; FILEPASS, for one, has to be readable before there is a key.
bool IsRecordNeverEncrypted(int32_t id) {
    switch (id) {
    case 0x0809: // BOF
    case 0x00E1: // INTERFACEHDR
    case 0x002F: // FILEPASS
    case 0x0194: // USREXCL
    case 0x0195: // FILELOCK
    case 0x0196: // RRDINFO
    case 0x0138: // RRDHEAD
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// XOR obfuscation

uint16_t TXorEncryption::PasswordKey(std::u16string_view password) {
    if (password.size() > 15) TooLong();
    // Register a supplies the value mixed in for each set password bit, while b only counts steps,
    // so its end value depends on the length alone. An empty password gives 0xFFFF.
    uint16_t a = 0x8000, b = 0xFFFF, r = 0;
    // Rotates left by one and, when a 1 fell out, flips the bits of 0x1020. From 0x8000 the
    // rotation gives 0x0001 and the result is 0x1021.
    auto step = [](uint16_t x) {
        const bool out = (x & 0x8000) != 0;
        x = static_cast<uint16_t>(x << 1 | (out ? 1 : 0));
        return out ? static_cast<uint16_t>(x ^ 0x1020) : x;
    };
    // The last character goes first, lowest bit first. Characters count with 7 bits, so the eighth
    // round only moves the registers on.
    for (size_t k = password.size(); k-- > 0;) {
        const unsigned code = password[k] & 0x7F;
        for (int bit = 0; bit < 8; ++bit) {
            a = step(a);
            b = step(b);
            if (code >> bit & 1) r ^= a;
        }
    }
    return static_cast<uint16_t>(b ^ r);
}

TXorEncryption::TXorEncryption(uint16_t key, uint16_t verifier, std::u16string_view password)
    : FKey(key), FVerifier(verifier) {
    // The array mixes in FKey, so the members must be set before this call. The password is not
    // tested here; that is left to CheckPassword.
    MakeArray(OrDefault(password));
}

void TXorEncryption::MakeArray(std::u16string_view password) {
    // The 16 entries take at most 15 pad bytes, so the password must hold at least one character;
    // both callers pass it through OrDefault first.
    if (password.size() > 15) TooLong();
    static const uint8_t pad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                    0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
    size_t n = 0;
    // Only the low byte of each character is used. A password of 3 characters fills entries 0 to
    // 2, and pad[0] to pad[12] fill the rest.
    for (; n < password.size(); ++n) FArray[n] = static_cast<uint8_t>(password[n]);
    for (size_t k = 0; n < 16; ++n, ++k) FArray[n] = pad[k];
    for (size_t k = 0; k < 16; ++k) {
        // Even entries take the low byte of the key and odd ones the high byte, before the
        // rotation.
        FArray[k] ^= (k % 2 == 0) ? static_cast<uint8_t>(FKey) : static_cast<uint8_t>(FKey >> 8);
        FArray[k] = Rol8(FArray[k], 2);
    }
}

bool TXorEncryption::CheckPassword(std::u16string_view password) {
    password = OrDefault(password);
    // Both stored values must match. The array is rebuilt only then, so a refused password leaves
    // the former one in place.
    if (XorPasswordVerifier(password) != FVerifier || PasswordKey(password) != FKey) return false;
    MakeArray(password);
    return true;
}

void TXorEncryption::Decrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                             int64_t streamOffset) {
    CheckByteRange(data, start, count);
    // The array position depends on the record size as well as the stream position, so each part
    // of a record must be passed with the same recordSize. With size 20, offset 100 and start 0 it
    // is 120 & 15 = 8.
    auto index = static_cast<unsigned>((recordSize + streamOffset + start) & 15);
    for (int32_t k = start; k < start + count; ++k) {
        data[static_cast<size_t>(k)] = static_cast<uint8_t>(Rol8(data[static_cast<size_t>(k)], 3) ^ FArray[index]);
        index = (index + 1) & 15;
    }
}

void TXorEncryption::Encrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                             int64_t streamOffset) {
    CheckByteRange(data, start, count);
    auto index = static_cast<unsigned>((recordSize + streamOffset + start) & 15);
    for (int32_t k = start; k < start + count; ++k) {
        // The reverse of Decrypt: XOR first, then rotate by 5, which the rotation by 3 there
        // completes to a full 8 bits.
        data[static_cast<size_t>(k)] = Rol8(static_cast<uint8_t>(data[static_cast<size_t>(k)] ^ FArray[index]), 5);
        index = (index + 1) & 15;
    }
}

std::vector<uint8_t> TXorEncryption::BuildFilePass() {
    // Record id, body length 6, a zero word that GetFilePassKind reads as XOR, then key and
    // verifier, low bytes first, where CreateEngine looks for them.
    return {0x2F, 0x00, 0x06, 0x00, 0x00, 0x00, static_cast<uint8_t>(FKey), static_cast<uint8_t>(FKey >> 8),
            static_cast<uint8_t>(FVerifier), static_cast<uint8_t>(FVerifier >> 8)};
}

// ---------------------------------------------------------------------------------------------
// Single values, for both kinds

namespace {
// Ciphers the value as the little-endian bytes it has in the stream and puts them together again,
// so writing the result low byte first gives the encrypted bytes. 0x1234 is ciphered as 34 12,
// with offset belonging to the 34.
template <class T> T EncryptValue(TEncryptionEngine& engine, T value, int64_t offset, int32_t recordSize) {
    uint8_t b[sizeof(T)];
    for (size_t k = 0; k < sizeof(T); ++k) b[k] = static_cast<uint8_t>(value >> (8 * k));
    engine.Encrypt(b, 0, sizeof(T), recordSize, offset);
    T r = 0;
    for (size_t k = sizeof(T); k-- > 0;) r = static_cast<T>(r << 8 | b[k]);
    return r;
}
} // namespace

uint8_t TBytewiseEncryptionEngine::EncryptByte(uint8_t value, int64_t offset, int32_t recordSize) {
    return EncryptValue(*this, value, offset, recordSize);
}
uint16_t TBytewiseEncryptionEngine::EncryptWord(uint16_t value, int64_t offset, int32_t recordSize) {
    return EncryptValue(*this, value, offset, recordSize);
}
uint32_t TBytewiseEncryptionEngine::EncryptCardinal(uint32_t value, int64_t offset, int32_t recordSize) {
    return EncryptValue(*this, value, offset, recordSize);
}

// ---------------------------------------------------------------------------------------------
// RC4, both kinds

void TRC4EncryptionEngine::Decrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t,
                                   int64_t streamOffset) {
    CheckByteRange(data, start, count);
    int64_t p = streamOffset + start;
    if (p < 0) throw ERangeError();
    // Going forward inside the current block only skips keystream: from FOffset 1500 to 1510 it
    // drops 10 bytes. Going back to 1400 needs block 1 keyed again and 376 bytes dropped.
    if (p / BlockBytes == FBlock && p >= FOffset) {
        FRC4.Apply(nullptr, static_cast<size_t>(p - FOffset));
    } else {
        // A new block, or a step back inside the current one: start its keystream over.
        FBlock = p / BlockBytes;
        DeriveBlockKey(static_cast<uint32_t>(FBlock));
        FRC4.Apply(nullptr, static_cast<size_t>(p % BlockBytes));
    }
    uint8_t* bytes = data.data() + start;
    int64_t left = count;
    while (left > 0) {
        // A run is cut at the block's end. 100 bytes from position 1000 are done as 24 under block
        // 0 and 76 under block 1.
        const int64_t n = std::min<int64_t>(left, (FBlock + 1) * BlockBytes - p);
        FRC4.Apply(bytes, static_cast<size_t>(n));
        bytes += n;
        p += n;
        left -= n;
        // The next key is derived only when bytes remain. After a run ending exactly on a
        // boundary, the next call sees a different block number and keys it then.
        if (left > 0) {
            ++FBlock;
            DeriveBlockKey(static_cast<uint32_t>(FBlock));
        }
    }
    FOffset = p;
}

void TRC4EncryptionEngine::Encrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t recordSize,
                                   int64_t streamOffset) {
    // RC4 XORs with the keystream, so the same pass works both ways. It also moves the same FBlock
    // and FOffset.
    Decrypt(data, start, count, recordSize, streamOffset);
}

std::vector<uint8_t> TRC4EncryptionEngine::BuildFilePass() {
    std::vector<uint8_t> r = {0x2F, 0x00, static_cast<uint8_t>(FFilePass.size()),
                              static_cast<uint8_t>(FFilePass.size() >> 8)};
    r.insert(r.end(), FFilePass.begin(), FFilePass.end());
    return r;
}

TStandardEncryption::TStandardEncryption(std::span<const uint8_t> body) : TRC4EncryptionEngine(body) {
    // Salt, verifier and verifier hash are 16 bytes each from offset 6, so they end at 6 + 48 =
    // 54.
    if (body.size() < 54) Unsupported();
    std::copy_n(body.begin() + 6, 16, FSalt);
    std::copy_n(body.begin() + 22, 16, FVerifier);
    std::copy_n(body.begin() + 38, 16, FVerifierHash);
}

// The key is the MD5 of 5 base bytes and the block number, low byte first. FKeyBase comes from
// CheckPassword, which must have run.
void TStandardEncryption::DeriveBlockKey(uint32_t block) {
    uint8_t input[9];
    std::copy_n(FKeyBase, 5, input);
    for (int k = 0; k < 4; ++k) input[5 + k] = static_cast<uint8_t>(block >> (8 * k));
    const auto key = crypto::Hash(crypto::THashKind::Md5, std::span<const uint8_t>(input, 9));
    FRC4.Init(key);
}

bool TStandardEncryption::CheckPassword(std::u16string_view password) {
    password = OrDefault(password);
    if (password.size() > 15) TooLong();
    const auto h0 = crypto::Hash(crypto::THashKind::Md5, PasswordBytes(password));
    std::vector<uint8_t> input;
    input.reserve(336);
    // Sixteen rounds of 5 hash bytes and 16 salt bytes make the 336 bytes reserved above.
    for (int k = 0; k < 16; ++k) {
        input.insert(input.end(), h0.begin(), h0.begin() + 5);
        input.insert(input.end(), FSalt, FSalt + 16);
    }
    const auto base = crypto::Hash(crypto::THashKind::Md5, input);
    std::copy_n(base.begin(), 5, FKeyBase);
    DeriveBlockKey(0);
    uint8_t verifier[16], hash[16];
    // Copies are decrypted so that the stored values stay usable for another try. The hash must
    // follow the verifier, because it continues the same keystream at byte 16.
    std::copy_n(FVerifier, 16, verifier);
    std::copy_n(FVerifierHash, 16, hash);
    FRC4.Apply(verifier, 16);
    FRC4.Apply(hash, 16);
    const auto expected = crypto::Hash(crypto::THashKind::Md5, std::span<const uint8_t>(verifier, 16));
    FBlock = -1; // the keystream was used: the next read re-keys
    FOffset = 0;
    return std::equal(expected.begin(), expected.end(), hash);
}

TStrongEncryption::TStrongEncryption(std::span<const uint8_t> body) : TRC4EncryptionEngine(body) {
    const uint32_t headerFlags = EncryptionHeaderCardinal(body, 14);
    // Of the flag bits in 0x34, only 0x04 may be set.
    if ((headerFlags & 0x34) != 4 || EncryptionHeaderCardinal(body, 22) != 0x6801 ||
        EncryptionHeaderCardinal(body, 26) != 0x8004)
        Unsupported();
    const uint32_t h = EncryptionHeaderCardinal(body, 10);
    // The header must at least hold its fixed fields; the verifier follows it.
    if (h < 32 || h > body.size()) Unsupported();
    // The verifier part starts after the header and takes 60 bytes: salt size, 16 of salt, 16 of
    // verifier, hash size, 20 of hash. With h = 100 it starts at 114 and the body needs 174 bytes.
    const size_t v = 14 + static_cast<size_t>(h);
    if (v + 60 > body.size()) Unsupported();
    if (EncryptionHeaderCardinal(body, v) != 16 || EncryptionHeaderCardinal(body, v + 36) != 20)
        Unsupported();
    FSalt.assign(body.begin() + static_cast<long>(v + 4), body.begin() + static_cast<long>(v + 20));
    FVerifier.assign(body.begin() + static_cast<long>(v + 20), body.begin() + static_cast<long>(v + 36));
    FVerifierHash.assign(body.begin() + static_cast<long>(v + 40), body.begin() + static_cast<long>(v + 60));
    uint32_t bits = EncryptionHeaderWord(body, 30);
    // A key length outside 40 to 128 bits, zero included, counts as 40. The key is then 5 to 16
    // bytes, which the 20-byte SHA-1 result can always supply.
    if (bits < 40 || bits > 128) bits = 40;
    FKeyBytes = static_cast<int32_t>(bits / 8);
}

void TStrongEncryption::DeriveBlockKey(uint32_t block) {
    const uint8_t n[4] = {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8),
                          static_cast<uint8_t>(block >> 16), static_cast<uint8_t>(block >> 24)};
    // FH0 is filled by CheckPassword, so no block key is valid before it has run.
    auto key = crypto::Hash(crypto::THashKind::Sha1, {std::span<const uint8_t>(FH0), std::span<const uint8_t>(n, 4)});
    key.resize(static_cast<size_t>(FKeyBytes));
    // A 40-bit key is used as 5 hash bytes followed by 11 zero bytes, as the published scheme says.
    if (FKeyBytes == 5) key.resize(16, 0);
    FRC4.Init(key);
}

bool TStrongEncryption::CheckPassword(std::u16string_view password) {
    password = OrDefault(password);
    if (password.size() > 255) TooLong();
    FH0 = crypto::Hash(crypto::THashKind::Sha1,
                       {std::span<const uint8_t>(FSalt), std::span<const uint8_t>(PasswordBytes(password))});
    DeriveBlockKey(0);
    std::vector<uint8_t> verifier = FVerifier, hash = FVerifierHash;
    FRC4.Apply(verifier.data(), verifier.size());
    FRC4.Apply(hash.data(), hash.size());
    // The check used up 36 bytes of keystream. No position gives block -1, since Decrypt refuses
    // negative ones, so the next call keys afresh.
    FBlock = -1;
    FOffset = 0;
    return crypto::Hash(crypto::THashKind::Sha1, verifier) == hash;
}

// ---------------------------------------------------------------------------------------------

TFilePassKind GetFilePassKind(std::span<const uint8_t> body) {
    if (EncryptionHeaderWord(body, 0) == 0) return TFilePassKind::Xor;
    // Any second word other than 1 is taken as CryptoAPI, whose constructor refuses headers it
    // cannot handle.
    return EncryptionHeaderWord(body, 2) == 1 ? TFilePassKind::RC4 : TFilePassKind::RC4CryptoApi;
}

// Only the XOR engine uses the password here. The RC4 engines have no key until their
// CheckPassword is called.
std::unique_ptr<TEncryptionEngine> CreateEngine(std::span<const uint8_t> body, std::u16string_view password) {
    switch (GetFilePassKind(body)) {
    case TFilePassKind::Xor:
        return std::make_unique<TXorEncryption>(EncryptionHeaderWord(body, 2), EncryptionHeaderWord(body, 4),
                                                password);
    case TFilePassKind::RC4: return std::make_unique<TStandardEncryption>(body);
    case TFilePassKind::RC4CryptoApi: return std::make_unique<TStrongEncryption>(body);
    }
    Unsupported();
}

namespace {

TEncryptionMethod MethodOf(TFilePassKind kind) {
    switch (kind) {
    case TFilePassKind::Xor: return TEncryptionMethod::Xor;
    case TFilePassKind::RC4: return TEncryptionMethod::Rc4;
    case TFilePassKind::RC4CryptoApi: return TEncryptionMethod::Rc4CryptoApi;
    }
    return TEncryptionMethod::None;
}

} // namespace

void SetupDecryption(TEncryptionData& data, std::span<const uint8_t> body) {
    // Clearing the old engine first means that a failure further down leaves none set.
    data.SetEngine(nullptr);
    const TEncryptionMethod method = MethodOf(GetFilePassKind(body));
    // Files protected only with the default password open whatever password the caller gave, and
    // without asking for one.
    auto engine = CreateEngine(body, u"");
    if (engine->CheckPassword(u"")) {
        data.SetEngine(std::move(engine));
        data.ReportMethod(method);
        return;
    }
    std::u16string password = data.Password();
    bool ok = false;
    if (!password.empty()) {
        engine = CreateEngine(body, password);
        ok = engine->CheckPassword(password);
    }
    // The event is asked once at most. Its answer replaces the password and is stored before it is
    // tested.
    if (!ok && data.HasPasswordEvent()) {
        data.FirePasswordEvent(password);
        data.SetPassword(password);
        // An empty answer stands for the default password, which was already refused.
        if (!password.empty()) {
            engine = CreateEngine(body, password);
            ok = engine->CheckPassword(password);
        }
    }
    if (!ok) XlsMessages::RaiseError(TXlsErr::InvalidPassword);
    // The engine is handed over only after its own CheckPassword succeeded, which also prepared
    // its keys.
    data.SetEngine(std::move(engine));
    data.ReportMethod(method);
}

} // namespace tabulo
