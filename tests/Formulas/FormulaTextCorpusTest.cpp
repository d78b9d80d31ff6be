// Every cell formula of the xlsx workbooks in the shared corpus: parsed as the xlsx reader parses
// it, then written back in file form, must give the text the file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FormulaTestWorkbook.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaTextOutput.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

std::string ReadEntry(TZippyReader& zip, const TZipFileInfo& entry) {
    auto s = zip.OpenEntry(entry);
    std::vector<uint8_t> bytes = StreamReadToEnd(*s);
    return std::string(bytes.begin(), bytes.end());
}

std::string XmlUnescape(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            r += s[i];
            continue;
        }
        size_t end = s.find(';', i);
        if (end == std::string_view::npos) {
            r += s[i];
            continue;
        }
        std::string_view ent = s.substr(i + 1, end - i - 1);
        if (ent == "amp") r += '&';
        else if (ent == "lt") r += '<';
        else if (ent == "gt") r += '>';
        else if (ent == "quot") r += '"';
        else if (ent == "apos") r += '\'';
        else if (!ent.empty() && ent[0] == '#') {
            unsigned long cp = ent.size() > 1 && ent[1] == 'x' ? std::stoul(std::string(ent.substr(2)), nullptr, 16)
                                                               : std::stoul(std::string(ent.substr(1)));
            r += ToUtf8(std::u16string(1, char16_t(cp)));
        } else {
            r += s.substr(i, end - i + 1);
        }
        i = end;
    }
    return r;
}

// The texts of the <f> elements of a worksheet part (shared-formula children have none).
std::vector<std::string> CellFormulas(const std::string& xml) {
    std::vector<std::string> result;
    size_t pos = 0;
    while ((pos = xml.find("<f", pos)) != std::string::npos) {
        char next = pos + 2 < xml.size() ? xml[pos + 2] : 0;
        if (next != '>' && next != ' ') {
            pos += 2;
            continue;
        }
        size_t close = xml.find('>', pos);
        if (close == std::string::npos) break;
        if (xml[close - 1] == '/') {
            pos = close;
            continue;
        }
        size_t end = xml.find("</f>", close);
        if (end == std::string::npos) break;
        result.push_back(XmlUnescape(std::string_view(xml).substr(close + 1, end - close - 1)));
        pos = end;
    }
    return result;
}

} // namespace

TEST(FormulaTextCorpus, XlsxFormulasRoundTrip) {
    TABULO_REQUIRE_CORPUS();
    int total = 0, same = 0, failed = 0;
    std::vector<std::string> samples;
    for (const auto& file : std::filesystem::directory_iterator(test::CorpusDir() / "excel" / "files")) {
        std::string ext = file.path().extension().string();
        if (ext != ".xlsx" && ext != ".xlsm") continue;
        TZippyReader zip;
        try {
            zip.Open(std::make_unique<TFileStream>(file.path(), TFileStream::TMode::OpenRead));
        } catch (const std::exception&) {
            continue; // encrypted packages are compound files
        }
        test::TFormulaTestWorkbook wb;
        // The sheet names, so that references come back in the workbook's own spelling.
        wb.Sheets.clear();
        if (const TZipFileInfo* book = zip.Entries().Find(u"xl/workbook.xml")) {
            std::string xml = ReadEntry(zip, *book);
            size_t pos = 0;
            while ((pos = xml.find("<sheet ", pos)) != std::string::npos) {
                size_t n = xml.find(" name=\"", pos);
                size_t close = xml.find('>', pos);
                if (n == std::string::npos || n > close) break;
                size_t end = xml.find('"', n + 7);
                wb.Sheets.push_back(FromUtf8(XmlUnescape(std::string_view(xml).substr(n + 7, end - n - 7))));
                pos = close;
            }
        }
        std::string lastFile;
        for (int32_t i = 0; i < zip.Entries().Count(); ++i) {
            const TZipFileInfo& entry = zip.Entries().Items(i);
            std::string name = ToUtf8(entry.Name);
            if (name.rfind("xl/worksheets/sheet", 0) != 0) continue;
            for (const std::string& f : CellFormulas(ReadEntry(zip, entry))) {
                ++total;
                std::u16string text = FromUtf8(f);
                try {
                    TPendingStructRefList pending;
                    TFormulaConvertTextToInternal p(wb, 1, u"=" + text, true);
                    p.SetFileReadingMode(&pending);
                    p.Parse();
                    auto list = p.GetParsedTokens();
                    pending.ResolveAll(wb);
                    TFormulaTextOptions o;
                    o.FileForm = true;
                    o.Workbook = &wb;
                    std::u16string back = TFormulaConvertInternalToText::TokensToText(*list, o);
                    if (back == text) ++same;
                    else if (samples.size() < 40 && lastFile != file.path().string() && (lastFile = file.path().string(), true))
                        samples.push_back(file.path().filename().string() + ": " + f + "  ->  " + ToUtf8(back));
                } catch (const Exception& e) {
                    ++failed;
                    if (samples.size() < 40 && lastFile != file.path().string() && (lastFile = file.path().string(), true))
                        samples.push_back(file.path().filename().string() + ": " + f + "  !!  " + ToUtf8(e.Message()));
                }
            }
        }
    }
    double rate = total ? double(same) / total : 1.0;
    std::printf("xlsx formulas: %d, same text back: %d (%.2f%%), failed to parse: %d\n", total, same, rate * 100, failed);
    for (const auto& s : samples) std::printf("  %s\n", s.c_str());
    EXPECT_GT(total, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GE(rate, 1.0); // every formula of the corpus comes back as the file holds it
}
