/*
 * Filters a token list down to one operand and an optional sign, then matches that operand by its
 * dynamic type; value is written only when the answer is true.
 */
#include "Source/Core/Formulas/TokenConstants.h"

#include <vector>

#include "Source/Core/Formulas/DataTokens.h"

namespace tabulo {

bool ConstantOfTokens(const TParsedTokenList* tokens, TCellValue& value) {
    if (!tokens) return false;
    std::vector<const TBaseParsedToken*> items;
    for (int32_t i = 0; i < tokens->Count(); ++i) {
        const TBaseParsedToken* t = tokens->GetItem(i);
        if (t && (t->GetId() == 0x15 || t->GetId() == 0x19)) continue; // parentheses, spaces
        // A null entry is kept, so it makes the answer false instead of being skipped.
        items.push_back(t);
    }
    bool negate = false;
    // The sign comes after its operand: 5 followed by 0x13 gives -5. A second sign leaves three
    // items, so the answer is false.
    if (items.size() == 2 && items[1] && (items[1]->GetId() == 0x13 || items[1]->GetId() == 0x12)) {
        negate = items[1]->GetId() == 0x13;
        items.pop_back();
    }
    if (items.size() != 1 || !items[0]) return false;
    const TBaseParsedToken* t = items[0];
    if (const auto* n = dynamic_cast<const TNumDataToken*>(t)) value = TCellValue(negate ? -n->Value : n->Value);
    else if (const auto* i = dynamic_cast<const TIntDataToken*>(t))
        value = TCellValue(negate ? -double(i->Value) : double(i->Value));
    else if (const auto* s = dynamic_cast<const TStrDataToken*>(t); s && !negate) value = TCellValue(s->Value);
    else if (const auto* b = dynamic_cast<const TBoolDataToken*>(t); b && !negate) value = TCellValue(b->Value);
    else return false;
    return true;
}

} // namespace tabulo
