#include "common/DbfDump.h"

#include <cstdio>
#include <stdexcept>

namespace tabulo::test {

std::vector<std::string> DumpDbf(const std::filesystem::path& table) {
    std::filesystem::path script = std::filesystem::path(TABULO_SOURCE_DIR) / "tests" / "common" / "dbfdump.py";
    auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string cmd = "/usr/bin/python3 " + quote(script.string()) + " " + quote(table.string()) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) throw std::runtime_error("dbfread failed on " + table.string() + ":\n" + out);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t e = out.find('\n', start);
        if (e == std::string::npos) e = out.size();
        lines.push_back(out.substr(start, e - start));
        start = e + 1;
    }
    return lines;
}

} // namespace tabulo::test
