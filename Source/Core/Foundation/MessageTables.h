#pragma once
// The numbered message tables: core (TbuErr 0..208), adapter (XlsErr 0..106), TbuMessage (0..3)
// and CondFmtError (0..13). Read them only through TbuMessages / XlsMessages.
namespace tabulo {

inline constexpr int CoreMessageCount = 209;
inline constexpr int AdapterMessageCount = 107;
inline constexpr int TbuMessageCount = 4;
inline constexpr int CondFmtErrorCount = 14;

extern const char16_t* const CoreMessageTable[CoreMessageCount];
extern const char16_t* const AdapterMessageTable[AdapterMessageCount];
extern const char16_t* const TbuMessageTable[TbuMessageCount];
extern const char16_t* const CondFmtErrorTable[CondFmtErrorCount];

} // namespace tabulo
