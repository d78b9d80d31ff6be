/*
 * Opens a password-protected package held in a compound file and presents its plaintext as a
 * read-only, seekable stream. Open parses the EncryptionInfo stream as a Standard or an Agile
 * description, checks a password against it and so obtains the package key; it then reads the
 * plaintext size at the start of EncryptedPackage. The reader it returns decrypts one 4096-byte
 * segment at a time, as reads reach it. The key object carries state between the steps: the
 * password is hashed into IteratedHash, from which Key and IV are derived and overwritten as often
 * as needed, so the order of these calls matters.
 */
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

namespace {

// The unit in which ciphertext is loaded and decrypted. Under Agile it is also the stretch that
// shares one IV, so it cannot be changed as a mere buffer size.
constexpr int32_t SegmentSize = 4096;

[[noreturn]] void Unsupported() { XlsMessages::RaiseError(TXlsErr::UnsupportedEncryption); }

// The formatter is given the index of the last argument, not their count: two arguments give 1.
std::u16string SayPlace(std::u16string_view format, std::initializer_list<TMessageArg> args) {
    return StringFormatInvariant(format, std::span<const TMessageArg>(args.begin(), args.size()),
                                 static_cast<int>(args.size()) - 1);
}

// Refuses the package as a damaged file, naming the current stream of the compound file, where
// the file ends inside it when the file is shorter than the stream, and what it lacks:
// "(directory entry 2 "EncryptedPackage": the file ends at stream position 4368 of the stream's
// 22344 bytes, and ...)".
[[noreturn]] void RaiseDamagedStream(const TOle2File& ole, std::u16string_view what) {
    std::u16string text = ole.EntryPlaceText() + u": ";
    if (ole.StreamSize() < ole.StatedStreamSize())
        text += SayPlace(u"the file ends at stream position {0} of the stream's {1} bytes, and ",
                         {ole.StreamSize(), ole.StatedStreamSize()});
    text += what;
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (" + text +
                                         u")",
                                     static_cast<int32_t>(TXlsErr::InvalidFile));
}

// Shifts fix the byte order whatever the host uses: 258 gives 02 01 00 00.
std::vector<uint8_t> LittleEndian32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    std::vector<uint8_t> r;
    r.reserve(a.size() + b.size());
    r.insert(r.end(), a.begin(), a.end());
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// Cut to, or padded with 0x36 up to, size bytes.
std::vector<uint8_t> FitTo(std::vector<uint8_t> bytes, int32_t size) {
    // A 20-byte digest fitted to a 32-byte key gets twelve bytes of 0x36 at its end; a 64-byte
    // digest loses its last 32 bytes.
    bytes.resize(static_cast<size_t>(size), 0x36);
    return bytes;
}

// Decrypts a whole field in one pass; no padding is stripped (trailing zeros are data). The result
// is cut to limit bytes (-1: no cut).
std::vector<uint8_t> DecryptBytes(std::span<const uint8_t> bytes, IAesTransform& decryptor, int64_t limit) {
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // Rounds up to whole AES blocks: 20 bytes become 32, 32 stay 32, and an empty field stays
    // empty and skips the cipher.
    const size_t whole = (data.size() + 15) / 16 * 16;
    data.resize(whole, 0);
    int32_t outLength = 0;
    if (!data.empty()) decryptor.Decrypt(data.data(), static_cast<int32_t>(data.size()), outLength, false);
    // Drops the bytes added for the rounding, so the result is no longer than the input even
    // without a limit.
    data.resize(bytes.size());
    if (limit >= 0 && static_cast<size_t>(limit) < data.size()) data.resize(static_cast<size_t>(limit));
    return data;
}

// Accepts decimal digits with one optional sign and nothing else, not even spaces. An attribute
// that is absent arrives here as empty text and raises EConvertError.
int32_t ParseInteger(std::u16string_view text) {
    if (text.empty()) throw EConvertError(u"'' is not a valid integer value");
    size_t i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) throw EConvertError();
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') throw EConvertError();
        v = v * 10 + (text[i] - u'0');
        // Checked at each digit, so a long run of digits cannot overflow v. The bound lets
        // 2147483648 pass because -2147483648 is valid; without the minus sign the check against
        // INT32_MAX refuses it.
        if (v > 0x80000000LL) throw EConvertError();
    }
    if (negative) v = -v;
    if (v > INT32_MAX) throw EConvertError();
    return static_cast<int32_t>(v);
}

} // namespace

// AesKeySize is an index, not a size: 0, 1 and 2 give 128, 192 and 256 bits. Any other index is
// refused before the factory is asked.
std::unique_ptr<TAESEngine> TEncryptionParameters::CreateAesEngine() const {
    if (AesKeySize < 0 || AesKeySize > 2) Unsupported();
    auto engine = GetEncryptionFactory().CreateAESEngine();
    engine->SetKeySize(128 + 64 * AesKeySize);
    engine->SetPaddingMode(PaddingMode);
    engine->SetCipherMode(CipherMode);
    return engine;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<THashAlgorithm> TEncryptionKey::GetHashAlgorithm() const {
    // Any name but these two means SHA-1. An Agile description cannot bring in an unknown name
    // this way, because ReadAgileKeyParameters refuses it first.
    if (HashAlgorithmName == u"SHA256") return GetEncryptionFactory().CreateSHA(256);
    if (HashAlgorithmName == u"SHA512") return GetEncryptionFactory().CreateSHA(512);
    return GetEncryptionFactory().CreateSHA(160);
}

// Hashes salt and password together, then hashes the round number and the previous digest
// SpinCount times. Salt, Password, SpinCount and the hash name must be set before. A spin count of
// 0 leaves just the first digest.
void TEncryptionKey::IterateHash() {
    auto hash = GetHashAlgorithm();
    std::vector<uint8_t> h = hash->ComputeHash(Concat(Salt, Password));
    // One buffer serves all rounds, as the digest length does not change: 4 bytes of round number,
    // then the digest.
    std::vector<uint8_t> buffer(4 + h.size());
    for (int32_t i = 0; i < SpinCount; ++i) {
        const auto n = static_cast<uint32_t>(i);
        buffer[0] = static_cast<uint8_t>(n);
        buffer[1] = static_cast<uint8_t>(n >> 8);
        buffer[2] = static_cast<uint8_t>(n >> 16);
        buffer[3] = static_cast<uint8_t>(n >> 24);
        std::copy(h.begin(), h.end(), buffer.begin() + 4);
        h = hash->ComputeHash(buffer);
    }
    IteratedHash = std::move(h);
}

// Overwrites Key and IV but leaves IteratedHash alone, so the costly rounds run once per password
// and several keys can be derived from them with different block keys. The null argument asks for
// the IV that belongs to no segment.
void TEncryptionKey::DeriveKeyAndIV(std::span<const uint8_t> blockKey) {
    auto hash = GetHashAlgorithm();
    const std::vector<uint8_t> hb = hash->ComputeHash(Concat(IteratedHash, blockKey));
    Key = DeriveKey(*hash, hb);
    IV = DeriveIV(*hash, nullptr);
}

// These values are fixed for the Standard scheme; its description in the file supplies just the
// salt and the key size.
TStandardEncryptionKey::TStandardEncryptionKey(std::vector<uint8_t> salt, int32_t keySizeBytes) {
    Salt = std::move(salt);
    KeySize = keySizeBytes;
    SpinCount = 50000;
    BlockSize = 16;
    PerSegmentIV = false;
}

// Builds two 64-byte blocks, one filled with 0x36 and one with 0x5C, XORs the digest into the
// start of each, and hashes both. The joined digests are cut to the key size: SHA-1 gives 40
// bytes, of which a 256-bit key takes 32.
std::vector<uint8_t> TStandardEncryptionKey::DeriveKey(THashAlgorithm& hash, const std::vector<uint8_t>& finalHash) {
    auto derive = [&](uint8_t fill) {
        std::vector<uint8_t> block(64, fill);
        for (size_t i = 0; i < finalHash.size() && i < 64; ++i) block[i] ^= finalHash[i];
        return hash.ComputeHash(block);
    };
    std::vector<uint8_t> key = Concat(derive(0x36), derive(0x5C));
    // Without this check the resize would lengthen a short key with zero bytes instead of refusing
    // it.
    if (static_cast<size_t>(KeySize) > key.size()) Unsupported();
    key.resize(static_cast<size_t>(KeySize));
    return key;
}

// ECB uses no IV, so zeros serve to fill the argument that creating a decryptor requires.
std::vector<uint8_t> TStandardEncryptionKey::DeriveIV(THashAlgorithm&, const std::vector<uint8_t>*) {
    return std::vector<uint8_t>(16, 0);
}

std::vector<uint8_t> TAgileEncryptionKey::DeriveKey(THashAlgorithm&, const std::vector<uint8_t>& finalHash) {
    return FitTo(finalHash, KeySize);
}

// Without a block key the salt itself becomes the IV, as when the verifier fields are decrypted.
// With one, the IV is a digest of salt and block key, which gives each segment its own. Both are
// fitted to the block size.
std::vector<uint8_t> TAgileEncryptionKey::DeriveIV(THashAlgorithm& hash, const std::vector<uint8_t>* blockKey) {
    if (!blockKey) return FitTo(Salt, BlockSize);
    return FitTo(hash.ComputeHash(Concat(Salt, *blockKey)), BlockSize);
}

// Changes IV and leaves Key as it is. The segment number enters the digest as four little-endian
// bytes, so segment 1 is 01 00 00 00.
void TAgileEncryptionKey::SetSegmentIV(int64_t segment) {
    auto hash = GetHashAlgorithm();
    const std::vector<uint8_t> blockKey = LittleEndian32(static_cast<uint32_t>(segment));
    IV = DeriveIV(*hash, &blockKey);
}

// ---------------------------------------------------------------------------------------------

bool TEncryptionVerifier::VerifyPassword(std::u16string_view password, const TEncryptionParameters&, int32_t,
                                         TEncryptionKey& key) {
    // True from this base version means just that the password has an acceptable length and
    // IteratedHash is ready. Whether it is the right password is decided by the overrides, which
    // call this first.
    if (password.empty()) XlsMessages::RaiseError(TXlsErr::InvalidPassword);
    if (password.size() > static_cast<size_t>(MaxPasswordLength))
        XlsMessages::RaiseError(TXlsErr::PasswordTooLong);
    key.Password = PasswordBytes(password);
    key.IterateHash();
    return true;
}

// Decrypts the verifier and its stored hash with the key derived from the password, hashes the
// verifier and compares the two hashes. On success key.Key is already the key of the package
// itself, and Open uses it as it stands.
bool TStandardEncryptionVerifier::VerifyPassword(std::u16string_view password, const TEncryptionParameters& parameters,
                                                 int32_t keyLength, TEncryptionKey& key) {
    TEncryptionVerifier::VerifyPassword(password, parameters, keyLength, key);
    key.DeriveKeyAndIV(std::vector<uint8_t>(4, 0));
    auto engine = parameters.CreateAesEngine();
    engine->SetCipherMode(cmECB);
    auto decryptor = engine->CreateDecryptor(key.Key, key.IV);
    const std::vector<uint8_t> v = DecryptBytes(EncryptedVerifier, *decryptor, -1);
    const std::vector<uint8_t> w = DecryptBytes(EncryptedVerifierHash, *decryptor, -1);
    const std::vector<uint8_t> hv = key.GetHashAlgorithm()->ComputeHash(v);
    // The stored hash fills whole blocks, 32 bytes for a 20-byte digest, so just the stated length
    // is compared. A length of 0 has to fail, since comparing no bytes would accept any password.
    const auto n = static_cast<size_t>(VerifierHashLength);
    if (n == 0 || n > hv.size() || n > w.size()) return false;
    return std::equal(hv.begin(), hv.begin() + static_cast<long>(n), w.begin());
}

// Derives three keys from the same IteratedHash, one for each encrypted field. The first two
// decrypt a random input and its expected hash, which prove the password; the third decrypts the
// data key, which replaces key.Key. After success key.Key is therefore no longer derived from the
// password.
bool TAgileEncryptionVerifier::VerifyPassword(std::u16string_view password, const TEncryptionParameters& parameters,
                                              int32_t keyLength, TEncryptionKey& key) {
    TEncryptionVerifier::VerifyPassword(password, parameters, keyLength, key);
    // The block keys keep the three derivations apart: each is hashed with IteratedHash, so each
    // field gets a different AES key.
    static const uint8_t inputBlock[] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
    static const uint8_t valueBlock[] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
    static const uint8_t keyBlock[] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
    auto engine = parameters.CreateAesEngine();
    auto hash = key.GetHashAlgorithm();

    key.DeriveKeyAndIV(inputBlock);
    // The input counts for as many bytes as the salt has; anything after that fills up the last
    // block and must not be hashed.
    const std::vector<uint8_t> input = DecryptBytes(EncryptedVerifierHashInput, *engine->CreateDecryptor(key.Key, key.IV),
                                                    static_cast<int64_t>(key.Salt.size()));
    const std::vector<uint8_t> hashInput = hash->ComputeHash(input);

    key.DeriveKeyAndIV(valueBlock);
    // Cut to the digest length, because the vectors are compared whole: a 20-byte digest comes out
    // of 32 bytes of ciphertext.
    const std::vector<uint8_t> hashValue = DecryptBytes(
        EncryptedVerifierHashValue, *engine->CreateDecryptor(key.Key, key.IV), static_cast<int64_t>(hashInput.size()));
    // A wrong password leaves before the data key is touched. The key object can be used for
    // another attempt, which computes IteratedHash, Key and IV again.
    if (hashValue != hashInput) return false;

    key.DeriveKeyAndIV(keyBlock);
    // The right side is evaluated in full before the assignment, so the derived key can decrypt
    // the value that replaces it. Here keyLength is the size of the data key, which may differ
    // from that of the password key.
    key.Key = DecryptBytes(EncryptedKeyValue, *engine->CreateDecryptor(key.Key, key.IV), keyLength);
    return true;
}

// ---------------------------------------------------------------------------------------------

TXlsxCryptoStreamReader::TXlsxCryptoStreamReader(std::unique_ptr<TOle2File> ole, std::unique_ptr<TStream> ownedInput,
                                                 std::unique_ptr<TEncryptionKey> key, std::unique_ptr<TAESEngine> engine,
                                                 std::shared_ptr<IAesTransform> sharedDecryptor, uint64_t size)
    : FOwnedInput(std::move(ownedInput)), FOle(std::move(ole)), FKey(std::move(key)), FEngine(std::move(engine)),
      FSharedDecryptor(std::move(sharedDecryptor)), FSize(size) {}

TXlsxCryptoStreamReader::~TXlsxCryptoStreamReader() {
    FOle.reset(); // reads from the owned input
}

// Fills FBuffer with the plaintext of one segment, replacing the one before. The compound file
// must still have the EncryptedPackage stream selected, as Open leaves it.
void TXlsxCryptoStreamReader::LoadSegment(int64_t segment) {
    // The ciphertext starts after the 8-byte size field, so segment 2 starts at 2 * 4096 + 8 =
    // 8200.
    const int64_t start = segment * SegmentSize + 8;
    const int64_t streamSize = FOle->StreamSize();
    // Raised before the buffer is touched, so the segment loaded earlier stays usable.
    if (start >= streamSize) throw EReadError();
    const auto length = static_cast<int32_t>(std::min<int64_t>(SegmentSize, streamSize - start));
    FOle->SetPosition(start);
    FOle->Read(FBuffer, length);
    // The last segment may end inside a block. With 100 bytes, 112 are decrypted, and the 12 added
    // ones must be zeros rather than remains of the previous segment.
    std::fill(FBuffer + length, FBuffer + sizeof FBuffer, uint8_t(0));
    // A shared decryptor exists for Standard packages; ECB carries nothing from block to block, so
    // segments can be loaded in any order with it. Agile needs a new decryptor for each segment
    // because the IV changes.
    std::shared_ptr<IAesTransform> decryptor = FSharedDecryptor;
    if (!decryptor) {
        FKey->SetSegmentIV(segment);
        decryptor = FEngine->CreateDecryptor(FKey->Key, FKey->IV);
    }
    // Bytes are decrypted in place whatever the transform reports as kept: the plaintext length
    // comes from the package header.
    const int32_t whole = (length + 15) / 16 * 16;
    int32_t outLength = 0;
    decryptor->Decrypt(FBuffer, whole, outLength, false);
    // Read compares FSegment to decide whether the buffer can be reused, and FBufferLength leaves
    // out the zeros added above.
    FSegment = segment;
    FBufferLength = length;
}

// Delivers all the bytes asked for up to the end of the plaintext, or raises. FPosition is moved
// after the loop, so a read that raises leaves the position where it was.
size_t TXlsxCryptoStreamReader::Read(void* buffer, size_t count) {
    if (!buffer || FPosition < 0 || static_cast<uint64_t>(FPosition) >= FSize) return 0;
    // With a size of 5000 and a position of 4900, a request for 500 bytes is cut to 100. Bytes
    // that merely fill up the last cipher block are thus not handed out.
    count = static_cast<size_t>(std::min<uint64_t>(count, FSize - static_cast<uint64_t>(FPosition)));
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t position = FPosition;
    size_t done = 0;
    while (done < count) {
        // Position 5000 lies in segment 1 at offset 904, so at most 3192 bytes are copied before
        // the loop goes on to segment 2.
        const int64_t segment = position / SegmentSize;
        const auto offset = static_cast<int32_t>(position % SegmentSize);
        // Consecutive small reads decrypt a segment once; jumping to and fro between two segments
        // decrypts them again at each change.
        if (segment != FSegment) LoadSegment(segment);
        if (offset >= FBufferLength) throw EReadError(); // the ciphertext is shorter than announced
        const size_t n = std::min<size_t>(count - done, static_cast<size_t>(FBufferLength - offset));
        std::memcpy(out + done, FBuffer + offset, n);
        done += n;
        position += static_cast<int64_t>(n);
    }
    FPosition = position;
    return count;
}

size_t TXlsxCryptoStreamReader::Write(const void*, size_t) {
    XlsMessages::RaiseError(TXlsErr::InternalError);
}

// Refuses a target before the start or beyond the plaintext and leaves the position unchanged
// then. The end itself is allowed, and a read there returns 0.
int64_t TXlsxCryptoStreamReader::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = FPosition;
    else if (origin == TSeekOrigin::End) base = static_cast<int64_t>(FSize);
    const int64_t target = base + offset;
    if (target < 0) throw Exception(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1));
    if (static_cast<uint64_t>(target) > FSize) {
        const TMessageArg arg(FPosition - static_cast<int64_t>(FSize));
        throw Exception(XlsMessages::FormatMessage(TXlsErr::EndOfStreamReached,
                                                   std::span<const TMessageArg>(&arg, 1), 0));
    }
    FPosition = target;
    return FPosition;
}

// ---------------------------------------------------------------------------------------------

bool IsEncryptedPackage(TStream& stream) {
    // The check must not disturb the caller, who goes on reading the same stream, so the position
    // is restored whether or not the probe raised an exception.
    const int64_t position = stream.Position();
    bool result = false;
    try {
        TOle2File ole(stream, true);
        // Both streams have to be present; a compound file without them, such as a binary
        // workbook, gives false.
        if (!ole.NotOle2())
            result = ole.TrySelectStream(u"EncryptionInfo", true) && ole.TrySelectStream(u"EncryptedPackage", true);
    } catch (const Exception&) {
        result = false;
    }
    stream.SetPosition(position);
    return result;
}

namespace {

// Collects what the description yields until the password is verified. Standard fills Key and
// leaves DataKey null, since the password key decrypts the package directly. Agile fills both,
// because the password key just unlocks the data key.
struct TPackageSetup {
    std::unique_ptr<TEncryptionKey> Key;
    std::unique_ptr<TEncryptionVerifier> Verifier;
    TEncryptionParameters Parameters;
    // In bytes. For Agile this is the size of the data key, to which the decrypted key value is
    // cut.
    int32_t KeyLength = 0;
    // Agile: the data key whose Key the password key's decrypted key value becomes.
    std::unique_ptr<TEncryptionKey> DataKey;
    // Kept apart from Parameters, because the two Agile elements each state their own key size and
    // chaining mode.
    TEncryptionParameters DataParameters;
};

// Takes the description apart by offsets: version, flags and header size fill the first 12 bytes,
// then come the header and, right after it, the verifier. A value the decryption cannot work with
// is refused here, before any password is tried.
void ReadStandardEncryptionInfo(std::span<const uint8_t> info, TPackageSetup& setup) {
    const uint32_t headerSize = EncryptionHeaderCardinal(info, 8);
    // Twenty bytes are the least that holds the last field read below, the 4-byte key size at
    // offset 16.
    if (headerSize < 20 || headerSize > info.size() - 12) Unsupported();
    const std::span<const uint8_t> header = info.subspan(12, headerSize);
    const uint32_t algId = EncryptionHeaderCardinal(header, 8);
    int32_t aesSize;
    switch (algId) {
    case 0x660E: aesSize = 0; break;
    case 0x660F: aesSize = 1; break;
    case 0x6610: aesSize = 2; break;
    default: XlsMessages::RaiseError(TXlsErr::UnsupportedFileFormat);
    }
    const uint32_t keyBits = EncryptionHeaderCardinal(header, 16);
    // The algorithm id and the stated key size must agree: 0x660F selects index 1 and so requires
    // 192 bits.
    if (keyBits != static_cast<uint32_t>(128 + 64 * aesSize)) Unsupported();
    setup.Parameters = TEncryptionParameters::Ecb(aesSize);

    const std::span<const uint8_t> verifier = info.subspan(12 + headerSize);
    // The fields add up to 72 bytes: 4 for the salt size, 16 of salt, 16 of verifier, 4 for the
    // hash size and 32 of encrypted hash.
    if (verifier.size() < 72) Unsupported();
    const uint32_t saltSize = EncryptionHeaderCardinal(verifier, 0);
    // The verifier fields sit at fixed offsets after a 16-byte salt.
    if (saltSize != 16) Unsupported();
    auto key = std::make_unique<TStandardEncryptionKey>(
        std::vector<uint8_t>(verifier.begin() + 4, verifier.begin() + 20), static_cast<int32_t>(keyBits / 8));
    auto v = std::make_unique<TStandardEncryptionVerifier>();
    v->EncryptedVerifier.assign(verifier.begin() + 20, verifier.begin() + 36);
    const uint32_t hashSize = EncryptionHeaderCardinal(verifier, 36);
    // Zero would leave VerifyPassword nothing to compare, and 20 bytes is the length of a SHA-1
    // digest.
    if (hashSize == 0 || hashSize > 20) Unsupported();
    v->VerifierHashLength = static_cast<int32_t>(hashSize);
    v->EncryptedVerifierHash.assign(verifier.begin() + 40, verifier.begin() + 72);
    setup.KeyLength = key->KeySize;
    setup.Key = std::move(key);
    setup.Verifier = std::move(v);
}

// An absent attribute reads as empty text, which ParseInteger and the comparisons with known names
// then refuse.
std::u16string Attribute(TXmlReader& xml, std::u16string_view name) {
    std::u16string_view value;
    if (!xml.TryGetAttribute(name, value)) return {};
    return std::u16string(value);
}

// Serves both the element of the data key and that of the password key, and reads the attributes
// of the tag on which the reader stands. It must be called before the reader moves on.
void ReadAgileKeyParameters(TXmlReader& xml, TEncryptionParameters& parameters, TEncryptionKey& key) {
    const int32_t saltSize = ParseInteger(Attribute(xml, u"saltSize"));
    if (saltSize <= 0 || saltSize > MaxSaltSize) Unsupported();
    const int32_t blockSize = ParseInteger(Attribute(xml, u"blockSize"));
    if (blockSize != 16) Unsupported();
    key.BlockSize = blockSize;
    const int32_t keyBits = ParseInteger(Attribute(xml, u"keyBits"));
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) Unsupported();
    // Turns bits into the index that CreateAesEngine turns back: 256 gives 2.
    parameters.AesKeySize = (keyBits - 128) / 64;
    key.KeySize = keyBits / 8;
    if (Attribute(xml, u"cipherAlgorithm") != u"AES") Unsupported();
    const std::u16string chaining = Attribute(xml, u"cipherChaining");
    if (chaining == u"ChainingModeCBC") parameters.CipherMode = cmCBC;
    else if (chaining == u"ChainingModeCFB") parameters.CipherMode = cmCFB;
    else Unsupported();
    const std::u16string hashName = Attribute(xml, u"hashAlgorithm");
    if (hashName != u"SHA1" && hashName != u"SHA-1" && hashName != u"SHA256" && hashName != u"SHA512") Unsupported();
    key.HashAlgorithmName = hashName;
    std::u16string_view saltText;
    if (!xml.TryGetAttribute(u"saltValue", saltText)) Unsupported();
    key.Salt = GetEncryptionFactory().Base64ToBytes(saltText);
    // The decoded salt must be as long as stated. As saltSize is at least 1 here, an empty
    // saltValue is refused too.
    if (key.Salt.size() != static_cast<size_t>(saltSize)) Unsupported();
}

// The description is read for a few elements in a fixed order: one missing is placed where the
// reader stands, as the reader places a break of the XML itself.
[[noreturn]] void DescriptionLacks(TXmlReader& xml, std::u16string_view name, bool atEnd) {
    int64_t line = 0, column = 0;
    xml.LineColumnOf(atEnd ? xml.EndOffset() : xml.TagOffset(), line, column);
    std::u16string why = atEnd ? u"the XML ends where <" + std::u16string(name) + u"> belongs"
                               : u"<" + std::u16string(xml.RawName()) + u"> stands where <" + std::u16string(name) +
                                     u"> belongs";
    throw EXmlNotWellFormed(why, u"", line, column);
}

// Skips text and end tags up to the next start tag, whatever its name. The name given is used just
// for the message when the XML ends first.
void NextStartTag(TXmlReader& xml, std::u16string_view name) {
    while (xml.Read())
        if (xml.AtTag() && !xml.IsEndElement()) return;
    DescriptionLacks(xml, name, true);
}

// Checks the order of the start tags, not their nesting: an extra element between two expected
// ones is refused.
void ExpectStartTag(TXmlReader& xml, std::u16string_view name) {
    NextStartTag(xml, name);
    if (xml.RawName() != name) DescriptionLacks(xml, name, false);
}

void ReadAgileEncryptionInfo(std::span<const uint8_t> info, TPackageSetup& setup) {
    // The XML starts after version and flags; Open has made sure that those 8 bytes are there.
    TMemoryStream xmlStream(TBytes(info.begin() + 8, info.end()));
    TXmlReader xml(xmlStream);
    ExpectStartTag(xml, u"encryption");
    ExpectStartTag(xml, u"keyData");
    auto dataKey = std::make_unique<TAgileEncryptionKey>();
    setup.DataParameters = TEncryptionParameters::ZeroPadded();
    ReadAgileKeyParameters(xml, setup.DataParameters, *dataKey);
    ExpectStartTag(xml, u"dataIntegrity");
    ExpectStartTag(xml, u"keyEncryptors");
    ExpectStartTag(xml, u"keyEncryptor");
    // Accepts the next start tag under any name, unlike the steps before it; the attributes read
    // below decide whether it can be used.
    NextStartTag(xml, u"encryptedKey");
    auto key = std::make_unique<TAgileEncryptionKey>();
    key->SpinCount = ParseInteger(Attribute(xml, u"spinCount"));
    // The count comes from the file and sets how many digests IterateHash computes for each
    // password tried, so it is bounded before use.
    if (key->SpinCount < 0 || key->SpinCount > MaxSpinCount) Unsupported();
    setup.Parameters = TEncryptionParameters::ZeroPadded();
    ReadAgileKeyParameters(xml, setup.Parameters, *key);
    auto v = std::make_unique<TAgileEncryptionVerifier>();
    TEncryptionFactory& factory = GetEncryptionFactory();
    v->EncryptedVerifierHashInput = factory.Base64ToBytes(Attribute(xml, u"encryptedVerifierHashInput"));
    v->EncryptedVerifierHashValue = factory.Base64ToBytes(Attribute(xml, u"encryptedVerifierHashValue"));
    v->EncryptedKeyValue = factory.Base64ToBytes(Attribute(xml, u"encryptedKeyValue"));
    setup.KeyLength = dataKey->KeySize;
    setup.Key = std::move(key);
    setup.Verifier = std::move(v);
    setup.DataKey = std::move(dataKey);
}

// Tries the default password first, so that a package encrypted with it opens without asking
// anyone. After that the stored password, or what the event makes of it, gets a single attempt. On
// return setup.Key holds the verified key.
void VerifyPasswordOrAsk(TPackageSetup& setup, TEncryptionData& passwordState) {
    if (setup.Verifier->VerifyPassword(DefaultEncryptionPassword, setup.Parameters, setup.KeyLength, *setup.Key))
        return;
    std::u16string password = passwordState.Password();
    if (passwordState.HasPasswordEvent()) {
        passwordState.FirePasswordEvent(password);
        // Stores the answer before it is checked, so the state keeps the password even when it
        // turns out to be wrong.
        passwordState.SetPassword(password);
    }
    if (!setup.Verifier->VerifyPassword(password, setup.Parameters, setup.KeyLength, *setup.Key))
        XlsMessages::RaiseError(TXlsErr::InvalidPassword);
}

// The owned stream is null when the caller keeps the input; otherwise it is the same object as the
// stream reference, and passes to the reader so that it lives as long as the compound file reading
// from it.
std::unique_ptr<TXlsxCryptoStreamReader> Open(TStream& stream, std::unique_ptr<TStream> owned,
                                              TEncryptionData& passwordState) {
    auto ole = std::make_unique<TOle2File>(stream);
    ole->SelectStream(u"EncryptionInfo");
    const int64_t infoSize = ole->StreamSize();
    // A file that ends inside the stream leaves the description of the encryption cut short: what
    // it holds cannot be read as a whole one.
    const bool infoCut = infoSize < ole->StatedStreamSize();
    // Limits the description to 16 MiB before a buffer of the stated size is allocated.
    if (infoSize > (int64_t(16) << 20)) Unsupported();
    if (infoSize < 8) {
        if (infoCut)
            RaiseDamagedStream(
                *ole, SayPlace(u"the {0} bytes it holds lack the 8-byte version and flags", {infoSize}));
        Unsupported();
    }
    std::vector<uint8_t> info(static_cast<size_t>(infoSize));
    ole->Read(info.data(), infoSize);
    const uint16_t major = EncryptionHeaderWord(info, 0);
    const uint16_t minor = EncryptionHeaderWord(info, 2);
    const uint32_t flags = EncryptionHeaderCardinal(info, 4);

    TPackageSetup setup;
    // Version 3.2 or 4.2 means Standard and 4.4 means Agile; any other pair is refused.
    const bool standard = (major == 3 || major == 4) && minor == 2;
    try {
        if (standard) {
            if (flags == 0x10) Unsupported();
            ReadStandardEncryptionInfo(info, setup);
        } else if (major == 4 && minor == 4) {
            if (flags != 0x40) Unsupported();
            ReadAgileEncryptionInfo(info, setup);
        } else {
            Unsupported();
        }
    } catch (const Exception& e) {
        // The Agile description is XML after the 8-byte version and flags: a break is placed in it.
        if (const TXmlNotWellFormed* where = NotWellFormed(e)) {
            std::u16string why = e.Message();
            // The reason is put inside parentheses, in the middle of a longer message, so its full
            // stop is dropped.
            if (!why.empty() && why.back() == u'.') why.pop_back();
            RaiseDamagedStream(*ole, SayPlace(u"the XML of the encryption description it holds cannot be read "
                                              u"at line {0}, column {1} (counted from stream position 8): ",
                                              {where->Line, where->Column}) +
                                         why);
        }
        // When the stream is complete, the error passes on unchanged. When it was cut short, even
        // a report of unsupported encryption is replaced by one of a damaged file, since the
        // missing end may be its cause.
        if (!infoCut) throw;
        RaiseDamagedStream(*ole, u"the encryption description it holds cannot be read: " + e.Message());
    }
    // Has to come before the keys are moved out of setup, because it is the step that computes
    // them.
    VerifyPasswordOrAsk(setup, passwordState);
    passwordState.ReportMethod(standard ? TEncryptionMethod::Standard : TEncryptionMethod::Agile);

    std::unique_ptr<TEncryptionKey> key;
    std::unique_ptr<TAESEngine> engine;
    std::shared_ptr<IAesTransform> shared;
    // Standard makes one decryptor for all segments from the password key. Agile leaves the shared
    // one null, which tells LoadSegment to create one for each segment.
    if (standard) {
        key = std::move(setup.Key);
        engine = setup.Parameters.CreateAesEngine();
        shared = engine->CreateDecryptor(key->Key, key->IV);
    } else {
        key = std::move(setup.DataKey);
        // The data key already has its salt, hash name and sizes from the description; just the
        // key bytes were missing, and verification has decrypted them into the password key.
        key->Key = std::move(setup.Key->Key);
        // Decryption cuts a key value that is too long but does not extend a short one, so a short
        // one is caught here.
        if (key->Key.size() != static_cast<size_t>(key->KeySize)) Unsupported();
        engine = setup.DataParameters.CreateAesEngine();
    }

    // From here on the compound file stands on the ciphertext, and messages about damage name this
    // stream. The selection stays in place for the reader.
    ole->SelectStream(u"EncryptedPackage");
    const int64_t held = ole->StreamSize();
    if (held < 8) {
        if (held < ole->StatedStreamSize())
            RaiseDamagedStream(*ole,
                               SayPlace(u"the {0} bytes it holds lack the 8-byte package size", {held}));
        // States how many bytes are lacking: a stream of 5 bytes gives 3.
        const TMessageArg missing(int64_t(8) - held);
        throw ETabuloXlsAdapterException(
            XlsMessages::FormatMessage(TXlsErr::EndOfStreamReached, std::span<const TMessageArg>(&missing, 1),
                                       0) +
                u" (" + ole->EntryPlaceText() +
                SayPlace(u": the {0} bytes it holds lack the 8-byte package size)", {held}),
            static_cast<int32_t>(TXlsErr::EndOfStreamReached));
    }
    uint8_t sizeBytes[8];
    ole->Read(sizeBytes, 8);
    uint64_t size = 0;
    // Little-endian, so the loop runs from the highest byte down: 10 27 followed by six zero bytes
    // gives 0x2710, or 10000.
    for (int i = 7; i >= 0; --i) size = size << 8 | sizeBytes[i];
    // A package cannot hold more plaintext than ciphertext.
    if (size > static_cast<uint64_t>(held - 8))
        RaiseDamagedStream(*ole,
                           SayPlace(u"its size field states a package of {0} bytes, more than the {1} bytes "
                                    u"after it",
                                    {static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)), held - 8}));
    return std::make_unique<TXlsxCryptoStreamReader>(std::move(ole), std::move(owned), std::move(key),
                                                     std::move(engine), std::move(shared), size);
}

} // namespace

// The caller keeps ownership and must keep the stream alive as long as the returned reader, which
// decrypts from it on demand.
std::unique_ptr<TXlsxCryptoStreamReader> OpenEncryptedPackage(TStream& stream, TEncryptionData& passwordState) {
    return Open(stream, nullptr, passwordState);
}

std::unique_ptr<TXlsxCryptoStreamReader> OpenEncryptedPackage(std::unique_ptr<TStream> stream,
                                                              TEncryptionData& passwordState) {
    // The reference is taken before the pointer is moved; it stays valid, since the move passes on
    // ownership and leaves the object where it is.
    TStream& ref = *stream;
    return Open(ref, std::move(stream), passwordState);
}

} // namespace tabulo
