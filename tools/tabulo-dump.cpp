// tabulo-dump [--password P] [--sheet N|NAME] [--cells [--tokens]] [--virtual] [--recovery]
//             [--check-formulas [--formula-bytes]] [--pretty] [--edit "OPS"]
//             [--text [--delimiter C] [--encoding CODEPAGE] [--keep-text]] [--macro-project DIR] FILE...
//
// Prints what the model holds of each workbook as one JSON document per line (JSON Lines), or
// indented with --pretty. A file the library refuses gives an error document; the other files are
// still dumped, and the exit status is 1. tools/README.md lists the keys. Every report of a load
// (what the loaders left out or kept in another form) is also one line on stderr, "FILE: report";
// a workbook that opened still gives exit status 0.
//
// --macro-project DIR also writes the macro project of each workbook that has one, as
// GetVbaProject gives it, to DIR/NAME.vba (NAME the file's name), for an independent reader to
// look into (the dump shows only its size and SHA-1).
//
// The sanitizer build of the tests also takes TABULO_DUMP_FAULT="leak:NAME" or "crash:NAME" from
// the environment: after dumping a workbook whose file name is NAME it leaks a block (which the
// leak check reports at exit) or crashes once every document is printed. The tests of the scripts
// that dump many workbooks in one run prove with it that such a finding reaches them and is laid
// at the right workbook; a release build has no such switch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <tabulo/LoadReports.h>
#include <tabulo/ModelDump.h>
#include <tabulo/Utf.h>
#include <tabulo/XlsFile.h>

namespace {

int Usage() {
    std::fputs("usage: tabulo-dump [--password P] [--sheet N|NAME] [--cells [--tokens]] [--virtual] [--recovery]\n"
               "                   [--check-formulas [--formula-bytes]] [--pretty] [--edit \"OPS\"]\n"
               "                   [--text [--delimiter C] [--encoding CODEPAGE] [--keep-text]]\n"
               "                   [--macro-project DIR] FILE...\n",
               stderr);
    return 2;
}

// Writes the macro project of file to dir/NAME.vba; nothing when it has none or cannot be opened.
void WriteMacroProject(const std::filesystem::path& file, const std::filesystem::path& dir,
                       const std::optional<std::u16string>& password) {
    using namespace tabulo;
    try {
        TXlsFile xls;
        if (password) xls.Protection().SetOpenPassword(*password);
        xls.Open(file);
        const std::vector<uint8_t> bytes = xls.GetVbaProject();
        if (bytes.empty()) return;
        std::ofstream out(dir / (file.filename().string() + ".vba"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } catch (const std::exception&) {
        // The dump has told what the file gives.
    }
}

#ifdef TABULO_DUMP_FAULTS
// The leaked block's address, masked so that the leak check finds no pointer to it.
std::uintptr_t gLeakedBlock = 0;

// Plants the fault TABULO_DUMP_FAULT names for this file: leaks a block now, or says to crash at
// the end.
void PlantDumpFault(const std::string& file, bool& crashAtEnd) {
    const char* fault = std::getenv("TABULO_DUMP_FAULT");
    if (fault == nullptr) return;
    const std::string wanted = fault;
    const std::size_t colon = wanted.find(':');
    if (colon == std::string::npos || std::filesystem::path(file).filename().string() != wanted.substr(colon + 1)) return;
    const std::string kind = wanted.substr(0, colon);
    if (kind == "leak") {
        void* block = std::malloc(64);
        std::memset(block, 0, 64);
        gLeakedBlock ^= reinterpret_cast<std::uintptr_t>(block) ^ static_cast<std::uintptr_t>(0x5a5a5a5a5a5a5a5aULL);
    } else if (kind == "crash") {
        crashAtEnd = true;
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    using namespace tabulo;
    std::optional<std::u16string> password;
    TModelDumpOptions options;
    std::vector<std::string> files;
    std::string macroDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--password" && i + 1 < argc) password = FromUtf8(argv[++i]);
        else if (a == "--sheet" && i + 1 < argc) options.Sheet = FromUtf8(argv[++i]);
        else if (a == "--cells") options.Cells = true;
        else if (a == "--tokens") options.Tokens = true;
        else if (a == "--virtual") options.Virtual = true;
        else if (a == "--recovery") options.Recovery = true;
        else if (a == "--check-formulas") options.CheckFormulas = true;
        else if (a == "--formula-bytes") options.FormulaBytes = options.CheckFormulas = true;
        else if (a == "--pretty") options.Pretty = true;
        else if (a == "--edit" && i + 1 < argc) options.Edit = FromUtf8(argv[++i]);
        else if (a == "--text") options.Text = true;
        else if (a == "--keep-text") options.KeepText = true;
        else if (a == "--macro-project" && i + 1 < argc) macroDir = argv[++i];
        else if (a == "--delimiter" && i + 1 < argc) {
            const std::u16string d = FromUtf8(argv[++i]);
            if (d.size() != 1) return Usage();
            options.TextDelimiter = d[0];
        } else if (a == "--encoding" && i + 1 < argc) {
            const std::string e = argv[++i];
            if (e.empty() || e.find_first_not_of("0123456789") != std::string::npos || e.size() > 6) return Usage();
            options.TextCodePage = std::stoi(e);
        }
        else if (a.rfind("--", 0) == 0) return Usage();
        else files.push_back(a);
    }
    if (files.empty()) return Usage();

    std::ios::sync_with_stdio(false);
    bool ok = true;
    [[maybe_unused]] bool crashAtEnd = false;
    for (const std::string& file : files) {
#ifdef TABULO_DUMP_FAULTS
        PlantDumpFault(file, crashAtEnd);
#endif
        std::vector<TLoadReport> reports;
        ok = DumpWorkbookFile(std::filesystem::path(file), FromUtf8(file), password, options, std::cout, &reports) && ok;
        std::cout.flush();
        for (const TLoadReport& r : reports) std::fprintf(stderr, "%s: %s\n", file.c_str(), ToUtf8(r.OneLine()).c_str());
        if (!macroDir.empty()) WriteMacroProject(std::filesystem::path(file), std::filesystem::path(macroDir), password);
    }
#ifdef TABULO_DUMP_FAULTS
    if (crashAtEnd) {
        std::fflush(stdout);
        std::abort();
    }
#endif
    return ok ? 0 : 1;
}
