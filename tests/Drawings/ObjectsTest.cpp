// OBJ records split into subrecords in their fixed order and written back, TXO text objects read
// from and written to their CONTINUE records, and the NOTE records of cell comments.
#include <gtest/gtest.h>

#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Sub(int ft, TBytes body) {
    TBytes out = {static_cast<uint8_t>(ft), static_cast<uint8_t>(ft >> 8), static_cast<uint8_t>(body.size()),
                  static_cast<uint8_t>(body.size() >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TBytes Concat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TBytes Cmo(int type, int id, int flags, uint8_t reserved = 0) {
    TBytes b = {static_cast<uint8_t>(type), 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)};
    b.resize(18, reserved);
    return Sub(0x15, b);
}

const TBytes End = {0, 0, 0, 0};

// FtMacro =B3 (relative row and column) and FtCblsFmla =$B$3, each with the unused bytes
// 11 22 33 44 after its token count.
const TBytes MacroB3 = {0x04, 0x00, 0x0C, 0x00, 0x05, 0x00, 0x11, 0x22, 0x33, 0x44, 0x24, 0x02, 0x00, 0x01, 0xC0, 0x00};
const TBytes LinkB3 = {0x14, 0x00, 0x0C, 0x00, 0x05, 0x00, 0x11, 0x22, 0x33, 0x44, 0x24, 0x02, 0x00, 0x01, 0x00, 0x00};

struct TObjFixture {
    TFunctionCache Cache;
    TRecordPtr<TObjRecord> Load(const TBytes& body) {
        TRecordPtr<TContinueRecord> none;
        return TObjRecord::CreateFromBiff(body, none, Cache, nullptr);
    }
};

TBytes Saved(const TObjRecord& r) {
    TMemoryDataStream out;
    r.SaveToStream(out, TSaveData{}, 0);
    return TBytes(out.Data().begin() + 4, out.Data().end());
}

std::vector<int> Types(const TObjRecord& r) {
    std::vector<int> t;
    for (const auto& s : r.Subrecords) t.push_back(s->GetId());
    return t;
}

// A TXO record whose CONTINUE records are the given bodies.
TRecordPtr<TxBaseRecord> Txo(int cch, int cbRuns, std::vector<TBytes> continues, int flags = 0x212) {
    TBytes body(18, 0);
    body[0] = static_cast<uint8_t>(flags);
    body[1] = static_cast<uint8_t>(flags >> 8);
    body[10] = static_cast<uint8_t>(cch);
    body[11] = static_cast<uint8_t>(cch >> 8);
    body[12] = static_cast<uint8_t>(cbRuns);
    body[13] = static_cast<uint8_t>(cbRuns >> 8);
    auto r = MakeRecord<TxBaseRecord>(0x1B6, body);
    TxBaseRecord* last = r.get();
    for (auto& c : continues) {
        last->Continue = MakeRecord<TContinueRecord>(0x3C, c);
        last = last->Continue.get();
    }
    return r;
}

TBytes TxoRun(int first, int font) {
    return {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(font),
            static_cast<uint8_t>(font >> 8), 0, 0, 0, 0};
}

// The records a save writes: id and body of each.
std::vector<std::pair<int, TBytes>> SplitSaved(const TBytes& bytes) {
    std::vector<std::pair<int, TBytes>> out;
    for (size_t pos = 0; pos + 4 <= bytes.size();) {
        const size_t len = bytes[pos + 2] | (bytes[pos + 3] << 8);
        out.push_back({bytes[pos] | (bytes[pos + 1] << 8), TBytes(bytes.begin() + pos + 4, bytes.begin() + pos + 4 + len)});
        pos += 4 + len;
    }
    return out;
}

} // namespace

// Subrecords stand in their fixed order whatever the file's order: FtCmo first, the known types
// by rank, types the order does not know after them in file order, FtEnd last.
TEST(Objects, SubrecordOrder) {
    TObjFixture f;
    struct TCase {
        TBytes Body;
        std::vector<int> Expected;
    } cases[] = {
        {Concat({Cmo(25, 1, 0x4011), Sub(0x0D, TBytes(22, 0)), Sub(0x08, {1, 0}), End}), {0x15, 0x08, 0x0D, 0x00}},
        {Concat({Cmo(8, 2, 0), Sub(0x16, {1, 2}), Sub(0x05, {}), Sub(0x07, {0xFF, 0xFF}), End}), {0x15, 0x07, 0x16, 0x05, 0x00}},
        // No end marker: the last subrecord ends the data.
        {Concat({Cmo(7, 3, 0), Sub(0x0A, TBytes(12, 0))}), {0x15, 0x0A}},
    };
    for (const auto& c : cases) {
        auto r = f.Load(c.Body);
        EXPECT_EQ(Types(*r), c.Expected);
        EXPECT_EQ(r->TotalSizeNoHeaders(), static_cast<int32_t>(c.Body.size()));
    }
    // Two subrecords of one type, as LibreOffice writes check boxes: both kept in file order and
    // saved back; the finder sees the first. Adding a second one by hand is adapter error 4.
    const TBytes twins = Concat({Cmo(11, 3, 0), Sub(0x0A, TBytes(12, 0)), Sub(0x0A, {1, 0, 0, 0, 0, 0, 0, 0}), End});
    auto r = f.Load(twins);
    EXPECT_EQ(Types(*r), (std::vector<int>{0x15, 0x0A, 0x0A, 0x00}));
    EXPECT_EQ(r->FindxSubrecord(0x0A)->DataSize(), 16);
    EXPECT_EQ(Saved(*r), Concat({Cmo(11, 3, 0), Sub(0x0A, TBytes(12, 0)), Sub(0x0A, {1, 0, 0, 0, 0, 0, 0, 0}), End}));
    EXPECT_EQ(test::AdapterCode([&] { r->AddSubrecord(std::make_unique<TxObjSubrecord>(Sub(0x0A, {}))); }), 4);
    // A length past the data is a range error; nothing beyond it is read.
    EXPECT_THROW(f.Load(Concat({Cmo(7, 3, 0), TBytes{0x0A, 0, 9, 0, 1}})), ERangeError);
}

// A subrecord kept as bytes holds short bodies inside itself and longer ones apart, alike to its
// readers: around the size that still fits inside, its bytes, words (none outside them), copy and
// saved form are those it was made with, and a word written lands in the copy taken after it only.
TEST(Objects, PlainSubrecordsOfEverySize) {
    for (const size_t body : {size_t{0}, size_t{18}, size_t{22}, size_t{23}, size_t{24}, size_t{25}, size_t{200}}) {
        TBytes bytes = Sub(0x0A, TBytes(body, 0));
        for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        TxObjSubrecord s(bytes);
        EXPECT_EQ(s.DataSize(), static_cast<int64_t>(bytes.size())) << body;
        EXPECT_EQ(TBytes(s.Data().begin(), s.Data().end()), bytes) << body;
        EXPECT_EQ(s.GetId(), 0x0A) << body;
        const int64_t last = static_cast<int64_t>(bytes.size()) - 2;
        EXPECT_EQ(s.Word(last), bytes[size_t(last)] | (bytes[size_t(last) + 1] << 8)) << body;
        EXPECT_EQ(s.Word(last + 1), 0) << body;
        EXPECT_EQ(s.Word(-1), 0) << body;
        s.SetWord(last + 1, 0xBEEF);
        EXPECT_EQ(TBytes(s.Data().begin(), s.Data().end()), bytes) << body;
        s.SetWord(last, 0xBEEF);
        const std::unique_ptr<TObjSubrecord> copy = s.CloneForSheet();
        s.SetWord(last, 0x1234);
        bytes[size_t(last)] = 0xEF;
        bytes[size_t(last) + 1] = 0xBE;
        TMemoryDataStream out;
        copy->SaveToStream(out, TSaveData{}, 0);
        EXPECT_EQ(TBytes(out.Data().begin(), out.Data().end()), bytes) << body;
        EXPECT_EQ(s.Word(last), 0x1234) << body;
    }
}

// The common subrecord keeps type, id and flags; its reserved bytes read as zero and save so.
TEST(Objects, CommonSubrecordFields) {
    TObjFixture f;
    const TBytes body = Concat({Cmo(20, 0x0102, 0x2101, 0xAB), End});
    auto r = f.Load(body);
    EXPECT_EQ(r->ObjType(), 20);
    EXPECT_EQ(r->ObjId(), 0x0102);
    EXPECT_EQ(r->ObjFlags(), 0x2101);
    TBytes expected = body;
    std::fill(expected.begin() + 10, expected.begin() + 22, uint8_t{0});
    EXPECT_EQ(Saved(*r), expected);
    EXPECT_EQ(r->CheckBoxState(), 2);
    EXPECT_TRUE(r->Is3D());
    EXPECT_TRUE(r->PioFlag(0x0001)); // no picture formula: automatic
}

// The list data of a drop-down keeps everything after its formula, the end marker included; its
// list type says whether it is an autofilter arrow; a formula of length 0 saves as the word 0.
TEST(Objects, ListDataAndFormulas) {
    TObjFixture f;
    const TBytes sbs = Sub(0x0C, TBytes(20, 0));
    // FtLbsData: cbFContinued 0x1FEE, an empty formula, then its data: the flags word says the
    // list type (3, an autofilter arrow) is used.
    const TBytes lbs = {0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x03,
                        0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00};
    const TBytes body = Concat({Cmo(20, 5, 0x2101), sbs, lbs});
    auto r = f.Load(body);
    EXPECT_EQ(Types(*r), (std::vector<int>{0x15, 0x0C, 0x13}));
    EXPECT_TRUE(r->IsAutoFilterDropDown());
    EXPECT_TRUE(r->HasListControlType());
    const TLbsDataSubrecord* l = r->FindLbsData();
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->Fmla->IsEmpty());
    EXPECT_EQ(l->Tail.size(), 18u);
    EXPECT_EQ(l->TailWord(2), 4);
    // The continuation word is rewritten for the subrecord's offset: 8220 - 46 = 0x1FEE.
    EXPECT_EQ(Saved(*r), body);
    r->Set3D(false);
    EXPECT_FALSE(r->Is3D());
    EXPECT_EQ(l->TailWord(4) & 8, 8);

    // A macro formula: one reference token to B3 (row 2, column 1) saves as read; set anew it
    // writes its token count, four zero bytes and the tokens.
    const TBytes macro = {0x04, 0x00, 0x0C, 0x00, 0x05, 0x00, 0x11, 0x22,
                          0x33, 0x44, 0x24, 0x02, 0x00, 0x01, 0xC0, 0x00};
    const TBytes withMacro = Concat({Cmo(7, 1, 0x11), macro, End});
    auto m = f.Load(withMacro);
    TFmlaObjSubrecord* s = m->FindFmlaSubrecord(0x04);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Fmla->Tokens->Count(), 1);
    EXPECT_EQ(Saved(*m), withMacro);
    s->Fmla->SetTokens(s->Fmla->Tokens->Clone(false, nullptr));
    TBytes reencoded = withMacro;
    std::fill(reencoded.begin() + 22 + 6, reencoded.begin() + 22 + 10, uint8_t{0});
    EXPECT_EQ(Saved(*m), reencoded);
    m->ClearFormula(0x04);
    EXPECT_EQ(m->FindSubrecord(0x04), nullptr);
}

// Check boxes and scroll bars answer from their data subrecords; a scroll bar saves its values in
// order.
TEST(Objects, ControlValues) {
    TObjFixture f;
    const TBytes cbls = Sub(0x12, {1, 0, 0, 0, 0, 0, 1, 0});
    auto box = f.Load(Concat({Cmo(11, 1, 0x11), Sub(0x0A, TBytes(12, 0)), cbls, End}));
    EXPECT_EQ(box->CheckBoxState(), 1);
    EXPECT_FALSE(box->Is3D());
    EXPECT_FALSE(box->SetCheckBoxState(1));
    EXPECT_TRUE(box->SetCheckBoxState(7));
    EXPECT_EQ(box->CheckBoxState(), 2);

    // Current 50 above a maximum of 20 below a minimum of 30.
    TBytes sbs(20, 0);
    sbs[4] = 50, sbs[6] = 30, sbs[8] = 20, sbs[10] = 1, sbs[12] = 10;
    auto bar = f.Load(Concat({Cmo(17, 2, 0x11), Sub(0x0C, sbs), End}));
    TMsObj obj;
    obj.LoadFromRecord(std::move(bar));
    EXPECT_EQ(obj.ScrollPosition(), 50);
    const TBytes saved = Saved(*obj.ObjRecord);
    EXPECT_EQ(saved[22 + 8], 30);  // current becomes the maximum
    EXPECT_EQ(saved[22 + 10], 30); // minimum
    EXPECT_EQ(saved[22 + 12], 30); // maximum raised to the minimum
    EXPECT_TRUE(obj.IsFormControl());
    EXPECT_EQ(obj.LinkFormulaType(), 0x0E);
}

// The text of a TXO spans its CONTINUE records; runs come after the characters; what follows the
// runs stays with the object.
TEST(Objects, TextObjectLoading) {
    TFunctionCache cache;
    // 300 characters: 200 8-bit ones in the first record, 100 16-bit ones in the second.
    TBytes first = {0};
    first.insert(first.end(), 200, 'a');
    TBytes second = {1};
    for (int i = 0; i < 100; ++i) second.insert(second.end(), {0x3B, 0x04});
    const TBytes runs = Concat({TxoRun(0, 0), TxoRun(10, 0xFC05), TxoRun(300, 0)});
    TTXO txo;
    auto rec = Txo(300, 24, {first, second, runs, TBytes{1, 2, 3}});
    txo.LoadFromRecord(*rec, nullptr, cache, nullptr);
    ASSERT_EQ(txo.Text.Length(), 300);
    EXPECT_EQ(txo.Text.Value[199], u'a');
    EXPECT_EQ(txo.Text.Value[200], u'\u043B');
    // The closing run stays.
    ASSERT_EQ(txo.Text.RunCount(), 3);
    EXPECT_EQ(txo.Text.GetRun(2).FirstChar, 300);
    ASSERT_NE(txo.Extra, nullptr);
    EXPECT_EQ(txo.Extra->TotalSize(), 7);
    // The font is the one of bits 0-9; saved, the run keeps the word it was read with.
    EXPECT_EQ(txo.LoadedRunFont(1), 5);
    TMemoryDataStream out;
    txo.SaveToStream(out, TSaveData{});
    const auto saved = SplitSaved(out.Data());
    ASSERT_EQ(saved.size(), 4u); // TXO, characters (16-bit, one record), runs, the kept record
    EXPECT_EQ(saved[1].second.size(), 601u);
    EXPECT_EQ(saved[2].second, runs);
    EXPECT_EQ(txo.TotalSize(), static_cast<int64_t>(out.Data().size()));

    // No characters: every CONTINUE record stays in Extra.
    TTXO empty;
    auto rec2 = Txo(0, 16, {TxoRun(0, 0), TxoRun(0, 0)});
    empty.LoadFromRecord(*rec2, nullptr, cache, nullptr);
    EXPECT_EQ(empty.Text.Length(), 0);
    ASSERT_NE(empty.Extra, nullptr);
    EXPECT_EQ(empty.Extra->TotalSize(), 24);

    // Characters or runs missing from the chain: error reading record.
    TTXO bad;
    auto rec3 = Txo(10, 16, {TBytes{0, 'a', 'b'}});
    EXPECT_EQ(test::AdapterCode([&] { bad.LoadFromRecord(*rec3, nullptr, cache, nullptr); }), 14);
    auto rec4 = Txo(2, 16, {TBytes{0, 'a', 'b'}, TxoRun(0, 0)});
    EXPECT_EQ(test::AdapterCode([&] { bad.LoadFromRecord(*rec4, nullptr, cache, nullptr); }), 14);
}

// Long texts go out in pieces of 8222 character bytes; runs are completed at both ends.
TEST(Objects, TextObjectSaving) {
    TTXO txo;
    txo.SetText(TRichString(std::u16string(9000, u'x')));
    TMemoryDataStream out;
    txo.SaveToStream(out, TSaveData{});
    auto saved = SplitSaved(out.Data());
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[1].second.size(), 8223u);
    EXPECT_EQ(saved[2].second.size(), 779u);
    EXPECT_EQ(saved[3].second, Concat({TxoRun(0, 0), TxoRun(9000, 0)}));
    EXPECT_EQ(txo.TotalSize(), static_cast<int64_t>(out.Data().size()));

    TTXO one;
    TTbuFont font;
    font.Name = u"Tahoma";
    const TRTFRun runs[] = {TRTFRun::Create(3, font)};
    one.SetText(TRichString::CreateWithRuns(u"abcdefgh", runs));
    TMemoryDataStream out2;
    one.SaveToStream(out2, TSaveData{});
    saved = SplitSaved(out2.Data());
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2].second.size(), 24u);
    EXPECT_EQ(saved[2].second[0], 0);
    EXPECT_EQ(saved[2].second[8], 3);
    EXPECT_EQ(saved[2].second[16], 8);
    EXPECT_EQ(one.TotalSize(), static_cast<int64_t>(out2.Data().size()));
}

// A NOTE record gives cell, options, object id and author; saved, the author is cut to 54
// characters or "a" when empty. Authors are collected in reading order, case-sensitively.
TEST(Objects, NoteRecords) {
    const TBytes body = {3, 0, 2, 0, 2, 0, 7, 0, 3, 0, 0, 'A', 'n', 'n', 0};
    auto n = TNoteRecord::CreateFromData(body);
    EXPECT_EQ(n->Row, 3);
    EXPECT_EQ(n->Col, 2);
    EXPECT_TRUE(n->Visible());
    EXPECT_EQ(n->ObjId, 7);
    EXPECT_EQ(n->Author, u"Ann");
    TMemoryDataStream out;
    n->SaveToStream(out, TSaveData{}, 0);
    EXPECT_EQ(TBytes(out.Data().begin() + 4, out.Data().end()), body);
    EXPECT_EQ(n->TotalSize(), static_cast<int32_t>(out.Data().size()));
    // Not bound: no text.
    EXPECT_EQ(n->GetText().Length(), 0);
    n->FixAfterLoad(nullptr);
    EXPECT_EQ(n->ClientData, nullptr);

    n->Author.clear();
    EXPECT_EQ(n->SavedAuthor(), u"a");
    n->Author = std::u16string(60, u'x');
    EXPECT_EQ(n->SavedAuthor().size(), 54u);
    EXPECT_THROW(TNoteRecord::CreateFromData(TBytes{1, 0, 2, 0}), ERangeError);

    // The list holds one entry per row up to the last note, each in column order; a second note
    // of a cell replaces the first.
    TNoteList list;
    EXPECT_FALSE(list.HasNotesInRow(0));
    const char16_t* authors[] = {u"Bob", u"Ann", u"Zed", u"Ann", u"Eve", u"ann"};
    const int cells[][2] = {{5, 0}, {1, 3}, {9, 9}, {1, 1}, {9, 9}, {9, 4}};
    for (int i = 0; i < 6; ++i) {
        auto note = MakeRecord<TNoteRecord>();
        note->Author = authors[i];
        list.AddToRow(TCell::Create(cells[i][1], TNoteRecordList::NoXF, std::move(note)), cells[i][0]);
    }
    EXPECT_EQ(list.RowCount(), 10);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_TRUE(list.HasNotesInRow(1));
    EXPECT_FALSE(list.HasNotesInRow(2));
    EXPECT_FALSE(list.HasNotesInRow(10));
    ASSERT_NE(list.Find(9, 9), nullptr);
    EXPECT_EQ(list.Find(9, 9)->Author, u"Eve");
    EXPECT_EQ(list.Find(1, 3)->Row, 1);
    EXPECT_EQ(list.Find(1, 3)->Col, 3);
    EXPECT_EQ(list.GetRowList(1)->NoteAt(0)->Author, u"Ann");
    const TNoteAuthorList found = CollectAuthors(list);
    EXPECT_EQ(found.Names(), (std::vector<std::u16string>{u"Ann", u"Bob", u"ann", u"Eve"}));
    EXPECT_EQ(found.IndexOf(u"Bob"), 1);
    EXPECT_THROW(found.IndexOf(u"Zed"), Exception);
}

// A formula decodes inside its own length: array data that only the bytes after it could supply
// is a range error, not a read of the fields that follow.
TEST(Objects, FormulaStaysInsideItsLength) {
    TFunctionCache cache;
    TBytes body(16, 0);
    // Formula length 14: token count 8, four unused bytes, an array token (its data would follow
    // the tokens), then two bytes of nothing; after the formula, what would read as a 1 x 1 array.
    for (uint8_t b : {14, 0, 8, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0}) body.push_back(b);
    for (uint8_t b : {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) body.push_back(b);
    auto rec = MakeRecord<TxBaseRecord>(0x1B6, body);
    TTXO txo;
    EXPECT_THROW(txo.LoadFromRecord(*rec, nullptr, cache, nullptr), ERangeError);
}

// The formulas of an object follow inserted rows and moved cells; an edit that moves nothing
// keeps the formula's bytes as read (here its unused bytes 11 22 33 44).
TEST(Objects, FormulasFollowSheetEdits) {
    TObjFixture f;
    const TBytes macro = {0x04, 0x00, 0x0C, 0x00, 0x05, 0x00, 0x11, 0x22,
                          0x33, 0x44, 0x24, 0x02, 0x00, 0x01, 0xC0, 0x00};
    const TBytes body = Concat({Cmo(7, 1, 0x11), macro, End});
    TMsObj obj;
    obj.LoadFromRecord(f.Load(body));
    const TShiftScope none{};
    obj.InsertInFormulas(TXlsCellRange::Create(5, 0, 5, 255), 1, 0, none);
    EXPECT_EQ(Saved(*obj.ObjRecord), body);

    obj.InsertInFormulas(TXlsCellRange::Create(1, 0, 1, 255), 2, 0, none);
    TBytes moved = body;
    std::fill(moved.begin() + 22 + 6, moved.begin() + 22 + 10, uint8_t{0});
    moved[22 + 11] = 4; // B3 is B5 now
    EXPECT_EQ(Saved(*obj.ObjRecord), moved);

    obj.MoveInFormulas(TXlsCellRange::Create(4, 1, 4, 1), 10, 4, none);
    moved[22 + 11] = 10;
    moved[22 + 13] = 4; // and E11 after its cell moved there
    EXPECT_EQ(Saved(*obj.ObjRecord), moved);

    // Deleting the rows of the cell leaves the formula without it.
    obj.InsertInFormulas(TXlsCellRange::Create(10, 0, 10, 255), -1, 0, none);
    EXPECT_EQ(obj.ObjRecord->FindFmlaSubrecord(0x04)->Fmla->Tokens->Count(), 1);
    EXPECT_NE(Saved(*obj.ObjRecord), moved);
    TMsObj empty;
    empty.InsertInFormulas(TXlsCellRange::Create(1, 0, 1, 255), 1, 0, none);
}

// An embedded chart's series links move with the sheet's cells before the object's own formulas.
TEST(Objects, EmbeddedChartLinksFollowSheetEdits) {
    TObjFixture f;
    TWorkbookGlobals globals(nullptr);
    TMsObj obj;
    obj.LoadFromRecord(f.Load(Concat({Cmo(5, 1, 0x4011), End})));
    obj.SetChart(std::make_unique<TTbuChart>(&globals, TSheet::NewSheetId(), false, false, uint8_t{1}));
    TChartDef& def = *obj.GetChart()->ChartDef;
    // Values linked to B3 (absolute), and a name link without formula.
    const TBytes values = {1, 2, 0, 0, 0, 0, 5, 0, 0x24, 0x02, 0x00, 0x01, 0x00};
    for (const TBytes& data : {values, TBytes{0, 1, 0, 0, 0, 0, 0, 0}})
        def.RecordList->Add(TRecordPtr<TBaseRecord>(
            TChartAIRecord::CreateFromData(nullptr, f.Cache, data, 0x1051, nullptr).release()));
    ASSERT_EQ(def.GetChartCache().AIs.Count(), 2);
    const auto link = [&](int32_t i) {
        TMemoryDataStream out;
        def.GetChartCache().AIs[i]->SaveToStream(out, TSaveData{}, 0);
        return TBytes(out.Data().begin() + 4, out.Data().end());
    };
    const TShiftScope none{};
    obj.InsertInFormulas(TXlsCellRange::Create(1, 0, 1, 255), 2, 0, none);
    TBytes moved = values;
    moved[9] = 4; // B5
    EXPECT_EQ(link(0), moved);
    EXPECT_EQ(link(1), (TBytes{0, 1, 0, 0, 0, 0, 0, 0}));
    obj.MoveInFormulas(TXlsCellRange::Create(4, 1, 4, 1), 10, 4, none);
    moved[9] = 10;
    moved[11] = 4; // E11
    EXPECT_EQ(link(0), moved);
    EXPECT_FALSE(obj.HasCrossSheetRefs());
}

// A copied object's relative references follow the copy, absolute ones stay; the general edit
// reaches the chart's links and the object's formulas and stores only what changed.
TEST(Objects, FormulasFollowCopiesAndOtherEdits) {
    TObjFixture f;
    const TBytes macro = MacroB3;
    const TBytes link = LinkB3;
    const TBytes body = Concat({Cmo(11, 1, 0x11), macro, link, End});
    TMsObj obj;
    obj.LoadFromRecord(f.Load(body));
    obj.CopyInFormulas(0, 0);
    EXPECT_EQ(Saved(*obj.ObjRecord), body);
    obj.CopyInFormulas(3, 2);
    EXPECT_EQ(obj.MacroFormula()->Tokens->Count(), 1);
    TBytes copied = Saved(*obj.ObjRecord);
    ASSERT_EQ(copied.size(), body.size());
    EXPECT_EQ(copied[22 + 11], 5); // D6
    EXPECT_EQ(copied[22 + 13], 3);
    EXPECT_EQ(TBytes(copied.begin() + 38, copied.begin() + 54), link);
    // A copy that pushes the relative part off the sheet leaves a #REF! reference.
    obj.CopyInFormulas(-10, 0);
    EXPECT_EQ(Saved(*obj.ObjRecord)[22 + 10], 0x2A);

    int visited = 0;
    obj.EditFormulas([&](TParsedTokenList&) { ++visited; });
    EXPECT_EQ(visited, 2);
    TMsObj empty;
    empty.EditFormulas([&](TParsedTokenList&) { ++visited; });
    empty.CopyInFormulas(1, 1);
    empty.RenameTableInFormulas(u"T1", u"T2");
    EXPECT_EQ(visited, 2);
}

namespace {

TBytes ActiveXBody() {
    return Concat({Cmo(8, 1, 0x6011), Sub(0x07, {2, 0}), Sub(0x08, {0x31, 0}), End});
}

std::unique_ptr<TParsedTokenList> OneRef(int32_t row, int32_t col) {
    std::vector<TParsedTokenPtr> t;
    t.push_back(TParsedTokenPtr(new TRefToken(0x44, row, col, true, true)));
    return std::make_unique<TParsedTokenList>(std::move(t));
}

std::unique_ptr<TParsedTokenList> OneArea(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    std::vector<TParsedTokenPtr> t;
    t.push_back(TParsedTokenPtr(new TAreaToken(0x25, row1, col1, false, false, row2, col2, true, true)));
    return std::make_unique<TParsedTokenList>(std::move(t));
}

// The picture formula subrecord as saved: type, head, the main formula, tail, then the two
// link formulas.
TBytes PictFmlaSaved(const TObjRecord& r) {
    const TBytes all = Saved(r);
    // FtCmo (22 bytes), FtCf (6), FtPioGrbit (6) come first.
    const size_t at = 22 + 6 + 6;
    return TBytes(all.begin() + at, all.end() - static_cast<std::ptrdiff_t>(End.size()));
}

} // namespace

// The picture formula of an ActiveX control: the table token, the class block after it (3, the
// count, a reserved byte, the option byte, the characters, made even), twelve zero bytes of
// tail, the two link formulas; the head counts all of them when the record is written.
TEST(Objects, ActiveXPictureFormulaBytes) {
    struct TCase {
        std::u16string ClassName;
        bool Linked;
        TBytes Expected;
    };
    const TBytes table = {5, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    const TBytes tail(12, 0);
    const std::vector<TCase> cases = {
        // No class: 11 bytes of formula made even.
        {u"", false, Concat({{9, 0, 30, 0}, {12, 0}, table, {0}, tail, {0, 0}, {0, 0}})},
        // "AB": the block 03 02 00 00 41 42 is even; 17 bytes of formula made even.
        {u"AB", false, Concat({{9, 0, 36, 0}, {18, 0}, table, {3, 2, 0, 0, 'A', 'B'}, {0}, tail, {0, 0}, {0, 0}})},
        // "ABC": the block gets a pad byte of its own, and the formula one more.
        {u"ABC", false, Concat({{9, 0, 38, 0}, {20, 0}, table, {3, 3, 0, 0, 'A', 'B', 'C', 0}, {0}, tail, {0, 0}, {0, 0}})},
        // A character past 8 bits stores every character in 16.
        {u"\u0100", false, Concat({{9, 0, 36, 0}, {18, 0}, table, {3, 1, 0, 1, 0, 1}, {0}, tail, {0, 0}, {0, 0}})},
        // With a linked cell ($C$2: no relative bits in the column word) and a list-fill area
        // (A1:$B$4: both relative bits on the first column).
        {u"", true,
         Concat({{9, 0, 30 + 12 + 16, 0}, {12, 0}, table, {0}, tail, {12, 0, 5, 0, 0, 0, 0, 0, 0x44, 1, 0, 2, 0}, {0},
              {16, 0, 9, 0, 0, 0, 0, 0, 0x25, 0, 0, 3, 0, 0, 0xC0, 1, 0}, {0}})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.ClassName.begin(), c.ClassName.end()));
        TObjFixture f;
        auto r = f.Load(ActiveXBody());
        r->AddControlPictFmla(c.ClassName, c.Linked ? OneRef(1, 2) : nullptr, c.Linked ? OneArea(0, 0, 3, 1) : nullptr);
        const TPicFmlaObjSubrecord* pict = r->FindPictFmla();
        ASSERT_TRUE(pict);
        // Before the record is written the head counts the main formula and the tail only.
        EXPECT_EQ(pict->Head, (TBytes{static_cast<uint8_t>(pict->Fmla->SavedSize() + 12), 0}));
        EXPECT_EQ(PictFmlaSaved(*r), c.Expected);
        // Read back: the same bytes, the class name and the links.
        auto back = f.Load(Saved(*r));
        EXPECT_EQ(Saved(*back), Saved(*r));
        ASSERT_TRUE(back->FindPictFmla());
        EXPECT_EQ(back->FindPictFmla()->ClassName(), c.ClassName);
        EXPECT_EQ(back->FindPictFmla()->Fmla->IsTableToken(), true);
    }
    TObjFixture f;
    auto r = f.Load(ActiveXBody());
    EXPECT_THROW(r->AddControlPictFmla(std::u16string(256, u'x'), nullptr, nullptr), ETabuloXlsAdapterException);
}

TEST(Objects, ActiveXPictureLinks) {
    TObjFixture f;
    TWorkbookGlobals g(nullptr);
    auto r = f.Load(ActiveXBody());
    r->AddControlPictFmla(u"Forms.TextBox.1", nullptr, nullptr);
    TPicFmlaObjSubrecord* pict = r->FindPictFmla();
    ASSERT_TRUE(pict);
    EXPECT_TRUE(pict->LinkedCellAddress(g).IsNull());
    EXPECT_TRUE(pict->LinkedRange(g).IsNull());

    r->SetPictLink(OneRef(4, 1), false);
    r->SetPictLink(OneArea(0, 0, 3, 1), true);
    auto back = f.Load(Saved(*r));
    pict = back->FindPictFmla();
    EXPECT_EQ(pict->ClassName(), u"Forms.TextBox.1");
    EXPECT_EQ(pict->LinkedCellAddress(g), TCellAddress::CreateAbs(5, 2, true, true));
    // The main formula is the table token: the range is the list fill.
    const TCellAddressRange range = pict->LinkedRange(g);
    EXPECT_EQ(range.TopLeft, TCellAddress::Create(1, 1));
    EXPECT_EQ(range.BottomRight, TCellAddress::CreateAbs(4, 2, true, true));

    back->ClearPictLink(false);
    back->ClearPictLink(true);
    EXPECT_TRUE(pict->LinkedCellAddress(g).IsNull());
    EXPECT_TRUE(pict->LinkedRange(g).IsNull());
    EXPECT_TRUE(pict->LinkedCell->IsEmpty() && pict->ListFillRange->IsEmpty());

    // A linked picture's range is its own main formula.
    auto picture = f.Load(Concat({Cmo(8, 2, 0x6011), Sub(0x08, {0x01, 0}), End}));
    picture->AddPictFmla(TObjFormula::CreateFromTokens(OneArea(1, 1, 2, 2)));
    EXPECT_EQ(picture->FindPictFmla()->LinkedRange(g).BottomRight, TCellAddress::CreateAbs(3, 3, true, true));
    // Without link formulas the picture formula has nothing to set.
    picture->SetPictLink(OneRef(0, 0), false);
    EXPECT_FALSE(picture->FindPictFmla()->LinkedCell);
}

// Read from a file, a formula of an object or a chart link that the decoder cannot read leaves the
// object or the link without it (saved so) and hands back the decoder's message; read otherwise,
// it raises the decoder's error.
TEST(Objects, FormulasThatCannotBeDecodedCostOnlyThemselves) {
    TObjFixture f;
    // Macro =B3 and a cell link whose first token is 0x1A, which no BIFF8 formula holds.
    const TBytes macro = MacroB3;
    TBytes link = LinkB3;
    link[10] = 0x1A;
    const TBytes body = Concat({Cmo(11, 1, 0x11), macro, link, End});
    TRecordPtr<TContinueRecord> none;
    TMsObj obj;
    obj.LoadFromRecord(TObjRecord::CreateFromBiff(body, none, f.Cache, nullptr, true));
    ASSERT_TRUE(obj.LinkedCellFormula() && obj.LinkedCellFormula()->Unread);
    EXPECT_EQ(test::U8(*obj.LinkedCellFormula()->Unread), "Error reading formula, Token Id: 0x1A is not supported");
    EXPECT_TRUE(obj.LinkedCellFormula()->IsEmpty());
    EXPECT_EQ(obj.MacroFormula()->Tokens->Count(), 1);
    EXPECT_FALSE(obj.MacroFormula()->Unread);
    const TBytes saved = Saved(*obj.ObjRecord);
    // The link keeps its length, now that of an empty formula and the padding byte after it.
    EXPECT_EQ(TBytes(saved.begin() + 38, saved.end()), (TBytes{0x14, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(test::AdapterCode([&] { f.Load(body); }), 10);

    // A values link of a chart series.
    const TBytes values = {1, 2, 0, 0, 0, 0, 5, 0, 0x1A, 0x02, 0x00, 0x01, 0x00};
    std::optional<std::u16string> failure;
    auto ai = TChartAIRecord::CreateFromData(nullptr, f.Cache, values, 0x1051, nullptr, &failure);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(ai->Formula->IsEmpty());
    EXPECT_EQ(ai->LinkId, 1);
    TMemoryDataStream out;
    ai->SaveToStream(out, TSaveData{}, 0);
    EXPECT_EQ(TBytes(out.Data().begin() + 4, out.Data().end()), (TBytes{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(test::AdapterCode([&] { TChartAIRecord::CreateFromData(nullptr, f.Cache, values, 0x1051, nullptr); }), 10);
    // A token count past the record costs the link too.
    const TBytes cut = {1, 2, 0, 0, 0, 0, 9, 0, 0x1E, 0x01};
    failure.reset();
    EXPECT_TRUE(TChartAIRecord::CreateFromData(nullptr, f.Cache, cut, 0x1051, nullptr, &failure)->Formula->IsEmpty());
    EXPECT_EQ(test::U8(failure.value_or(u"")), "The formula's tokens run past the end of its record.");
    EXPECT_THROW(TChartAIRecord::CreateFromData(nullptr, f.Cache, cut, 0x1051, nullptr), ERangeError);
}

// A macro formula whose token count is 0 while its length holds token bytes lost its formula: the
// object keeps none and hands back why; a formula of no bytes at all, or only the padding byte
// after an empty one, is no loss.
TEST(Objects, AZeroTokenCountBeforeTokenBytesLosesTheFormula) {
    TObjFixture f;
    TBytes macro = MacroB3;
    macro[4] = 0; // token count 0; the length still holds the ptgRef
    TRecordPtr<TContinueRecord> none;
    TMsObj lost;
    lost.LoadFromRecord(TObjRecord::CreateFromBiff(Concat({Cmo(11, 1, 0x11), macro, End}), none, f.Cache, nullptr, true));
    ASSERT_TRUE(lost.MacroFormula() && lost.MacroFormula()->Unread);
    EXPECT_EQ(test::U8(*lost.MacroFormula()->Unread), "Its token length is 0, and 6 bytes of tokens follow it.");
    EXPECT_TRUE(lost.MacroFormula()->IsEmpty());
    const TBytes padded = {0x04, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    TMsObj empty;
    empty.LoadFromRecord(TObjRecord::CreateFromBiff(Concat({Cmo(11, 1, 0x11), padded, End}), none, f.Cache, nullptr, true));
    EXPECT_FALSE(empty.MacroFormula() && empty.MacroFormula()->Unread);
}
