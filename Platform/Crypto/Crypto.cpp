/*
 * Wraps OpenSSL's digests, HMAC, AES and random numbers, and adds an RC4 and a Base64 decoder of
 * its own. Bad arguments raise std::invalid_argument, while a failing OpenSSL call goes through
 * Fail and raises std::runtime_error. THasher and TAesCipher each own one OpenSSL context, so data
 * may arrive in several Update calls; the one-shot functions work on a temporary object or call
 * OpenSSL directly. TTabuloRC4 keeps its keystream position between Apply calls and needs Init
 * first.
 */
#include "Platform/Crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace tabulo::crypto {

namespace {
const EVP_MD* Md(THashKind kind) {
    switch (kind) {
    case THashKind::Md5: return EVP_md5();
    case THashKind::Sha1: return EVP_sha1();
    case THashKind::Sha256: return EVP_sha256();
    case THashKind::Sha384: return EVP_sha384();
    case THashKind::Sha512: return EVP_sha512();
    }
    throw std::invalid_argument("unknown hash");
}

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("OpenSSL failure: ") + what); }

const EVP_CIPHER* Cipher(TCipherMode mode, size_t keySize) {
    // Turns the key size into a column of the table below: 16 gives 0, 24 gives 1, 32 gives 2, and
    // other sizes are refused before a cipher is chosen.
    const int k = keySize == 16 ? 0 : keySize == 24 ? 1 : keySize == 32 ? 2 : -1;
    if (k < 0) throw std::invalid_argument("AES key size");
    switch (mode) {
    case TCipherMode::CBC: return k == 0 ? EVP_aes_128_cbc() : k == 1 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case TCipherMode::ECB: return k == 0 ? EVP_aes_128_ecb() : k == 1 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case TCipherMode::OFB: return k == 0 ? EVP_aes_128_ofb() : k == 1 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
    // The cfb8 variants feed back one byte at a time, which is what lets CFB data have any length.
    case TCipherMode::CFB: return k == 0 ? EVP_aes_128_cfb8() : k == 1 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
    // CTS has no counterpart here and leaves the switch for the exception, as does a value outside
    // the enumeration.
    case TCipherMode::CTS: break;
    }
    throw std::invalid_argument("AES cipher mode");
}
} // namespace

int32_t HashSize(THashKind kind) { return EVP_MD_get_size(Md(kind)); }

struct THasher::TImpl {
    EVP_MD_CTX* Ctx = nullptr;
    // Runs even when the THasher constructor fails halfway, because FImpl is already built by
    // then; freeing a null context does nothing.
    ~TImpl() { EVP_MD_CTX_free(Ctx); }
};

THasher::THasher(THashKind kind) : FImpl(std::make_unique<TImpl>()), FKind(kind) {
    FImpl->Ctx = EVP_MD_CTX_new();
    if (!FImpl->Ctx || EVP_DigestInit_ex(FImpl->Ctx, Md(kind), nullptr) != 1) Fail("digest init");
}

THasher::~THasher() = default;

void THasher::Update(std::span<const uint8_t> data) {
    if (!data.empty() && EVP_DigestUpdate(FImpl->Ctx, data.data(), data.size()) != 1) Fail("digest update");
}

void THasher::Final(uint8_t* digest) {
    unsigned len = 0;
    if (EVP_DigestFinal_ex(FImpl->Ctx, digest, &len) != 1) Fail("digest final");
    // A finished context takes no more data, so it is set up again at once and the next Update
    // begins a new message.
    if (EVP_DigestInit_ex(FImpl->Ctx, Md(FKind), nullptr) != 1) Fail("digest init");
}

TBytes THasher::Final() {
    TBytes out(static_cast<size_t>(HashSize(FKind)));
    Final(out.data());
    return out;
}

TBytes Hash(THashKind kind, std::span<const uint8_t> data) {
    TBytes out(static_cast<size_t>(HashSize(kind)));
    unsigned len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, Md(kind), nullptr) != 1) Fail("digest");
    return out;
}

// Feeding the parts one after another gives the digest of their concatenation: "ab" and "c" hash
// like "abc".
TBytes Hash(THashKind kind, std::initializer_list<std::span<const uint8_t>> parts) {
    THasher h(kind);
    for (auto p : parts) h.Update(p);
    return h.Final();
}

TBytes Hmac(THashKind kind, std::span<const uint8_t> key, std::span<const uint8_t> data) {
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    // An empty span may have a null data pointer; this byte gives HMAC a valid address to go with
    // the length 0.
    static const uint8_t empty = 0;
    if (!HMAC(Md(kind), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
              data.empty() ? &empty : data.data(), data.size(), out.data(), &len))
        Fail("hmac");
    // The buffer was sized for the largest digest; len is the real size, such as 20 for SHA-1.
    out.resize(len);
    return out;
}

struct TAesCipher::TImpl {
    EVP_CIPHER_CTX* Ctx = nullptr;
    ~TImpl() { EVP_CIPHER_CTX_free(Ctx); }
};

TAesCipher::TAesCipher(TCipherMode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv, bool encrypt)
    : FImpl(std::make_unique<TImpl>()) {
    const EVP_CIPHER* cipher = Cipher(mode, key.size());
    const int ivLen = EVP_CIPHER_get_iv_length(cipher);
    // ECB has an IV length of 0, so whatever is passed as iv is ignored there; the other modes
    // need exactly the cipher's IV length.
    if (ivLen > 0 && iv.size() != static_cast<size_t>(ivLen)) throw std::invalid_argument("AES IV size");
    FImpl->Ctx = EVP_CIPHER_CTX_new();
    if (!FImpl->Ctx || EVP_CipherInit_ex(FImpl->Ctx, cipher, nullptr, key.data(), ivLen > 0 ? iv.data() : nullptr,
                                         encrypt ? 1 : 0) != 1)
        Fail("cipher init");
    // With padding on, a decrypting context would hold back its last block. Turned off, an Update
    // of whole blocks gives out as many bytes as it takes in, which Update checks and in-place
    // work depends on.
    EVP_CIPHER_CTX_set_padding(FImpl->Ctx, 0);
}

TAesCipher::~TAesCipher() = default;

// The chaining state stays in the context: two calls with 32 bytes give the same result as one
// with 64.
void TAesCipher::Update(uint8_t* data, size_t length) {
    if (length == 0) return;
    // CBC and ECB report a block size of 16; OFB and CFB report 1 and take any length.
    if (EVP_CIPHER_CTX_get_block_size(FImpl->Ctx) > 1 && length % 16 != 0)
        throw std::invalid_argument("AES data is not a whole number of blocks");
    // In-place operation is supported by EVP for these modes.
    size_t done = 0;
    while (done < length) {
        // EVP counts in int. A chunk of 1 << 30 bytes is a multiple of 16, so cutting there does
        // not split a block.
        const int chunk = static_cast<int>(std::min<size_t>(length - done, 1 << 30));
        int outLen = 0;
        if (EVP_CipherUpdate(FImpl->Ctx, data + done, &outLen, data + done, chunk) != 1 || outLen != chunk)
            Fail("cipher update");
        done += static_cast<size_t>(chunk);
    }
}

void TAesCipher::Reset(std::span<const uint8_t> iv) {
    const int ivLen = EVP_CIPHER_CTX_get_iv_length(FImpl->Ctx);
    if (ivLen > 0 && iv.size() != static_cast<size_t>(ivLen)) throw std::invalid_argument("AES IV size");
    // Null cipher and key keep the present ones, and -1 keeps the direction, so just the IV
    // changes.
    if (EVP_CipherInit_ex(FImpl->Ctx, nullptr, nullptr, nullptr, ivLen > 0 ? iv.data() : nullptr, -1) != 1)
        Fail("cipher reset");
}

TBytes AesDecrypt(TCipherMode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                  std::span<const uint8_t> data) {
    TBytes out(data.begin(), data.end());
    TAesCipher(mode, key, iv, false).Update(out.data(), out.size());
    return out;
}

TBytes AesEncrypt(TCipherMode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                  std::span<const uint8_t> data) {
    TBytes out(data.begin(), data.end());
    TAesCipher(mode, key, iv, true).Update(out.data(), out.size());
    return out;
}

// Starts S as the numbers 0 to 255 and shuffles it by swaps, so it stays a permutation. The key is
// repeated over the 256 steps: with 5 bytes, step 7 uses byte 2.
void TTabuloRC4::Init(std::span<const uint8_t> key) {
    if (key.empty()) throw std::invalid_argument("RC4 key");
    for (int k = 0; k < 256; ++k) S[k] = static_cast<uint8_t>(k);
    uint8_t jj = 0;
    for (size_t k = 0; k < 256; ++k) {
        jj = static_cast<uint8_t>(jj + S[k] + key[k % key.size()]);
        std::swap(S[k], S[jj]);
    }
    i = j = 0;
}

// Sums wrap at 256 through the uint8_t casts. Applying the same keystream twice restores the data,
// so this both encrypts and decrypts. Apply(nullptr, 10) makes the next call start at keystream
// byte 10.
void TTabuloRC4::Apply(uint8_t* data, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + S[i]);
        std::swap(S[i], S[j]);
        if (data) data[k] ^= S[static_cast<uint8_t>(S[i] + S[j])];
    }
}

TBytes RandomBytes(size_t count) {
    TBytes out(count);
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1) Fail("random");
    return out;
}

TBytes Base64Decode(std::string_view text) {
    TBytes out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { ++pad; continue; }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        else throw std::invalid_argument("Base64 character");
        // Once a '=' has been seen, another data character is an error; whitespace and further '='
        // are still accepted.
        if (pad) throw std::invalid_argument("Base64 padding");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Collects six bits per character and gives out a byte once eight are there. For "TWE=", T
        // and W give 12 bits: 77 goes out and 4 bits stay; E makes 10 bits: 97 goes out, and the
        // last 2 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

} // namespace tabulo::crypto
