#pragma once
// The built-in function tables: the 439 worksheet functions (numbers 0..611), reached by name and
// by number, and the macro-sheet commands (numbers 0x8000 + n), reached by number only. Both are
// built once, on first use, and never change afterwards; their entries outlive every workbook, so
// tokens hold them by plain pointer.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/TabuloObject.h"

namespace tabulo {

// Operand classes: of a function's result and of each argument.
enum TFmReturnType : int32_t { frValue = 0, frRef = 1, frArray = 2 };

class TCellFunctionData : public TTabuloObject {
public:
    TCellFunctionData(int32_t id, std::u16string name, int32_t minArgCount, int32_t maxArgCount, bool isVolatile,
                      TFmReturnType returnClass, std::u16string paramClasses, bool macroOnly = false,
                      bool futureInXls = false, bool futureInXlsx = false)
        : Id(id), Name(std::move(name)), MinArgCount(minArgCount), MaxArgCount(maxArgCount), Volatile(isVolatile),
          ReturnClass(returnClass), ParamClasses(std::move(paramClasses)), MacroOnly(macroOnly),
          FutureInXls(futureInXls), FutureInXlsx(futureInXlsx) {}

    const int32_t Id;
    // Upper case as written in formulas, without the "_xlfn." prefix.
    const std::u16string Name;
    const int32_t MinArgCount;
    // 255 for open argument lists.
    const int32_t MaxArgCount;
    const bool Volatile;
    const TFmReturnType ReturnClass;
    // One letter per argument (V value, R reference, A array, - none); the last letter, or a group in
    // parentheses, repeats for the arguments beyond.
    const std::u16string ParamClasses;
    const bool MacroOnly;
    // Newer than the binary format: xls files store a call as a call of "_xlfn." + Name.
    const bool FutureInXls;
    // The "_xlfn." prefix is written in xlsx files too.
    const bool FutureInXlsx;

    // The class wanted for the argument at a 0-based index; core error 0 for a letter the tables
    // do not use.
    TFmReturnType GetParamClass(int32_t index) const;
    int32_t GetMaxArgCount() const { return MaxArgCount; }
    // "_xlfn." + Name for a future function, else "".
    std::u16string GetFutureName() const;
};

// The worksheet function of that exact name (case included), or nullptr.
const TCellFunctionData* FindFunctionByName(std::u16string_view name);
// A worksheet function (0..623) or, with bit 0x8000 set, a macro command (index 0..808); nullptr
// when there is none.
const TCellFunctionData* TryGetFunctionById(int32_t id);
inline bool TryGetFunctionById(int32_t id, const TCellFunctionData*& found) {
    found = TryGetFunctionById(id);
    return found != nullptr;
}
// TryGetFunctionById, raising core error 5 ("Function id", id, 0, 623) when there is none.
const TCellFunctionData& GetFunctionById(int32_t id);
// The macro command at a 0-based index, or nullptr.
const TCellFunctionData* TryGetMacroFunctionById(int32_t index);
// The description of a number no table lists: "Unknown" followed by the number, 0-255 arguments,
// value class. Made once per number (thread-safe) and kept until the program ends.
const TCellFunctionData& GetUnknownFunctionData(int32_t id);

inline constexpr int32_t WorksheetFunctionCount = 439;
inline constexpr int32_t FunctionIdSlots = 624;
inline constexpr int32_t MacroFunctionSlots = 809;
inline constexpr int32_t MacroFunctionCount = 396;

} // namespace tabulo
