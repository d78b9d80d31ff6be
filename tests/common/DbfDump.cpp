/*
 * Runs the Python reader script on a table and splits its output into lines, throwing with that
 * output when the script's status is not 0.
 */
#include "common/DbfDump.h"

#include "common/TestUtil.h"

#include <stdexcept>

namespace tabulo::test {

std::vector<std::string> DumpDbf(const std::filesystem::path& table, const std::string& reader) {
    int rc = 0;
    const std::string out = RunPython("tests/common/dbfdump.py", {table.string(), reader}, &rc);
    if (rc != 0) throw std::runtime_error(reader + " failed on " + table.string() + ":\n" + out);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t e = out.find('\n', start);
        // A last line without a line break is kept too.
        if (e == std::string::npos) e = out.size();
        lines.push_back(out.substr(start, e - start));
        start = e + 1;
    }
    return lines;
}

} // namespace tabulo::test
