/*
 * Checks the document properties read from xlsx packages, such as title, creator and company. Read
 * opens a package and copies the results out, so they outlive its stream and reader. One test
 * compares a fixture with fixed texts, another compares many files with a table of what openpyxl
 * read from them, and the last looks at holders that nothing has filled.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/PackageProperties.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

struct TProps {
    TCoreFileProps Core;
    TExtendedFileProps Extended;
    // Where the package's relationship puts the core part; the corpus test uses it to tell which
    // files openpyxl cannot be compared on.
    std::u16string CorePart;
};

TProps Read(const std::filesystem::path& path) {
    TMemoryStream stream(FileBytes(path));
    bool strict = false;
    TOpenXmlReader reader(stream, strict, true, true, 0, u"", false);
    TProps p;
    p.CorePart = reader.GetPackageTarget(u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties");
    ReadCoreFileProps(reader, p.Core);
    // Takes the core holder as well, because Application comes from the extended part but is kept
    // with the core properties.
    ReadExtendedFileProps(reader, p.Core, p.Extended);
    return p;
}

// Undoes the escapes of the table: backslash with t, n or r becomes the control character, and
// with anything else that character itself. A lone backslash at the end is kept.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        // Steps over both characters, so an escaped backslash followed by n stays a backslash and
        // an n.
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

} // namespace

TEST(OpenXmlReaderProperties, FixtureHoldsCoreAndExtendedProperties) {
    const TProps p = Read(DataDir() / "Xlsx" / "oxreader_rich.xlsx");
    EXPECT_EQ(U8(p.Core.Title), "Vegetation plots");
    EXPECT_EQ(U8(p.Core.Subject), "Relevés");
    EXPECT_EQ(U8(p.Core.Creator), "Ana Ruiz");
    EXPECT_EQ(U8(p.Core.Description), "Field season <2024>");
    EXPECT_EQ(U8(p.Core.Keywords), "moss, lichen");
    EXPECT_EQ(U8(p.Core.Category), "Survey");
    EXPECT_EQ(U8(p.Core.ContentStatus), "Draft");
    EXPECT_EQ(U8(p.Core.Created), "2024-05-17T08:30:00Z");  // as written
    EXPECT_EQ(U8(p.Core.Application), "Microsoft Excel");  // from the extended part, held with the core ones
    EXPECT_EQ(U8(p.Extended.Company), "Plotbase & Co");
    EXPECT_EQ(U8(p.Extended.Manager), "J. Braun");
    // Reading fills the values but leaves the Set flags false.
    EXPECT_FALSE(p.Core.CreatedSet || p.Core.ApplicationSet || p.Core.ModifiedSet || p.Core.LastModifiedBySet);
}

TEST(OpenXmlReaderProperties, CorpusMatchesOpenpyxl) {
    TABULO_REQUIRE_CORPUS();
    std::ifstream f(DataDir() / "Xlsx" / "oxreader_corpus_props.tsv");
    int32_t files = 0;
    for (std::string line; std::getline(f, line);) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        // Split first and unescaped after, so an escaped tab stays inside its column.
        for (std::string c; std::getline(ss, c, '\t');) cols.push_back(Unescape(c));
        // getline yields no field after a final tab, so missing columns are filled up with empty
        // ones.
        cols.resize(9);
        const auto path = cols[0] == "oxreader_rich.xlsx" ? DataDir() / "Xlsx" / cols[0]
                                                           : CorpusDir() / "excel" / "files" / cols[0];
        const TProps p = Read(path);
        const TCoreFileProps& c = p.Core;
        ++files;
        // openpyxl looks for the core part only at its usual name, where we follow the relationship.
        if (!p.CorePart.empty() && p.CorePart != u"/docProps/core.xml") {
            EXPECT_FALSE(c.Description.empty()) << cols[0];
            continue;
        }
        // openpyxl names itself as the creator of a file that names none.
        if (c.Creator.empty() && cols[3] == "openpyxl") cols[3].clear();
        const std::string ours[] = {U8(c.Title),       U8(c.Subject),  U8(c.Creator),  U8(c.LastModifiedBy),
                                    U8(c.Description), U8(c.Keywords), U8(c.Category), U8(c.ContentStatus)};
        // Column 0 is the file name, so property i is in column i + 1.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ours[i], cols[i + 1]) << cols[0] << " column " << i;
    }
    // Also fails when the table cannot be opened, since the loop then never runs.
    EXPECT_GT(files, 60);
}

TEST(OpenXmlReaderProperties, EmptyHolders) {
    TCoreFileProps core;
    TExtendedFileProps ext;
    EXPECT_TRUE(core.Title.empty() && core.Application.empty() && ext.Company.empty());
    EXPECT_EQ(TFilePropIds::Category, 65535 + 2);
    EXPECT_EQ(TFilePropIds::Company, 65535 + 15);
}
