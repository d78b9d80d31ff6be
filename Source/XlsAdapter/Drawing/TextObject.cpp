/*
 * Reads the text object record of a comment or text box into an editable text and writes it back.
 * LoadFromRecord splits the input: Text, Formula and Flags are open to change, FLoaded keeps the
 * font words and other bytes as read, and Extra keeps the records that follow. On save,
 * EffectiveText picks the text, SavedRuns completes its runs, and FontIndex reuses a loaded font
 * word only while the font behind it still matches. FLoaded is shared through a small per-thread
 * pool, so it is replaced as a whole and not edited in place.
 */
#include "Source/XlsAdapter/Drawing/TextObject.h"

#include <algorithm>
#include <array>
#include <span>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/ContinuedRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

constexpr int32_t TxoId = 0x01B6;
constexpr int32_t ContinueId = 0x003C;
// Character bytes in one CONTINUE record after its option byte.
constexpr int32_t MaxCharBytes = 8222;

TTbuFont FontAt(const TFontRecordList* fonts, int32_t index) {
    if (!fonts) return TTbuFont{};
    return fonts->GetFont(index);
}

// The last few read-only values a thread's text objects took: an equal value is shared instead of
// held once more. A sheet's comments mostly carry the same runs and fonts, so a handful of
// recent values finds nearly all of them; the pool keeps no more than that handful, and only short
// lists of runs, so that what it holds on after a workbook has gone stays small.
constexpr size_t RecentCount = 8;
constexpr size_t PooledRuns = 8;

// Each value type has its own pool per thread, so no lock is needed. The slots are refilled in
// turn: the ninth new value replaces the first, even if that one was matched a moment ago.
template <class T> TSharedValue<T> ShareRecent(T value) {
    thread_local std::array<TSharedValue<T>, RecentCount> recent;
    thread_local size_t next = 0;
    for (const auto& r : recent)
        if (r && *r == value) return r;
    TSharedValue<T> made(std::move(value));
    recent[next++ % RecentCount] = made;
    return made;
}

// The same for the run arrays of texts, which rich strings already share between their copies.
TRTFRunArray ShareRecentRuns(const TRTFRunArray& runs) {
    if (runs.empty() || runs.size() > PooledRuns) return runs;
    thread_local std::array<TRTFRunArray, RecentCount> recent;
    thread_local size_t next = 0;
    const std::span<const TRTFRun> wanted = runs.Span();
    for (const TRTFRunArray& r : recent)
        if (r.size() == wanted.size() && std::equal(wanted.begin(), wanted.end(), r.begin())) return r;
    recent[next++ % RecentCount] = runs;
    return runs;
}

// EmptyFont returns a reference, so an object without FLoaded needs a font that outlives the call.
const TTbuFont NoFont{};

} // namespace

TTXO::~TTXO() = default;

// The constructor and LoadFromRecord both start here. Dropping FLoaded also brings Rotation back
// to 0 and the loaded font numbers to -1.
void TTXO::Clear() {
    Flags = 0x212;
    Text = TRichString();
    Formula.reset();
    Extra.reset();
    FLoaded.reset();
}

const TTbuFont& TTXO::EmptyFont() const { return FLoaded ? FLoaded->EmptyFont : NoFont; }

void TTXO::LoadFromRecord(TxBaseRecord& txo, const TFontRecordList* fonts, TFunctionCache& cache,
                          const TFormulaNameSource* names, bool fromFile) {
    Clear();
    const std::span<const uint8_t> d = txo.Data;
    CheckByteRange(d, 0, 16);
    Flags = BitOps::GetWord(d, 0);
    TLoadedFormat format;
    format.Rotation = BitOps::GetWord(d, 2);
    std::copy(d.begin() + 4, d.begin() + 10, format.ControlInfo.begin());
    const int32_t cch = BitOps::GetWord(d, 10);
    // The field holds the byte size of the runs at eight bytes a run, so 24 means three runs.
    const int32_t runCount = BitOps::GetWord(d, 12) / 8;
    std::u16string chars;
    std::vector<TRTFRun> runs;
    std::vector<TLoadedRun>& loadedRuns = format.Runs;
    if (txo.Continue) {
        if (cch == 0) {
            // With no characters there is nothing to decode, so the whole chain is kept and
            // written again after the record.
            Extra = std::move(txo.Continue);
        } else {
            const TxBaseRecord* rec = txo.Continue.get();
            if (rec->Data.empty()) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
            int32_t position = 1;
            uint8_t options = rec->Data[0];
            // The runs are taken from the record after rec, so rec must stand at the last record
            // that held characters once this returns.
            ReadContinuedChars(rec, position, chars, cch, options, rec->Data[0]);
            TxBaseRecord* last = const_cast<TxBaseRecord*>(rec);
            if (runCount > 0) {
                const TxBaseRecord* r = rec->Continue.get();
                if (!r) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
                int32_t pos = 0;
                std::vector<uint8_t> bytes(static_cast<size_t>(runCount) * 8);
                ReadContinuedBytes(r, pos, bytes);
                last = const_cast<TxBaseRecord*>(r);
                runs.reserve(size_t(runCount));
                loadedRuns.reserve(size_t(runCount));
                for (int32_t i = 0; i < runCount; ++i) {
                    const int32_t first = BitOps::GetWord(bytes, i * 8);
                    // The low ten bits pick the font, but the whole word is stored for writing
                    // back: 0x0405 looks up font 5 and stays 0x0405.
                    const int32_t word = BitOps::GetWord(bytes, i * 8 + 2);
                    runs.push_back(TRTFRun::Create(first, FontAt(fonts, word & 0x3FF)));
                    loadedRuns.push_back({word, BitOps::GetCardinal(bytes, i * 8 + 4)});
                }
            }
            // last is the final record used, for runs or else for characters, so only what comes
            // after it lands in Extra.
            Extra = std::move(last->Continue);
        }
    }
    Text = TRichString::CreateWithRuns(std::move(chars), runs);
    Text.RTFRuns = ShareRecentRuns(Text.RTFRuns);
    format.EmptyFontIndex = BitOps::GetWord(d, 14);
    format.EmptyFont = FontAt(fonts, format.EmptyFontIndex);
    FLoaded = ShareFormat(std::move(format));
    if (BitOps::GetWord(d, 16) != 0) {
        int64_t p = 16;
        Formula = TObjFormula::CreateFromBytes(d, p, cache, names, fromFile);
    }
}

TSharedValue<TTXO::TLoadedFormat> TTXO::ShareFormat(TLoadedFormat format) {
    // Only formats with few runs are pooled, so that what the pool holds stays small.
    if (format.Runs.size() > PooledRuns) return TSharedValue<TLoadedFormat>(std::move(format));
    return ShareRecent(std::move(format));
}

void TTXO::SetText(const TRichString& text) {
    Text = text;
    Text.RTFRuns = ShareRecentRuns(Text.RTFRuns);
    if (LoadedRunCount() == 0) return;
    // FLoaded may be shared with other text objects, so the run words are cleared in a copy. Were
    // they left, SavedRuns would pair a new text that has the same number of runs with the old
    // spare bytes. Rotation, control bytes and the empty font stay.
    TLoadedFormat format = *FLoaded;
    format.Runs.clear();
    FLoaded = ShareFormat(std::move(format));
}

int32_t TTXO::HAlignment() const {
    // Bits 1 to 3 hold the code. The initial flags 0x212 give 0x109 & 7 = 1, which takes the
    // default branch.
    switch ((Flags >> 1) & 7) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    case 7: return 7;
    default: return 1;
    }
}

int32_t TTXO::VAlignment() const {
    // Bits 4 to 6 hold the code; 0x212 gives 0x21 & 7 = 1, so the result is 0.
    switch ((Flags >> 4) & 7) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 7: return 4;
    default: return 0;
    }
}

// loaded is the word read with the run, or -1 for none. It is returned whole, upper bits included,
// while the font it names in the workbook being saved equals font; otherwise font goes through
// AddFont, so saving can change that workbook's font list. Without Globals there is nothing to
// compare with, and loaded is used as it is.
int32_t TTXO::FontIndex(const TTbuFont& font, int32_t loaded, const TSaveData& saveData) const {
    if (!saveData.Globals) return loaded >= 0 ? loaded : 0;
    TFontRecordList& fonts = saveData.Globals->Fonts;
    if (loaded >= 0 && fonts.GetFont(loaded & 0x3FF).Equals(font)) return loaded;
    return fonts.AddFont(font);
}

int32_t TTXO::EmptyFontIndex(const TSaveData& saveData) const {
    const int32_t loaded = LoadedEmptyFontIndex();
    const bool unchanged =
        loaded >= 0 && (!saveData.Globals || saveData.Globals->Fonts.GetFont(loaded).Equals(EmptyFont()));
    if (unchanged) return loaded;
    // An empty font is written as 0 instead of being added to the font list.
    return EmptyFont().IsEmpty() ? 0 : FontIndex(EmptyFont(), -1, saveData);
}

TRichString TTXO::EffectiveText(const TSaveData& saveData) const {
    auto* cells = dynamic_cast<ICellTextSource*>(saveData.File);
    if (!cells || !saveData.Globals || !Formula || Formula->Tokens->Count() != 1) return Text;
    const TCellAddress cell = Formula->CellAddress(*saveData.Globals);
    if (cell.IsNull() || cell.Row < 1 || cell.Col < 1) return Text;
    // SheetIndex is 0-based and the lookup 1-based, so index 2 means sheet 3. A result outside 1
    // to SheetCount falls back to Text.
    int32_t sheet = saveData.SheetIndex + 1;
    if (!cell.Sheet.empty()) sheet = saveData.File->GetSheetIndex(cell.Sheet, false);
    if (sheet < 1 || sheet > saveData.Globals->SheetCount()) return Text;
    std::u16string shown = cells->CellDisplayText(sheet, cell.Row, cell.Col);
    std::vector<TRTFRun> runs;
    // A shown text of five characters keeps the runs that start at 0 to 4. Dropping one can make
    // the count differ from FLoaded, and SavedRuns then finds the fonts by value.
    for (const TRTFRun& run : Text.RTFRuns)
        if (run.FirstChar < static_cast<int32_t>(shown.size())) runs.push_back(run);
    return TRichString(std::move(shown), TRTFRunArray(std::move(runs)));
}

// Gives the runs to write: the first starts at 0 and the last at the text length, with font 0
// filled in where one is missing. Five characters with a single run at 2 give starts 0, 2 and 5.
// Loaded words are paired with runs by position, so they count only if both lists are equally
// long.
std::vector<TTXO::TSavedRun> TTXO::SavedRuns(const TRichString& text, const TSaveData& saveData) const {
    std::vector<TSavedRun> out;
    const int32_t cch = text.Length();
    if (cch == 0) return out;
    const bool loadedFonts = LoadedRunCount() == text.RTFRuns.size();
    for (size_t i = 0; i < text.RTFRuns.size(); ++i) {
        const TRTFRun& run = text.RTFRuns[i];
        // Stopping at the first run past the end relies on ascending order; a run exactly at the
        // end serves as the closing one.
        if (run.FirstChar > cch) break;
        out.push_back({run.FirstChar, FontIndex(run.Font, loadedFonts ? FLoaded->Runs[i].Font : -1, saveData),
                       loadedFonts ? FLoaded->Runs[i].Spare : 0u});
    }
    if (out.empty() || out.front().FirstChar != 0) out.insert(out.begin(), {0, 0, 0});
    if (out.back().FirstChar != cch) out.push_back({cch, 0, 0});
    return out;
}

// A wide text fits 4111 characters in a record, so 5000 split into 4111 and 889. Length 0 gives no
// pieces.
std::vector<int32_t> TxoCharacterPieces(int32_t length, bool wide) {
    std::vector<int32_t> pieces;
    const int32_t perRecord = wide ? MaxCharBytes / 2 : MaxCharBytes;
    for (int32_t done = 0; done < length; done += perRecord) pieces.push_back(std::min(perRecord, length - done));
    return pieces;
}

void TTXO::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    const int64_t formulaSize = Formula ? Formula->SavedSize() : 2;
    // The fixed fields take 16 bytes, and a missing formula still takes the two of its zero word,
    // which LoadFromRecord reads as no formula.
    stream.WriteHeader(TxoId, static_cast<uint16_t>(16 + formulaSize));
    static constexpr std::array<uint8_t, 6> NoControlInfo{};
    stream.WriteWord(static_cast<uint16_t>(Flags));
    stream.WriteWord(static_cast<uint16_t>(Rotation()));
    stream.WriteBytes(FLoaded ? FLoaded->ControlInfo : NoControlInfo);
    const TRichString effective = EffectiveText(saveData);
    const std::u16string& text = effective.Value;
    const int32_t cch = static_cast<int32_t>(text.size());
    const auto runs = SavedRuns(effective, saveData);
    stream.WriteWord(static_cast<uint16_t>(cch));
    stream.WriteWord(static_cast<uint16_t>(runs.size() * 8));
    stream.WriteWord(static_cast<uint16_t>(EmptyFontIndex(saveData)));
    if (Formula) Formula->SaveToStream(stream);
    else stream.WriteWord(0);
    if (cch > 0) {
        // One character above 0xFF makes all pieces wide, so the option byte is the same in each
        // record.
        const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
        int32_t at = 0;
        for (int32_t piece : TxoCharacterPieces(cch, wide)) {
            stream.WriteHeader(ContinueId, static_cast<uint16_t>(piece * (wide ? 2 : 1) + 1));
            stream.WriteByte(wide ? 1 : 0);
            for (int32_t i = 0; i < piece; ++i) {
                const char16_t c = text[size_t(at + i)];
                if (wide) stream.WriteWord(c);
                else stream.WriteByte(static_cast<uint8_t>(c));
            }
            at += piece;
        }
        stream.WriteHeader(ContinueId, static_cast<uint16_t>(runs.size() * 8));
        for (const TSavedRun& r : runs) {
            stream.WriteWord(static_cast<uint16_t>(r.FirstChar));
            stream.WriteWord(static_cast<uint16_t>(r.Font));
            stream.WriteCardinal(r.Spare);
        }
    }
    // Records that followed the text as read go back where they were.
    if (Extra) Extra->SaveToStream(stream, saveData, 0);
}

// Headers are counted too: 4 + 16 bytes and the formula, 5 more bytes per character record and 4
// for the run record. "Hello" without runs or formula takes 22 + 10 + 20 = 52.
int64_t TTXO::TotalSize() const {
    int64_t size = 20 + (Formula ? Formula->SavedSize() : 2);
    const std::u16string& text = Text.Value;
    if (!text.empty()) {
        const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
        for (int32_t piece : TxoCharacterPieces(static_cast<int32_t>(text.size()), wide))
            size += int64_t{piece} * (wide ? 2 : 1) + 5;
        // The runs that SavedRuns gives: those within the text, plus a leading and a closing one
        // where the text lacks them.
        int64_t runs = 0;
        int32_t first = -1, lastFirst = -1;
        for (const TRTFRun& r : Text.RTFRuns) {
            if (r.FirstChar > Text.Length()) break;
            if (first < 0) first = r.FirstChar;
            lastFirst = r.FirstChar;
            ++runs;
        }
        // Without runs both tests hold, as first and lastFirst are still -1, and two runs are
        // counted.
        if (runs == 0 || first != 0) ++runs;
        if (lastFirst != Text.Length()) ++runs;
        size += runs * 8 + 4;
    }
    if (Extra) size += Extra->TotalSize();
    return size;
}

std::unique_ptr<TBaseClientData> TTXO::CloneForSheet(const TEscherCopyStamp&) const {
    auto copy = std::make_unique<TTXO>();
    // The font numbers are the workbook's: a copy within it keeps them, and saves as the source.
    copy->FLoaded = FLoaded;
    copy->Flags = Flags;
    copy->Text = Text;
    if (Formula) copy->Formula = Formula->Clone();
    return copy;
}

} // namespace tabulo
