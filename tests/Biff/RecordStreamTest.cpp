/*
 * Checks how BIFF records are framed, read, chained and decrypted, and how the strings inside them
 * are decoded. Most stream tests build their bytes with Record and Join, wrap them in a compound
 * file in memory, and open that through OpenStream. The reader works one header ahead: ReadHeader
 * must run once before the first body is read, and each record read then leaves the header of the
 * next one pending. Two tests run over real workbooks instead, one against an outside dump and one
 * comparing two ways of reading. The string and BOF tests work on bare byte vectors or on records
 * chained by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "BiffTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "common/TestUtil.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"

namespace tabulo {
namespace {


using test::AdapterCode;

// Puts the four-byte header, id then body length, both low byte first, before the body. The length
// field has 16 bits, so a body must stay below 65536 bytes for the header to be true.
// Record(0x000A, {}) gives 0A 00 00 00.
std::vector<uint8_t> Record(uint16_t id, std::vector<uint8_t> body) {
    std::vector<uint8_t> r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frames the stream to its end: the (id, length) text of every record, in the oracle's form.
std::string Frame(TBiffRecordStream& rs, int64_t& count) {
    // The end of the stream is tested before each ReadHeader, not after it. A last record without
    // a body, such as 000A, leaves nothing behind its header, so a later test would drop it from
    // the text.
    std::string text;
    count = 0;
    bool more = !rs.AtEndOfStream();
    rs.ReadHeader();
    std::vector<uint8_t> body;
    while (more) {
        char item[16];
        // Two 16-bit values take ten characters and the closing zero, which fits the sixteen bytes
        // of item.
        snprintf(item, sizeof item, "%04x:%04x;", rs.HeaderId(), rs.HeaderSize());
        text += item;
        ++count;
        rs.ReadBody(body);
        more = !rs.AtEndOfStream();
        rs.ReadHeader();
    }
    return text;
}

// The dump gives a record count and a hash of the framing text for each stream, so one wrong id or
// length anywhere changes the hash. Files that the dump does not know as compound files are passed
// over.
TEST(RecordStream, FramingOfRealStreamsMatchesAnIndependentDump) {
    auto files = test::FixtureXlsFiles();
    for (const auto& f : test::CorpusXlsFiles()) files.push_back(f);
    const auto oracle = test::RunOleOracle(files);
    int streams = 0;
    int64_t records = 0;
    for (const auto& path : files) {
        auto it = oracle.find(path.string());
        if (it == oracle.end() || it->second.Kind != "ole") continue;
        SCOPED_TRACE(path.filename().string());
        TMemoryStream input(test::ReadFileBytes(path));
        TOle2File ole(input);
        for (const auto& [name, expected] : it->second.Records) {
            ole.SelectStream(test::U16(name));
            TEncryptionData encryption;
            TBiffRecordStream rs(ole, encryption);
            int64_t count = 0;
            const std::string text = Frame(rs, count);
            EXPECT_EQ(count, expected.first) << name;
            EXPECT_EQ(test::Fnv1a64Hex(text), expected.second) << name;
            // After the last record: the made-up EOF.
            EXPECT_EQ(rs.HeaderId(), BiffIds::Eof);
            EXPECT_EQ(rs.HeaderSize(), 0);
            ++streams;
            records += count;
        }
    }
    printf("framed %d workbook streams, %lld records\n", streams, static_cast<long long>(records));
    // Keeps the test from passing when hardly any file was found or matched.
    EXPECT_GT(streams, 5);
}

// Leaves the first header unread: the caller calls ReadHeader, or hands the stream to Frame, which
// does so itself. The objects are stored in the caller's variables, and the returned pointer is
// owned by rs.
TBiffRecordStream* OpenStream(TMemoryStream& input, std::unique_ptr<TOle2File>& ole, TEncryptionData& encryption,
                              std::unique_ptr<TBiffRecordStream>& rs) {
    ole = std::make_unique<TOle2File>(input);
    ole->SelectStream(u"Workbook");
    rs = std::make_unique<TBiffRecordStream>(*ole, encryption);
    return rs.get();
}

// The bodies of a stream as ReadRecordInPlace gives them, each with its chain: ids, bodies and
// chain data in one text, taken before the next read (the bytes hold only until then).
struct TReadRecord {
    int32_t Id;
    std::vector<uint8_t> Body;
    std::vector<std::vector<uint8_t>> Chain;
    // Compares id, body and each chain link, so one assertion covers the whole record.
    bool operator==(const TReadRecord&) const = default;
};

// Reads the pending record either in place or into its own vector and brings both to the same
// form, so that results can be compared directly. The caller keeps room across calls.
TReadRecord ReadOne(TBiffRecordStream& rs, bool inPlace, std::vector<uint8_t>& room) {
    TReadRecord r;
    TRecordPtr<TContinueRecord> chain;
    TRCX rcx;
    if (inPlace) {
        const std::span<const uint8_t> body = rs.ReadRecordInPlace(&rcx, r.Id, chain, room);
        // The span is copied at once, because the next read may overwrite the bytes it points to.
        r.Body.assign(body.begin(), body.end());
    } else {
        rs.ReadRecord(&rcx, r.Id, chain, r.Body);
    }
    // The row is the first little-endian word of the body, but only from three bytes on; a body of
    // {5, 1} gives 0, while {5, 1, 0} gives 0x0105.
    EXPECT_EQ(rcx.Row, r.Body.size() >= 3 ? r.Body[0] | (r.Body[1] << 8) : 0);
    for (const TContinueRecord* c = chain.get(); c; c = c->Continue.get())
        r.Chain.emplace_back(c->Data.begin(), c->Data.end());
    return r;
}

// The compound file of BuildFile with the sectors of its one large stream in reverse order: no two
// sectors of the stream follow each other, so every read-ahead run ends after one sector.
std::vector<uint8_t> WithStreamSectorsReversed(test::TCompoundBuilder b, size_t streamSize) {
    // This layout needs a single FAT sector. With 512-byte sectors that sector has 128 entries, so
    // first + count may not exceed 128.
    const int32_t first = 2; // after the FAT and the directory; no mini stream
    // Rounds up, so a partly filled last sector counts: 1025 bytes in 512-byte sectors take three.
    const int32_t count = static_cast<int32_t>((streamSize + b.SectorSize() - 1) / b.SectorSize());
    std::reverse(b.Sectors.begin() + first, b.Sectors.begin() + first + count);
    for (int32_t k = 0; k < count; ++k) {
        // With three parts, parts 0, 1 and 2 lie in sectors 4, 3 and 2. Entry 4 then points to 3,
        // entry 3 to 2, and entry 2 holds the end-of-chain mark.
        const int32_t at = first + count - 1 - k; // where part k of the stream now lies
        b.SetU32(0, 4 * at, k + 1 < count ? static_cast<uint32_t>(at - 1) : 0xFFFFFFFEu);
    }
    // Directory entries are 128 bytes long, so this is the second entry, the one after the root,
    // and its start sector field.
    b.SetU32(1, 128 + 116, static_cast<uint32_t>(first + count - 1)); // the stream's first sector
    return b.Bytes();
}

TEST(RecordStream, BodiesReadInPlaceAreTheBodiesWritten) {
    // Bodies of 0 to 700 bytes, every fifth with CONTINUE records after it, over about 60 KB: with
    // 512-byte sectors, bodies, chains and headers fall across sector ends again and again.
    std::vector<TReadRecord> written;
    std::vector<uint8_t> stream;
    uint32_t seed = 12345;
    // A fixed seed makes each run produce the same stream. The upper 16 bits are used because the
    // low bits of such a generator repeat after short periods.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto put = [&](uint16_t id, const std::vector<uint8_t>& body) {
        const auto r = Record(id, body);
        stream.insert(stream.end(), r.begin(), r.end());
    };
    // The limit also keeps the reversed layout within one FAT sector. One round adds at most 704 +
    // 3 * 303 bytes, so the stream with its cut record stays below 61700 bytes, or 121 sectors,
    // which with the two in front makes 123 of 128.
    for (int i = 0; stream.size() < 60000; ++i) {
        // The ids run from 0x0200 to 0x023F and so never equal that of CONTINUE, which would
        // attach the record to the one before.
        TReadRecord r{static_cast<int32_t>(0x0200 + i % 64), std::vector<uint8_t>(next() % 701), {}};
        for (auto& b : r.Body) b = static_cast<uint8_t>(next());
        // The countdown from next() % 3 to 0 gives one to three links, and a link may be empty.
        // Its bytes carry the countdown value, which tells links of one chain apart.
        if (i % 5 == 4)
            for (int c = next() % 3; c >= 0; --c) r.Chain.push_back(std::vector<uint8_t>(next() % 300, static_cast<uint8_t>(c)));
        put(static_cast<uint16_t>(r.Id), r.Body);
        for (const auto& c : r.Chain) put(BiffIds::Continue, c);
        written.push_back(std::move(r));
    }
    // The last record claims more than the stream holds.
    stream.insert(stream.end(), {0x03, 0x02, 200, 0});
    // The header just added announces 200 bytes, and only these fifty follow.
    stream.resize(stream.size() + 50, 9);
    const test::TCompoundBuilder contiguous = test::BuildFile({{u"Workbook", stream}});
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed sectors" : "contiguous sectors");
        TMemoryStream input(reversed ? WithStreamSectorsReversed(contiguous, stream.size()) : contiguous.Bytes());
        std::unique_ptr<TOle2File> ole;
        std::unique_ptr<TBiffRecordStream> rs;
        TEncryptionData encryption;
        OpenStream(input, ole, encryption, rs);
        // ReadOne takes the body of a header already read, so the first header has to be fetched
        // here.
        rs->ReadHeader();
        std::vector<uint8_t> room;
        // One buffer serves all the records, so bytes left over from a longer body would show up
        // as a difference.
        for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(ReadOne(*rs, true, room), written[i]) << i;
        // The record cut by the end of the stream comes with the bytes that are there, the cut noted
        // for the loader, which leaves it out.
        std::vector<uint8_t> body;
        TRecordPtr<TContinueRecord> chain;
        int32_t id = 0;
        rs->ReadRecord(nullptr, id, chain, body);
        EXPECT_EQ(id, 0x0203);
        EXPECT_EQ(body, std::vector<uint8_t>(50, 9));
        int32_t announced = 0, held = 0;
        // The cut is reported apart from the record itself, with the announced and the present
        // length.
        ASSERT_TRUE(rs->TakeCutByEnd(announced, held));
        EXPECT_EQ(announced, 200);
        EXPECT_EQ(held, 50);
    }
}

// Reads each workbook twice in step, once into vectors and once in place, and expects equal
// records and equal failures.
TEST(RecordStream, BodiesReadInPlaceAreTheBodiesReadWhole) {
    TABULO_REQUIRE_CORPUS();
    auto files = test::FixtureXlsFiles();
    for (const auto& f : test::CorpusXlsFiles()) files.push_back(f);
    int64_t records = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
        // Each reader gets a memory stream of its own, so that moving one does not shift the
        // position of the other.
        TMemoryStream input(bytes), input2(bytes);
        std::unique_ptr<TOle2File> whole, inPlace;
        try {
            whole = std::make_unique<TOle2File>(input);
            inPlace = std::make_unique<TOle2File>(input2);
        } catch (const std::exception&) {
            continue; // not a compound file
        }
        for (const std::u16string_view name : {u"Workbook", u"Book"}) {
            if (!whole->TrySelectStream(name, true) || !inPlace->TrySelectStream(name, true)) continue;
            TEncryptionData encryption;
            TBiffRecordStream a(*whole, encryption), b(*inPlace, encryption);
            a.ReadHeader();
            b.ReadHeader();
            std::vector<uint8_t> roomA, roomB;
            for (bool more = !a.AtEndOfStream(); more; more = !a.AtEndOfStream()) {
                TReadRecord x, y;
                // Turns an exception into its message, so a damaged file counts as agreement when
                // both readers fail with the same words.
                auto failure = [](const std::function<void()>& read) -> std::string {
                    try {
                        read();
                    } catch (const std::exception& e) {
                        return e.what();
                    }
                    return {};
                };
                const std::string errorA = failure([&] { x = ReadOne(a, false, roomA); });
                const std::string errorB = failure([&] { y = ReadOne(b, true, roomB); });
                ASSERT_EQ(errorB, errorA) << records;
                // Both readers failed alike on this record, so there is no sound position to go on
                // from and the stream is left.
                if (!errorA.empty()) break;
                ASSERT_EQ(y, x) << records;
                ++records;
            }
        }
    }
    printf("%lld records compared\n", static_cast<long long>(records));
    // Makes sure that a real amount of data was compared and that skipped files did not empty the
    // test.
    EXPECT_GT(records, 100000);
}

TEST(RecordStream, LengthLimitAndStrayTail) {
    // 8233 bytes, 0x2029 in the framing text, is the longest body accepted; one byte more raises
    // adapter error 4.
    for (uint16_t size : {8233, 8234}) {
        const auto stream = Join({Record(0x0809, std::vector<uint8_t>(16, 0)), Record(0x00FC, std::vector<uint8_t>(size, 7)),
                                  Record(0x000A, {})});
        TMemoryStream input(test::BuildFile({{u"Workbook", stream}}).Bytes());
        std::unique_ptr<TOle2File> ole;
        std::unique_ptr<TBiffRecordStream> rs;
        TEncryptionData encryption;
        OpenStream(input, ole, encryption, rs);
        int64_t count;
        if (size == 8233) {
            EXPECT_EQ(Frame(*rs, count), "0809:0010;00fc:2029;000a:0000;");
        } else {
            EXPECT_EQ(AdapterCode([&] { Frame(*rs, count); }), 4);
        }
    }
    // 1 to 3 stray bytes after the last record are never read: the next header is the made-up EOF.
    for (int tail = 1; tail <= 3; ++tail) {
        auto stream = Join({Record(0x0809, std::vector<uint8_t>(16, 0)), Record(0x0203, std::vector<uint8_t>(14, 1))});
        // A header takes four bytes, so up to three cannot form one.
        stream.insert(stream.end(), static_cast<size_t>(tail), 0x3C);
        TMemoryStream input(test::BuildFile({{u"Workbook", stream}}).Bytes());
        std::unique_ptr<TOle2File> ole;
        std::unique_ptr<TBiffRecordStream> rs;
        TEncryptionData encryption;
        OpenStream(input, ole, encryption, rs);
        rs->ReadHeader();
        std::vector<uint8_t> body;
        int32_t id;
        TRCX rcx;
        rs->ReadRecordBody(&rcx, id, body);
        EXPECT_EQ(id, 0x0809);
        EXPECT_EQ(rcx.Row, 0);
        rs->ReadRecordBody(&rcx, id, body);
        EXPECT_EQ(id, 0x0203);
        // The body is filled with ones, so its first word is 0x0101.
        EXPECT_EQ(rcx.Row, 0x0101);
        EXPECT_TRUE(rs->AtEndOfStream());
        EXPECT_EQ(rs->HeaderId(), BiffIds::Eof);
        EXPECT_EQ(rs->HeaderSize(), 0);
        // The two records take 20 + 18 = 38 bytes, and the position stays at 38 for each tail
        // length.
        EXPECT_EQ(ole->GetPosition(), static_cast<int64_t>(stream.size()) - tail);
    }
}

// XORs every byte with the low byte of its absolute stream offset, so that a body decrypted at the
// wrong offset shows.
class TOffsetXor : public TEncryptionEngine {
public:
    bool CheckPassword(std::u16string_view) override { return true; }
    // The offset belongs to data[0], not to data[start]. With start 4 and offset 28, data[4] is
    // combined with 32.
    void Decrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t, int64_t offset) override {
        for (int32_t i = start; i < start + count; ++i) data[static_cast<size_t>(i)] ^= static_cast<uint8_t>(offset + i);
    }
    // XOR undoes itself, so the same pass serves both directions.
    void Encrypt(std::span<uint8_t> data, int32_t start, int32_t count, int32_t size, int64_t offset) override {
        Decrypt(data, start, count, size, offset);
    }
    uint8_t EncryptByte(uint8_t v, int64_t offset, int32_t) override { return v ^ static_cast<uint8_t>(offset); }
    uint16_t EncryptWord(uint16_t v, int64_t, int32_t) override { return v; }
    uint32_t EncryptCardinal(uint32_t v, int64_t, int32_t) override { return v; }
    std::vector<uint8_t> BuildFilePass() override { return {}; }
    int32_t GetFilePassSize() override { return 0; }
};

// Each record takes 4 + 8 bytes, so the bodies begin at stream offsets 4, 16, 28 and 40. An offset
// counted from the record's own start would decrypt the last body wrongly.
TEST(RecordStream, DecryptionAtAbsoluteOffsets) {
    const std::vector<uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8};
    auto encrypt = [&](int64_t offset) {
        auto b = plain;
        for (size_t i = 0; i < b.size(); ++i) b[i] ^= static_cast<uint8_t>(offset + static_cast<int64_t>(i));
        return b;
    };
    // BOF (plain), INTERFACEHDR (plain), BOUNDSHEET (first 4 bytes plain), another record.
    auto boundsheet = encrypt(12 + 12 + 4);
    // Puts the first four bytes back to plain, leaving only those at offsets 32 to 35 encrypted.
    std::copy(plain.begin(), plain.begin() + 4, boundsheet.begin());
    const auto stream = Join({Record(0x0809, plain), Record(0x00E1, plain), Record(0x0085, boundsheet),
                              Record(0x0042, encrypt(12 + 12 + 12 + 4))});
    TMemoryStream input(test::BuildFile({{u"Workbook", stream}}).Bytes());
    std::unique_ptr<TOle2File> ole;
    std::unique_ptr<TBiffRecordStream> rs;
    TEncryptionData encryption;
    encryption.SetEngine(std::make_unique<TOffsetXor>());
    OpenStream(input, ole, encryption, rs);
    rs->ReadHeader();
    std::vector<uint8_t> body;
    int32_t id;
    // The loop expects the same plain body four times, so it also fails if the engine is applied
    // to the two records that are stored unencrypted.
    for (int i = 0; i < 4; ++i) {
        rs->ReadRecordBody(nullptr, id, body);
        EXPECT_EQ(body, plain) << "record " << i;
    }
}

TEST(BiffStrings, ReadBiffStringForms) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Count16;
        // When set, the length is known from elsewhere and the bytes start with the option byte
        // instead of a count.
        std::optional<int32_t> Given;
        std::u16string Text;
        // The size the string announces, which can exceed the bytes present: five 8-bit characters
        // take 2 + 1 + 5 = 8 even when only two of them are there.
        int64_t Size;
    };
    // In the rich and far-east case the option byte 0x0C brings a run count of 1 and a far-east
    // size of 3, whose 4 + 3 bytes follow the characters. In the odd tail case the lone last byte
    // is half a character and is dropped.
    const std::vector<TCase> cases = {
        {"8-bit, u16 count", {3, 0, 0, 'a', 'b', 'c'}, true, {}, u"abc", 6},
        {"16-bit, byte count", {2, 1, 0x41, 0x04, 'x', 0}, false, {}, u"\u0441x", 6},
        {"rich and far-east", {2, 0, 0x0C, 1, 0, 3, 0, 0, 0, 'h', 'i', 9, 9, 9, 9, 8, 8, 8}, true, {}, u"hi", 2 + 1 + 2 + 4 + 2 + 4 + 3},
        {"data ends after the count", {5, 0}, true, {}, u"", 2},
        {"characters cut to the bytes present", {5, 0, 0, 'a', 'b'}, true, {}, u"ab", 8},
        {"odd 16-bit tail", {2, 0, 1, 'a', 0, 'b'}, true, {}, u"a", 7},
        {"given length", {0, 'o', 'k'}, true, 2, u"ok", 3},
        {"run count that does not fit", {1, 0, 0x08, 'z'}, true, {}, u"", 1 + 2 + 1 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::u16string text;
        int64_t size;
        ReadBiffString(c.Count16, c.Bytes, 0, c.Given, text, size);
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(size, c.Size);
        // The size function has to agree with the reader on damaged strings too, since both are
        // used to step over the same bytes.
        EXPECT_EQ(GetBiffStringSize(c.Count16, c.Bytes, 0, c.Given), c.Size);
    }
    std::u16string text;
    int64_t size;
    // One byte cannot hold the 16-bit count, which is an error, unlike data that ends after the
    // count.
    EXPECT_THROW(ReadBiffString(true, std::vector<uint8_t>{1}, 0, std::nullopt, text, size), ERangeError);
}

TEST(BiffStrings, Latin1AndBiff5Forms) {
    std::vector<uint8_t> bytes(4, 0);
    // Writing starts at index 1, so the byte at index 0 must stay zero.
    EXPECT_TRUE(StoreAsLatin1(u"\u00e9ab", bytes, 1));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0xE9, 'a', 'b'}));
    EXPECT_FALSE(StoreAsLatin1(u"a\u0100", bytes, 0));
    // The lossy form also returns false, but it writes a question mark for the character that does
    // not fit.
    EXPECT_FALSE(StoreAsLatin1Lossy(u"a\u0100c", bytes, 0));
    EXPECT_EQ(bytes[1], '?');
    EXPECT_TRUE(HasWideChars(u"x\u0100"));
    EXPECT_FALSE(HasWideChars(u"x\u00ff"));
    // The requested ten characters are cut to the two bytes left from index 1.
    EXPECT_EQ(BytesToLatin1Text(std::vector<uint8_t>{'a', 0xFC, 'c'}, 1, 10), u"\u00fcc");

    // A BIFF5 LABEL body (row, col, xf, then a u16-count string in code page 1251) as BIFF8.
    const std::vector<uint8_t> body = {1, 0, 2, 0, 15, 0, 3, 0, 0xC0, 0xC1, 'z', 0xEE};
    std::vector<uint8_t> converted;
    // The string starts at index 6. Its count of 3 stays, an option byte 1 is added and the
    // characters become 16-bit, C0 turning into 0x0410. The byte 0xEE lies past the count and is
    // dropped.
    ConvertBiff5StringField(true, body, 6, converted, 1251);
    EXPECT_EQ(converted, (std::vector<uint8_t>{1, 0, 2, 0, 15, 0, 3, 0, 1, 0x10, 0x04, 0x11, 0x04, 'z', 0}));
    EXPECT_EQ(ReadBiff5String(true, body, 6, 1251), u"\u0410\u0411z");
    // Reads from the first character and asks for 100, so all four bytes present come back, 0xEE
    // among them, this time in code page 1252.
    EXPECT_EQ(ReadBiff5Chars(false, body, 8, 1252, 100), u"\u00c0\u00c1z\u00ee");
    // An empty body must clear the output, which still holds the earlier result.
    ConvertBiff5StringField(true, {}, 6, converted, 1251);
    EXPECT_TRUE(converted.empty());
}

TEST(BiffStrings, ExcelStringValues) {
    const auto s = TExcelString::FromText(1, u"abc", false);
    EXPECT_EQ(s.TotalSize(), 1 + 1 + 3);
    std::vector<uint8_t> bytes(s.TotalSize());
    s.CopyToBytes(bytes, 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 'a', 'b', 'c'}));
    // The size adds up from count, option byte, run count, one 16-bit character and one four-byte
    // run.
    const auto wide = TExcelString::FromText(2, u"\u0100", false, {0, 0, 1, 0});
    EXPECT_EQ(wide.OptionFlags, TExcelString::OptWide | TExcelString::OptRich);
    EXPECT_EQ(wide.TotalSize(), 2 + 1 + 2 + 2 + 4);
    // A one-byte count ends at 255, so 256 characters raise adapter error 15.
    EXPECT_EQ(AdapterCode([] { TExcelString::FromText(1, std::u16string(256, u'a'), false); }), 15);
    // The two strings differ in the width of their count, one byte against two, and still hash
    // alike.
    EXPECT_EQ(TExcelString::FromText(2, u"abc", false).Hash, s.Hash);
    EXPECT_FALSE(TExcelString::FromText(2, u"abc", true) == s);
}

} // namespace
} // namespace tabulo

namespace tabulo {
namespace {

// Three CONTINUE records hang on 0x00FC in file order, and a record 0x0812 hangs on 0x0042 in the
// same way. The first record has none, so its chain is null.
TEST(RecordStream, ContinueChainsAttachToTheRecordBefore) {
    const auto stream = Join({Record(0x0809, std::vector<uint8_t>(16, 0)), Record(0x00FC, {1, 2}), Record(0x003C, {3}),
                              Record(0x003C, {4}), Record(0x003C, {5}), Record(0x0042, {6, 0}), Record(0x0812, {7}),
                              Record(0x000A, {})});
    TMemoryStream input(test::BuildFile({{u"Workbook", stream}}).Bytes());
    std::unique_ptr<TOle2File> ole;
    std::unique_ptr<TBiffRecordStream> rs;
    TEncryptionData encryption;
    OpenStream(input, ole, encryption, rs);
    rs->ReadHeader();
    int32_t id;
    TRecordPtr<TContinueRecord> chain;
    std::vector<uint8_t> body;
    rs->ReadRecord(nullptr, id, chain, body);
    EXPECT_EQ(id, 0x0809);
    EXPECT_EQ(chain, nullptr);
    rs->ReadRecord(nullptr, id, chain, body);
    EXPECT_EQ(id, 0x00FC);
    std::vector<uint8_t> seen;
    for (const TContinueRecord* c = chain.get(); c; c = c->Continue.get()) seen.push_back(c->Data[0]);
    EXPECT_EQ(seen, (std::vector<uint8_t>{3, 4, 5}));
    rs->ReadRecord(nullptr, id, chain, body);
    EXPECT_EQ(id, 0x0042);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->Id, 0x0812);
    EXPECT_EQ(rs->ReadRawRecord()->Id, 0x000A);
}

// Links the bodies by hand, the first as the record and the rest as CONTINUE records. At least one
// body is needed. Each record owns the next, so the returned one must outlive any pointer into the
// chain.
TRecordPtr<TxBaseRecord> Chained(std::vector<std::vector<uint8_t>> bodies, int32_t id = 0x00FC) {
    auto first = MakeRecord<TxBaseRecord>(id, bodies[0]);
    TxBaseRecord* last = first.get();
    for (size_t i = 1; i < bodies.size(); ++i) {
        auto link = MakeRecord<TContinueRecord>(0x003C, bodies[i]);
        // The pointer is taken before the move, which leaves link empty.
        TxBaseRecord* raw = link.get();
        last->AddContinue(std::move(link));
        last = raw;
    }
    return first;
}

TEST(RecordStream, CharactersSwitchWidthAcrossContinueRecords) {
    // "abc" in 8 bits, then a CONTINUE whose option byte is 1 with "de" in 16 bits, then 8 bits again.
    auto record = Chained({{6, 0, 0, 'a', 'b', 'c'}, {1, 'd', 0, 'e', 0}, {0, 'f'}});
    const TxBaseRecord* current = record.get();
    int32_t position = 0;
    TExcelString s;
    s.LoadFromRecord(2, current, position, true);
    EXPECT_EQ(s.Text, u"abcdef");
    EXPECT_EQ(s.OptionFlags & 1, 1);
    // The current record is now the last link, and the position lies behind its option byte and
    // the f.
    EXPECT_EQ(position, 2);
    // A rich string that turns wide in its second CONTINUE keeps its rich flag and its run.
    auto rich = Chained({{3, 0, 0x08, 1, 0, 'a'}, {0, 'b'}, {1, 'c', 0, 2, 0, 5, 0}});
    current = rich.get();
    position = 0;
    s.LoadFromRecord(2, current, position, true);
    EXPECT_EQ(s.Text, u"abc");
    // Rich flag 0x08 and wide flag 0x01 together, although the first part was stored in 8 bits.
    EXPECT_EQ(s.OptionFlags, 0x09);
    EXPECT_EQ(s.RunBytes, (std::vector<uint8_t>{2, 0, 5, 0}));
    // Running out of data is adapter error 14.
    auto shortRecord = Chained({{9, 0, 0, 'a', 'b', 'c'}, {1, 'd', 0}});
    current = shortRecord.get();
    position = 0;
    EXPECT_EQ(AdapterCode([&] { s.LoadFromRecord(2, current, position, true); }), 14);
    // A far-east size beyond the data is refused before anything is allocated.
    auto farEast = Chained({{1, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}});
    current = farEast.get();
    position = 0;
    EXPECT_EQ(AdapterCode([&] { s.LoadFromRecord(2, current, position, true); }), 14);
}

// In a body of exactly eight bytes an empty string ends after its count, at position 2. In a
// nine-byte body the option byte is read as well, so the position is 3 and the flags are 1.
TEST(RecordStream, EmptyStringInAnEightByteBody) {
    auto eight = Chained({{0, 0, 9, 9, 9, 9, 9, 9}});
    const TxBaseRecord* current = eight.get();
    int32_t position = 0;
    TExcelString s;
    s.LoadFromRecord(2, current, position, true);
    EXPECT_EQ(s.Text, u"");
    EXPECT_EQ(position, 2);
    auto nine = Chained({{0, 0, 1, 9, 9, 9, 9, 9, 9}});
    current = nine.get();
    position = 0;
    s.LoadFromRecord(2, current, position, true);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(s.OptionFlags, 1);
}

TEST(RecordStream, HeaderFooterPictureContinuesInItsOwnRecords) {
    // These 14 bytes at the start of the following 0x0866 record are to be skipped, so only 21, 22
    // and 23 continue the data.
    std::vector<uint8_t> second(14, 0xEE);
    second.insert(second.end(), {21, 22, 23});
    const auto stream = Join({Record(0x0866, second), Record(0x000A, {})});
    TMemoryStream input(test::BuildFile({{u"Workbook", stream}}).Bytes());
    std::unique_ptr<TOle2File> ole;
    std::unique_ptr<TBiffRecordStream> rs;
    TEncryptionData encryption;
    OpenStream(input, ole, encryption, rs);
    rs->ReadHeader();
    auto first = MakeRecord<TxBaseRecord>(0x0866, std::vector<uint8_t>{1, 2, 3});
    const TxBaseRecord* current = first.get();
    // Reading starts at the second byte, so two bytes come from the first record and three from
    // the next one in the stream.
    int32_t position = 1;
    uint8_t out[5];
    ReadAcrossContinue(current, position, out, rs.get(), 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{2, 3, 21, 22, 23}));
    // The next record has another id: error 14.
    EXPECT_EQ(AdapterCode([&] { ReadAcrossContinue(current, position, nullptr, rs.get(), 1); }), 14);
}

TEST(BofRecord, VersionsAndTemplates) {
    // The first word is 0x0500, the BIFF5 version, which the constructor refuses with adapter
    // error 16.
    EXPECT_EQ(AdapterCode([] { TBOFRecord(0x0809, std::vector<uint8_t>{0, 5, 5, 0}); }), 16);
    struct TCase {
        uint8_t Saved;
        uint16_t Build;
        int32_t Version;
    };
    // The version follows from byte 13 alone except for the value 8, where the build number
    // decides: 16729 gives 4 and 16730 gives 5.
    for (const TCase& c : {TCase{0, 0, 0}, TCase{3, 0, 0}, TCase{4, 0, 1}, TCase{5, 0, 5}, TCase{6, 0, 2},
                           TCase{7, 0, 3}, TCase{8, 16729, 4}, TCase{8, 16730, 5}, TCase{9, 0, 5}}) {
        auto bof = TBOFRecord::CreateWorksheetBofRecord();
        bof->Data[13] = c.Saved;
        bof->SetWord(4, c.Build);
        EXPECT_EQ(bof->GetBofFileVersion(), c.Version) << int(c.Saved);
    }
    auto globals = TBOFRecord::CreateGlobalsBofRecord(6, 14000);
    // The build 14000 is 0x36B0 and appears as B0 36 at offset 4.
    EXPECT_EQ(globals->Data, (std::vector<uint8_t>{0x00, 0x06, 0x05, 0x00, 0xB0, 0x36, 0xCD, 0x07, 0xC9, 0xC0, 0x01,
                                                   0x00, 0x06, 0x07, 0x00, 0x00}));
    EXPECT_EQ(TBOFRecord::CreateSheetBofRecord(1)->BofType(), TBOFRecord::Chart);
    EXPECT_EQ(TBOFRecord::CreateSheetBofRecord(3)->BofType(), TBOFRecord::MacroSheet);
    EXPECT_EQ(TBOFRecord::ConvertBiff5Bof(std::vector<uint8_t>{0, 5, 0x10, 0})->BofType(), TBOFRecord::Worksheet);
    EXPECT_EQ(TBOFRecord::ConvertBiff5Bof(std::vector<uint8_t>{0, 5, 5, 0})->Data[13], 4);
    auto copy = TBaseRecord::Clone(globals.get(), nullptr);
    // A clone made through the base class must still be a BOF record.
    EXPECT_NE(dynamic_cast<TBOFRecord*>(copy.get()), nullptr);
}

TEST(RecordStream, RcxOfABodyIsItsFirstWordFromThreeBytesOn) {
    struct {
        std::vector<uint8_t> body;
        int32_t row;
    } cases[] = {
        {{}, 0},
        {{0x05}, 0},
        {{0x05, 0x01}, 0}, // two bytes are not enough
        {{0x05, 0x01, 0x00}, 0x0105},
        {{0xFF, 0xFF, 0x00, 0x00}, 0xFFFF}, // unsigned
    };
    for (const auto& c : cases) {
        // Starts with nonzero fields, so a body too short to give a row must still reset them all.
        TRCX rcx{7, 8, 9};
        SetRcxFromBody(rcx, c.body);
        EXPECT_EQ(rcx.Row, c.row) << c.body.size();
        EXPECT_EQ(rcx.Col, 0);
        EXPECT_EQ(rcx.XF, 0);
    }
}

// A NOTE read from misframed bytes may announce an author of some four thousand million bytes
// (its extension size): the length its fields take stops at the largest a record could state, and
// the check of the writers' padding byte after it does not overflow.
TEST(RecordFieldLength, NoteOfAHugeAuthorStaysInRange) {
    const std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    // The announced parts come to 2 + 1 + 4 + 65535 + 4294967295 bytes, far above the largest
    // signed 32-bit value, at which the result stops.
    EXPECT_EQ(RecordFieldLength(0x001C, 8, body).Bytes, 0x7FFFFFFF);
}

} // namespace
} // namespace tabulo
