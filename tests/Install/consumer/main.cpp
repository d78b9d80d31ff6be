// tabulo-consumer FILE ROW COL: prints what that cell of the first sheet displays.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <tabulo/Utf.h>
#include <tabulo/XlsFile.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: tabulo-consumer FILE ROW COL\n", stderr);
        return 2;
    }
    try {
        tabulo::TXlsFile xls;
        xls.Open(argv[1]);
        xls.SetActiveSheet(1);
        std::puts(tabulo::ToUtf8(xls.GetStringFromCell(std::atoi(argv[2]), std::atoi(argv[3])).Value).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
