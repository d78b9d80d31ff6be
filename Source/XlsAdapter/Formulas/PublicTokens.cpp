/*
 * Implements the argument checks of the public formula tokens and the owning list that holds them.
 * Each token constructor moves its arguments into the members, then tests the members and raises a
 * core error for a bad one. Function names are looked up through FindPublicFunction, and names of
 * this workbook are checked by TXlsNamedRange. The list keeps its tokens by unique_ptr, refuses
 * null ones, copies by cloning and checks a position before it changes anything.
 */
#include "Source/XlsAdapter/Formulas/PublicTokens.h"

#include <limits>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Formulas/FunctionTable.h"
#include "Source/XlsAdapter/Formulas/PublicTokenConversion.h"
#include "Source/XlsAdapter/Model/NamedRange.h"

namespace tabulo {

TTokenCellAddress::TTokenCellAddress(std::u16string externalFile, TCellAddress address)
    : ExternalFile(std::move(externalFile)), Address(std::move(address)) {
    // The check reads the member because the parameter has already been moved from when the body
    // runs.
    if (!Address.HasValueMarker) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Address"});
}

TTokenFunction::TTokenFunction(std::u16string functionName, int32_t argumentCount)
    : FunctionName(std::move(functionName)), ArgumentCount(argumentCount) {
    if (!FunctionName.empty() && !FindPublicFunction(FunctionName))
        TbuMessages::RaiseError(TTbuErr::FunctionNotFound, {FunctionName, u""});
    if (ArgumentCount < 0 || ArgumentCount > 255)
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"ArgumentCount", ArgumentCount, int32_t(0), int32_t(255)});
}

TTokenWhitespace::TTokenWhitespace(int32_t whitespaceCount, TTokenWhitespaceCharacter character,
                                   TTokenWhitespacePosition position)
    : WhitespaceCount(whitespaceCount), Character(character), Position(position) {
    if (WhitespaceCount < 1)
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"WhitespaceCount", WhitespaceCount, int32_t(1),
                                                           std::numeric_limits<int32_t>::max()});
}

TTokenName::TTokenName(std::u16string name, std::u16string sheet, std::u16string externalFile)
    : Name(std::move(name)), Sheet(std::move(sheet)), ExternalFile(std::move(externalFile)) {
    if (Name.empty()) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Name"});
    // Names of other books and of DDE and OLE links follow their own rules.
    bool builtIn = false;
    // The test for an external book comes first, so IsValidName is not asked about such names; the
    // flag it fills in is not used here.
    if (ExternalFile.empty() && !TXlsNamedRange::IsValidName(Name, builtIn))
        TbuMessages::RaiseError(TTbuErr::InvalidRangeName, {Name});
}

TTokenData::TTokenData(TFormulaValue data) : Data(std::move(data)) {
    if (Data.ValueKind() == fvEmpty) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Data"});
}

TTokenDataArray::TTokenDataArray(TFormulaValueArray2 data) : Data(std::move(data)) {
    if (!Data) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Data"});
}

// ---- the list ----

TTokenList::TTokenList(const TTokenList& other) {
    FItems.reserve(other.FItems.size());
    // Cloning gives the copy tokens of its own, so changing one list through GetItem leaves the
    // other as it was.
    for (const auto& t : other.FItems) FItems.push_back(t->Clone());
}

TTokenList& TTokenList::operator=(const TTokenList& other) {
    // The full copy is built first and then move-assigned, so a Clone that throws leaves the old
    // contents in place.
    if (this != &other) *this = TTokenList(other);
    return *this;
}

size_t TTokenList::CheckedIndex(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return static_cast<size_t>(index);
}

void TTokenList::SetItem(int32_t index, std::unique_ptr<TToken> token) {
    if (!token) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Token"});
    FItems[CheckedIndex(index)] = std::move(token);
}

void TTokenList::Add(std::unique_ptr<TToken> token) {
    if (!token) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Token"});
    FItems.push_back(std::move(token));
}

void TTokenList::Insert(int32_t index, std::unique_ptr<TToken> token) {
    if (!token) TbuMessages::RaiseError(TTbuErr::NullParameter, {u"Token"});
    // Count itself is allowed and appends: with 3 tokens, 0..3 are accepted and 4 raises.
    if (index < 0 || index > Count()) RaiseIndexOutOfBounds();
    FItems.insert(FItems.begin() + index, std::move(token));
}

void TTokenList::Delete(int32_t index) { FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(CheckedIndex(index))); }

} // namespace tabulo
