#pragma once
// Names of another workbook belong to the book or to one of its sheets: "[b.xls]S1!Rate" and
// "b.xls!Rate" are two names, as they are in that book.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/XlsAdapter/Model/ExternalReferences.h"

namespace tabulo {

// A link's items are the texts its server answers to, letter case included: "ABC.SON" and
// "abc.SON" are two items of one link.
inline int32_t FindOrAddLinkItem(TReferences& refs, int32_t supBook, std::u16string_view name) {
    // The references hand out their books read-only; the items of a link are this workbook's own
    // to add.
    auto& names = const_cast<TSupBookRecord&>(refs.SupBook(supBook)).ExternNames;
    const TExternNameRecord* other = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string text = names[i]->Name();
        if (text == name) return static_cast<int32_t>(i);
        if (!other && EqualsLowerCase(text, name)) other = names[i].get();
    }
    if (!other) return refs.FindOrAddExternName(supBook, name);
    names.push_back(other->IsDdeItem() ? TExternNameRecord::CreateDdeItem(name, false, true, false)
                                       : TExternNameRecord::CreateOleItem(name, false, true, false));
    return static_cast<int32_t>(names.size() - 1);
}

// The 0-based index of the name under the book of the entry: for another workbook, in the scope
// of the entry's one sheet, or of the book for an entry without sheets; appended in that scope when
// missing.
inline int32_t FindOrAddScopedExternName(TReferences& refs, int32_t externSheet, std::u16string_view name) {
    const TExternRef ref = refs.ExternRef(externSheet);
    const TSupBookKind kind = refs.SupBook(ref.SupBook).Kind();
    if (kind == TSupBookKind::Link) return FindOrAddLinkItem(refs, ref.SupBook, name);
    const bool oneSheet = ref.FirstSheet == ref.LastSheet && ref.FirstSheet >= 0 &&
                          ref.FirstSheet < TReferences::BookWithoutSheet;
    const bool book = ref.FirstSheet == TReferences::BookWithoutSheet && ref.LastSheet == ref.FirstSheet;
    if (kind != TSupBookKind::ExternalBook || (!oneSheet && !book))
        return refs.FindOrAddExternName(ref.SupBook, name);
    const int32_t scope = book ? 0 : ref.FirstSheet + 1;
    // The references hand out their books read-only; the names of another book are this
    // workbook's own to add.
    auto& names = const_cast<TSupBookRecord&>(refs.SupBook(ref.SupBook)).ExternNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i]->SheetIndex() == scope && EqualsLowerCase(names[i]->Name(), name))
            return static_cast<int32_t>(i);
    names.push_back(book ? TExternNameRecord::CreateReferenceError(name)
                         : TExternNameRecord::CreateForSheet(scope, name));
    return static_cast<int32_t>(names.size() - 1);
}

} // namespace tabulo
