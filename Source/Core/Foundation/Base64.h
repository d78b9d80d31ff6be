#pragma once
// Base64 text (standard alphabet, "=" padding) with a CR LF after every 76 characters.
#include <string>

#include "Source/Core/Foundation/BitOps.h"

namespace tabulo {

// Appends the Base64 text of bytes to writer; a line break follows every 19th complete 3-byte group,
// the last one included.
void Base64EncodeToWriter(std::u16string& writer, TByteSpan bytes);
std::u16string Base64Encode(TByteSpan bytes);

} // namespace tabulo
