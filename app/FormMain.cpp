#include "app/FormMain.h"

namespace tabulo {

TFormMain::TFormMain(IFormMainView& view, TWorkbookReaderFactory workbooks)
    : FView(view), FWorkbooks(std::move(workbooks)) {}

void TFormMain::Progress(int64_t done, int64_t total) {
    if (total <= 0) return;
    int percent = static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    if (percent == FLastProgress) return;
    FLastProgress = percent;
    FView.SetProgress(percent);
}

std::u16string ExtractFilePath(std::u16string_view fileName) {
    size_t p = fileName.find_last_of(u'/');
    return p == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(0, p + 1));
}

std::u16string_view TrimText(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
}

std::u16string UpperCaseAscii(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return r;
}

} // namespace tabulo
