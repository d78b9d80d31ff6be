#pragma once
// The OBJ record (0x5D) that follows the ClientData atom of a shape: the object's type, id and
// flags, the formulas of pictures and form controls and the settings of the controls, as a list
// of subrecords in a fixed order so that the record can be written back.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

class TFunctionCache;
class TFormulaNameSource;
class IDataStream;
struct TSaveData;
class TWorkbookGlobals;

namespace ObjFt {
enum : int32_t {
    End = 0x00,
    Macro = 0x04,
    Gmo = 0x06,
    Cf = 0x07,
    PioGrbit = 0x08,
    PictFmla = 0x09,
    Cbls = 0x0A,
    Rbo = 0x0B,
    Sbs = 0x0C,
    Nts = 0x0D,
    SbsFmla = 0x0E,
    GboData = 0x0F,
    EdoData = 0x10,
    RboData = 0x11,
    CblsData = 0x12,
    LbsData = 0x13,
    CblsFmla = 0x14,
    Cmo = 0x15,
};
} // namespace ObjFt

// Object types of the common subrecord.
namespace ObjType {
enum : int32_t {
    Group = 0,
    Line = 1,
    Rectangle = 2,
    Oval = 3,
    Arc = 4,
    Chart = 5,
    Text = 6,
    Button = 7,
    Picture = 8,
    Polygon = 9,
    CheckBox = 11,
    OptionButton = 12,
    EditBox = 13,
    Label = 14,
    DialogBox = 15,
    Spinner = 16,
    ScrollBar = 17,
    ListBox = 18,
    GroupBox = 19,
    DropDown = 20,
    Comment = 25,
    Shape = 30,
};
} // namespace ObjType

// A formula stored inside an OBJ or TXO record: a u16 length and, when it is not 0, the token
// byte count, four unused bytes, the tokens and what the block carries after them.
class TObjFormula {
public:
    TObjFormula() = default;
    TObjFormula(const TObjFormula&) = delete;
    TObjFormula& operator=(const TObjFormula&) = delete;

    // Reads the formula at position (its length word) and moves position past it. The block must
    // lie inside data (ERangeError otherwise). Tokens the decoder cannot read raise its error,
    // unless fromFile is set: the formula is then empty (and is saved so) and the decoder's message
    // waits in Unread. Only a picture formula (embeddedData) can be a lone ptgTbl naming the
    // object's embedded data; in any other formula of a file it is a formula that cannot be read.
    static std::unique_ptr<TObjFormula> CreateFromBytes(std::span<const uint8_t> data, int64_t& position,
                                                        TFunctionCache& cache, const TFormulaNameSource* names,
                                                        bool fromFile = false, bool embeddedData = false);
    static std::unique_ptr<TObjFormula> CreateFromTokens(std::unique_ptr<TParsedTokenList> tokens);

    // Never null; empty for an empty formula.
    std::unique_ptr<TParsedTokenList> Tokens = std::make_unique<TParsedTokenList>();
    // The class information of an embedded object, or padding, after the tokens.
    std::vector<uint8_t> Extra;
    // The message of the tokens a file held that the decoder could not read, until the sheet's
    // reader has reported them (ReportUnreadObjectFormulas); null otherwise.
    std::unique_ptr<std::u16string> Unread;
    // The record that held them, for that report.
    TRecordPlace UnreadAt;

    int64_t SavedSize() const;
    void SaveToStream(IDataStream& stream) const;
    std::unique_ptr<TObjFormula> Clone() const;
    void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
    void SetEmpty() { SetTokens(nullptr); }
    bool IsEmpty() const { return Tokens->IsEmpty(); }
    // Exactly one token, and it is the table token.
    bool IsTableToken() const;
    // One reference or one name token.
    bool IsSingleReference() const;
    // Runs an edit over a copy of the tokens; the formula takes the copy only when it encodes
    // differently, so that an edit that moves nothing keeps the block as read.
    void EditTokens(const std::function<void(TParsedTokenList&)>& edit);
    // A name-x, 3-D reference or 3-D area token.
    bool HasCrossSheetRefs() const;
    // What the last token names, 1-based with the tokens' absolute flags: a 3-D reference or area
    // on a sheet of this workbook with that sheet's name, a reference or area without a sheet, the
    // rectangle of a defined name; an empty range for anything else.
    TCellAddressRange CellRange(const TWorkbookGlobals& workbook) const;
    // The top-left cell of CellRange; an empty address for an empty range.
    TCellAddress CellAddress(const TWorkbookGlobals& workbook) const;

private:
    // The block as read, written back while the tokens stay as loaded: a token list encodes to the
    // same meaning but not always to the same bytes (the unused bytes, the token classes).
    std::vector<uint8_t> FStored;
    std::vector<uint8_t> Encoded() const;
};

class TObjSubrecord {
public:
    virtual ~TObjSubrecord() = default;
    virtual int32_t GetId() const = 0;
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, int64_t offset) = 0;
    virtual int64_t DataSize() const = 0;
    virtual std::unique_ptr<TObjSubrecord> CloneForSheet() const = 0;
    virtual bool HasCrossSheetRefs() const { return false; }
};

// A subrecord kept as bytes, its ft/cb header included. The bytes of the short ones (every
// subrecord of a comment, most of those of controls) live inside the object: a sheet may hold a
// hundred thousand comments, each with three of them.
class TxObjSubrecord final : public TObjSubrecord {
public:
    explicit TxObjSubrecord(std::span<const uint8_t> data);
    ~TxObjSubrecord() override;
    TxObjSubrecord(const TxObjSubrecord&) = delete;
    TxObjSubrecord& operator=(const TxObjSubrecord&) = delete;

    std::span<const uint8_t> Data() const { return {Bytes(), FSize}; }

    int32_t GetId() const override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, int64_t offset) override;
    int64_t DataSize() const override { return FSize; }
    std::unique_ptr<TObjSubrecord> CloneForSheet() const override;
    // A u16 of Data, 0 when it lies outside.
    uint16_t Word(int64_t offset) const;
    // Writes a u16 when it lies inside Data.
    void SetWord(int64_t offset, uint16_t value);

private:
    static constexpr uint32_t InlineSize = 28;
    uint32_t FSize = 0;
    // The bytes themselves up to InlineSize, else the address of a heap block holding them.
    uint8_t FInline[InlineSize]{};
    bool IsInline() const { return FSize <= InlineSize; }
    uint8_t* Bytes() const;
};

class TFmlaObjSubrecord : public TObjSubrecord {
public:
    TFmlaObjSubrecord(int32_t ft, std::unique_ptr<TObjFormula> fmla) : Ft(ft), Fmla(std::move(fmla)) {}
    int32_t Ft;
    std::unique_ptr<TObjFormula> Fmla;
    std::vector<uint8_t> Head;
    std::vector<uint8_t> Tail;

    int32_t GetId() const override { return Ft; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, int64_t offset) override;
    int64_t DataSize() const override;
    std::unique_ptr<TObjSubrecord> CloneForSheet() const override;
    bool HasCrossSheetRefs() const override { return Fmla->HasCrossSheetRefs(); }
    virtual void FixLength(int64_t offset);
    // The cell and the range the formula links to; empty for an empty formula.
    virtual TCellAddress LinkedCellAddress(const TWorkbookGlobals& workbook) const;
    virtual TCellAddressRange LinkedRange(const TWorkbookGlobals& workbook) const;

protected:
    void CopyInto(TFmlaObjSubrecord& copy) const;
    virtual void SaveFormulas(IDataStream& stream) const;
};

class TPicFmlaObjSubrecord final : public TFmlaObjSubrecord {
public:
    explicit TPicFmlaObjSubrecord(std::unique_ptr<TObjFormula> fmla) : TFmlaObjSubrecord(ObjFt::PictFmla, std::move(fmla)) {}
    std::unique_ptr<TObjFormula> LinkedCell;
    std::unique_ptr<TObjFormula> ListFillRange;
    // Bytes of the subrecord after its last formula, kept so that the record saves as it was.
    std::vector<uint8_t> Trailer;

    int64_t DataSize() const override;
    std::unique_ptr<TObjSubrecord> CloneForSheet() const override;
    bool HasCrossSheetRefs() const override;
    void FixLength(int64_t offset) override;
    // The class name an ActiveX control's table token carries after it; empty without one.
    std::u16string ClassName() const;
    // The cell of LinkedCell.
    TCellAddress LinkedCellAddress(const TWorkbookGlobals& workbook) const override;
    // The main formula when it is one reference or name, else a list-fill range that is not
    // empty, else an empty range.
    TCellAddressRange LinkedRange(const TWorkbookGlobals& workbook) const override;

private:
    void SaveFormulas(IDataStream& stream) const override;
};

class TLbsDataSubrecord final : public TFmlaObjSubrecord {
public:
    explicit TLbsDataSubrecord(std::unique_ptr<TObjFormula> fmla) : TFmlaObjSubrecord(ObjFt::LbsData, std::move(fmla)) {}
    std::unique_ptr<TObjSubrecord> CloneForSheet() const override;
    void FixLength(int64_t offset) override;
    uint16_t TailWord(int64_t offset) const;
    void SetTailWord(int64_t offset, uint16_t value);
};

class TObjRecord final : public TBaseRecord {
public:
    TObjRecord() = default;
    ~TObjRecord() override;

    // Splits the body into subrecords; the CONTINUE records that followed are taken over. With
    // fromFile, formulas the decoder cannot read become empty ones (TObjFormula::CreateFromBytes).
    static TRecordPtr<TObjRecord> CreateFromBiff(std::span<const uint8_t> data, TRecordPtr<TContinueRecord>& continues,
                                                 TFunctionCache& cache, const TFormulaNameSource* names,
                                                 bool fromFile = false);

    std::vector<std::unique_ptr<TObjSubrecord>> Subrecords;
    TRecordPtr<TContinueRecord> Continues;

    // Inserts a subrecord at its place in the order; a type already present is adapter error 4.
    void AddSubrecord(std::unique_ptr<TObjSubrecord> subrecord);
    // Reading keeps a repeated type after its twin, in file order, and saves it back: LibreOffice
    // writes the check-box data of check boxes and option buttons under the type of the FtCbls
    // before it, and refusing those files would lose every sheet. Finders see the first.
    void AddReadSubrecord(std::unique_ptr<TObjSubrecord> subrecord);
    TObjSubrecord* FindSubrecord(int32_t ft) const;
    TxObjSubrecord* FindxSubrecord(int32_t ft) const;
    TFmlaObjSubrecord* FindFmlaSubrecord(int32_t ft) const;
    TPicFmlaObjSubrecord* FindPictFmla() const;
    TLbsDataSubrecord* FindLbsData() const;
    // Removes the subrecord of that type, if any.
    void RemoveSubrecord(int32_t ft);

    int32_t ObjType() const;
    int32_t ObjId() const;
    void SetObjId(int32_t id);
    int32_t ObjFlags() const;
    bool HasPictFmla() const { return FindPictFmla() != nullptr; }
    bool PioFlag(int32_t mask) const;
    void SetPioFlag(int32_t mask, bool on);
    bool IsEmbeddedObject() const;
    bool IsLinkedPicture() const;
    bool IsAutoFilterDropDown() const;
    bool HasListControlType() const;
    int32_t CheckBoxState() const;
    bool SetCheckBoxState(int32_t state);
    bool Is3D() const;
    void Set3D(bool on);
    void SetFormula(int32_t ft, std::unique_ptr<TParsedTokenList> tokens);
    void ClearFormula(int32_t ft);
    void AddPictFmla(std::unique_ptr<TObjFormula> formula);
    // The picture formula of an ActiveX control: the table token, carrying the class name (when
    // not empty) as a BIFF8 string block after it; twelve zero bytes of tail; the linked cell and
    // list-fill formulas. A class name above 255 characters is adapter error 0.
    void AddControlPictFmla(std::u16string_view className, std::unique_ptr<TParsedTokenList> linkedCell,
                            std::unique_ptr<TParsedTokenList> listFill);
    // Replace or empty the linked-cell (listFill false) or list-fill formula of the picture
    // formula; nothing when either is missing.
    void SetPictLink(std::unique_ptr<TParsedTokenList> tokens, bool listFill);
    void ClearPictLink(bool listFill);
    bool HasCrossSheetRefs() const;
    // Every formula of the subrecords, those of the picture formula included.
    void ForEachFormula(const std::function<void(TObjFormula&)>& f);

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    // Subrecords cannot be shared between owners: the same as DoCopyTo.
    TRecordPtr<TBaseRecord> ShallowClone() const override { return DoCopyTo(nullptr); }
    int32_t GetId() const override { return 0x5D; }
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;

private:
    int32_t IndexOf(int32_t ft) const;
};

// The rank of a subrecord type in an OBJ record: FtCmo first, the known types in their order,
// others after them, FtEnd last.
int32_t ObjSubrecordRank(int32_t ft);

} // namespace tabulo
