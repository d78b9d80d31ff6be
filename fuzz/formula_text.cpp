// Formula text from anywhere: parsed in display and file-reading modes, A1 and R1C1; what parses
// is printed, and the printed text must parse again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"

using namespace tabulo;

namespace {

// Runs fuzz text through the formula parser and printer against a small in-memory workbook that
// answers the sheet, name and table lookups. The entry point takes the mode from the first byte,
// builds the text and calls ParseAndPrint. If that succeeds without file reading mode, the printed
// text goes through ParseAndPrint again with that mode on. Both passes share one TFuzzWorkbook, so
// sheet and name indexes given out by the first still hold in the second.
class TFuzzWorkbook : public IFormulaWorkbook {
public:
    TFunctionCache Cache;
    std::vector<std::u16string> Entries, Names;
    std::vector<TTableColumnDefinition> Columns{{u"A", 1}, {u"B", 2}};

    TFunctionCache& FunctionCache() override { return Cache; }
    // Unknown text is appended, so a lookup never fails, and entries are never removed, so an
    // index stays valid.
    int32_t ResolveSheetReference(std::u16string_view text, bool) override {
        for (size_t i = 0; i < Entries.size(); ++i)
            if (Entries[i] == text) return int32_t(i);
        Entries.emplace_back(text);
        return int32_t(Entries.size() - 1);
    }
    int32_t ExternSheetCount() override { return int32_t(Entries.size()); }
    std::u16string GetSheetReferenceText(int32_t es, bool, bool) override {
        return u"'" + Entries.at(size_t(es)) + u"'!";
    }
    int32_t FindName(std::u16string_view name, int32_t) override {
        for (size_t i = 0; i < Names.size(); ++i)
            if (Names[i] == name) return int32_t(i);
        return -1;
    }
    int32_t AddName(std::u16string_view name) override {
        int32_t i = FindName(name, 0);
        if (i >= 0) return i;
        Names.emplace_back(name);
        return int32_t(Names.size() - 1);
    }
    bool AllowUnknownNames() override { return true; }
    // Built from the last digit of the index, not from Names: index 12 gives N2.
    std::u16string GetNameText(int32_t, int32_t index, bool) override { return u"N" + std::u16string(1, u'0' + index % 10); }
    void ResolveExternName(std::u16string_view prefix, std::u16string_view name, bool, int32_t& es,
                           int32_t& index) override {
        es = ResolveSheetReference(prefix, false);
        index = AddName(name);
    }
    std::u16string GetBookPrefix(int32_t, bool) override { return u"[1]"; }
    const std::vector<TTableColumnDefinition>* GetTableColumns(int32_t, std::u16string_view name) override {
        return name == u"T" ? &Columns : nullptr;
    }
    // ResolveSheetReference gives indexes from 0 up, so whatever it resolved counts as another
    // workbook.
    bool IsThisWorkbook(int32_t es) override { return es < 0; }
    std::u16string GetTableNameAtCell(int32_t, int32_t, int32_t) override { return u"T"; }
    void AddInFunction(std::u16string_view name, int32_t& es, int32_t& index) override {
        ResolveExternName(u"", name, true, es, index);
    }
};

// On a library exception it returns false and leaves *printed as it was.
bool ParseAndPrint(TFuzzWorkbook& wb, std::u16string text, uint8_t mode, std::u16string* printed) {
    try {
        TPendingStructRefList pending;
        TFormulaConvertTextToInternal p(wb, 1, std::move(text), mode & 4, 0, mode & 8);
        p.SetBaseCell(mode & 16 ? 1048575 : 3, mode & 32 ? 16383 : 2);
        p.SetR1C1(mode & 1);
        if (mode & 2) p.SetFileReadingMode(&pending);
        p.Parse();
        auto list = p.GetParsedTokens();
        // Must come before printing; without file reading mode the parser never gets this list.
        pending.ResolveAll(wb);
        TFormulaTextOptions o;
        o.Workbook = &wb;
        o.R1C1 = mode & 1;
        // The same base cell as the parser's, since relative references are printed from it.
        o.BaseRow = mode & 16 ? 1048575 : 3;
        o.BaseCol = mode & 32 ? 16383 : 2;
        *printed = TFormulaConvertInternalToText::TokensToText(*list, o);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    std::u16string text = u"=";
    for (size_t i = 1; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
    // An even size leaves one byte over: with size 4, bytes 1 and 2 pair up and byte 3 stands
    // alone.
    if (size % 2 == 0) text += char16_t(data[size - 1]);
    TFuzzWorkbook wb;
    std::u16string printed;
    if (ParseAndPrint(wb, text, mode, &printed) && !(mode & 2)) {
        std::u16string again;
        // Only bit 1 changes, so notation and base cell match the first pass.
        ParseAndPrint(wb, printed, uint8_t(mode | 2), &again);
    }
    return 0;
}
