#pragma once
// The content of a graphic frame that holds an add-in (a web extension): its XML and the package
// parts of the add-in, kept so that they can be written again.
#include <memory>
#include <string>

#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Model/KeptParts.h"

namespace tabulo {

class TXlsxWebExtension final : public TXlsxObjectExtension {
public:
    static constexpr int32_t WebExtensionKind = 5;
    TXlsxWebExtension(std::u16string xml, std::shared_ptr<TPartsAndRelationships> parts)
        : TXlsxObjectExtension(std::move(xml), WebExtensionKind), Parts(std::move(parts)) {}

    // Null when the add-in brought no parts.
    std::shared_ptr<TPartsAndRelationships> Parts;

    // Shares the parts with this extension.
    std::unique_ptr<TXlsxObjectExtension> Clone() const override;
    // With a copy of the parts of its own.
    std::unique_ptr<TXlsxObjectExtension> CloneExtension() const override;
};

} // namespace tabulo
