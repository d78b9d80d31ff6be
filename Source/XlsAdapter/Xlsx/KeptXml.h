#pragma once
// XML kept without being interpreted. AlternateContent wrappers are resolved on the way in: the
// fallback content stays in their place and the choices are dropped.
#include <string>
#include <string_view>

#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

// The kept text with every AlternateContent replaced by its fallback content.
std::u16string StripAlternateContent(std::u16string_view xml);

// The record that keeps an element's outer XML.
TRecordPtr<TFutureStorageRecord> MakeKeptXmlRecord(std::u16string_view xml);

} // namespace tabulo
