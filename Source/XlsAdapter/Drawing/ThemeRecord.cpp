/*
 * Builds the model's theme from a THEME record, either by copying a theme the registered factory
 * holds or by parsing the package inside the record. Loading reads a version from the fixed
 * header, decides between the two sources, then joins the continuation pieces before parsing.
 * Built-in lookups go through the registered global factory, while package parsing uses the
 * factory passed by the caller.
 */
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/BaseXlsxRecordLoader.h"

namespace tabulo {

namespace {

// Not owned: nothing here deletes it, so a registered factory must outlive its use. While it is
// null, no built-in theme is found.
TBaseXlsxRecordLoaderFactory* GFactory = nullptr;

constexpr size_t FrtHeaderSize = 12;
constexpr size_t ThemeHeaderSize = 16;

} // namespace

TBaseXlsxRecordLoaderFactory* RegisteredXlsxRecordLoaderFactory() { return GFactory; }
void RegisterXlsxRecordLoaderFactory(TBaseXlsxRecordLoaderFactory* factory) { GFactory = factory; }

TThemeRecord::TThemeRecord() : Theme(MakeTheme()) {}
TThemeRecord::~TThemeRecord() = default;

void TThemeRecord::AddFragment(int32_t list, TRecordPtr<TFutureStorageRecord> record) {
    if (list < 0 || list >= int32_t(Fragments.size())) RaiseIndexOutOfBounds();
    TFutureStorage::Add(Fragments[size_t(list)], std::move(record));
}

TThemeRecord TThemeRecord::Copy() const {
    // Starts without a theme, so Theme must be filled from the clone before the copy is used.
    TThemeRecord r(nullptr);
    for (size_t i = 0; i < Fragments.size(); ++i) r.Fragments[i] = TFutureStorage::Clone(Fragments[i].get());
    r.Data = Data;
    r.Theme = Theme->Clone();
    return r;
}

int64_t TThemeRecord::TotalSize() const {
    constexpr int64_t FirstPiece = 8223, LaterPiece = 8211;
    const int64_t n = static_cast<int64_t>(Data.size());
    // Only bytes past the first piece need continuations, and the division rounds up: 8223 bytes
    // give 8227 in all, 8224 need one piece and give 8244.
    const int64_t rest = n > FirstPiece ? n - FirstPiece : 0;
    return n + 4 + (rest + LaterPiece - 1) / LaterPiece * 16;
}

void TThemeRecord::MarkModified() {
    Theme->SetThemeVersion(0);
    Data.clear();
}

TThemeRecord TThemeRecord::LoadFromRecord(std::span<const uint8_t> data, const TContinueRecord* chain,
                                          TBaseXlsxRecordLoaderFactory* factory) {
    int32_t version = 0;
    // The version is little-endian at offsets 12 to 15: 42 E5 01 00 reads as 124226. A shorter
    // record keeps version 0.
    if (data.size() >= ThemeHeaderSize)
        version = int32_t(uint32_t(data[12]) | uint32_t(data[13]) << 8 | uint32_t(data[14]) << 16 |
                          uint32_t(data[15]) << 24);
    // The later built-in themes are stand-ins that carry the 2010 theme: a record that brings its
    // own package is better read from it.
    const bool carriesPackage = data.size() > ThemeHeaderSize || chain;
    TThemeRecord builtIn;
    if ((version == DefaultThemeVersion || !carriesPackage) && TryGetBuiltInTheme(version, builtIn)) return builtIn;
    return CreateFromData(data, factory, chain, version);
}

TThemeRecord TThemeRecord::CreateFromData(std::span<const uint8_t> data, TBaseXlsxRecordLoaderFactory* factory,
                                          const TContinueRecord* chain, int32_t version) {
    TThemeRecord r;
    r.Theme->SetThemeVersion(version);
    r.Data.assign(data.begin(), data.end());
    for (const TContinueRecord* c = chain; c; c = c->Continue.get()) {
        // This check sits outside the try block, so a short piece raises to the caller instead of
        // falling back to a new theme.
        if (c->Data.size() < FrtHeaderSize) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        r.Data.insert(r.Data.end(), c->Data.begin() + FrtHeaderSize, c->Data.end());
    }
    if (r.Data.size() <= ThemeHeaderSize || !factory) return r;
    try {
        // The span views r.Data itself, so Data must not be resized while the loader reads it.
        factory->LoadThemeFromPackage(r, std::span<const uint8_t>(r.Data).subspan(ThemeHeaderSize));
        r.Theme->SetThemeVersion(version);
    } catch (const Exception& e) {
        // Damaged bytes of any kind: the workbook goes on with a new theme.
        TabuloTrace::Report([&] {
            return std::make_unique<TTabuloErrorInfo>(TabuloError_DrawingValueSkipped,
                                                      u"The theme of the THEME record cannot be read: " + e.Message());
        });
        // The partly filled record is dropped with its bytes; only the version survives.
        TThemeRecord fresh;
        fresh.Theme->SetThemeVersion(version);
        return fresh;
    }
    return r;
}

bool TThemeRecord::TryGetBuiltInTheme(int32_t version, TThemeRecord& result) {
    TBaseXlsxRecordLoaderFactory* f = GFactory;
    const TThemeRecord* r = f ? f->BuiltInTheme(version) : nullptr;
    if (!r) return false;
    // A copy, so that edits to the result do not reach the factory's theme. On failure the result
    // is left untouched.
    result = r->Copy();
    return true;
}

} // namespace tabulo
