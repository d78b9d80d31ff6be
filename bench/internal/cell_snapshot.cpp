// Prints what every cell of every sheet displays, with its colour and XF, one line a cell, so that
// two builds of the reader can be compared byte for byte (diff the outputs):
//
//   bench_cell_snapshot [--passwords FILE.tsv] FILE|FOLDER...
//
// A folder stands for the workbooks in it, in name order. Each line is FILE, sheet (1-based),
// row, column, XF, the colour (ARGB and empty marker in hex) and the text with backslash, tab and
// line breaks escaped. A workbook the reader refuses gives one line with its message. Cells
// without an XF and without text are left out.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <tabulo/Utf.h>
#include <tabulo/XlsFile.h>

namespace {

std::map<std::string, std::string> ReadPasswords(const std::string& path) {
    std::map<std::string, std::string> result;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) result[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return result;
}

void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

void Snapshot(const std::filesystem::path& file, const std::map<std::string, std::string>& passwords) {
    using namespace tabulo;
    const std::string name = file.filename().string();
    std::string out;
    try {
        TXlsFile xls;
        const auto pw = passwords.find(name);
        if (pw != passwords.end() && !pw->second.empty()) xls.Protection().SetOpenPassword(FromUtf8(pw->second));
        xls.Open(file);
        for (int32_t s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            const int32_t rows = xls.RowCount();
            const int32_t cols = xls.CellColCount();
            for (int32_t r = 1; r <= rows; ++r) {
                for (int32_t c = 1; c <= cols; ++c) {
                    TUIColor color = TUIColor::Empty();
                    int32_t xf = -1;
                    const std::string text = ToUtf8(xls.GetStringFromCell(r, c, color, xf).Value);
                    if (xf < 0 && text.empty()) continue;
                    char head[160];
                    std::snprintf(head, sizeof head, "%s\t%d\t%d\t%d\t%d\t%08x/%x\t", name.c_str(), s, r, c, xf,
                                  static_cast<unsigned>(color.ARGB), static_cast<unsigned>(color.EmptyMarker));
                    out += head;
                    AppendEscaped(out, text);
                    out += '\n';
                }
                if (out.size() > (1 << 20)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
            }
        }
    } catch (const Exception& e) {
        out += name + "\terror\t" + ToUtf8(e.Message()) + "\n";
    } catch (const std::exception& e) {
        out += name + "\terror\t" + e.what() + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> passwords;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--passwords" && i + 1 < argc) {
            passwords = ReadPasswords(argv[++i]);
            continue;
        }
        if (std::filesystem::is_directory(a)) {
            std::vector<std::filesystem::path> inFolder;
            for (const auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) inFolder.push_back(e.path());
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) {
        std::fputs("usage: bench_cell_snapshot [--passwords FILE.tsv] FILE|FOLDER...\n", stderr);
        return 2;
    }
    for (const auto& f : files) Snapshot(f, passwords);
    return 0;
}
