// tabulo-csv [--password P] [--sheet N|NAME] [--list] FILE
//
// Prints what one sheet displays (the active sheet unless --sheet names one; N is 1-based) as CSV:
// rows 1 to RowCount, ColCount fields each. With --list, the sheet names one per line. A file the
// library refuses gives its message on stderr and exit status 1. Every report of the load (what the
// loaders left out or kept in another form) is one line on stderr, "FILE: report"; a workbook
// that opened still gives exit status 0.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <tabulo/LoadReports.h>
#include <tabulo/Utf.h>
#include <tabulo/XlsFile.h>

#include "tools/CsvWriter.h"

namespace {

int Usage() {
    std::fputs("usage: tabulo-csv [--password P] [--sheet N|NAME] [--list] FILE\n", stderr);
    return 2;
}

bool IsNumber(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tabulo;
    std::string password, sheet, file;
    bool hasPassword = false, list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--password" && i + 1 < argc) {
            password = argv[++i];
            hasPassword = true;
        } else if (a == "--sheet" && i + 1 < argc) {
            sheet = argv[++i];
        } else if (a == "--list") {
            list = true;
        } else if (a.rfind("--", 0) == 0 || !file.empty()) {
            return Usage();
        } else {
            file = a;
        }
    }
    if (file.empty()) return Usage();

    TLoadReportCollector collector;
    const auto sayReports = [&] {
        for (const TLoadReport& r : collector.Take())
            std::fprintf(stderr, "%s: %s\n", file.c_str(), ToUtf8(r.OneLine()).c_str());
    };
    try {
        TXlsFile xls;
        if (hasPassword) xls.Protection().SetOpenPassword(FromUtf8(password));
        xls.Open(std::filesystem::path(file));
        std::string out;
        if (list) {
            for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
                out += ToUtf8(xls.GetSheetName(s));
                out += '\n';
            }
        } else {
            if (IsNumber(sheet)) xls.SetActiveSheet(std::stoi(sheet));
            else if (!sheet.empty()) xls.SetActiveSheetByName(FromUtf8(sheet));
            const int32_t rows = xls.RowCount();
            const int32_t cols = xls.ColCount();
            // Fields go straight into the output buffer: a line of its own would be copied once more.
            out.reserve((1 << 20) + (1 << 16));
            for (int32_t r = 1; r <= rows; ++r) {
                for (int32_t c = 1; c <= cols; ++c) {
                    if (c > 1) out += ',';
                    AppendCsvField(out, xls.GetStringFromCell(r, c).Value);
                }
                out += "\r\n";
                if (out.size() > (1 << 20)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        sayReports();
        return 0;
    } catch (const Exception& e) {
        sayReports();
        std::fprintf(stderr, "%s\n", ToUtf8(e.Message()).c_str());
    } catch (const std::exception& e) {
        sayReports();
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
