#include "BiffTestUtil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/TestUtil.h"

namespace tabulo::test {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> CorpusXlsFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path corpus = CorpusDir();
    if (corpus.empty()) return files;
    for (const char* sub : {"excel/files", "formats/files"}) {
        for (const auto& e : std::filesystem::directory_iterator(corpus / sub)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".xls") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, TOracleFile> RunOleOracle(const std::vector<std::filesystem::path>& files) {
    std::map<std::string, TOracleFile> result;
    std::string command = "/usr/bin/python3 '" TABULO_SOURCE_DIR "/tests/Biff/ole_oracle.py'";
    for (const auto& f : files) command += " '" + f.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    TOracleFile* current = nullptr;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields[0] == "FILE" && fields.size() == 3) {
            current = &result[fields[1]];
            current->Kind = fields[2];
        } else if (fields[0] == "STREAM" && fields.size() == 4 && current) {
            current->Streams[fields[1]] = {std::stoll(fields[2]), fields[3]};
        }
    }
    return result;
}

std::string Fnv1a64Hex(const std::vector<uint8_t>& data) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : data) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string OraclePath(const std::u16string& streamPath) {
    // Drop "\0Root Entry".
    std::vector<std::u16string> parts;
    size_t start = 1;
    while (true) {
        const size_t zero = streamPath.find(u'\0', start);
        parts.push_back(streamPath.substr(start, zero == std::u16string::npos ? std::u16string::npos : zero - start));
        if (zero == std::u16string::npos) break;
        start = zero + 1;
    }
    std::string out;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) out += '/';
        std::u16string escaped;
        for (char16_t c : parts[i]) {
            if (c < 0x20) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
                for (const char* p = hex; *p; ++p) escaped += static_cast<char16_t>(*p);
            } else {
                escaped += c;
            }
        }
        out += U8(escaped);
    }
    return out;
}

TCompoundBuilder::TCompoundBuilder(int32_t sectorShift) : FShift(sectorShift) {
    Header.assign(static_cast<size_t>(SectorSize()), 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, Header.begin());
    Header[24] = 0x3E;
    Header[26] = sectorShift == 9 ? 3 : 4;
    Header[28] = 0xFE;
    Header[29] = 0xFF;
    Header[30] = static_cast<uint8_t>(sectorShift);
    Header[32] = 6;
    SetHeaderU32(56, 4096);
    SetHeaderU32(60, 0xFFFFFFFEu);
    SetHeaderU32(68, 0xFFFFFFFEu);
    for (int32_t i = 0; i < 109; ++i) SetHeaderU32(76 + 4 * i, 0xFFFFFFFFu);
}

void TCompoundBuilder::SetHeaderU32(int32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) Header[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(v >> (8 * i));
}

void TCompoundBuilder::SetU32(int32_t sector, int32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        Sectors[static_cast<size_t>(sector)][static_cast<size_t>(offset + i)] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t TCompoundBuilder::AddSector() {
    Sectors.emplace_back(static_cast<size_t>(SectorSize()), 0);
    return static_cast<int32_t>(Sectors.size()) - 1;
}

void TCompoundBuilder::SetEntry(int32_t sector, int32_t slot, const std::u16string& name, uint8_t type,
                                int32_t left, int32_t right, int32_t child, int32_t start, uint32_t size) {
    std::vector<uint8_t>& s = Sectors[static_cast<size_t>(sector)];
    const size_t base = static_cast<size_t>(slot) * 128;
    std::fill(s.begin() + static_cast<long>(base), s.begin() + static_cast<long>(base + 128), 0);
    for (size_t i = 0; i < name.size() && i < 31; ++i) {
        s[base + 2 * i] = static_cast<uint8_t>(name[i]);
        s[base + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    s[base + 64] = static_cast<uint8_t>(name.empty() ? 0 : 2 * (name.size() + 1));
    s[base + 66] = type;
    s[base + 67] = 1;
    SetU32(sector, static_cast<int32_t>(base) + 68, static_cast<uint32_t>(left));
    SetU32(sector, static_cast<int32_t>(base) + 72, static_cast<uint32_t>(right));
    SetU32(sector, static_cast<int32_t>(base) + 76, static_cast<uint32_t>(child));
    SetU32(sector, static_cast<int32_t>(base) + 116, static_cast<uint32_t>(start));
    SetU32(sector, static_cast<int32_t>(base) + 120, size);
}

std::vector<uint8_t> TCompoundBuilder::Bytes() const {
    std::vector<uint8_t> out(Header);
    for (const auto& s : Sectors) out.insert(out.end(), s.begin(), s.end());
    return out;
}

} // namespace tabulo::test
