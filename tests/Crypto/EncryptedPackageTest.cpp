// Opening password-protected packages: real files, Agile twins of a plain workbook, the password
// order, the decrypting stream, and headers that lie.
#include <gtest/gtest.h>

#include <string>

#include "CryptoTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

std::filesystem::path Fixture(const char* name) { return DataDir() / "Crypto" / name; }
std::filesystem::path FormatsFile(const char* name) { return CorpusDir() / "formats" / "files" / name; }

// Depends on Size() being the plaintext length, and rewinds first, so it returns the whole content
// wherever the stream stood.
TBytes ReadAll(TStream& s) {
    TBytes r(static_cast<size_t>(s.Size()));
    s.SetPosition(0);
    s.ReadBuffer(r.data(), r.size());
    return r;
}

// When state is given, its password and event are used and the password argument has no effect.
TBytes Decrypt(const std::vector<uint8_t>& file, std::u16string password, TEncryptionData* state = nullptr) {
    TEncryptionData local(std::move(password));
    TMemoryStream in{TBytes(file)};
    // The reader draws on the local stream, so everything is read out before this function
    // returns.
    auto reader = OpenEncryptedPackage(in, state ? *state : local);
    return ReadAll(*reader);
}

// Code 0 is a real adapter error in these tests, hence -1 for a call that throws nothing.
// Exceptions of other types pass through.
int32_t PackageAdapterError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

// The file with one stream replaced.
std::vector<uint8_t> WithStream(const std::vector<uint8_t>& file, std::u16string_view name,
                                const std::vector<uint8_t>& data) {
    TMemoryStream in{TBytes(file)};
    TOle2File ole(in);
    TMemoryStream out;
    // The named stream is the one that the raw data fills. The bytes may be taken only after
    // Finish has completed the container.
    ole.PrepareForWrite(out, name);
    ole.WriteRaw(data);
    ole.Finish();
    return out.Bytes();
}

std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& file, std::u16string_view name) {
    TMemoryStream in{TBytes(file)};
    TOle2File ole(in);
    ole.SelectStream(name);
    std::vector<uint8_t> r(static_cast<size_t>(ole.StreamSize()));
    ole.Read(r.data(), ole.StreamSize());
    return r;
}

// The Agile fixture with a text of its descriptor replaced.
std::vector<uint8_t> AgileWith(const std::string& from, const std::string& to) {
    const auto file = ReadBytes(Fixture("agile-sha1.xlsx"));
    auto info = StreamOf(file, u"EncryptionInfo");
    // Built from the byte range, so the binary version and flags in front of the XML survive, zero
    // bytes included.
    std::string text(info.begin(), info.end());
    // Only the first occurrence is replaced. An attribute such as saltSize, which several elements
    // carry, changes in the first of them alone.
    const auto at = text.find(from);
    // ASSERT cannot be used in a function that returns a value. After a miss this check reports
    // the text, and replace then throws std::out_of_range.
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return WithStream(file, u"EncryptionInfo", std::vector<uint8_t>(text.begin(), text.end()));
}

// The non-ASCII letters are escaped so that the password does not depend on how the compiler reads
// the source encoding.
const std::u16string FixturePassword = u"P\u00e4ssw\u00f6rd 1";

} // namespace

// Both files use the Standard scheme with its binary header, agile-tika.xlsx too in spite of its
// name; the header test at the end patches it by byte offsets.
TEST(EncryptedPackage, StandardFilesMatchTheOracleAndOpenAsZip) {
    TABULO_REQUIRE_CORPUS();
    const struct {
        const char* Name;
        std::u16string Password;
        const char* OraclePassword;
    } cases[] = {{"agile-tika.xlsx", u"tika", "tika"}, {"default-password.xlsx", u"", "VelvetSweatshop"}};
    for (const auto& c : cases) {
        const auto file = ReadBytes(FormatsFile(c.Name));
        TEncryptionData state(c.Password);
        int asked = 0;
        // Counts the calls and leaves the password as it was handed in, so the stored one is still
        // what gets tried.
        state.PasswordEvent = [&](std::u16string&) { ++asked; };
        TBytes plain = Decrypt(file, c.Password, &state);
        // The file with the default password opens without asking; the other one asks once.
        EXPECT_EQ(asked, c.Password.empty() ? 0 : 1) << c.Name;
        EXPECT_EQ(plain, OracleDecrypt(FormatsFile(c.Name), c.OraclePassword)) << c.Name;
        TZippyReader zip;
        // Moves the bytes out of plain, so the comparison with the oracle has to come before.
        zip.Open(std::make_unique<TMemoryStream>(std::move(plain)));
        EXPECT_TRUE(zip.Exists(u"xl/workbook.xml")) << c.Name;
    }
}

TEST(EncryptedPackage, AgileTwinsDecryptToTheirPlainOriginal) {
    const auto plain = ReadBytes(Fixture("plain.xlsx"));
    for (const char* name : {"agile-sha512.xlsx", "agile-sha1.xlsx"}) {
        const auto file = ReadBytes(Fixture(name));
        TMemoryStream probe{TBytes(file)};
        EXPECT_TRUE(IsEncryptedPackage(probe));
        EXPECT_EQ(Decrypt(file, FixturePassword), plain) << name;
        // The package reader reads entries straight from the decrypting stream.
        TEncryptionData state(FixturePassword);
        TZippyReader zip;
        zip.Open(OpenEncryptedPackage(std::make_unique<TMemoryStream>(TBytes(file)), state));
        auto sheet = zip.OpenEntry(u"xl/worksheets/sheet1.xml");
        EXPECT_GT(StreamReadToEnd(*sheet).size(), 8192u);
    }
    TMemoryStream plainStream{TBytes(plain)};
    EXPECT_FALSE(IsEncryptedPackage(plainStream));
    // The probe must put the position back, so that the caller can go on to read the same stream
    // as an ordinary package.
    EXPECT_EQ(plainStream.Position(), 0);
}

TEST(EncryptedPackage, PasswordOrderAndErrors) {
    const auto file = ReadBytes(Fixture("agile-sha1.xlsx"));
    EXPECT_EQ(PackageAdapterError([&] { Decrypt(file, u"wrong"); }), 52);
    EXPECT_EQ(PackageAdapterError([&] { Decrypt(file, u""); }), 52);
    // 256 characters are refused for their length, before it matters whether the password is
    // right.
    EXPECT_EQ(PackageAdapterError([&] { Decrypt(file, std::u16string(256, u'x')); }), 53);

    // A wrong stored password is replaced by the event's answer, asked once.
    TEncryptionData state(u"wrong");
    int asked = 0;
    state.PasswordEvent = [&](std::u16string& p) {
        ++asked;
        // The handler is handed the stored password, not an empty text.
        EXPECT_EQ(p, u"wrong");
        p = FixturePassword;
    };
    // Only the sizes are compared here; the test of the Agile twins compares the content.
    EXPECT_EQ(Decrypt(file, u"", &state).size(), ReadBytes(Fixture("plain.xlsx")).size());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(state.Password(), FixturePassword);

    // One wrong answer ends the attempt with the same 52 as having no event.
    TEncryptionData refused(u"");
    refused.PasswordEvent = [&](std::u16string& p) { p = u"still wrong"; };
    EXPECT_EQ(PackageAdapterError([&] { Decrypt(file, u"", &refused); }), 52);
}

TEST(EncryptedPackage, StreamReadsAcrossSegmentsAndSeeks) {
    const auto plain = ReadBytes(Fixture("plain.xlsx"));
    TEncryptionData state(FixturePassword);
    auto reader = OpenEncryptedPackage(std::make_unique<TMemoryStream>(ReadBytes(Fixture("agile-sha512.xlsx"))), state);
    ASSERT_EQ(reader->Size(), static_cast<int64_t>(plain.size()));
    uint8_t buffer[9000];
    // Crossing one and two segment boundaries, then back into an earlier segment.
    for (int64_t at : {4090, 8000, 100, 12287}) {
        reader->SetPosition(at);
        const size_t n = reader->Read(buffer, sizeof buffer);
        // A read may return less than asked only where the plaintext ends.
        ASSERT_EQ(n, std::min<size_t>(sizeof buffer, plain.size() - static_cast<size_t>(at)));
        EXPECT_TRUE(std::equal(buffer, buffer + n, plain.begin() + at)) << at;
    }
    // The last segment is cut at the stored plaintext length.
    reader->Seek(-5, TSeekOrigin::End);
    EXPECT_EQ(reader->Read(buffer, 100), 5u);
    EXPECT_EQ(reader->Read(buffer, 100), 0u);
    // At the end nothing is left to copy, so the null buffer is not touched.
    EXPECT_EQ(reader->Read(nullptr, 100), 0u);
    // Positions before the start or past the end are refused, not clamped.
    EXPECT_THROW(reader->Seek(-1, TSeekOrigin::Begin), Exception);
    EXPECT_THROW(reader->Seek(1, TSeekOrigin::End), Exception);
    // The stream is read-only: writing raises an adapter exception with code 0, which differs from
    // the -1 for no exception.
    EXPECT_EQ(PackageAdapterError([&] { reader->Write(buffer, 1); }), 0);
}

// An Agile description whose XML is not well-formed, or lacks an element where it belongs, refuses
// the package naming the stream and the place in its XML.
TEST(EncryptedPackage, BrokenAgileDescriptionNamesTheStreamAndThePlace) {
    // Uses the right password, so a refusal comes from the changed description.
    auto open = [&](const std::vector<uint8_t>& file) { Decrypt(file, FixturePassword); };
    // Places that end in "column " match any column; only the first case fixes the number.
    const struct {
        const char* From;
        const char* To;
        const char* Place;
        const char* Why;
    } cases[] = {
        // A "<" inside the first start tag after the declaration.
        {"<keyData saltSize", "<keyData <saltSize", "line 2, column 1", "Invalid XML file"},
        {"<dataIntegrity", "<dataIntegrify", "line 2, column ", "<dataIntegrify> stands where <dataIntegrity> belongs"},
        {"<keyEncryptors>", "", "line 2, column ", "where <keyEncryptors> belongs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.To);
        // Stays empty when nothing is thrown, and then the searches below fail.
        std::string message;
        try {
            open(AgileWith(c.From, c.To));
        } catch (const ETabuloXlsAdapterException& e) {
            message = U8(e.Message());
        }
        EXPECT_NE(message.find("\"EncryptionInfo\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.Place), std::string::npos) << message;
        EXPECT_NE(message.find(c.Why), std::string::npos) << message;
    }
}

TEST(EncryptedPackage, HostileOrUnsupportedHeaders) {
    const std::string pw = test::U8(FixturePassword);
    auto open = [&](const std::vector<uint8_t>& file) { Decrypt(file, FixturePassword); };
    // Every case alters one value of a file that otherwise opens. The spin count of 2000000000 has
    // to be refused up front, as honouring it would mean hashing that many times. The lower-case
    // "sha1" shows that algorithm names are matched by case.
    const struct {
        const char* From;
        const char* To;
        int32_t Error;
    } cases[] = {
        {"spinCount=\"10000\"", "spinCount=\"2000000000\"", 54},
        {"spinCount=\"10000\"", "spinCount=\"-1\"", 54},
        {"hashAlgorithm=\"SHA1\"", "hashAlgorithm=\"sha1\"", 54},
        {"keyBits=\"128\"", "keyBits=\"512\"", 54},
        {"blockSize=\"16\"", "blockSize=\"32\"", 54},
        {"cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"RC2\"", 54},
        {"ChainingModeCBC", "ChainingModeXYZ", 54},
        {"saltSize=\"16\"", "saltSize=\"17\"", 54},
        {"saltSize=\"16\"", "saltSize=\"99999999\"", 54},
    };
    for (const auto& c : cases) EXPECT_EQ(PackageAdapterError([&] { open(AgileWith(c.From, c.To)); }), c.Error) << c.To;
    // Text that is no number fails in the conversion, before any range check could give 54.
    EXPECT_THROW(open(AgileWith("spinCount=\"10000\"", "spinCount=\"lots\"")), EConvertError);
    EXPECT_THROW(open(AgileWith("<dataIntegrity", "<dataIntegrify")), Exception);

    const auto agile = ReadBytes(Fixture("agile-sha1.xlsx"));
    auto info = StreamOf(agile, u"EncryptionInfo");
    // Works on a copy, so the patches do not add up. Byte 0 is the low byte of the major version
    // and byte 4 the low byte of the flags.
    auto patched = [&](size_t at, uint8_t value) {
        auto copy = info;
        copy[at] = value;
        return WithStream(agile, u"EncryptionInfo", copy);
    };
    EXPECT_EQ(PackageAdapterError([&] { open(patched(0, 5)); }), 54);    // version 5.4
    EXPECT_EQ(PackageAdapterError([&] { open(patched(4, 0x41)); }), 54); // Agile flags
    // Four bytes hold the version alone, so the stream ends where the flags should begin.
    EXPECT_EQ(PackageAdapterError([&] { open(WithStream(agile, u"EncryptionInfo", {4, 0, 4, 0})); }), 54);
    // A package that announces more plaintext than it holds.
    auto package = StreamOf(agile, u"EncryptedPackage");
    package[5] = 1;
    // The package starts with its plaintext length as eight little-endian bytes. A 1 in byte 5
    // makes that at least 2^40 bytes, far more than the stream holds.
    EXPECT_THROW(open(WithStream(agile, u"EncryptedPackage", package)), Exception);

    // Placed here because the checks above need only the fixtures and so run without the corpus.
    TABULO_REQUIRE_CORPUS();
    const auto standard = ReadBytes(FormatsFile("agile-tika.xlsx"));
    const auto sinfo = StreamOf(standard, u"EncryptionInfo");
    // In the Standard layout version, flags and header size take four bytes each, so the header
    // starts at 12. AlgID lies 8 bytes into it and the key size 16.
    auto standardPatched = [&](size_t at, uint8_t value) {
        auto copy = sinfo;
        copy[at] = value;
        return WithStream(standard, u"EncryptionInfo", copy);
    };
    auto openStd = [&](const std::vector<uint8_t>& file) { Decrypt(file, u"tika"); };
    EXPECT_EQ(PackageAdapterError([&] { openStd(standardPatched(4, 0x10)); }), 54);     // extensible
    // An unsupported algorithm has its own code, 65, apart from the 54 of the malformed headers
    // around it.
    EXPECT_EQ(PackageAdapterError([&] { openStd(standardPatched(12 + 8, 0x01)); }), 65); // AlgID 0x6601
    EXPECT_EQ(PackageAdapterError([&] { openStd(standardPatched(8, 0xF0)); }), 54);     // header size
    // The verifier follows the header: a size of 0x00A4 would put it at 12 + 164 = 176. Its hash
    // size comes 36 bytes later, after the salt size (4), the salt (16) and the encrypted verifier
    // (16).
    const size_t verifier = 12 + (sinfo[8] | sinfo[9] << 8);
    EXPECT_EQ(PackageAdapterError([&] { openStd(standardPatched(verifier, 0x40)); }), 54);      // salt size
    EXPECT_EQ(PackageAdapterError([&] { openStd(standardPatched(verifier + 36, 0)); }), 54);    // hash size 0
    EXPECT_EQ(PackageAdapterError([&] { openStd(standardPatched(12 + 16, 0)); }), 54);          // key bits
}
