#pragma once
// The drawing facets of the model dump, as a small value tree that the JSON writer of the dump
// prints: per sheet "drawings" (objects and header/footer pictures), per workbook "pictureStore".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tabulo {

class TSheet;
class IColorWorkbook;
class TWorkbookGlobals;

struct TDumpValue {
    enum class TKind { Null, Int, Text, Ascii, Array, Object, Bool, Real } Kind = TKind::Null;
    int64_t Int = 0;
    double Real = 0;
    std::u16string Text;
    std::string Ascii;
    // An array's items; an object's values, named by Keys (a vector of the type being defined may
    // hold it, a pair may not).
    std::vector<TDumpValue> Items;
    std::vector<std::string> Keys;

    static TDumpValue Number(int64_t v) {
        TDumpValue d;
        d.Kind = TKind::Int;
        d.Int = v;
        return d;
    }
    static TDumpValue Double(double v) {
        TDumpValue d;
        d.Kind = TKind::Real;
        d.Real = v;
        return d;
    }
    static TDumpValue Boolean(bool v) {
        TDumpValue d;
        d.Kind = TKind::Bool;
        d.Int = v ? 1 : 0;
        return d;
    }
    static TDumpValue String(std::u16string v) {
        TDumpValue d;
        d.Kind = TKind::Text;
        d.Text = std::move(v);
        return d;
    }
    static TDumpValue AsciiString(std::string v) {
        TDumpValue d;
        d.Kind = TKind::Ascii;
        d.Ascii = std::move(v);
        return d;
    }
    static TDumpValue Array() {
        TDumpValue d;
        d.Kind = TKind::Array;
        return d;
    }
    static TDumpValue Object() {
        TDumpValue d;
        d.Kind = TKind::Object;
        return d;
    }
    TDumpValue& Add(std::string key, TDumpValue value) {
        Keys.push_back(std::move(key));
        Items.push_back(std::move(value));
        return Items.back();
    }
};

class TParsedTokenList;
// The text of a formula as the dump writes it.
using TDumpFormulaText = std::function<std::u16string(TParsedTokenList&)>;

class TEscherOPTRecord;
// Adds to a picture's entry what the workbook file answers for it (its bytes' digest, its anchor).
using TDumpPictureFields = std::function<void(TDumpValue& picture, const TEscherOPTRecord& opt)>;
// The entries of {"objects": [...], "headerFooter": [...]}: each object is handed to each as it
// is made (a sheet of a million comment boxes never holds more than one entry), the header and
// footer images come as one value.
void DumpSheetDrawingObjects(TSheet& sheet, const std::function<void(const TDumpValue&)>& each,
                             const TDumpFormulaText& formula = {}, IColorWorkbook* palette = nullptr,
                             const TDumpPictureFields& pictureFields = {});
TDumpValue DumpSheetHeaderFooterImages(TSheet& sheet);
class TEscherImageAnchorRecord;
// The anchor fields as stored, 0-based; null without an anchor.
TDumpValue DumpImageAnchor(const TEscherImageAnchorRecord* anchor);
// One entry per picture-store entry of the drawing group.
TDumpValue DumpPictureStore(TWorkbookGlobals& globals);

} // namespace tabulo
