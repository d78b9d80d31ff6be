// Known-answer vectors for the hashes, HMAC, AES modes and RC4, and the provider's own rules.
#include <gtest/gtest.h>

#include "CryptoTestUtil.h"
#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/CryptoProvider.h"

using namespace tabulo;
using namespace tabulo::crypto;
using tabulo::test::HexBytes;

namespace {
std::vector<uint8_t> Ascii(std::string_view s) { return {s.begin(), s.end()}; }
} // namespace

// Every digest is taken three ways: in one call, from a list of pieces, and through a THasher fed
// in steps. All must agree, so how the input is cut has no effect.
TEST(PlatformCrypto, HashesOfAbc) {
    const struct {
        THashKind Kind;
        const char* Hex;
    } cases[] = {
        {THashKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {THashKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {THashKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {THashKind::Sha384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
                            "8086072ba1e7cc2358baeca134c825a7"},
        {THashKind::Sha512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hash(c.Kind, Ascii("abc")), HexBytes(c.Hex));
        EXPECT_EQ(Hash(c.Kind, {Ascii("a"), Ascii(""), Ascii("bc")}), HexBytes(c.Hex));
        THasher h(c.Kind);
        h.Update(Ascii("ab"));
        h.Update(Ascii("c"));
        EXPECT_EQ(h.Final(), HexBytes(c.Hex));
    }
    // RFC 2202, test case 2.
    EXPECT_EQ(Hmac(THashKind::Sha1, Ascii("Jefe"), Ascii("what do ya want for nothing?")),
              HexBytes("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
}

TEST(PlatformCrypto, AesModes) {
    // FIPS-197 and SP 800-38A vectors.
    const auto key = HexBytes("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = HexBytes("000102030405060708090a0b0c0d0e0f");
    const auto plain = HexBytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    // ECB takes no IV. Two whole blocks go in and two come out, so no padding is added.
    EXPECT_EQ(AesEncrypt(TCipherMode::ECB, key, {}, plain),
              HexBytes("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"));
    EXPECT_EQ(AesEncrypt(TCipherMode::CBC, key, iv, plain),
              HexBytes("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
    // CryptoAPI's CFB feeds back 8 bits at a time.
    const auto cfb8 = HexBytes("3b79424c9c0dd436bace9e0ed4586a4f32b9");
    // 18 bytes are one block and two bytes more: CFB with 8-bit feedback takes a partial block,
    // where CBC needs whole ones.
    const std::vector<uint8_t> plain18(plain.begin(), plain.begin() + 18);
    EXPECT_EQ(AesEncrypt(TCipherMode::CFB, key, iv, plain18), cfb8);
    EXPECT_EQ(AesDecrypt(TCipherMode::CFB, key, iv, cfb8), plain18);
    EXPECT_EQ(AesDecrypt(TCipherMode::CBC, key, iv, AesEncrypt(TCipherMode::CBC, key, iv, plain)), plain);
    EXPECT_THROW(AesEncrypt(TCipherMode::ECB, HexBytes("0011"), {}, plain), std::invalid_argument);
    // One byte is less than a block, and it is refused rather than padded.
    EXPECT_THROW(AesEncrypt(TCipherMode::CBC, key, iv, HexBytes("00")), std::invalid_argument);
}

TEST(PlatformCrypto, Rc4AndBase64) {
    TTabuloRC4 rc4;
    rc4.Init(Ascii("Key"));
    auto text = Ascii("Plaintext");
    // Apply works in place and moves the keystream on by the length, so starting again from the
    // beginning takes another Init.
    rc4.Apply(text.data(), text.size());
    EXPECT_EQ(text, HexBytes("bbf316e8d940af0ad3"));
    // Skipping advances the keystream like decrypting does.
    rc4.Init(Ascii("Key"));
    // A null buffer only moves the keystream. After the 5 bytes of "Plain", "text" gives the last
    // four bytes of the ciphertext above, 40af0ad3.
    rc4.Apply(nullptr, 5);
    uint8_t tail[4] = {'t', 'e', 'x', 't'};
    rc4.Apply(tail, 4);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), HexBytes("40af0ad3"));

    EXPECT_EQ(Base64Decode("SGVsbG8sIHdvcmxkIQ=="), Ascii("Hello, world!"));
    // Line breaks inside the text are skipped; a character outside the alphabet, as below, is an
    // error.
    EXPECT_EQ(Base64Decode("SGVs\r\nbG8="), Ascii("Hello"));
    EXPECT_THROW(Base64Decode("SGV*"), std::invalid_argument);
}

TEST(CryptoProvider, FactoryRules) {
    TEncryptionFactory& f = GetEncryptionFactory();
    EXPECT_EQ(f.CreateSHA(160)->GetHashSize(), 160);
    EXPECT_EQ(f.CreateSHA(512)->ComputeHash(Ascii("abc")), Hash(THashKind::Sha512, Ascii("abc")));
    // Hash itself knows SHA-384, but the factory refuses it, with an ETabuloCoreException of code
    // 0.
    try {
        f.CreateSHA(384);
        FAIL();
    } catch (const ETabuloCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_TRUE(f.Base64ToBytes(u"").empty());
    // The accented letter is refused with EConvertError, not with the std::invalid_argument of
    // Base64Decode.
    EXPECT_THROW(f.Base64ToBytes(u"Zm9v\u00e9"), EConvertError);
    TMemoryStream empty;
    EXPECT_EQ(f.CreateHMACSHA1(Ascii("k"))->ComputeHash(empty), Hmac(THashKind::Sha1, Ascii("k"), {}));
    EXPECT_EQ(f.GetRandomBytes(24).size(), 24u);
}

TEST(CryptoProvider, ZeroPaddingIsStrippedOnlyInPaddingMode3) {
    const auto key = HexBytes("000102030405060708090a0b0c0d0e0f");
    std::vector<uint8_t> plain(32, 0x41);
    // Three zero bytes end the two blocks: with zero padding the length becomes 32 - 3 = 29,
    // otherwise it stays 32.
    plain[29] = plain[30] = plain[31] = 0;
    const auto cipher = AesEncrypt(TCipherMode::ECB, key, {}, plain);
    for (int32_t padding : {ZeroPadding, 0}) {
        TAESEngine engine;
        engine.SetCipherMode(cmECB);
        engine.SetPaddingMode(padding);
        auto decryptor = engine.CreateDecryptor(key, {});
        // Decrypt overwrites its buffer, so each round starts from a fresh copy of the ciphertext.
        auto data = cipher;
        int32_t outLength = 0;
        decryptor->Decrypt(data.data(), 32, outLength, true);
        EXPECT_EQ(outLength, padding == ZeroPadding ? 29 : 32);
        // Stripping only shortens the reported length; the zero bytes remain in the buffer.
        EXPECT_EQ(data, plain);
    }
    TAESEngine bad;
    // 160 bits is no AES key size, so it is refused although the key handed in has exactly those
    // 20 bytes.
    bad.SetKeySize(160);
    EXPECT_THROW(bad.CreateDecryptor(std::vector<uint8_t>(20), {}), ETabuloCoreException);
}
