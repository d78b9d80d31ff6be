/*
 * Checks how TOle2Properties reads and updates the property sets of a compound file. One test
 * compares fixture files, and a corpus when there is one, with the output of an olefile script.
 * Most others lay out a stream byte by byte with PropertyStream, wrap it in a compound file
 * through LoadStream and look at the loaded values. The last test writes new dates into a real
 * file and reads them back through a second TOle2File. Loading follows one order throughout: open
 * the file, select the stream, then load one section of it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "BiffTestUtil.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PropertySets.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {


const std::u16string SummaryName = u"\x05SummaryInformation";
// The literal is split because a \x escape takes every hex digit that follows it: joined, \x05D
// would be the single character 0x5D. The S in the name above is no hex digit, so that one needs
// no split.
const std::u16string DocSummaryName = u"\x05" u"DocumentSummaryInformation";

// What the oracle reports for one file. Builtin maps a field name to its text; Custom maps a
// user-defined name to its kind number and text. The texts stay escaped as the script printed
// them.
struct TOracleProps {
    std::map<std::string, std::string> Builtin;
    std::map<std::string, std::pair<int, std::string>> Custom;
};

// Runs the script once for all files and parses its tab-separated lines. A FILE line opens an
// entry, and the PROP and CUSTOM lines after it belong to that entry; lines with another field
// count, or before the first FILE, are ignored.
std::map<std::string, TOracleProps> RunPropsOracle(const std::vector<std::filesystem::path>& files) {
    std::map<std::string, TOracleProps> result;
    std::vector<std::string> args;
    for (const auto& f : files) args.push_back(f.string());
    const std::string text = test::RunPython("tests/Biff/props_oracle.py", args);
    std::istringstream lines(text);
    std::string line;
    // Stays valid while further files are added, since inserting into a std::map does not move its
    // elements.
    TOracleProps* current = nullptr;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        while (true) {
            const size_t tab = line.find('\t', start);
            // On the last field tab is npos, so the length exceeds what is left and substr takes
            // the rest of the line. Empty fields are kept: a PROP line ending in a tab still has
            // three fields, the last one empty.
            f.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (f[0] == "FILE" && f.size() == 2) current = &result[f[1]];
        else if (f[0] == "PROP" && f.size() == 3 && current) current->Builtin[f[1]] = f[2];
        else if (f[0] == "CUSTOM" && f.size() == 4 && current) current->Custom[f[1]] = {std::stoi(f[2]), f[3]};
    }
    return result;
}

// Brings a text into the one-line form the oracle's fields have. The backslash is escaped too, so
// a real line break and the two typed characters \n stay different.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Gives the text of one property from section 0 of a stream, as UTF-8. A missing stream gives an
// empty text, which fails the comparison if the oracle has a text there.
std::string Load(TOle2File& ole, const std::u16string& stream, bool skipLinks, uint32_t id) {
    if (!ole.TrySelectStream(stream, true)) return {};
    TOle2Properties props;
    props.Load(ole, skipLinks, 0);
    return test::U8(props.GetText(id));
}

TEST(PropertySets, BuiltinAndUserDefinedPropertiesMatchOlefile) {
    auto files = test::FixtureXlsFiles();
    if (!test::CorpusDir().empty())
        for (const auto& f : test::CorpusXlsFiles()) files.push_back(f);
    const auto oracle = RunPropsOracle(files);
    ASSERT_FALSE(oracle.empty()) << "python3-olefile oracle did not run";
    // Doc chooses the stream, because ids repeat between the two: id 2 is the title in one and the
    // category in the other.
    struct TField {
        const char* Name;
        bool Doc;
        uint32_t Id;
    };
    const TField fields[] = {{"title", false, 2},   {"subject", false, 3},        {"author", false, 4},
                             {"keywords", false, 5}, {"comments", false, 6},      {"last_saved_by", false, 8},
                             {"create_time", false, 12}, {"last_saved_time", false, 13}, {"category", true, 2},
                             {"manager", true, 14},  {"company", true, 15}};
    int compared = 0, customs = 0, mismatches = 0;
    for (const auto& path : files) {
        auto it = oracle.find(path.string());
        if (it == oracle.end()) continue;
        SCOPED_TRACE(path.filename().string());
        TMemoryStream input(test::ReadFileBytes(path));
        TOle2File ole(input, true);
        if (ole.NotOle2()) continue;
        for (const TField& f : fields) {
            auto want = it->second.Builtin.find(f.Name);
            if (want == it->second.Builtin.end()) continue;
            std::string got;
            try {
                // Document summary fields are loaded with links skipped. That drops ids 12 and 13,
                // and none of the Doc fields asked for here (2, 14, 15) is among them.
                got = Escape(Load(ole, f.Doc ? DocSummaryName : SummaryName, f.Doc, f.Id));
            } catch (const Exception& e) {
                // A failed load becomes a text that will not match, so it counts as one mismatch
                // and the remaining fields and files are still compared.
                got = "error: " + test::U8(e.Message());
            }
            // Characters the oracle could not decode are compared as replaced.
            if (want->second.find("\xEF\xBF\xBD") != std::string::npos) continue;
            ++compared;
            if (got != want->second) ++mismatches;
            EXPECT_EQ(got, want->second) << f.Name;
        }
        // User-defined properties: section 1 of DocumentSummaryInformation, one per named id.
        if (!ole.TrySelectStream(DocSummaryName, true)) continue;
        TOle2Properties custom;
        custom.Load(ole, false, 1);
        std::map<std::string, std::pair<int, std::string>> got;
        // The dictionary gives names and ids, the properties give values by id; the two are joined
        // here. A name without a property is passed over.
        for (const TOleProperty& name : custom.GetValues(TOle2Properties::DictionaryId)) {
            auto v = custom.Properties().find(static_cast<uint32_t>(name.NameId));
            if (v == custom.Properties().end()) continue;
            int32_t kind;
            const std::u16string text = TOle2Properties::GetTypedText(v->second, kind);
            if (kind != 5) got[Escape(test::U8(name.Text))] = {kind, Escape(test::U8(text))};
        }
        for (const auto& [name, want] : it->second.Custom) {
            ++customs;
            auto g = got.find(name);
            // Must be an ASSERT, as g is dereferenced below; a missing name therefore ends the
            // whole test.
            ASSERT_NE(g, got.end()) << name;
            EXPECT_EQ(g->second.first, want.first) << name;
            // Numbers of kind 1 are compared by value, since the two sides may print the same
            // double differently, such as 0.1 and 1e-1.
            if (want.first == 1)
                EXPECT_DOUBLE_EQ(std::stod(g->second.second), std::stod(want.second)) << name;
            else
                EXPECT_EQ(g->second.second, want.second) << name;
        }
    }
    printf("property texts compared with olefile: %d built-in, %d user-defined\n", compared, customs);
    const bool corpus = !test::CorpusDir().empty();
    // The loops above skip files and fields freely, so these floors keep the test from passing
    // with next to nothing compared.
    EXPECT_GT(compared, corpus ? 400 : 30);
    EXPECT_GT(customs, corpus ? 40 : 20);
    EXPECT_EQ(mismatches, 0);
}

// A property stream with one section holding the given (id, type-and-value bytes) properties, in
// that order; the section's offsets point at each value.
std::vector<uint8_t> PropertyStream(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& props,
                                    uint32_t sections = 1) {
    // Header layout: the byte order mark at 0, the section count at 24, a 16-byte section
    // identifier left zero at 28, and at 44 the section's own position, 48. The sections argument
    // changes the count alone; one section is written whatever it says.
    std::vector<uint8_t> out = {0xFE, 0xFF, 0, 0};
    out.resize(24, 0);
    auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    u32(out, sections);
    out.resize(28 + 16, 0);
    u32(out, 48);
    std::vector<uint8_t> section;
    // Offsets count from the section's start, past its size and count words and 8 bytes per table
    // entry. With three properties the first value has offset 8 + 24 = 32, which is stream
    // position 80.
    const uint32_t tableEnd = 8 + 8 * static_cast<uint32_t>(props.size());
    uint32_t offset = tableEnd;
    std::vector<uint8_t> table, values;
    for (const auto& [id, bytes] : props) {
        u32(table, id);
        u32(table, offset);
        values.insert(values.end(), bytes.begin(), bytes.end());
        // Values follow each other without padding, so a 13-byte value leaves the next one at an
        // odd offset. A caller that wants alignment pads the bytes itself.
        offset += static_cast<uint32_t>(bytes.size());
    }
    // After the loop offset has passed the last value, so it equals the size of the whole section.
    u32(section, offset);
    u32(section, static_cast<uint32_t>(props.size()));
    section.insert(section.end(), table.begin(), table.end());
    section.insert(section.end(), values.begin(), values.end());
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

// Turns words into little-endian bytes. A typical value starts with its type word, so Bytes({3,
// 5}) is the integer 5 in eight bytes.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return v;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the bytes into a compound file as stream "P" and loads one section. The file and its reader
// are gone when the caller looks at the result, so the tests rely on Load having read all they ask
// for.
TOle2Properties LoadStream(const std::vector<uint8_t>& stream, bool skipLinks, int32_t section,
                           std::vector<uint8_t>* fileOut = nullptr) {
    const auto file = test::BuildFile({{u"P", stream}}).Bytes();
    if (fileOut) *fileOut = file;
    TMemoryStream input(file);
    TOle2File ole(input);
    ole.SelectStream(u"P");
    TOle2Properties props;
    props.Load(ole, skipLinks, section);
    return props;
}

TEST(PropertySets, ValueKindsAndCodePages) {
    // The count of a type 30 text is in bytes and includes the terminator: 6 for two UTF-16
    // characters and the closing zero.
    const auto utf16Title = Concat(Bytes({30, 6}), {'T', 0, 'i', 0, 0, 0});
    const auto ansiTitle = Concat(Bytes({30, 5}), {'C', 'a', 'f', 0xE9, 0});
    const std::vector<uint8_t> lpstrEmpty = Bytes({30, 1, 0});
    const std::vector<uint8_t> badDate = Concat(Bytes({7}), {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}); // +inf
    const std::vector<uint8_t> goodDate = Concat(Bytes({7}), {0, 0, 0, 0, 0, 0x60, 0xE5, 0x40}); // 43776.0
    // 0x1003 is a vector of type 3: one type word, a count of 3, then the bare elements, which
    // GetText joins with semicolons.
    const auto vector = Concat(Bytes({0x1003, 3, 7, 8}), Bytes({0xFFFFFFFFu}));
    const auto cy = Concat(Bytes({6}), {0x10, 0x27, 0, 0, 0, 0, 0, 0});                       // 10000 -> 1
    {
        // Property 1 holds the code page; 1200 makes the type 30 texts UTF-16.
        auto props = LoadStream(PropertyStream({{1, Bytes({2, 1200})}, {2, utf16Title}, {3, lpstrEmpty}}), false, 0);
        EXPECT_EQ(props.GetText(2), u"Ti");
        EXPECT_EQ(props.GetText(3), u"");
        // An empty text still counts as a value, unlike a property that could not be read.
        EXPECT_EQ(props.GetValues(3).size(), 1u);
        EXPECT_EQ(props.GetText(1), u"1200");
    }
    {
        // No code page: 1252.
        auto props = LoadStream(PropertyStream({{2, ansiTitle}, {4, badDate}, {5, goodDate}, {6, vector}, {7, cy},
                                                {8, Bytes({11, 0xFFFF})}, {9, Bytes({0x42})}}),
                                false, 0);
        EXPECT_EQ(props.GetText(2), u"Café");
        ASSERT_EQ(props.GetValues(4).size(), 1u);
        // Infinity has no date, so the property is kept as the integer 0 instead of being dropped.
        EXPECT_EQ(props.GetValues(4)[0].Kind, TOleProperty::Integer);
        EXPECT_EQ(props.GetText(4), u"0");
        EXPECT_EQ(props.GetText(5), u"2019-11-07T00:00:00Z");
        EXPECT_EQ(props.GetText(6), u"7;8;-1");
        EXPECT_EQ(props.GetText(7), u"1");
        EXPECT_EQ(props.GetText(8), u"TRUE");
        EXPECT_TRUE(props.GetValues(9).empty()); // unknown type word: no value
    }
    // Skip-links leaves 12 and 13 out; a section index beyond the sections gives nothing.
    {
        const auto stream = PropertyStream({{12, Bytes({3, 5})}, {13, Bytes({3, 6})}, {14, Bytes({3, 7})}});
        auto skipped = LoadStream(stream, true, 0);
        EXPECT_TRUE(skipped.GetValues(12).empty());
        EXPECT_TRUE(skipped.GetValues(13).empty());
        EXPECT_EQ(skipped.GetText(14), u"7");
        EXPECT_EQ(LoadStream(stream, false, 0).GetText(12), u"5");
        EXPECT_TRUE(LoadStream(stream, false, 1).Properties().empty());
    }
}

TEST(PropertySets, Utf16DictionaryNamesAreAligned) {
    // Names of 2 and 3 characters with terminators: 6 bytes padded to 8, then 8 bytes.
    std::vector<uint8_t> dict = Bytes({2, 5, 3});
    dict = Concat(dict, {'A', 0, 'b', 0, 0, 0, 0, 0});
    dict = Concat(dict, Bytes({6, 4}));
    dict = Concat(dict, {'X', 0, 'y', 0, 'z', 0, 0, 0});
    auto props = LoadStream(PropertyStream({{1, Bytes({2, 1200})}, {0, dict}, {5, Bytes({3, 1})}}), false, 0);
    const auto names = props.GetValues(TOle2Properties::DictionaryId);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].Text, u"Ab");
    EXPECT_EQ(names[0].NameId, 5);
    EXPECT_EQ(names[1].Text, u"Xyz");
    EXPECT_EQ(names[1].NameId, 6);
}

// A stream that is no property set raises; a value that cannot be read costs that property
// alone (some writers store property 0, the dictionary, as a plain string), the others stay.
TEST(PropertySets, MalformedStreams) {
    // Gives the error code of a failed load, or -1 when the stream loads; an exception of another
    // type passes through and fails the test.
    auto code = [](const std::vector<uint8_t>& stream) {
        try {
            LoadStream(stream, false, 0);
        } catch (const ETabuloXlsAdapterException& e) {
            return e.ErrorCode();
        }
        return -1;
    };
    auto wrongHeader = PropertyStream({{2, Bytes({3, 1})}});
    wrongHeader[0] = 0xFF;
    EXPECT_EQ(code(wrongHeader), 67);
    EXPECT_EQ(code(PropertyStream({{2, Bytes({3, 1})}}, 0)), 67);

    const auto author = Concat(Bytes({30, 3}), {'M', 'e', 0});
    std::vector<uint8_t> nested;
    // Each type word 12 announces another variant, so the 400 bytes end without a value ever being
    // reached.
    for (int i = 0; i < 100; ++i) nested = Concat(nested, Bytes({12}));
    const struct {
        const char* Label;
        std::vector<uint8_t> Bad;
    } cases[] = {
        // Counts from the file that the stream cannot hold.
        {"string length", Bytes({30, 0x7FFFFFFF})},
        {"vector count", Bytes({0x1000, 0x7FFFFFFF})},
        {"blob length", Bytes({65, 0xFFFFFFFFu})},
        // Variants nested without end.
        {"nested variants", nested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        // The bad property comes first, so finding the author shows that loading went on after it.
        const TOle2Properties props = LoadStream(PropertyStream({{2, c.Bad}, {4, author}}), false, 0);
        EXPECT_TRUE(props.GetValues(2).empty());
        EXPECT_EQ(props.GetText(4), u"Me");
    }
    // Read as a dictionary, the plain string claims 30 entries, the first with id 9 and a length
    // made of the letters "not ", 0x20746F6E.
    for (const auto& dictionary : {Bytes({0x7FFFFFFF}), Concat(Bytes({30, 9}), {'n', 'o', 't', ' ', 'n', 'a', 'm', 'e', 0})}) {
        const TOle2Properties props = LoadStream(PropertyStream({{0, dictionary}, {4, author}}), false, 0);
        EXPECT_EQ(props.GetText(4), u"Me");
        EXPECT_TRUE(props.GetValues(TOle2Properties::DictionaryId).empty());
    }
    // Two properties sharing an offset read the same value.
    auto shared = PropertyStream({{2, Bytes({3, 1})}, {3, Bytes({3, 2})}, {4, author}});
    // The offsets of the first two entries lie at 60 and 68 and hold 32 and 40. Both are below
    // 256, so copying the low byte is enough to redirect property 3 to the value of property 2.
    shared[48 + 8 + 12] = shared[48 + 8 + 4];
    const TOle2Properties props = LoadStream(shared, false, 0);
    EXPECT_EQ(props.GetText(2), props.GetText(3));
    EXPECT_EQ(props.GetText(4), u"Me");
}

// Values the file contradicts are left out and told with their place: a type word no property has,
// a file time past what a date shows, a text whose count runs into the next value, a value that
// begins inside the one before it, a value placed outside the stream. The others stay; a file time
// before 1899-12-30 keeps its time of day.
TEST(PropertySets, ContradictedValuesAreToldWithTheirPlace) {
    const auto author = Concat(Bytes({30, 3}), {'M', 'e', 0, 0});
    const auto fileTime = [](uint64_t ticks) {
        return Concat(Bytes({64}), Bytes({static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)}));
    };
    {
        // 0xFF000000 ticks of 100 ns are about 427.8 seconds after the start of 1601, which is
        // 00:07:07 with the fraction dropped.
        const TOle2Properties props = LoadStream(PropertyStream({{12, fileTime(0xFF000000u)}, {4, author}}), false, 0);
        EXPECT_EQ(props.GetText(12), u"1601-01-01T00:07:07Z");
        EXPECT_TRUE(props.Skipped().empty());
    }
    // The value of the first of two properties lies at 48 + 8 + 16; the table entries at 56 and 64.
    const struct {
        const char* Label;
        std::vector<uint8_t> First;
        uint32_t SecondOffset; // 0: where the stream puts it
        int32_t Lost;
        // Where the loss is reported: the start of the value, or its table entry when the value
        // has no place in the stream, hence 64 in the last case.
        int64_t Position;
        const char* Says;
    } cases[] = {
        {"type word", Concat(Bytes({0xFF1E, 3}), {'M', 'e', 0, 0}), 0, 2, 72, "its type word 0x0000FF1E is none"},
        {"file time past 9999", fileTime(0xFF00000000000000u), 0, 2, 72, "past 9999-12-31"},
        {"text count", Concat(Bytes({30, 12}), {'M', 'e', 0, 0}), 0, 2, 72, "runs on past the start of property 4"},
        {"inside a value", Bytes({3, 1}), 26, 4, 74, "begins inside that of property 2 at stream position 72"},
        {"outside the stream", Bytes({3, 1}), 0x7FFFFFF0, 4, 64, "outside the stream's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        auto stream = PropertyStream({{2, c.First}, {4, author}});
        // Overwrites the offset word of the second table entry, at position 68.
        if (c.SecondOffset) StoreUInt32LE(stream.data() + 48 + 8 + 12, c.SecondOffset);
        const TOle2Properties props = LoadStream(stream, false, 0);
        EXPECT_TRUE(props.GetValues(static_cast<uint32_t>(c.Lost)).empty());
        // Whichever property is not lost must still read correctly: the author's "Me", or the
        // integer 1 of property 2.
        EXPECT_EQ(props.GetText(c.Lost == 2 ? 4 : 2), c.Lost == 2 ? u"Me" : u"1");
        ASSERT_EQ(props.Skipped().size(), 1u);
        EXPECT_EQ(props.Skipped()[0].Id, c.Lost);
        EXPECT_EQ(props.Skipped()[0].Position, c.Position);
        EXPECT_NE(test::U8(props.Skipped()[0].Reason).find(c.Says), std::string::npos) << test::U8(props.Skipped()[0].Reason);
    }
}

TEST(PropertySets, UpdateSaveDatesRewritesFileTimesInPlace) {
    const auto path = test::DataDir() / "Biff" / "lo-biff8.xls";
    TMemoryStream input(test::ReadFileBytes(path));
    {
        TOle2File ole(input);
        ole.SelectStream(SummaryName);
        TOle2Properties props;
        // 2024-01-02 03:04:05 and 2025-06-07 08:09:10.
        props.UpdateSaveDates(ole, true, 45293.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0, true,
                              45815.0 + (8 * 3600 + 9 * 60 + 10) / 86400.0);
    }
    // Rewinds and opens the same memory stream again, so the checks see what was written to it and
    // not what the first reader held.
    input.SetPosition(0);
    TOle2File ole(input);
    EXPECT_EQ(Load(ole, SummaryName, false, 12), "2024-01-02T03:04:05Z");
    EXPECT_EQ(Load(ole, SummaryName, false, 13), "2025-06-07T08:09:10Z");
    // The title was not part of the update and must come through unchanged.
    EXPECT_EQ(Load(ole, SummaryName, false, 2), "Vegetation plots");
}

} // namespace
} // namespace tabulo
