#pragma once
// The workbook's theme as the model holds it: the parsed theme, the THEME record data as loaded,
// and the unknown children of the theme's elements kept as XML for writing back.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Source/XlsAdapter/Drawing/Theme.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

class TContinueRecord;
class TBaseXlsxRecordLoaderFactory;

class TThemeRecord {
public:
    static constexpr int32_t RecordId = 0x0896;
    // The lists of kept fragments: unknown children of these elements.
    enum TFragmentList : int32_t { flTheme = 0, flThemeElements, flColorScheme, flFontScheme, flMajorFont, flMinorFont };

    // A new default theme, no data, no fragments.
    TThemeRecord();
    TThemeRecord(TThemeRecord&&) noexcept = default;
    TThemeRecord& operator=(TThemeRecord&&) noexcept = default;
    ~TThemeRecord();

    std::array<std::unique_ptr<TFutureStorage>, 6> Fragments;
    // The THEME record data with every continuation piece appended; empty for a package theme.
    std::vector<uint8_t> Data;
    ITheme Theme;

    void AddFragment(int32_t list, TRecordPtr<TFutureStorageRecord> record);
    // A deep copy.
    TThemeRecord Copy() const;
    int32_t Version() const { return Theme->GetThemeVersion(); }
    // Bytes the record takes in a BIFF8 stream: the data, its 4-byte header, and 16 bytes of header
    // for each CONTINUEFRT piece past the first 8223 data bytes (8211 data bytes a piece).
    int64_t TotalSize() const;
    // The theme as edited: version 0 and no data, so that a writer serialises the model.
    void MarkModified();

    // The THEME record (body and CONTINUEFRT chain): a built-in theme when its version names one,
    // else the record's own package. A continuation piece shorter than 12 bytes raises adapter
    // error 4; a package that cannot be read leaves a new theme with the version (reported).
    static TThemeRecord LoadFromRecord(std::span<const uint8_t> data, const TContinueRecord* chain,
                                       TBaseXlsxRecordLoaderFactory* factory);
    static TThemeRecord CreateFromData(std::span<const uint8_t> data, TBaseXlsxRecordLoaderFactory* factory,
                                       const TContinueRecord* chain, int32_t version);
    // A copy of the built-in theme of a version (124226, 153222, 164011, 166925).
    static bool TryGetBuiltInTheme(int32_t version, TThemeRecord& result);

private:
    // No theme yet: a copy fills it with a clone instead of building a default first.
    explicit TThemeRecord(std::nullptr_t) {}
};

} // namespace tabulo
