#pragma once
// The shape property table (OPT, 0xF00B): 6-byte entries (property word, u32 value) followed by
// the complex parts. Loaded bytes are parsed into a dictionary from property id to value once the
// record is complete, and dropped; readers and writers work on the dictionary.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/XlsAdapter/Drawing/EscherRecords.h"
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"

namespace tabulo {

class TEscherBSERecord;
class IColorWorkbook;
class TShapeFill;
class TShapeLine;
struct TOptDrawingML;

enum class TEscherSubRecordValueType : int32_t { Empty = 0, Number = 1, BSE = 2, ComplexData = 3, EmptyBlip = 4 };

// The value of one shape property.
class TEscherSubRecordValue {
public:
    static TEscherSubRecordValue Empty(bool emptyBlip = false);
    static TEscherSubRecordValue Number(uint32_t value);
    static TEscherSubRecordValue FromBSE(TEscherBSERecord* entry);
    static TEscherSubRecordValue ComplexData(bool flag, std::vector<uint8_t> bytes);

    TEscherSubRecordValueType Kind() const { return FKind; }
    bool IsEmpty() const { return FKind == TEscherSubRecordValueType::Empty; }
    bool IsNumber() const { return FKind == TEscherSubRecordValueType::Number; }
    bool IsBSE() const { return FKind == TEscherSubRecordValueType::BSE; }
    bool IsComplexData() const { return FKind == TEscherSubRecordValueType::ComplexData; }
    bool IsEmptyBlip() const { return FKind == TEscherSubRecordValueType::EmptyBlip; }
    // Core error 192 for a value of another kind.
    uint32_t AsNumber() const;
    TEscherBSERecord* AsBSE() const;
    const std::vector<uint8_t>& AsComplexData() const;
    bool ComplexFlag() const;
    static const char16_t* KindName(TEscherSubRecordValueType kind);
    // The same kind and value (complex parts byte for byte, store references by entry).
    bool operator==(const TEscherSubRecordValue& other) const;

    TEscherSubRecordValue() = default;
    ~TEscherSubRecordValue();
    TEscherSubRecordValue(const TEscherSubRecordValue& other);
    TEscherSubRecordValue& operator=(const TEscherSubRecordValue& other);
    TEscherSubRecordValue(TEscherSubRecordValue&& other) noexcept;
    TEscherSubRecordValue& operator=(TEscherSubRecordValue&& other) noexcept;

private:
    void Require(TEscherSubRecordValueType kind) const;
    void* Pointer() const;
    void SetPointer(void* p);
    // The owned bytes of a complex value, else null.
    std::vector<uint8_t>* Bytes() const;
    // Shapes hold many properties and few complex ones: the bytes live behind a pointer. A table
    // entry is the largest share of a shape's heap, so the pointer (the bytes of a complex value,
    // the entry of a store reference) is kept in 4-byte halves: an entry with its id takes 20
    // bytes instead of 32.
    TEscherSubRecordValueType FKind = TEscherSubRecordValueType::Empty;
    uint32_t FValue = 0;
    uint32_t FPointer[2] = {0, 0};
};

// The properties of a table by id, ascending: a sorted array, since tables are small and arrive
// sorted. Shapes drawn alike (the comments of a sheet above all) hold equal tables, so a table may
// share its entries with others (ShareIfEqual, or a copy of the map): every non-const access
// takes a table of its own first, so a change never reaches the others.
class TShapePropertyMap {
public:
    using TEntry = std::pair<int32_t, TEscherSubRecordValue>;
    using iterator = std::vector<TEntry>::iterator;
    using const_iterator = std::vector<TEntry>::const_iterator;

    iterator begin() { return Own().begin(); }
    iterator end() { return Own().end(); }
    const_iterator begin() const { return Items().begin(); }
    const_iterator end() const { return Items().end(); }
    size_t size() const { return Items().size(); }
    bool empty() const { return Items().empty(); }
    iterator find(int32_t id);
    const_iterator find(int32_t id) const;
    size_t count(int32_t id) const { return find(id) != end() ? 1 : 0; }
    // "Index out of bounds" for an id that is not there.
    const TEscherSubRecordValue& at(int32_t id) const;
    TEscherSubRecordValue& at(int32_t id);
    // Adds an id that is not there yet.
    void emplace(int32_t id, TEscherSubRecordValue value);
    void erase(iterator it) { Own().erase(it); }
    void shrink_to_fit();
    void reserve(size_t count) { Own().reserve(count); }
    // Takes other's entries, shared, when they equal this table's; true when the two share now.
    bool ShareIfEqual(const TShapePropertyMap& other);
    bool SharesWith(const TShapePropertyMap& other) const { return FItems && FItems == other.FItems; }

private:
    const std::vector<TEntry>& Items() const;
    // The entries, made this table's own when they are shared (created when there are none).
    std::vector<TEntry>& Own();
    std::shared_ptr<std::vector<TEntry>> FItems;
};

// How much of a picture is cut away at each side, as stored (16.16 fractions of its size).
struct TShapeCrop {
    int32_t Top = 0, Bottom = 0, Left = 0, Right = 0;
    bool operator==(const TShapeCrop&) const = default;
};

class TEscherOPTRecord final : public TEscherDataRecord {
public:
    TEscherOPTRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache,
                     TEscherContainerRecord* parent);
    ~TEscherOPTRecord() override;
    std::unique_ptr<TEscherRecord> Clone() const override;
    std::unique_ptr<TEscherRecord> CopyTo(int32_t rowOffset, int32_t colOffset, const TEscherCopyStamp& stamp,
                                          TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) override;
    // The parse. Complex parts are measured as their writer meant them (see the reading in the
    // source); a table whose entries or parts run past the data, or that refers to a picture the
    // store lacks, is left out with a trace report: the shape keeps no properties and its bytes
    // are written back as read.
    void AfterLoad() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breaks) const override;
    int32_t CompareRec(const TEscherRecord& other) const override;

    // Set when the table holds a picture reference, even an empty one.
    std::optional<bool> PictureDefault() const { return FRare ? FRare->PictureDefault : std::nullopt; }
    void SetPictureDefault(std::optional<bool> value);
    // 1-based place in the drawing's list of tables holding a picture or a fill picture, and in
    // its list of pictures (as the workbook counts its images); 0 outside them.
    int32_t PictureListPosition() const { return FRare ? FRare->PictureListPosition : 0; }
    int32_t PicturePosition() const { return FRare ? FRare->PicturePosition : 0; }
    void SetPictureListPosition(int32_t position);
    void SetPicturePosition(int32_t position);
    // Ids whose value is a store reference, each once, in the order they were added.
    const std::vector<int32_t>& BlipProperties() const;

private:
    // What only some tables need: pictures, tables kept in their stored form, sort keys. A drawing
    // holds one table per shape, and a sheet of comments or plain shapes needs none of it.
    struct TRare {
        std::optional<int32_t> SortKey;
        std::optional<bool> PictureDefault;
        // Bytes kept when the dictionary would not write back what was read (repeated or unsorted
        // ids, stored lengths that differ from the parts); empty once the dictionary says it all.
        bool KeptBytes = false;
        int32_t PictureListPosition = 0;
        int32_t PicturePosition = 0;
        // The properties the file holds, where the dictionary took over more on loading (see
        // ChangeKeepingSavedForm); null when the dictionary is what the file holds.
        std::unique_ptr<TShapePropertyMap> Saved;
        std::vector<int32_t> BlipProperties;
    };
    std::unique_ptr<TRare> FRare;
    TRare& Rare();
    bool KeptBytes() const { return FRare && FRare->KeptBytes; }
    TShapePropertyMap* Saved() const { return FRare ? FRare->Saved.get() : nullptr; }
    void AddBlipProperty(int32_t id);
    void RemoveBlipProperty(int32_t id);

public:
    TShapePropertyMap Properties;
    // The DrawingML form of a shape built from a package (OptDrawingML.h); copies share it until
    // one of them changes it.
    std::shared_ptr<TOptDrawingML> DrawingML;

    // Reading.
    uint32_t GetNumber(int32_t id, uint32_t defaultValue) const;
    double GetFixed(int32_t id, double defaultValue) const;
    bool GetBits(int32_t id, uint32_t mask) const;
    bool GetFlag(int32_t id, uint32_t mask, std::optional<bool> defaultValue) const;
    std::vector<uint8_t> GetBytes(int32_t id) const;
    std::u16string GetString(int32_t id) const;
    TEscherBSERecord* GetBlip(int32_t id) const;
    bool HasPicture() const { return FRare && !FRare->BlipProperties.empty(); }
    bool HasPib() const;
    std::u16string GetShapeName() const { return GetString(ShapeOption::wzName); }
    // wzDescription, else the picture name.
    std::u16string GetAltText() const;
    int32_t GetShapeType() const;
    int64_t GetShapeId() const;
    bool HasCalloutAdjust() const;
    // The table as a shape option list (the pictures numbered first): picture references as
    // numbers flagged as such with the shape's place in the picture list, complex parts as bytes.
    // Shape hyperlinks stay as their bytes and decode when asked for.
    std::shared_ptr<TShapeOptionList> GetShapeOptions() const;
    // The shape's own fill and line from its fill and line properties; escher colours that name
    // the palette ask it when given. They may be the ones the table keeps, shared with every alike
    // shape, hence read-only.
    std::shared_ptr<const TShapeFill> GetFill(IColorWorkbook* palette) const;
    std::shared_ptr<const TShapeLine> GetLine(IColorWorkbook* palette) const;

    // Writing.
    void SetNumber(int32_t id, uint32_t value, std::optional<int32_t> defaultValue = std::nullopt);
    void SetFixed(int32_t id, double value, std::optional<double> defaultValue = std::nullopt);
    void SetBits(int32_t id, uint32_t mask, bool orFlag, bool andFlag);
    void SetBytes(int32_t id, const std::vector<uint8_t>* bytes);
    void SetString(int32_t id, std::u16string_view text);
    void RemoveProperty(int32_t id);
    void RemovePropertyRange(int32_t first, int32_t last);
    void SetShapeName(std::u16string_view name);
    void SetShapeType(int32_t type);

    // Named properties: each getter answers with the default its setter leaves no property for.
    std::u16string GetPictureName() const { return GetString(ShapeOption::pibName); }
    void SetPictureName(std::u16string_view name) { SetString(ShapeOption::pibName, name); }
    void SetAltText(std::u16string_view text) { SetString(ShapeOption::wzDescription, text); }
    // Hidden takes the hidden flag with its use bit; showing clears the flag only.
    bool GetVisible() const;
    void SetVisible(bool visible);
    // Without a use bit in the table, pictures resize relatively and keep their proportions.
    bool GetPreferRelativeResize() const;
    void SetPreferRelativeResize(bool on);
    bool GetLockProportions() const;
    void SetLockProportions(bool on);
    bool GetPictureGray() const;
    void SetPictureGray(bool on);
    bool GetPictureBiLevel() const;
    void SetPictureBiLevel(bool on);
    // The colour shown transparent as stored (0xBBGGRR); -1 for none.
    int64_t GetTransparentColor() const;
    void SetTransparentColor(int64_t color);
    uint32_t GetContrast() const { return GetNumber(ShapeOption::pictureContrast, DefaultContrast); }
    void SetContrast(uint32_t value) { SetNumber(ShapeOption::pictureContrast, value, DefaultContrast); }
    uint32_t GetBrightness() const { return GetNumber(ShapeOption::pictureBrightness, 0); }
    void SetBrightness(uint32_t value) { SetNumber(ShapeOption::pictureBrightness, value, 0); }
    uint32_t GetGamma() const { return GetNumber(ShapeOption::pictureGamma, 0); }
    void SetGamma(uint32_t value) { SetNumber(ShapeOption::pictureGamma, value, 0); }
    // A crop whose four parts are all negative means no crop and removes the four properties.
    TShapeCrop GetCrop() const;
    void SetCrop(const TShapeCrop& crop);
    static constexpr uint32_t DefaultContrast = 0x10000;
    // The picture store entry of the bytes (an equal entry is shared), with one more reference;
    // its 0-based store index.
    int32_t AddPicture(std::span<const uint8_t> bytes, TXlsImgType kind);
    void SetBlip(int32_t id, std::span<const uint8_t> bytes);
    // The same for bytes whose kind the caller knows (a metafile without its placeable header).
    void SetBlip(int32_t id, std::span<const uint8_t> bytes, TXlsImgType kind);
    // Adapter error 25 without blip properties.
    void ReplacePicture(std::span<const uint8_t> bytes, TXlsImgType kind);
    void RegisterById();
    // Shares the property entries of the shape drawn just before this one in the same group when
    // the two tables are equal (tables that refer to pictures keep their own).
    void ShareTableWithPrevious();

    // The stored form of the dictionary.
    std::vector<uint8_t> Serialize() const;
    // Makes change to the dictionary while the file keeps the table it holds now: what a shape
    // takes over on loading from a description stored beside its table is not written into the
    // table. The next change by any other road writes the dictionary as it then is.
    void ChangeKeepingSavedForm(const std::function<void()>& change);

private:
    TEscherOPTRecord(const TEscherOPTRecord& other, int);
    void Register();
    void Changed() { Data.clear(); }
    // The stored form follows the dictionary again (kept bytes and kept properties dropped).
    void UseDictionaryForm();
    static std::vector<uint8_t> Serialize(const TShapePropertyMap& properties);
    void Put(int32_t id, TEscherSubRecordValue value);
    void Erase(int32_t id);
    void EnterPictureCache();
};

} // namespace tabulo
