/*
 * Answers the workbook callbacks from public containers that a test fills directly before passing
 * the object to the code under test. Callers use the workbook's own numbering, with sheets and
 * palette entries counted from 1 and font numbers that skip 4, and the methods translate it to
 * vector positions. A font, colour, sheet or link that is not there gives a default, an empty
 * text, -1 or null, whereas an extern sheet index out of range throws. AddFont and the unsupported
 * formula report write to the containers, so a test can inspect them afterwards.
 */
#pragma once
// A workbook with a palette, a theme, a font list and sheets held in plain containers: enough for
// the value types' callbacks without the model.
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Values/ValueWorkbook.h"

namespace tabulo::test {

class TFakeWorkbook : public IValueWorkbook {
public:
    // Position i holds palette index i + 1, so a test that sets Palette[4] changes colour 5.
    std::vector<TUIColor> Palette = std::vector<TUIColor>(56, TUIColor::FromRgb(0, 0, 0));
    std::vector<TDrawingColor> ThemeColors = std::vector<TDrawingColor>(12, TDrawingColor::FromRgb(0, 0, 0));
    std::vector<TTbuFont> Fonts;
    std::vector<std::u16string> Sheets;
    // Holds plain pointers that are not deleted here, so a linked workbook must outlive its use
    // through this map.
    std::map<std::u16string, ISheetWorkbook*> Linked;
    // EXTERNSHEET entries by index: external flag, book, first and last sheet names.
    struct TExternSheet {
        bool IsExternal = false;
        std::u16string Book, First, Last;
    };
    std::vector<TExternSheet> ExternSheets;
    std::vector<std::pair<int32_t, std::u16string>> UnsupportedFormulas;
    int PaletteCount = 0;
    int NearestCalls = 0;

    TTbuFont GetFont(int32_t n) override {
        if (Fonts.empty()) return TTbuFont::Default();
        // Number 5 is position 4, because 4 is skipped. Number 4 itself, like a number outside the
        // list, falls back to the first font.
        int32_t pos = n == 4 ? 0 : (n > 4 ? n - 1 : n);
        if (pos < 0 || pos >= int32_t(Fonts.size())) pos = 0;
        return Fonts[pos];
    }
    int32_t AddFont(const TTbuFont& font) override {
        // An equal font is reused instead of stored twice. The number returned is the one GetFont
        // accepts: position 3 gives 3, position 4 gives 5.
        for (size_t i = 0; i < Fonts.size(); ++i)
            if (Fonts[i] == font) return int32_t(i >= 4 ? i + 1 : i);
        Fonts.push_back(font);
        size_t i = Fonts.size() - 1;
        return int32_t(i >= 4 ? i + 1 : i);
    }
    TUIColor GetPaletteColor(int32_t index) override {
        return index >= 1 && index <= 56 ? Palette[index - 1] : TUIColor::Empty();
    }
    int32_t NearestPaletteIndex(TUIColor color) override {
        ++NearestCalls;
        int best = 1;
        // A negative distance marks that no entry has been compared yet. The strict comparison
        // below keeps the lowest index on a tie, so black against the untouched palette gives 1.
        long bestD = -1;
        for (int i = 0; i < 56; ++i) {
            long dr = Palette[i].GetR() - color.GetR(), dg = Palette[i].GetG() - color.GetG(),
                 db = Palette[i].GetB() - color.GetB();
            long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) {
                bestD = d;
                best = i + 1;
            }
        }
        return best;
    }
    int32_t PaletteRecordCount() override { return PaletteCount; }
    TDrawingColor GetThemeColor(int32_t t) override {
        // Numbers 256 to 259 are a second way to name the first four theme colours: 257 reads
        // position 1.
        if (t >= 256 && t <= 259) t -= 256;
        return t >= 0 && t < 12 ? ThemeColors[t] : TDrawingColor::FromRgb(0, 0, 0);
    }
    std::u16string GetSheetName(int32_t sheet) override {
        return sheet >= 1 && sheet <= int32_t(Sheets.size()) ? Sheets[sheet - 1] : u"";
    }
    int32_t GetSheetIndex(std::u16string_view name, bool) override {
        // Folds ASCII letters only, so sheet names that differ in the case of an accented letter
        // do not match.
        auto upper = [](std::u16string_view s) {
            std::u16string r(s);
            for (auto& c : r)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
            return r;
        };
        for (size_t i = 0; i < Sheets.size(); ++i)
            if (upper(Sheets[i]) == upper(name)) return int32_t(i + 1);
        return -1;
    }
    ISheetWorkbook* GetLinkedFile(std::u16string_view name) override {
        auto it = Linked.find(std::u16string(name));
        return it == Linked.end() ? nullptr : it->second;
    }
    void GetExternSheetDetails(int32_t externSheet, bool& isExternal, std::u16string& book, std::u16string& first,
                               std::u16string& last) override {
        // A negative index becomes a huge size_t here, so at() throws for it just as it does for
        // an index past the end.
        const TExternSheet& e = ExternSheets.at(size_t(externSheet));
        isExternal = e.IsExternal;
        book = e.Book;
        first = e.First;
        last = e.Last;
    }
    void ReportUnsupportedFormula(int32_t kind, std::u16string_view text) override {
        UnsupportedFormulas.emplace_back(kind, std::u16string(text));
    }
};

} // namespace tabulo::test
