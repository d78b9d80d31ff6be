#pragma once
// Drawing objects carry hyperlinks and passwords in the binary forms the sheet records use. The
// drawing code reaches the sheet model's readers for them through this factory, so that it does
// not depend on the record classes; one instance serves the whole process.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "Source/XlsAdapter/Model/HyperLinks.h"

namespace tabulo {

class THLinkFactory {
public:
    virtual ~THLinkFactory() = default;
    // The link of an HLINK body (range included); false, with an empty link, for a damaged body.
    virtual bool GetHyperLink(std::span<const uint8_t> bytes, THyperLink& link) const = 0;
    // The 16-bit verifier of a password; adapter error 53 from 16 characters on.
    virtual uint16_t PasswordHash(std::u16string_view text) const = 0;

    // The registered instance; internal error when none is.
    static const THLinkFactory& Instance();
    // Replaces (and frees) the registered instance; null leaves none.
    static void Register(std::unique_ptr<THLinkFactory> factory);
};

// The factory registered when the program starts.
class THLinkFactoryImpl : public THLinkFactory {
public:
    bool GetHyperLink(std::span<const uint8_t> bytes, THyperLink& link) const override;
    uint16_t PasswordHash(std::u16string_view text) const override;
};

} // namespace tabulo
