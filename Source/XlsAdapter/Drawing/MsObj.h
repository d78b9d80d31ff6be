#pragma once
// The client data of a drawing object: its OBJ record, and what belongs to it in the stream (the
// chart section of an embedded chart, the IMDATA record of an old-style picture, a substream of
// another kind kept as read).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Source/Core/Values/ShapeValues.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Model/KeptParts.h"

namespace tabulo {

class TTbuChart;

// What a package says of an embedded object or ActiveX control: its program id, link and update
// mode, and the package parts that hold its data (binary files keep the data in the workbook's
// storage and have none of it).
struct TPackageObjectData {
    std::u16string ProgId;
    std::u16string Link;
    std::u16string OleUpdate;
    std::unique_ptr<TPartsAndRelationships> Parts;
};

class TMsObj final : public TBaseClientData {
public:
    TMsObj();
    ~TMsObj() override;

    TRecordPtr<TObjRecord> ObjRecord;

    // The chart section of an embedded chart; null for any other object.
    TTbuChart* GetChart() const;
    void SetChart(std::unique_ptr<TTbuChart> chart);
    // The IMDATA record of an old-style picture; null when there is none.
    TxBaseRecord* ImData() const;
    void SetImData(TRecordPtr<TxBaseRecord> record);
    // A substream other than a chart that followed the OBJ record, kept as read (BOF to EOF).
    std::span<const TRecordPtr<TxBaseRecord>> Substream() const;
    void AddSubstreamRecord(TRecordPtr<TxBaseRecord> record);

    const std::u16string& ProgId() const;
    const std::u16string& Link() const;
    const std::u16string& OleUpdate() const;
    TPartsAndRelationships* Parts() const;
    // The package data, made when the object has none yet.
    TPackageObjectData& PackageData();

    // Takes the OBJ record over.
    void LoadFromRecord(TRecordPtr<TObjRecord> objRecord) { ObjRecord = std::move(objRecord); }

    int32_t ObjId() const override { return ObjRecord ? ObjRecord->ObjId() : 0; }
    void SetObjId(int32_t id) override {
        if (ObjRecord) ObjRecord->SetObjId(id);
    }
    // Increments the counter (overflow-checked) and takes the new value as the object id.
    void AssignNextId(int32_t& counter);
    std::unique_ptr<TBaseClientData> CloneForSheet(const TEscherCopyStamp& stamp) const override;
    void Clear() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const override;
    int64_t TotalSize() const override;
    // A formula of the OBJ record, or an object of the embedded chart's drawing, refers to
    // another sheet.
    bool HasCrossSheetRefs() const override;
    TClientType ClientType() const override { return ClientTypeObject; }
    bool HasChartSubstream() const { return GetChart() || !Substream().empty(); }

    // -1 without an OBJ record.
    int32_t ObjectType() const { return ObjRecord ? ObjRecord->ObjType() : -1; }
    int32_t ObjectFlags() const { return ObjRecord ? ObjRecord->ObjFlags() : 0; }
    bool IsLocked() const { return ObjectFlags() & 0x0001; }
    bool IsDefaultSize() const { return ObjectFlags() & 0x0004; }
    bool IsPublished() const { return ObjectFlags() & 0x0008; }
    bool IsPrinted() const { return ObjectFlags() & 0x0010; }
    bool IsDisabled() const { return ObjectFlags() & 0x0080; }
    bool IsAutoFill() const { return ObjectFlags() & 0x2000; }
    bool IsAutoLine() const { return ObjectFlags() & 0x4000; }

    bool HasPictureFormula() const { return ObjRecord && ObjRecord->HasPictFmla(); }
    bool IsAutoPict() const { return !HasPictureFormula() || ObjRecord->PioFlag(0x0001); }
    bool IsActiveX() const { return HasPictureFormula() && PioBits() & 0x0010; }
    bool IsLinkedPicture() const;
    bool IsOleObject() const;
    bool ShowAsIcon() const { return PioBits() & 0x0008; }
    bool DdeLink() const { return PioBits() & 0x0002; }
    bool AutoLoad() const { return PioBits() & 0x0200; }
    bool IsFormControl() const;
    bool IsAutoFilterDropDown() const { return ObjRecord && ObjRecord->IsAutoFilterDropDown(); }
    bool IsBuiltinDropDown() const { return ObjRecord && ObjRecord->HasListControlType(); }

    int32_t CheckState() const { return ObjRecord ? ObjRecord->CheckBoxState() : 2; }
    bool SetCheckState(int32_t state) { return ObjRecord && ObjRecord->SetCheckBoxState(state); }
    bool HasOptionButtonData() const;
    bool IsFirstOptionButton() const;
    int32_t NextOptionButtonId() const;
    void SetFirstOptionButton(bool on);
    void SetNextOptionButtonId(int32_t id);
    bool HasScrollData() const;
    TScrollBarData ScrollBarValues() const;
    // Nothing for empty settings; else increment, page, orientation and width, and for spinners and
    // scroll bars the minimum and maximum too. The position stays.
    void SetScrollBarValues(const TScrollBarData& values);
    int32_t ScrollPosition() const;
    void SetScrollPosition(int32_t value);
    bool HasListData() const;
    int32_t SelectedIndex() const;
    int32_t SelectionType() const;
    int32_t DropLines() const;
    // The per-item selection flags of a list: one per item while its selection type is 1 or 2,
    // else none (also when the subrecord is cut short).
    std::vector<bool> SelectedItems() const;
    // The selection type (bits 4-5 of the list flags); a list that starts or stops selecting
    // several items gains or loses its per-item flags with it.
    void SetSelectionType(int32_t type);
    // Replaces the per-item flags of a list that selects several items. A list without lines of
    // its own counts as many items as the flags, and at least itemCount (at most 65535); one with
    // its own lines keeps their count, the flags cut or padded to it.
    void SetSelectedItems(const std::vector<bool>& items, int32_t itemCount = 0);

    // Reference upkeep while a sheet is edited: the formulas of an embedded chart, then those of
    // the OBJ record, follow inserted or deleted rows and columns (negative counts delete), a moved
    // block of cells and deleted names. scope says which references name the edited sheet.
    void InsertInFormulas(const TXlsCellRange& range, int32_t rowCount, int32_t colCount, const TShiftScope& scope);
    void MoveInFormulas(const TXlsCellRange& block, int32_t destRow, int32_t destCol, const TShiftScope& scope);
    void DeleteNamesInFormulas(const TDeletedRanges& deleted);
    // The object went with a block of cells copied rowOffset rows down and colOffset columns
    // right: the relative parts of its references follow the copy.
    void CopyInFormulas(int32_t rowOffset, int32_t colOffset);
    // Structured references to a renamed table name the new table, in the OBJ record's formulas
    // and in the embedded chart's.
    void RenameTableInFormulas(std::u16string_view oldName, std::u16string_view newName);
    // Any other edit of every formula the object holds (a copied sheet's references turned to the
    // copy, names marked as used): series links of the embedded chart first, then the OBJ record's
    // formulas, each stored again only when its tokens changed.
    void EditFormulas(const std::function<void(TParsedTokenList&)>& edit);

    // The type of the subrecord that holds the object's link to a cell.
    int32_t LinkFormulaType() const;
    // The formulas of the link, input range and macro; null when absent.
    TObjFormula* LinkedCellFormula() const;
    TObjFormula* InputRangeFormula() const;
    TObjFormula* MacroFormula() const;

private:
    // The chart, IMDATA record, substream and package data, held apart and made the first time one
    // of them is set: most objects (every comment among them) have none of them, and a sheet may
    // hold a great many comments.
    struct TAttachments;
    std::unique_ptr<TAttachments> FAttachments;
    TAttachments& Attachments();

    int32_t PioBits() const;
};

// Structured references to a renamed table name the new table in a chart's formulas: a binary
// chart's series links, or every formula of a package chart. Nothing for a null chart.
void RenameTableInChart(TTbuChart* chart, std::u16string_view oldName, std::u16string_view newName);

} // namespace tabulo
