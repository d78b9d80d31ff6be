// The workbook element's file sharing, file version and protection, read into the records the
// binary format keeps them in (the salted hash of a package beside the verifier).
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/XlsxWorkbookPart.h"
#include "tests/XlsxLoad/XlsxLoadTestUtil.h"

namespace tabulo {
namespace {

// Places the children before an empty sheets element and reads the whole into g. The part result
// is dropped, since these tests only look at the records in the globals.
void ReadWorkbook(TWorkbookGlobals& g, const std::string& children) {
    test::TXmlFragment xml("<workbook>" + children + "<sheets/></workbook>");
    TXlsxWorkbookPartResult result;
    ReadWorkbookElement(xml.Reader(), g, result, u"xl/workbook.xml");
}

TEST(XlsxWorkbookElement, FileSharing) {
    struct TCase {
        std::string Xml;
        bool ReadOnly;
        std::u16string User;
        uint16_t Verifier;
        // Tells whether a write protection record is expected. It depends on the password
        // attribute being present, not on its value: "zz" gives verifier 0 and still true, while a
        // user name alone gives false.
        bool WriteProt;
    };
    const std::vector<TCase> cases = {
        {R"(<fileSharing readOnlyRecommended="1" userName="Ann Lee" reservationPassword="CE4B"/>)", true, u"Ann Lee",
         0xCE4B, true},
        {R"(<fileSharing userName="Bo"/>)", false, u"Bo", 0, false},
        {R"(<fileSharing readOnlyRecommended="true"/>)", true, u"", 0, false},
        // Longer than four digits: no verifier, but the reservation stands.
        {R"(<fileSharing reservationPassword="12345"/>)", false, u"", 0, true},
        // No hexadecimal number: no verifier, and the workbook still opens.
        {R"(<fileSharing reservationPassword="zz"/>)", false, u"", 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Xml);
        // Fresh globals for each case, so a record left by one case cannot satisfy the checks of
        // the next.
        TWorkbookGlobals g(nullptr);
        ReadWorkbook(g, c.Xml);
        const TFileEncryption& f = g.FileEncryption;
        // One attribute of any kind is enough for the record to exist. The assertion also guards
        // the dereferences that follow.
        ASSERT_TRUE(f.FileSharing);
        EXPECT_EQ(f.FileSharing->GetReadOnlyRecommended(), c.ReadOnly);
        EXPECT_EQ(f.FileSharing->GetUserName(), c.User);
        EXPECT_EQ(f.FileSharing->GetVerifier(), c.Verifier);
        EXPECT_EQ(f.WriteProt != nullptr, c.WriteProt);
    }
}

// The BOF record stores its own version code instead of lastEdited: 7 is read back as 5, and 5 as
// 2. The build number is taken over unchanged.
TEST(XlsxWorkbookElement, FileVersionMakesTheGlobalsBof) {
    struct TCase {
        std::string Xml;
        int32_t Version;
        uint16_t Build;
    };
    const std::vector<TCase> cases = {
        {R"(<fileVersion appName="xl" lastEdited="7" lowestEdited="7" rupBuild="27328" codeName="{X}"/>)", 5, 27328},
        {R"(<fileVersion lastEdited="5" rupBuild="9303"/>)", 2, 9303},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Xml);
        TWorkbookGlobals g(nullptr);
        ReadWorkbook(g, c.Xml);
        ASSERT_TRUE(g.GetBOF());
        EXPECT_EQ(g.GetBOF()->GetBofFileVersion(), c.Version);
        EXPECT_EQ(g.GetBOF()->BuildNumber(), c.Build);
    }
    // Without attributes: the record of an unknown version and build.
    TWorkbookGlobals g(nullptr);
    ReadWorkbook(g, "<fileVersion/>");
    ASSERT_TRUE(g.GetBOF());
    // Comparing the whole data block covers the bytes without a getter too. The arguments are on
    // the lastEdited scale, with 4 and -1 standing for a missing version and build.
    EXPECT_EQ(g.GetBOF()->Data, TBOFRecord::CreateGlobalsBofRecord(4, -1)->Data);
    // The versions and the build are free text: the number they start with, else the default, and
    // no report either way.
    const struct {
        const char* Xml;
        // Values expected after lenient parsing: "9.0" gives 9 and "12a" gives 12, while "-7",
        // "build" and an empty text do not start with a digit and fall back to 4 or -1.
        int32_t LastEdited, Build;
    } texts[] = {
        {R"(<fileVersion appName="Calc" lastEdited="9.0" lowestEdited="9.0" rupBuild="4.1"/>)", 9, 4},
        {R"(<fileVersion lastEdited="-7" rupBuild="build"/>)", 4, -1},
        {R"(<fileVersion lastEdited="" rupBuild="12a"/>)", 4, 12},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.Xml);
        std::vector<std::u16string> reports;
        TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) { reports.push_back(e.Message()); };
        TWorkbookGlobals text(nullptr);
        ReadWorkbook(text, t.Xml);
        // Reset before the checks, because a failing ASSERT leaves the test at once and would keep
        // a handler that refers to the destroyed reports vector.
        TabuloTrace::OnError = nullptr;
        EXPECT_TRUE(reports.empty());
        ASSERT_TRUE(text.GetBOF());
        EXPECT_EQ(text.GetBOF()->Data, TBOFRecord::CreateGlobalsBofRecord(t.LastEdited, t.Build)->Data);
    }
}

// The workbook password and the revisions password both come as hashes here, but only the first
// has fields to hold one. The test follows each to where it ends up.
TEST(XlsxWorkbookElement, HashedProtection) {
    TWorkbookGlobals g(nullptr);
    ReadWorkbook(g, R"(<workbookProtection workbookAlgorithmName="SHA-512" workbookHashValue="aGFzaA==" )"
                    R"(workbookSaltValue="c2FsdA==" workbookSpinCount="100000" lockStructure="1" lockWindows="1" )"
                    R"(lockRevision="1" revisionsAlgorithmName="SHA-256" revisionsHashValue="cmV2" )"
                    R"(revisionsSaltValue="czI=" revisionsSpinCount="10"/>)");
    const TWorkbookProtection& p = g.Protection;
    ASSERT_TRUE(p.Password && p.Protect && p.WindowProtect && p.Prot4Rev);
    EXPECT_TRUE(p.Protect->IsProtected() && p.WindowProtect->IsProtected() && p.Prot4Rev->IsProtected());
    // No legacy password was given, so the verifier is 0 and the hash fields carry the protection.
    EXPECT_EQ(p.Password->GetVerifier(), 0);
    EXPECT_TRUE(p.Password->HasHash());
    EXPECT_EQ(p.Password->AlgorithmName, u"SHA-512");
    // Hash and salt are kept as the attribute's text, without decoding, so they can be compared as
    // strings.
    EXPECT_EQ(p.Password->HashValue, u"aGFzaA==");
    EXPECT_EQ(p.Password->SaltValue, u"c2FsdA==");
    EXPECT_EQ(p.Password->SpinCount, 100000);
    // Prot4Rev exists because of lockRevision, but its password record needs revisionsPassword,
    // which is absent.
    EXPECT_FALSE(p.Prot4RevPass);
    // The revisions' hash has no record: the element is kept for writing back.
    ASSERT_TRUE(g.FutureStorage);
    EXPECT_EQ(g.FutureStorage->Count(), 1);
}

// When an element has both a legacy password and a hash, the verifier is stored and the hash is
// dropped, for the workbook and for the revisions alike.
TEST(XlsxWorkbookElement, LegacyPasswordsWinOverHashes) {
    TWorkbookGlobals g(nullptr);
    ReadWorkbook(g, R"(<workbookProtection workbookPassword="CE4B" workbookHashValue="aGFzaA==" )"
                    R"(revisionsPassword="1A2B" revisionsHashValue="cmV2"/>)");
    const TWorkbookProtection& p = g.Protection;
    ASSERT_TRUE(p.Password && p.Prot4RevPass);
    EXPECT_EQ(p.Password->GetVerifier(), 0xCE4B);
    EXPECT_FALSE(p.Password->HasHash());
    // The revisions password is read as the raw word at offset 0 of its record: "1A2B" is parsed
    // as hexadecimal.
    EXPECT_EQ(p.Prot4RevPass->GetWord(0), 0x1A2B);
    // With a legacy revisions password the record holds what is needed, so the element is not kept
    // as it was in the hashed case.
    EXPECT_FALSE(g.FutureStorage);
    // The Protect record is present without lockStructure but reads as off: a password alone does
    // not lock the structure.
    EXPECT_FALSE(p.Protect->IsProtected());
}

} // namespace
} // namespace tabulo
