#pragma once
// What a workbook file can be given to answer formulas beyond its own cells: the other workbooks
// its external references are resolved in, the list that collects the formulas it cannot handle,
// and the user-defined functions a calculation engine knows.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Values/CellAddress.h"

namespace tabulo {

class TExcelFile;

// Handed to the load-linked-file event: the handler sets File to the workbook of that name (it
// stays the caller's), or leaves it null.
struct TLoadLinkedFileEventArgs {
    std::u16string FileName;
    TExcelFile* File = nullptr;
};

// Other workbook files by file name (letter case ignored). The files are not owned: they must
// outlive the set's use.
class TLinkedFiles {
public:
    // Registers the file under the name, replacing one registered under the same name.
    void Add(std::u16string_view fileName, TExcelFile& file);
    void Remove(std::u16string_view fileName);
    void Clear() { FFiles.clear(); }
    int32_t Count() const { return static_cast<int32_t>(FFiles.size()); }
    // The file registered under exactly that name, or null.
    TExcelFile* Find(std::u16string_view fileName) const;
    // The name, then the name without its folders ("C:\dir\Book.xlsx" finds "Book.xlsx"), then
    // the event, whose answer is registered under the name asked for; null when none answers.
    TExcelFile* Resolve(std::u16string_view fileName);
    std::function<void(TLoadLinkedFileEventArgs&)> OnLoadLinkedFile;

private:
    struct TEntry {
        std::u16string Key; // the name, upper-cased
        TExcelFile* File;
    };
    std::vector<TEntry> FFiles;
};

// Kinds of unsupported formula.
enum TUnsupportedFormulaKind : int32_t {
    // A formula text a reader could not convert; the function name holds the text.
    UnsupportedFormulaNotRead = 1,
    // A function the calculation side cannot evaluate; the cells it was collecting come along.
    UnsupportedFunction = 3,
    // A reference into another workbook that no linked file answers; the name is the book's.
    UnsupportedLinkedBook = 4,
};

struct TUnsupportedFormula {
    int32_t ErrorKind = 0;
    // The cells involved (kind 3 with an address collector).
    std::vector<TCellAddress> Cells;
    // The cell whose formula it is.
    TCellAddress Cell;
    std::u16string FunctionName;
};

// The formulas reported, and the cell whose formula is being handled.
class TUnsupportedFormulaList {
public:
    void SetCurrentCell(const TCellAddress& cell) { FCurrentCell = cell; }
    const TCellAddress& CurrentCell() const { return FCurrentCell; }
    void Add(TUnsupportedFormula formula) { FItems.push_back(std::move(formula)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // 0-based; "Index out of bounds" outside.
    const TUnsupportedFormula& GetItem(int32_t index) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<TUnsupportedFormula> FItems;
    TCellAddress FCurrentCell;
};

// The cells the calculation side gathered while evaluating a function.
class TCellAddressCollector {
public:
    std::vector<TCellAddress> Cells;
};

// A user-defined function as a calculation engine registers it.
struct TUserDefinedFunction {
    std::u16string Name;
    // 1: defined inside the workbook (a macro of its own); 0: outside (an add-in).
    int32_t Location = 0;
};
using TUserDefinedFunctionPtr = std::shared_ptr<const TUserDefinedFunction>;

// User-defined functions by name (letter case ignored). Find compares the name as written; FindAlt
// also takes a name written with the add-in prefix "_xll." (as packages store add-in calls) for
// the function registered without it.
class TUserFunctionList {
public:
    // Replaces a function of the same name.
    void Add(TUserDefinedFunctionPtr function);
    void Remove(std::u16string_view name);
    void Clear();
    int32_t Count() const;
    TUserDefinedFunctionPtr Find(std::u16string_view name) const;
    TUserDefinedFunctionPtr FindAlt(std::u16string_view name) const;

    // The process-wide list that takes precedence over every file's own, and the one looked up
    // after the file's own, which threads may change while others read it.
    static TUserFunctionList& First();
    static TUserFunctionList& Last();

private:
    TUserDefinedFunctionPtr FindLocked(std::u16string_view name) const;
    mutable std::mutex FLock;
    std::vector<TUserDefinedFunctionPtr> FItems;
};

} // namespace tabulo
