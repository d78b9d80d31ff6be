/*
 * Builds the worksheet and macro function tables from the included rows and answers lookups by
 * name and number. One TFunctionTables object, created on first use, owns the entries; its indexes
 * are filled in the constructor and only read afterwards, so lookups take no lock. Descriptions of
 * unlisted numbers are added later, under a mutex.
 */
#include "Source/Core/Formulas/FunctionTable.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

struct TWorksheetFunctionRow {
    int32_t Id;
    const char16_t* Name;
    int32_t MinArgCount;
    int32_t MaxArgCount;
    TFmReturnType ReturnClass;
    const char16_t* ParamClasses;
    // Case-sensitive letters, read by the TFunctionTables constructor: v volatile, m macro only, x
    // future in xls, X future in both xls and xlsx.
    const char* Flags;
};

constexpr TWorksheetFunctionRow WorksheetFunctionRows[] = {
#include "Source/Core/Formulas/WorksheetFunctions.inc"
};
// The header's count has to change together with the rows, or the build stops here.
static_assert(std::size(WorksheetFunctionRows) == WorksheetFunctionCount);

struct TMacroFunctionRow {
    int32_t Index;
    const char16_t* Name;
};

constexpr TMacroFunctionRow MacroFunctionRows[] = {
#include "Source/Core/Formulas/MacroFunctions.inc"
};
static_assert(std::size(MacroFunctionRows) == MacroFunctionCount);

class TFunctionTables {
public:
    TFunctionTables() {
        FWorksheet.reserve(std::size(WorksheetFunctionRows));
        for (const auto& r : WorksheetFunctionRows) {
            const bool isVolatile = std::strchr(r.Flags, 'v') != nullptr;
            const bool macroOnly = std::strchr(r.Flags, 'm') != nullptr;
            const bool futureXlsx = std::strchr(r.Flags, 'X') != nullptr;
            // X implies x: a function that needs the prefix in xlsx needs it in xls as well.
            const bool futureXls = futureXlsx || std::strchr(r.Flags, 'x') != nullptr;
            FWorksheet.push_back(std::make_unique<TCellFunctionData>(r.Id, r.Name, r.MinArgCount, r.MaxArgCount,
                                                                     isVolatile, r.ReturnClass, r.ParamClasses,
                                                                     macroOnly, futureXls, futureXlsx));
        }
        FByName.reserve(FWorksheet.size() * 2);
        FById.fill(nullptr);
        // The indexes are filled from the finished entries. Each entry has its own heap
        // allocation, so neither the name views nor the pointers depend on where the vector keeps
        // its elements.
        for (const auto& f : FWorksheet) {
            FByName.emplace(std::u16string_view(f->Name), f.get());
            // A row's Id must lie in 0..623, the bounds of FById.
            FById[static_cast<size_t>(f->Id)] = f.get();
        }
        FMacros.reserve(std::size(MacroFunctionRows));
        FMacroById.fill(nullptr);
        for (const auto& r : MacroFunctionRows) {
            // Macro rows carry only an index and a name, so each command gets 0 to 255 arguments,
            // all of value class. Index 5 is stored with Id 0x8005 but sits in slot 5.
            FMacros.push_back(std::make_unique<TCellFunctionData>(0x8000 + r.Index, r.Name, 0, 255, false, frValue, u"V"));
            FMacroById[static_cast<size_t>(r.Index)] = FMacros.back().get();
        }
    }

    const TCellFunctionData* ByName(std::u16string_view name) const {
        auto it = FByName.find(name);
        return it == FByName.end() ? nullptr : it->second;
    }
    const TCellFunctionData* ById(int32_t id) const {
        return id >= 0 && id < FunctionIdSlots ? FById[static_cast<size_t>(id)] : nullptr;
    }
    const TCellFunctionData* MacroById(int32_t index) const {
        return index >= 0 && index < MacroFunctionSlots ? FMacroById[static_cast<size_t>(index)] : nullptr;
    }

    const TCellFunctionData& Unknown(int32_t id) {
        std::lock_guard<std::mutex> lock(FUnknownLock);
        // A new number creates an empty slot, filled below. Later insertions do not move the
        // description it points to and nothing erases it, so the returned reference stays good
        // after the lock is released.
        auto& slot = FUnknown[id];
        if (!slot) {
            std::u16string name = u"Unknown";
            for (char c : std::to_string(id)) name.push_back(static_cast<char16_t>(c));
            slot = std::make_unique<TCellFunctionData>(id, std::move(name), 0, 255, false, frValue, u"V");
        }
        return *slot;
    }

private:
    std::vector<std::unique_ptr<TCellFunctionData>> FWorksheet;
    // Keys point into the entries' names.
    std::unordered_map<std::u16string_view, const TCellFunctionData*> FByName;
    std::array<const TCellFunctionData*, FunctionIdSlots> FById{};
    std::vector<std::unique_ptr<TCellFunctionData>> FMacros;
    std::array<const TCellFunctionData*, MacroFunctionSlots> FMacroById{};
    std::mutex FUnknownLock;
    std::map<int32_t, std::unique_ptr<TCellFunctionData>> FUnknown;
};

TFunctionTables& Tables() {
    static TFunctionTables tables;
    return tables;
}

} // namespace

// Turns an argument index into a position in ParamClasses. Without parentheses, arguments past the
// end take the last letter; with them, the group repeats and its ")" must be the last character.
// For "V(RA)", indexes 0 to 4 give V, R, A, R, A.
TFmReturnType TCellFunctionData::GetParamClass(int32_t index) const {
    const std::u16string& s = ParamClasses;
    const int32_t len = static_cast<int32_t>(s.size());
    const size_t paren = s.find(u'(');
    const int32_t p = paren == std::u16string::npos ? -1 : static_cast<int32_t>(paren);
    int32_t last = len - 1;
    if (index < 0 || len == 0) TbuMessages::RaiseError(TTbuErr::InternalError);
    int64_t i = index;
    if (p >= 0 && p <= i) {
        ++i; // step over the "("
        // Leaves out the closing parenthesis, so the last letter of the group is the limit.
        last = len - 2;
    }
    if (i > last) {
        if (p < 0) {
            i = len - 1;
        } else {
            const int64_t group = int64_t(len) - p - 2;
            if (group <= 0) TbuMessages::RaiseError(TTbuErr::InternalError);
            // For "V(RA)" and index 3, i is 4 after the step over "(", p is 1 and group is 2, so i
            // becomes 2 + (2 % 2) = 2, the R.
            i = p + 1 + ((i - p - 1) % group);
        }
    }
    switch (s[static_cast<size_t>(i)]) {
    case u'V':
    case u'-': return frValue;
    case u'R': return frRef;
    case u'A': return frArray;
    default: TbuMessages::RaiseError(TTbuErr::InternalError);
    }
}

std::u16string TCellFunctionData::GetFutureName() const { return FutureInXls ? u"_xlfn." + Name : std::u16string(); }

const TCellFunctionData* FindFunctionByName(std::u16string_view name) { return Tables().ByName(name); }

const TCellFunctionData* TryGetMacroFunctionById(int32_t index) { return Tables().MacroById(index); }

const TCellFunctionData* TryGetFunctionById(int32_t id) {
    // A negative id also has this bit set, but it stays negative once the bit is cleared, so
    // MacroById returns nullptr for it.
    if (id & 0x8000) return Tables().MacroById(id & ~0x8000);
    return Tables().ById(id);
}

const TCellFunctionData& GetFunctionById(int32_t id) {
    const TCellFunctionData* f = TryGetFunctionById(id);
    if (!f)
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange,
                                {u"Function id", id, int32_t(0), int32_t(FunctionIdSlots - 1)});
    return *f;
}

const TCellFunctionData& GetUnknownFunctionData(int32_t id) { return Tables().Unknown(id); }

} // namespace tabulo
