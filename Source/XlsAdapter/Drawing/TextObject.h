#pragma once
// The text object of a comment or text box: the TXO record (0x1B6) that follows a shape's
// ClientTextbox atom, with the CONTINUE records that carry its characters and formatting runs.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/SharedValue.h"
#include "Source/Core/Values/RichString.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"

namespace tabulo {

class TFontRecordList;

// The text a cell displays (its value through its format), for the text boxes that save the text
// of the cell they are linked to in place of their own. 1-based sheet, row and column. A save
// reaches it through the workbook it is given, when that workbook provides it.
class ICellTextSource {
public:
    virtual std::u16string CellDisplayText(int32_t sheet, int32_t row, int32_t col) = 0;

protected:
    ~ICellTextSource() = default;
};

class TTXO final : public TBaseClientData {
public:
    TTXO() { Clear(); }
    ~TTXO() override;

    TRichString Text;
    std::unique_ptr<TObjFormula> Formula;
    int32_t Flags = 0x212;

    // Reads the TXO record and its CONTINUE chain (taken over: CONTINUE records after the runs
    // end up in Extra). Characters or runs missing from the chain are adapter error 14. With
    // fromFile, a formula the decoder cannot read is left empty (TObjFormula::CreateFromBytes).
    void LoadFromRecord(TxBaseRecord& txo, const TFontRecordList* fonts, TFunctionCache& cache,
                        const TFormulaNameSource* names, bool fromFile = false);

    // Stores the text; the fonts of its runs are registered on save.
    void SetText(const TRichString& text);
    // The font number run i was read with; -1 once the text changed.
    int32_t LoadedRunFont(int32_t i) const {
        return LoadedRunCount() == Text.RTFRuns.size() && i >= 0 && size_t(i) < LoadedRunCount()
                   ? FLoaded->Runs[size_t(i)].Font & 0x3FF
                   : -1;
    }
    // The text's orientation as read (0 for a text object made here).
    int32_t Rotation() const { return FLoaded ? FLoaded->Rotation : 0; }
    // The font of the box while it holds no text; an empty font when the record names none.
    const TTbuFont& EmptyFont() const;
    bool HasFormula() const { return Formula && !Formula->IsEmpty(); }
    // The text that is saved: with one token that names a cell (the top-left cell of its range) on
    // a sheet of the workbook (the sheet being written when it names none), the text that cell
    // displays, with the stored runs that fall inside it; else Text.
    TRichString EffectiveText(const TSaveData& saveData) const;
    bool LockText() const { return (Flags & 0x200) != 0; }
    void SetLockText(bool on) { Flags = on ? (Flags | 0x200) : (Flags & ~0x200); }
    int32_t HAlignment() const;
    int32_t VAlignment() const;

    std::unique_ptr<TBaseClientData> CloneForSheet(const TEscherCopyStamp& stamp) const override;
    void Clear() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const override;
    int64_t TotalSize() const override;
    bool HasCrossSheetRefs() const override { return Formula && Formula->HasCrossSheetRefs(); }
    TClientType ClientType() const override { return ClientTypeText; }

private:
    // The font words the runs and the empty font were read with (bits above 9 included), and the unused last four bytes
    // of each run: written back while the text is the one loaded, so that a workbook with equal
    // fonts under two numbers, or a writer that leaves bytes in the runs, saves as it was.
    struct TLoadedRun {
        int32_t Font;
        uint32_t Spare;
        bool operator==(const TLoadedRun&) const = default;
    };
    // What the record held beside the text, the formula and the flags. It is held read-only and
    // shared with the text objects read before that have the same (a sheet's comments mostly do):
    // one copy instead of one a note, behind one pointer.
    struct TLoadedFormat {
        std::vector<TLoadedRun> Runs;
        TTbuFont EmptyFont;
        int32_t EmptyFontIndex = -1;
        int32_t Rotation = 0;
        // The six bytes after the orientation, kept as read.
        std::array<uint8_t, 6> ControlInfo{};
        bool operator==(const TLoadedFormat&) const = default;
    };
    TSharedValue<TLoadedFormat> FLoaded;
    static TSharedValue<TLoadedFormat> ShareFormat(TLoadedFormat format);
    size_t LoadedRunCount() const { return FLoaded ? FLoaded->Runs.size() : 0; }
    int32_t LoadedEmptyFontIndex() const { return FLoaded ? FLoaded->EmptyFontIndex : -1; }
    struct TSavedRun {
        int32_t FirstChar;
        int32_t Font;
        uint32_t Spare;
    };
    std::vector<TSavedRun> SavedRuns(const TRichString& text, const TSaveData& saveData) const;
    int32_t FontIndex(const TTbuFont& font, int32_t loaded, const TSaveData& saveData) const;
    int32_t EmptyFontIndex(const TSaveData& saveData) const;
};

// The character pieces a text of the given length and width is saved in.
std::vector<int32_t> TxoCharacterPieces(int32_t length, bool wide);

} // namespace tabulo
