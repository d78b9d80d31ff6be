#include <gtest/gtest.h>

#include "FakeWorkbook.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/RichString.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

TTbuFont Font(uint16_t style, int size20 = 200) {
    TTbuFont f = TTbuFont::Default();
    f.Style = style;
    f.Size20 = size20;
    return f;
}
const TTbuFont Bold = Font(fsBold), Italic = Font(fsItalic), Plain = Font(0), Big = Font(0, 400);

TRichString Rich(std::u16string text, std::vector<TRTFRun> runs) {
    return TRichString::CreateFromRunList(std::move(text), runs);
}

std::vector<int32_t> Starts(const TRichString& s) {
    std::vector<int32_t> r;
    for (const auto& run : s.RTFRuns) r.push_back(run.FirstChar);
    return r;
}

} // namespace

TEST(RichString, Concatenation) {
    TRichString ab = Rich(u"ab", {{0, Bold}}), cd = Rich(u"cd", {{0, Italic}});
    TRichString abcd = ab + cd;
    EXPECT_EQ(abcd.Value, u"abcd");
    EXPECT_EQ(abcd, Rich(u"abcd", {{0, Bold}, {2, Italic}}));

    // No run is added at the join: "ef" continues the bold of "ab".
    TRichString abef = ab + TRichString(u"ef");
    EXPECT_EQ(abef, Rich(u"abef", {{0, Bold}}));
    TRichString plainFirst = TRichString(u"xy") + Rich(u"z", {{0, Bold}});
    EXPECT_EQ(Starts(plainFirst), std::vector<int32_t>{2});

    // An empty side gives the other side, runs and all (also an empty side's runs are dropped).
    EXPECT_EQ(TRichString(u"") + ab, ab);
    EXPECT_EQ(ab + TRichString(u""), ab);
    EXPECT_EQ(Rich(u"", {{0, Italic}}) + ab, ab);
    EXPECT_EQ(ab + Rich(u"", {{0, Italic}}), ab);
}

TEST(RichString, EqualityIsOrderSensitive) {
    EXPECT_EQ(Rich(u"abc", {{0, Bold}, {1, Italic}}), Rich(u"abc", {{0, Bold}, {1, Italic}}));
    EXPECT_FALSE(Rich(u"abc", {{0, Bold}, {1, Italic}}) == Rich(u"abc", {{1, Italic}, {0, Bold}}));
    EXPECT_FALSE(Rich(u"abc", {{0, Bold}}) == TRichString(u"abc"));
    EXPECT_FALSE(Rich(u"abc", {{0, Bold}}) == Rich(u"abc", {{0, Italic}}));
    EXPECT_EQ(TRichString(u"abc"), TRichString::Create(u"abc"));
}

TEST(RichString, RunsAreSharedBetweenCopies) {
    TRichString a = Rich(u"abc", {{0, Bold}});
    TRichString b = a;
    EXPECT_TRUE(a.RTFRuns.SharesWith(b.RTFRuns));
    TRichString c = TRichString::CreateSharingRuns(u"xyz", a.RTFRuns);
    EXPECT_TRUE(c.RTFRuns.SharesWith(a.RTFRuns));
    TRichString d = TRichString::CreateWithRuns(u"xyz", a.RTFRuns.Span());
    EXPECT_FALSE(d.RTFRuns.SharesWith(a.RTFRuns));
    EXPECT_EQ(d.GetRun(0), a.GetRun(0));
}

TEST(RichString, Replace) {
    TRichString r = Rich(u"abc", {{2, Bold}}).Replace(u"b", u"xyz", false);
    EXPECT_EQ(r, Rich(u"axyzc", {{4, Bold}}));

    // Runs inside a replaced occurrence are dropped; a run at its start stays with the text before.
    TRichString s = Rich(u"aXYZb", {{0, Plain}, {1, Bold}, {2, Italic}, {4, Big}});
    EXPECT_EQ(s.Replace(u"XYZ", u"-", false), Rich(u"a-b", {{0, Plain}, {1, Bold}, {2, Big}}));
    // Runs that land on the same character: the later one wins.
    EXPECT_EQ(s.Replace(u"XYZ", u"", false), Rich(u"ab", {{0, Plain}, {1, Big}}));
    // Several occurrences, without overlap, left to right.
    TRichString t = Rich(u"aaaa|x", {{5, Bold}});
    EXPECT_EQ(t.Replace(u"aa", u"b", false), Rich(u"bb|x", {{3, Bold}}));
    EXPECT_EQ(Rich(u"Hello hello", {{6, Bold}}).Replace(u"HELLO", u"bye", true), Rich(u"bye bye", {{4, Bold}}));
    EXPECT_EQ(TRichString(u"Hello").Replace(u"HELLO", u"bye", false), TRichString(u"Hello"));
    EXPECT_EQ(TRichString(u"Ärger").Replace(u"ä", u"A", true), TRichString(u"Arger"));
    EXPECT_EQ(Rich(u"", {{0, Bold}}).Replace(u"a", u"b", false), TRichString());
    EXPECT_EQ(TRichString(u"abc").Replace(u"", u"x", false), TRichString(u"abc"));
    // A run at the end of the text moves with it.
    EXPECT_EQ(Rich(u"ab", {{2, Bold}}).Replace(u"a", u"xx", false), Rich(u"xxb", {{3, Bold}}));
}

TEST(RichString, Substring) {
    TRichString src = Rich(u"abcd", {{0, Bold}, {1, Italic}});
    EXPECT_EQ(TRichString::CreateSubstring(u"cd", src, 2), Rich(u"cd", {{0, Italic}}));
    EXPECT_EQ(TRichString::CreateSubstring(u"bc", src, 1), Rich(u"bc", {{0, Italic}}));
    // A run exactly at the piece's end is kept at the piece's length.
    TRichString three = Rich(u"abcdef", {{0, Bold}, {2, Italic}, {4, Big}});
    EXPECT_EQ(TRichString::CreateSubstring(u"bcd", three, 1), Rich(u"bcd", {{0, Bold}, {1, Italic}, {3, Big}}));
    EXPECT_EQ(TRichString::CreateSubstring(u"ef", three, 4), Rich(u"ef", {{0, Big}}));
    EXPECT_EQ(TRichString::CreateSubstring(u"a", TRichString(u"ab"), 0), TRichString(u"a"));
}

TEST(RichString, RunAccess) {
    TRichString s = Rich(u"abc", {{0, Bold}, {2, Italic}});
    EXPECT_EQ(s.RunCount(), 2);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.GetRun(1).Font, Italic);
    EXPECT_THROW(s.GetRun(2), ERangeError);
    EXPECT_THROW(s.GetRun(-1), ERangeError);
    auto runs = s.RTFRuns.ToVector();
    EXPECT_EQ(CopyRunRange(runs, 1, 1), std::vector<TRTFRun>{runs[1]});
    EXPECT_TRUE(CopyRunRange(runs, 2, 0).empty());
    EXPECT_THROW(CopyRunRange(runs, 1, 2), ERangeError);
    EXPECT_THROW(CopyRunRange(runs, 3, 0), ERangeError);
    EXPECT_THROW(CopyRunRange(runs, -1, 1), ERangeError);
    s.Clear();
    EXPECT_EQ(s.RunCount(), 0);
    EXPECT_EQ(s.ToString(), u"");
}

TEST(RichString, BiffRunBytes) {
    test::TFakeWorkbook wb;
    for (int i = 0; i < 4; ++i) wb.Fonts.push_back(Font(0, 100 + i));
    std::vector<TRTFRun> runs = {{5, Bold}, {2, Italic}, {2, Big}};
    std::vector<uint8_t> bytes = RunsToBiffBytes(&wb, runs);
    // Sorted by first character; of the two runs at 2 the later one is written. Its font is the
    // fifth, which takes number 5 because number 4 does not exist.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 5, 0, 5, 0, 6, 0}));
    EXPECT_EQ(wb.Fonts.size(), 6u);

    std::vector<TRTFRun> back = BiffBytesToRuns(&wb, bytes);
    EXPECT_EQ(back, (std::vector<TRTFRun>{{2, Big}, {5, Bold}}));
    // A trailing partial entry is ignored.
    bytes.push_back(1);
    EXPECT_EQ(BiffBytesToRuns(&wb, bytes).size(), 2u);
    TRichString s = TRichString::CreateFromBiff(u"abcdefg", bytes, &wb);
    EXPECT_EQ(Starts(s), (std::vector<int32_t>{2, 5}));
}
