/*
 * Writes the parts of the JSON model dump that are read through the workbook-file operations: the
 * document properties once, and five facets per sheet. For a sheet, the entry point first decides
 * whether the key belongs here, then points the file's operations at that sheet through a scope
 * guard and calls one helper, which writes the key and exactly one value. Helpers read mainly from
 * the file operations and turn to the sheet model where the operations would hide whether
 * something is stored at all. The caller must have a JSON object open, since the output starts
 * with a key. Operations count sheets and items from 1, the model from 0.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpFileFacets.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetViews.h"

#include <cstring>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/SheetRecordsDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo::dump {

namespace {

// Pairs a key of the dump with the id under which the file answers for that property.
struct TPropertyKey {
    const char* Key;
    int32_t Id;
};

// The order here is the order of the keys in the dump. Some keys differ from the id's name:
// "comments" reads Description and "lastSaved" reads Modified.
constexpr TPropertyKey PropertyKeys[] = {
    {"title", TFilePropIds::Title},         {"subject", TFilePropIds::Subject},
    {"author", TFilePropIds::Creator},      {"keywords", TFilePropIds::Keywords},
    {"comments", TFilePropIds::Description}, {"template", TFilePropIds::Template},
    {"lastSavedBy", TFilePropIds::LastModifiedBy}, {"revision", TFilePropIds::Revision},
    {"created", TFilePropIds::Created},     {"lastSaved", TFilePropIds::Modified},
    {"lastPrinted", TFilePropIds::LastPrinted}, {"application", TFilePropIds::Application},
    {"category", TFilePropIds::Category},   {"manager", TFilePropIds::Manager},
    {"company", TFilePropIds::Company},
};

// The type number is the index into the texts, so their order must not change. Type 4 gives
// "filetime"; 5 and anything outside 0 to 5 give "other".
const char* CustomTypeText(int32_t type) {
    static constexpr const char* texts[] = {"text", "double", "integer", "boolean", "filetime", "other"};
    return type >= 0 && type <= 5 ? texts[type] : "other";
}

const char* ImageTypeText(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf: return "emf";
    case TXlsImgType::Wmf: return "wmf";
    case TXlsImgType::Jpeg: return "jpeg";
    case TXlsImgType::Png: return "png";
    case TXlsImgType::Bmp: return "bmp";
    case TXlsImgType::Pict: return "pict";
    case TXlsImgType::Tiff: return "tiff";
    case TXlsImgType::Gif: return "gif";
    default: return "unknown";
    }
}

// The sheet the file operations answer for while the dump reads one; the workbook window's
// selection is left as it was.
class TReadingSheet {
public:
    // SetReadingSheet returns the sheet that was set before, so a single call both switches and
    // remembers what to restore.
    TReadingSheet(TXlsFile& file, int32_t sheet) : F(file), FPrevious(file.SetReadingSheet(sheet)) {}
    ~TReadingSheet() {
        // Sheet numbers start at 1, so a smaller previous value names no sheet and is not set
        // again.
        if (FPrevious >= 1) F.SetReadingSheet(FPrevious);
    }
    // A copy would run the restore a second time, possibly in the middle of another read.
    TReadingSheet(const TReadingSheet&) = delete;
    TReadingSheet& operator=(const TReadingSheet&) = delete;

private:
    TXlsFile& F;
    int32_t FPrevious;
};

void MergedRanges(TJsonWriter& w, TXlsFile& f) {
    w.Key("mergedRanges");
    w.BeginArray();
    const int32_t count = f.CellMergedCount();
    for (int32_t i = 1; i <= count; ++i) {
        const TXlsCellRange r = f.GetMergedRangeByIndex(i);
        // The operations give 1-based bounds and the text function takes 0-based ones: rows 2 to 4
        // in columns 2 to 4 go in as 1, 1, 3, 3.
        w.String(DumpRangeText(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    }
    w.EndArray();
}

void HyperLinks(TJsonWriter& w, TXlsFile& f, const TSheet& sheet) {
    static constexpr const char* types[] = {"url", "file", "unc", "workbook"};
    w.Key("hyperlinks");
    w.BeginArray();
    const int32_t count = f.HyperLinkCount();
    for (int32_t i = 1; i <= count; ++i) {
        const THyperLink link = f.GetHyperLink(i);
        const TXlsCellRange r = f.GetHyperLinkCellRange(i);
        w.BeginObject();
        w.StringKey("range", DumpRangeText(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
        // A link type outside 0 to 3 is written as "workbook", the same text as type 3.
        w.AsciiKey("type", link.LinkType >= 0 && link.LinkType < 4 ? types[link.LinkType] : "workbook");
        w.StringKey("target", link.Text);
        w.StringKey("textMark", link.TextMark);
        w.StringKey("description", link.Description);
        w.StringKey("targetFrame", link.TargetFrame);
        // Link i of the operations is taken to be item i - 1 of the model's list, so both must
        // keep the same order. The list is dereferenced unchecked, relying on a count above zero
        // meaning that it exists.
        w.Key("tooltip");
        // The screen tip's record, not its text, tells a missing tip from an empty one.
        if (sheet.HyperLinks.IfCreated()->GetItem(i - 1).ScreenTip) w.String(link.Hint);
        else w.Null();
        w.EndObject();
    }
    w.EndArray();
}

void SheetProtection(TJsonWriter& w, TXlsFile& f, const TSheet& sheet) {
    static constexpr const char* actions[] = {"formatCells", "formatColumns", "formatRows", "insertColumns",
                                              "insertRows", "insertHyperlinks", "deleteColumns", "deleteRows",
                                              "selectLockedCells", "sort", "autoFilter", "pivotTables",
                                              "selectUnlockedCells"};
    const TSheetProtectionOptions o = f.SheetProtectionOptions();
    const TPartView<TSheetProtection> pPart(sheet.Protection);
    const TSheetProtection* p = pPart.get();
    w.Key("protection");
    w.BeginObject();
    w.BoolKey("contents", o.Contents);
    w.BoolKey("objects", o.Objects);
    w.BoolKey("scenarios", o.Scenarios);
    // Bits 2 to 14 match the 13 names in order: bit 2 is "formatCells", bit 14 is
    // "selectUnlockedCells". A name added or moved without adjusting the bounds shifts the labels
    // or reads past the array.
    for (int32_t bit = 2; bit <= 14; ++bit) w.BoolKey(actions[bit - 2], o.Action(bit));
    // The verifier comes from the model, not from the options; without a protection part or a
    // password record it is passed as 0.
    DumpVerifier(w, "passwordVerifier", p && p->Password ? p->Password->GetVerifier() : 0);
    w.Key("protectedRanges");
    w.BeginArray();
    const int32_t count = f.ProtectedRangeCount();
    for (int32_t i = 1; i <= count; ++i) {
        const TProtectedRange r = f.GetProtectedRange(i);
        w.BeginObject();
        w.StringKey("name", r.Name);
        w.Key("ranges");
        w.BeginArray();
        for (const TXlsCellRange& c : r.Ranges) w.String(DumpRangeText(c.Top - 1, c.Left - 1, c.Bottom - 1, c.Right - 1));
        w.EndArray();
        w.Key("passwordVerifier");
        if (r.PasswordHash.empty()) w.Null();
        else w.String(r.PasswordHash);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// A negative stored margin means none is set and gives null, while 0 counts as a real margin. The
// stored value only decides this; the number written is the one the operation read.
void Margin(TJsonWriter& w, const char* key, double stored, double read) {
    w.Key(key);
    if (stored < 0) w.Null();
    else w.Double(read);
}

// The page setup through the printing operations. The option word, the scale and the orientation
// are the stored values as the model answers them (the operations give the printing defaults for a
// SETUP without printer data), the print size is the chart's own.
void PageSetup(TJsonWriter& w, TXlsFile& f, const TSheet& sheet) {
    const TPartView<TPageSetup> psPart(sheet.PageSetup);
    const TPageSetup* ps = psPart.get();
    w.Key("pageSetup");
    if (!ps) return w.Null();
    // With a default record standing in for a missing SETUP, the getters below can be called
    // without a null check.
    TRecordPtr<TSetupRecord> setup =
        ps->Setup ? TBaseRecord::CloneAs(ps->Setup.get(), nullptr) : TSetupRecord::CreateDefault();
    // Without a SETUP the stored fields are those of the default record.
    const bool read = ps->Setup != nullptr;
    w.BeginObject();
    w.IntKey("paperSize", read ? f.PrintPaperSize() : setup->GetPaperSize());
    w.IntKey("scale", setup->GetScale());
    w.IntKey("fitWidth", read ? f.PrintNumberHorizontalPages() : setup->GetFitWidth());
    w.IntKey("fitHeight", read ? f.PrintNumberVerticalPages() : setup->GetFitHeight());
    w.Key("pageStart");
    const NullableInt32 start = read ? f.PageStart() : setup->GetPageStart();
    if (start.HasValue()) w.Int(start.Value());
    else w.Null();
    w.IntKey("copies", read ? f.PrintCopies() : setup->GetCopies());
    w.BoolKey("landscape", setup->GetLandscape(false));
    w.IntKey("hResolution", read ? f.PrintXResolution() : setup->GetXResolution());
    w.IntKey("vResolution", read ? f.PrintYResolution() : setup->GetYResolution());
    w.IntKey("options", setup->GetRawOptions());
    const TXlsMargins m = read ? f.GetPrintMargins() : TXlsMargins{};
    w.Key("margins");
    w.BeginObject();
    Margin(w, "left", ps->LeftMargin, m.Left);
    Margin(w, "right", ps->RightMargin, m.Right);
    Margin(w, "top", ps->TopMargin, m.Top);
    Margin(w, "bottom", ps->BottomMargin, m.Bottom);
    w.Key("header");
    w.Double(read ? m.Header : setup->GetHeaderMargin());
    w.Key("footer");
    w.Double(read ? m.Footer : setup->GetFooterMargin());
    w.EndObject();
    w.BoolKey("hCentered", f.PrintHCentered());
    w.BoolKey("vCentered", f.PrintVCentered());
    HeaderFooterKeys(w, f.GetPageHeaderFooter());
    // Only the byte count of the printer data is dumped, not its content; null means that there is
    // no such record.
    w.Key("printerSettings");
    if (ps->Pls) w.Int(static_cast<int64_t>(f.GetPrinterDriverSettings().Data.size()));
    else w.Null();
    w.Key("printSize");
    // A negative print size stands for "not stored", so 0 is still written as a number.
    if (ps->PrintSize >= 0) w.Int(ps->PrintSize);
    else w.Null();
    w.EndObject();
}

// Null means the sheet has no background; type "unknown" with size 0 is what a background that
// could not be read gives.
void Background(TJsonWriter& w, TXlsFile& f, const TSheet& sheet) {
    w.Key("background");
    if (!sheet.Background) return w.Null();
    std::vector<uint8_t> picture;
    TXlsImgType kind = TXlsImgType::Unknown;
    try {
        kind = f.GetSheetBackground(picture);
    } catch (const Exception&) {
        // A block that holds more than it declares reads as a picture that cannot be shown.
        kind = TXlsImgType::Unknown;
        // The call may have filled part of the vector before it threw; clearing it keeps the size
        // at 0.
        picture.clear();
    }
    w.BeginObject();
    w.AsciiKey("type", ImageTypeText(kind));
    w.IntKey("size", static_cast<int64_t>(picture.size()));
    w.EndObject();
}

} // namespace

void DumpDocumentProperties(TJsonWriter& w, TXlsFile& file) {
    w.Key("documentProperties");
    const TWorkbookFileFormat format = file.FileFormat();
    const TFileProps& props = file.FileProps();
    // Packages fill the holders once their properties reader runs; until then they have none.
    if ((format == TWorkbookFileFormat::Xlsx || format == TWorkbookFileFormat::Xlsm) && !props.CoreProps &&
        !props.ExtendedProps && !props.CustomProps)
        return w.Null();
    w.BeginObject();
    for (const TPropertyKey& k : PropertyKeys) {
        const std::u16string text = file.GetStandardDocumentProperty(k.Id);
        w.Key(k.Key);
        // An absent property and one with empty text look the same in the dump: both are null.
        if (text.empty()) w.Null();
        else w.String(text);
    }
    w.Key("custom");
    w.BeginArray();
    for (const std::u16string& name : file.GetCustomPropertyNames()) {
        // Declared inside the loop so that nothing from the previous property carries over into
        // this one.
        TDocumentCustomProperty p;
        file.GetCustomProperty(name, p);
        w.BeginObject();
        w.StringKey("name", p.Name);
        w.AsciiKey("type", CustomTypeText(p.PropertyType));
        w.StringKey("value", p.Value);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

bool FileSheetFacet(TJsonWriter& w, TXlsFile& file, int32_t sheet, std::string_view key, bool binary) {
    // This list and the branches below must change together: the last branch is a plain else, so a
    // key added only here would be written as the background.
    const bool mine = key == "mergedRanges" || key == "hyperlinks" || key == "protection" || key == "pageSetup" ||
                      key == "background";
    // Nothing has been written and the reading sheet is untouched at this point, so the caller is
    // free to handle the key elsewhere.
    if (!mine) return false;
    // The guard needs a name: an unnamed temporary would restore the previous sheet at the end of
    // this statement, before any helper runs.
    TReadingSheet reading(file, sheet);
    // The sheet number is 1-based and the model's list 0-based, so sheet 1 is item 0.
    const TSheet& section = *file.Workbook().Sheets().GetSheet(sheet - 1);
    if (key == "mergedRanges") MergedRanges(w, file);
    else if (key == "hyperlinks") HyperLinks(w, file, section);
    else if (key == "protection") SheetProtection(w, file, section);
    else if (key == "pageSetup") PageSetup(w, file, section);
    else Background(w, file, section);
    return true;
}

} // namespace tabulo::dump
