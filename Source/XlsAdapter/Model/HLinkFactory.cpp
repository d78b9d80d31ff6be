#include "Source/XlsAdapter/Model/HLinkFactory.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"

namespace tabulo {

namespace {

// The accessor lives in this file, so that whoever asks for the factory also links the code that
// registers it.
std::unique_ptr<THLinkFactory>& Registered() {
    static std::unique_ptr<THLinkFactory> factory;
    return factory;
}

const bool DefaultRegistered = [] {
    THLinkFactory::Register(std::make_unique<THLinkFactoryImpl>());
    return true;
}();

} // namespace

const THLinkFactory& THLinkFactory::Instance() {
    (void)DefaultRegistered;
    const auto& factory = Registered();
    if (!factory) XlsMessages::RaiseError(TXlsErr::InternalError);
    return *factory;
}

void THLinkFactory::Register(std::unique_ptr<THLinkFactory> factory) { Registered() = std::move(factory); }

bool THLinkFactoryImpl::GetHyperLink(std::span<const uint8_t> bytes, THyperLink& link) const {
    link.Clear();
    const TRecordPtr<THLinkRecord> record = THLinkRecord::CreateFromBiff(bytes);
    if (!record) return false;
    link = record->GetHyperLink();
    return true;
}

uint16_t THLinkFactoryImpl::PasswordHash(std::u16string_view text) const { return XorPasswordVerifier(text); }

} // namespace tabulo
