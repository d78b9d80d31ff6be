/*
 * Looks up workbooks and user-defined functions by name, scanning small vectors and comparing
 * upper-cased names, so adding a name again replaces its entry in place. A linked workbook is
 * sought among the registered ones first and asked of the event last, and the answer is kept for
 * the next request. The function lists guard each public operation with their own mutex, while the
 * linked files and the unsupported formulas take no lock.
 */
#include "Source/XlsAdapter/WorkbookFile/FormulaServices.h"

#include <algorithm>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// Cuts after the last separator of either kind: "a/b\c.xls" gives "c.xls", and a name ending in a
// separator gives an empty view.
std::u16string_view WithoutFolders(std::u16string_view fileName) {
    const size_t slash = fileName.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
}

// Must stay in upper case, since FindAlt compares it with upper-cased text.
constexpr std::u16string_view AddInPrefix = u"_XLL.";

} // namespace

// ---- linked files ----

void TLinkedFiles::Add(std::u16string_view fileName, TExcelFile& file) {
    std::u16string key = AsciiUpperCase(fileName);
    for (TEntry& e : FFiles)
        if (e.Key == key) {
            e.File = &file;
            return;
        }
    FFiles.push_back({std::move(key), &file});
}

void TLinkedFiles::Remove(std::u16string_view fileName) {
    const std::u16string key = AsciiUpperCase(fileName);
    std::erase_if(FFiles, [&](const TEntry& e) { return e.Key == key; });
}

TExcelFile* TLinkedFiles::Find(std::u16string_view fileName) const {
    const std::u16string key = AsciiUpperCase(fileName);
    for (const TEntry& e : FFiles)
        if (e.Key == key) return e.File;
    return nullptr;
}

TExcelFile* TLinkedFiles::Resolve(std::u16string_view fileName) {
    if (TExcelFile* file = Find(fileName)) return file;
    if (TExcelFile* file = Find(WithoutFolders(fileName))) return file;
    // Calling an empty std::function would throw, so a missing handler counts as no answer.
    if (!OnLoadLinkedFile || fileName.empty()) return nullptr;
    TLoadLinkedFileEventArgs args;
    args.FileName = std::u16string(fileName);
    OnLoadLinkedFile(args);
    // Stored with its folders, so the same path is found at once next time, but the bare file name
    // is not. A null answer isn't stored, and the event is raised again.
    if (args.File) Add(fileName, *args.File);
    return args.File;
}

// ---- unsupported formulas ----

const TUnsupportedFormula& TUnsupportedFormulaList::GetItem(int32_t index) const {
    // The reference returned below lasts only until the list is next added to or cleared.
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return FItems[static_cast<size_t>(index)];
}

// ---- user-defined functions ----

void TUserFunctionList::Add(TUserDefinedFunctionPtr function) {
    if (!function) return;
    std::lock_guard<std::mutex> guard(FLock);
    const std::u16string key = AsciiUpperCase(function->Name);
    for (TUserDefinedFunctionPtr& f : FItems)
        if (AsciiUpperCase(f->Name) == key) {
            f = std::move(function);
            return;
        }
    FItems.push_back(std::move(function));
}

void TUserFunctionList::Remove(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(FLock);
    const std::u16string key = AsciiUpperCase(name);
    std::erase_if(FItems, [&](const TUserDefinedFunctionPtr& f) { return AsciiUpperCase(f->Name) == key; });
}

void TUserFunctionList::Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.clear();
}

int32_t TUserFunctionList::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int32_t>(FItems.size());
}

// The caller must already hold FLock: std::mutex is not recursive, so locking here would break
// Find and FindAlt. The shared pointer returned keeps the function alive even if another thread
// then removes it.
TUserDefinedFunctionPtr TUserFunctionList::FindLocked(std::u16string_view name) const {
    const std::u16string key = AsciiUpperCase(name);
    for (const TUserDefinedFunctionPtr& f : FItems)
        if (AsciiUpperCase(f->Name) == key) return f;
    return nullptr;
}

TUserDefinedFunctionPtr TUserFunctionList::Find(std::u16string_view name) const {
    std::lock_guard<std::mutex> guard(FLock);
    return FindLocked(name);
}

TUserDefinedFunctionPtr TUserFunctionList::FindAlt(std::u16string_view name) const {
    std::lock_guard<std::mutex> guard(FLock);
    if (TUserDefinedFunctionPtr f = FindLocked(name)) return f;
    // "_xll.Rate" is retried as "Rate", but a bare "_xll." is not retried as an empty name.
    if (name.size() > AddInPrefix.size() && AsciiUpperCase(name.substr(0, AddInPrefix.size())) == AddInPrefix)
        return FindLocked(name.substr(AddInPrefix.size()));
    return nullptr;
}

TUserFunctionList& TUserFunctionList::First() {
    // Built on the first call, which C++ makes safe when threads race to it.
    static TUserFunctionList list;
    return list;
}

TUserFunctionList& TUserFunctionList::Last() {
    static TUserFunctionList list;
    return list;
}

} // namespace tabulo
