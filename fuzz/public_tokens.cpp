// Formula text turned into public tokens and back: the text (after "=", UTF-16LE after a mode
// byte) is parsed for a sheet of a new workbook; the public tokens it gives are rendered, stored in
// a cell and read back, then again with one token dropped or two exchanged (mode bits 0-2: the
// token to drop, counted from 1; bit 3: exchange it with the one after; bit 4: the formula is on
// the second sheet), which must fail cleanly or store a formula that renders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

using namespace tabulo;

namespace {

TXlsFile& Workbook() {
    // One workbook for every input: a new file per input would be most of the run time. Names
    // and references added by earlier inputs only give later ones more to look up.
    static TXlsFile* file = [] {
        auto* f = new TXlsFile();
        f->NewFile(3);
        f->AddNamedRange(TXlsNamedRange::CreateFromFormula(u"Rate", 0, 0, u"=0.5"));
        f->AddNamedRange(TXlsNamedRange::CreateFromFormula(u"Here", 2, 0, u"=Sheet1!$A$1"));
        return f;
    }();
    return *file;
}

void RoundTrip(TXlsFile& f, int32_t sheet, const TTokenList& tokens) {
    const std::u16string text = f.ConvertTokensToFormulaText(tokens);
    f.SetFormulaTokens(sheet, 2, 2, tokens);
    TTokenListPtr back = f.GetFormulaTokens(sheet, 2, 2);
    // What was stored renders, and parses again.
    f.ConvertFormulaTextToTokens(sheet, f.ConvertTokensToFormulaText(*back));
    (void)text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::u16string text = u"=";
    for (size_t i = 1; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
    if (size % 2 == 0) text += char16_t(data[size - 1]);
    TXlsFile& f = Workbook();
    const int32_t sheet = mode & 16 ? 2 : 1;
    TTokenListPtr tokens;
    try {
        tokens = f.ConvertFormulaTextToTokens(sheet, text);
    } catch (const Exception&) {
        return 0;
    }
    try {
        RoundTrip(f, sheet, *tokens);
    } catch (const Exception&) {
    }
    const int32_t pick = (mode & 7) - 1;
    if (pick < 0 || pick >= tokens->Count()) return 0;
    TTokenList changed = *tokens;
    if ((mode & 8) && pick + 1 < changed.Count()) {
        auto first = changed.GetItem(pick)->Clone();
        changed.SetItem(pick, changed.GetItem(pick + 1)->Clone());
        changed.SetItem(pick + 1, std::move(first));
    } else {
        changed.Delete(pick);
    }
    try {
        RoundTrip(f, sheet, changed);
    } catch (const Exception&) {
    }
    return 0;
}
