/*
 * Duplicates an add-in frame's content at two depths: both copies take the XML and the kind, but
 * one shares the parts object and the other clones it.
 */
#include "Source/XlsAdapter/Drawing/XlsxWebExtension.h"

namespace tabulo {

std::unique_ptr<TXlsxObjectExtension> TXlsxWebExtension::Clone() const {
    auto copy = std::make_unique<TXlsxWebExtension>(Xml, Parts);
    // The constructor sets WebExtensionKind, so the current Kind is carried over separately.
    copy->Kind = Kind;
    return copy;
}

std::unique_ptr<TXlsxObjectExtension> TXlsxWebExtension::CloneExtension() const {
    std::shared_ptr<TPartsAndRelationships> parts;
    if (Parts) parts = Parts->Clone();
    auto copy = std::make_unique<TXlsxWebExtension>(Xml, std::move(parts));
    copy->Kind = Kind;
    return copy;
}

} // namespace tabulo
