#pragma once
// The small workbook-wide option records (calculation settings, template, backup and the like)
// that every binary generation stores in one layout.
#include <cstdint>
#include <span>

namespace tabulo {

class TWorkbookGlobals;

// Stores the option the record holds in the globals; false when id is no such record.
bool LoadWorkbookOptionRecord(TWorkbookGlobals& globals, int32_t id, std::span<const uint8_t> body);

} // namespace tabulo
