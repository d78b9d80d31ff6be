/*
 * Holds the form's progress reporting, which passes a percentage on only when it changes, and the
 * folder split for file names.
 */
#include "app/FormMain.h"

namespace tabulo {

TFormMain::TFormMain(IFormMainView& view, TWorkbookReaderFactory workbooks)
    : FView(view), FWorkbooks(std::move(workbooks)) {}

void TFormMain::Progress(int64_t done, int64_t total) {
    if (total <= 0) return;
    // The cast truncates: 199 of 200 gives 99, so 100 waits for the last step.
    int percent = static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    if (percent == FLastProgress) return;
    FLastProgress = percent;
    FView.SetProgress(percent);
}

std::u16string ExtractFilePath(std::u16string_view fileName) {
    size_t p = fileName.find_last_of(u'/');
    return p == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(0, p + 1));
}

} // namespace tabulo
