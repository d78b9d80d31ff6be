// Decrypting BIFF8 workbook streams through the record stream, against msoffcrypto-tool's
// decryption of the same files, and the engines' password rules.
#include <gtest/gtest.h>

#include <functional>

#include "CryptoTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Biff/Decryption.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

constexpr uint16_t FilePassId = 0x002F;
constexpr uint16_t BoundSheetId = 0x0085;

// Gives the code of the adapter exception, or -1 when the call throws nothing, so an expected 52
// also fails on a call that succeeds. An exception of another type passes through and fails the
// test itself.
int32_t AdapterError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

// Records and AcrossBlocks also count the FILEPASS record, which is never compared. FirstMismatch
// is filled once, so it is empty as long as Mismatches is 0.
struct TWalk {
    int32_t Records = 0;
    int32_t Mismatches = 0;
    int32_t AcrossBlocks = 0;
    // BOUNDSHEET records whose sheet offset is the stored one and points at the sheet's BOF.
    int32_t BoundSheets = 0, BoundSheetsKept = 0;
    std::string FirstMismatch;
};

// Reads every record of the Workbook stream, setting up decryption at FILEPASS as the loader does,
// and compares each body with the oracle's plain stream at the same offset.
TWalk Walk(const std::filesystem::path& file, const std::u16string& password, const std::vector<uint8_t>& plain,
           TEncryptionData* state = nullptr) {
    const auto bytes = ReadBytes(file);
    // Two independent readers over the same bytes: the record stream moves through ole, while raw
    // can be positioned freely to fetch the still encrypted bytes.
    TMemoryStream in{bytes}, rawIn{bytes};
    TOle2File ole(in), raw(rawIn);
    ole.SelectStream(u"Workbook");
    raw.SelectStream(u"Workbook");
    TEncryptionData local(password);
    // The same object goes to the record stream and to SetupDecryption. That is how the engine set
    // up at FILEPASS reaches the records read after it.
    TEncryptionData& encryption = state ? *state : local;
    TBiffRecordStream records(ole, encryption);
    TWalk walk;
    std::vector<uint8_t> body;
    while (!records.AtEndOfStream()) {
        records.ReadHeader();
        const uint16_t id = records.HeaderId();
        // Taken between header and body, so it is the stream offset of the first body byte.
        // ReadBody moves the position on.
        const int64_t offset = ole.GetPosition();
        records.ReadBody(body);
        ++walk.Records;
        // Compares the block of the first body byte with that of the last. A 10-byte body at 1020
        // ends at 1029, so 0 differs from 1 and it counts; the same body at 1014 ends at 1023 and
        // does not.
        if (offset / 1024 != (offset + static_cast<int64_t>(body.size()) - 1) / 1024) ++walk.AcrossBlocks;
        if (id == FilePassId) {
            SetupDecryption(encryption, body);
            continue;
        }
        // The first four bytes of this body must be equal in the encrypted file and in the
        // decrypted body, which shows that they are stored plain while the rest of the record is
        // encrypted.
        if (id == BoundSheetId && body.size() >= 4) {
            ++walk.BoundSheets;
            uint8_t stored[4];
            raw.SetPosition(offset);
            raw.Read(stored, 4);
            // Little-endian: 34 12 00 00 gives 0x1234. The top byte is widened first because
            // shifting it by 24 as an int could reach the sign bit. The bytes 09 08 expected at
            // that offset are the BOF id 0x0809.
            const size_t sheet = body[0] | body[1] << 8 | body[2] << 16 | size_t(body[3]) << 24;
            if (std::equal(stored, stored + 4, body.begin()) && sheet + 2 <= plain.size() && plain[sheet] == 0x09 &&
                plain[sheet + 1] == 0x08)
                ++walk.BoundSheetsKept;
        }
        // Encryption keeps lengths, so one offset serves both streams. The size test must come
        // first, or std::equal could read past the end of plain.
        if (static_cast<size_t>(offset) + body.size() > plain.size() ||
            !std::equal(body.begin(), body.end(), plain.begin() + offset)) {
            if (walk.Mismatches++ == 0) walk.FirstMismatch = "record " + std::to_string(id) + " at " + std::to_string(offset);
        }
    }
    return walk;
}

// Needs no password, because FILEPASS itself is stored plain and the walk stops there. The result
// is the body without its four header bytes, or an empty vector when the stream has no such
// record.
std::vector<uint8_t> FilePassBody(const std::filesystem::path& file) {
    TMemoryStream in{ReadBytes(file)};
    TOle2File ole(in);
    ole.SelectStream(u"Workbook");
    TEncryptionData none;
    TBiffRecordStream records(ole, none);
    std::vector<uint8_t> body;
    while (!records.AtEndOfStream()) {
        records.ReadHeader();
        records.ReadBody(body);
        if (records.HeaderId() == FilePassId) return body;
    }
    return {};
}

} // namespace

TEST(BiffDecryption, CorpusStreamsMatchTheOracle) {
    TABULO_REQUIRE_CORPUS();
    int32_t across = 0;
    for (const auto& c : EncryptedXlsCases) {
        // Naming the stream makes the oracle return just that stream, so its bytes can be indexed
        // with the offsets of the walk.
        const auto plain = OracleDecrypt(XlsPath(c), "password", "Workbook");
        const TWalk walk = Walk(XlsPath(c), u"password", plain);
        // Without this lower bound, a walk that read almost nothing would pass with zero
        // mismatches.
        EXPECT_GT(walk.Records, 10) << c.Name;
        EXPECT_EQ(walk.Mismatches, 0) << c.Name << ": " << walk.FirstMismatch;
        EXPECT_GT(walk.BoundSheets, 0) << c.Name;
        EXPECT_EQ(walk.BoundSheetsKept, walk.BoundSheets) << c.Name;
        across += walk.AcrossBlocks;
    }
    // Bodies that span a 1024-byte block boundary were among them.
    EXPECT_GT(across, 0);
}

TEST(BiffDecryption, PasswordTries) {
    TABULO_REQUIRE_CORPUS();
    for (const char* name : {"rc4-password.xls", "rc4-cryptoapi-password.xls"}) {
        const auto body = FilePassBody(CorpusDir() / "formats" / "files" / name);
        ASSERT_FALSE(body.empty());
        TEncryptionData wrong(u"wrong");
        EXPECT_EQ(AdapterError([&] { SetupDecryption(wrong, body); }), 52) << name;
        // A failed try must not leave an engine behind, or later records would be decrypted with a
        // wrong key.
        EXPECT_EQ(wrong.Engine(), nullptr);
        TEncryptionData none;
        EXPECT_EQ(AdapterError([&] { SetupDecryption(none, body); }), 52) << name;

        // The event is asked once, and its answer opens the file.
        TEncryptionData asked(u"wrong");
        int calls = 0;
        // The parameter is a reference: what the handler writes into it is the password tried
        // next, and line by line the checks below show that it also replaces the stored one.
        asked.PasswordEvent = [&](std::u16string& p) {
            ++calls;
            p = u"password";
        };
        SetupDecryption(asked, body);
        EXPECT_EQ(calls, 1);
        EXPECT_NE(asked.Engine(), nullptr);
        EXPECT_EQ(asked.Password(), u"password");
    }
    // Too long for the method: 53 for RC4 (15 characters at most), 255 for RC4 CryptoAPI.
    const auto rc4 = FilePassBody(CorpusDir() / "formats" / "files" / "rc4-password.xls");
    TEncryptionData sixteen(u"0123456789abcdef");
    EXPECT_EQ(AdapterError([&] { SetupDecryption(sixteen, rc4); }), 53);
    const auto capi = FilePassBody(CorpusDir() / "formats" / "files" / "rc4-cryptoapi-password.xls");
    // 255 characters are still an allowed length, so that password is tried and fails as wrong
    // (52). One more is refused for its length (53).
    TEncryptionData long255(std::u16string(255, u'x')), long256(std::u16string(256, u'x'));
    EXPECT_EQ(AdapterError([&] { SetupDecryption(long255, capi); }), 52);
    EXPECT_EQ(AdapterError([&] { SetupDecryption(long256, capi); }), 53);
}

TEST(BiffDecryption, UnsupportedCryptoApiHeaders) {
    TABULO_REQUIRE_CORPUS();
    const auto body = FilePassBody(CorpusDir() / "formats" / "files" / "rc4-cryptoapi-password.xls");
    // Size of the encryption header, which starts at byte 14, so the verifier starts at 14 + h.
    // Its hash size follows a 4-byte salt size, 16 bytes of salt and a 16-byte verifier: 14 + h +
    // 36 = 50 + h.
    const size_t h = body[10] | body[11] << 8;
    const struct {
        size_t At;
        uint8_t Value;
    } cases[] = {
        {14, 0x24},             // AES flag
        {22, 0x10},             // algorithm other than RC4
        {26, 0x0C},             // hash other than SHA-1
        {10, 0xFF},             // header size past the record
        {14 + h, 20},           // salt size
        {50 + h, 16},           // verifier hash size
    };
    // Each case changes one byte of a fresh copy and keeps the right password, so a 54 can only
    // come from that byte.
    for (const auto& c : cases) {
        auto copy = body;
        copy[c.At] = c.Value;
        TEncryptionData data(u"password");
        EXPECT_EQ(AdapterError([&] { SetupDecryption(data, copy); }), 54) << c.At;
    }
    // The verifier's hash size lies at 50 + h, so a body of 40 bytes ends before it whatever h is.
    std::vector<uint8_t> shortBody(body.begin(), body.begin() + 40);
    TEncryptionData data(u"password");
    EXPECT_EQ(AdapterError([&] { SetupDecryption(data, shortBody); }), 54);
}

TEST(BiffDecryption, XorObfuscation) {
    // 15 characters is the longest password of the method.
    const std::u16string password = u"Abcdefghijklmn5";
    const uint16_t key = TXorEncryption::PasswordKey(password);
    const uint16_t verifier = XorPasswordVerifier(password);
    TXorEncryption engine(key, verifier, password);
    EXPECT_TRUE(engine.CheckPassword(password));
    EXPECT_FALSE(engine.CheckPassword(u"abcdefghijklmn5"));
    // A password over the limit throws, both here and in the constructor; it is not reported as a
    // mere mismatch.
    EXPECT_EQ(AdapterError([&] { engine.CheckPassword(u"0123456789abcdef"); }), 53);
    EXPECT_EQ(AdapterError([&] { TXorEncryption(key, verifier, u"0123456789abcdef"); }), 53);
    EXPECT_EQ(TXorEncryption::PasswordKey(u""), 0xFFFF);

    // A FILEPASS of type 0 builds the engine; the default password stands for an empty one.
    const uint16_t dk = TXorEncryption::PasswordKey(DefaultBiffPassword);
    const uint16_t dv = XorPasswordVerifier(DefaultBiffPassword);
    // Type 0 in two bytes, then key and verifier, each with its low byte first.
    const std::vector<uint8_t> filePass = {0, 0, uint8_t(dk), uint8_t(dk >> 8), uint8_t(dv), uint8_t(dv >> 8)};
    TEncryptionData data;
    SetupDecryption(data, filePass);
    ASSERT_NE(data.Engine(), nullptr);
    // The built record includes its header: id 0x002F and length 6, then the same six bytes that
    // were read, ten in all.
    EXPECT_EQ(data.Engine()->BuildFilePass(), (std::vector<uint8_t>{0x2F, 0, 6, 0, 0, 0, filePass[2], filePass[3],
                                                                    filePass[4], filePass[5]}));

    // The array index depends on the record length as well as the offset.
    std::vector<uint8_t> plain(37);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
    auto a = plain, b = plain;
    // The two calls differ only in the record length, 37 against 38, so differing results can come
    // from nothing else.
    engine.Encrypt(a, 0, 37, 37, 1000);
    engine.Encrypt(b, 0, 37, 38, 1000);
    EXPECT_NE(a, b);
    // Gives the plain bytes back only because length and offset are those used for encrypting.
    engine.Decrypt(a, 0, 37, 37, 1000);
    EXPECT_EQ(a, plain);
    // Start 30 plus count 10 is 40, past the 37 bytes of the buffer.
    EXPECT_THROW(engine.Decrypt(a, 30, 10, 37, 0), ERangeError);
}

TEST(BiffDecryption, RecordsThatStayPlain) {
    for (int32_t id : {0x0809, 0x00E1, 0x002F, 0x0194, 0x0195, 0x0196, 0x0138}) EXPECT_TRUE(IsRecordNeverEncrypted(id)) << id;
    // BOUNDSHEET (0x0085) belongs here although its first four bytes stay plain: the exemption
    // covers only that field, not the whole record.
    for (int32_t id : {0x0085, 0x0203, 0x00FC, 0x000A}) EXPECT_FALSE(IsRecordNeverEncrypted(id)) << id;
}

// A single value written encrypted is its little-endian bytes encrypted at their place: decrypting
// those bytes there gives the value back, also across a block boundary of the RC4 kinds.
TEST(BiffDecryption, SingleValuesDecryptBackAtTheirPlace) {
    TABULO_REQUIRE_CORPUS();
    const uint16_t key = TXorEncryption::PasswordKey(u"password"), verifier = XorPasswordVerifier(u"password");
    std::vector<std::pair<const char*, std::vector<uint8_t>>> filePasses = {
        {"xor", {0, 0, uint8_t(key), uint8_t(key >> 8), uint8_t(verifier), uint8_t(verifier >> 8)}}};
    for (const char* name : {"rc4-password.xls", "rc4-cryptoapi-password.xls"})
        filePasses.push_back({name, FilePassBody(CorpusDir() / "formats" / "files" / name)});
    // Low byte first: 0xA55A with n = 2 gives 5A A5.
    auto bytesOf = [](uint32_t v, size_t n) {
        std::vector<uint8_t> b(n);
        for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(v >> (8 * k));
        return b;
    };
    for (const auto& [name, body] : filePasses) {
        SCOPED_TRACE(name);
        TEncryptionData data(u"password");
        SetupDecryption(data, body);
        TEncryptionEngine& engine = *data.Engine();
        // At 1022 the four-byte value covers 1022 to 1025 and so crosses 1024, while the two-byte
        // one ends at 1023. Offset 5 comes last to make the engine go back to an earlier block.
        for (const int64_t offset : {int64_t{100}, int64_t{1022}, int64_t{5}}) {
            SCOPED_TRACE(offset);
            const std::pair<uint32_t, size_t> values[] = {
                {engine.EncryptByte(0xA5, offset, 20), 1},
                {engine.EncryptWord(0xA55A, offset, 20), 2},
                {engine.EncryptCardinal(0x01234567u, offset, 20), 4},
            };
            const uint32_t plain[] = {0xA5, 0xA55A, 0x01234567u};
            for (size_t i = 0; i < 3; ++i) {
                std::vector<uint8_t> b = bytesOf(values[i].first, values[i].second);
                // An engine that changed nothing would pass the round trip below, so the encrypted
                // bytes must differ first.
                EXPECT_NE(b, bytesOf(plain[i], values[i].second)) << i;
                // The record length 20 has to match the one used for encrypting, since the XOR
                // method derives its array index from it.
                engine.Decrypt(b, 0, static_cast<int32_t>(b.size()), 20, offset);
                EXPECT_EQ(b, bytesOf(plain[i], values[i].second)) << i;
            }
        }
    }
}
