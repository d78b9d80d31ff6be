#pragma once
// Reads a dBASE table back through an independent reader (python3-dbfread) and gives what it saw
// as lines: a version line, one "field NAME T len dec" line per field, then one JSON array per record.
#include <filesystem>
#include <string>
#include <vector>

namespace tabulo::test {

// reader: "dbfread", or "dbf" for the second independent reader (python3-dbf), which gives the same
// lines for a table both read alike.
std::vector<std::string> DumpDbf(const std::filesystem::path& table, const std::string& reader = "dbfread");

} // namespace tabulo::test
