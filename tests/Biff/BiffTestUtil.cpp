/*
 * Supports the tests from two sides: it turns the text a Python script prints about files into
 * maps that can be compared, and it assembles compound files in memory. The hash and path
 * functions produce strings in the form those maps use for their values and keys. BuildFile drives
 * a TCompoundBuilder in a fixed order: streams are split by size, their sectors are chained, the
 * directory is written, and the FAT follows once the number of sectors is known. The header fields
 * that depend on that number come last.
 */
#include "BiffTestUtil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/TestUtil.h"

namespace tabulo::test {

// Each output line is split at tabs and its first field picks the kind. STREAM and BIFF lines
// belong to the latest FILE line; those before the first FILE, and lines with another number of
// fields, are ignored.
std::map<std::string, TOracleFile> RunOleOracle(const std::vector<std::filesystem::path>& files) {
    std::map<std::string, TOracleFile> result;
    std::vector<std::string> args;
    for (const auto& f : files) args.push_back(f.string());
    const std::string text = test::RunPython("tests/Biff/ole_oracle.py", args);
    std::istringstream lines(text);
    std::string line;
    TOracleFile* current = nullptr;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t tab = line.find('\t', start);
            // On the last field tab is npos, so tab - start is still a huge count and substr stops
            // at the end of the line.
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields[0] == "FILE" && fields.size() == 3) {
            // The pointer stays good while further files are added, because std::map does not move
            // its values on insertion.
            current = &result[fields[1]];
            current->Kind = fields[2];
        } else if (fields[0] == "STREAM" && fields.size() == 4 && current) {
            current->Streams[fields[1]] = {std::stoll(fields[2]), fields[3]};
        } else if (fields[0] == "BIFF" && fields.size() == 4 && current) {
            current->Records[fields[1]] = {std::stoll(fields[2]), fields[3]};
        }
    }
    return result;
}

std::string Fnv1a64Hex(std::string_view data) {
    return Fnv1a64Hex(std::vector<uint8_t>(data.begin(), data.end()));
}

std::string Fnv1a64Hex(const std::vector<uint8_t>& data) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : data) {
        // XOR before multiply is what makes this FNV-1a rather than FNV-1; the product wraps
        // modulo 2^64.
        h ^= b;
        h *= 0x100000001B3ull;
    }
    // 16 hex digits and the terminating zero. The format keeps leading zeros, so equal hashes are
    // equal strings.
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string OraclePath(const std::u16string& streamPath) {
    // Drop "\0Root Entry".
    std::vector<std::u16string> parts;
    // Index 0 is the leading zero character. "\0Root Entry\0a\0b" splits into "Root Entry", "a"
    // and "b", and the loop below starts at part 1 to leave out the root. An empty path makes
    // substr throw, as 1 is past its end.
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
    // The major version has to agree with the sector size: 3 for 512-byte sectors, 4 for the
    // larger ones.
    Header[26] = sectorShift == 9 ? 3 : 4;
    Header[28] = 0xFE;
    Header[29] = 0xFF;
    Header[30] = static_cast<uint8_t>(sectorShift);
    Header[32] = 6;
    // Streams below this size live in the mini stream; BuildFile splits its streams at the same
    // 4096.
    SetHeaderU32(56, 4096);
    SetHeaderU32(60, 0xFFFFFFFEu);
    SetHeaderU32(68, 0xFFFFFFFEu);
    // Marks the header's 109 FAT sector slots as unused. The last one ends at byte 76 + 4 * 109 =
    // 512, so the header needs a sector of at least 512 bytes.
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
    // May reallocate Sectors, so a reference to a sector taken before this call must not be used
    // after it.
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
    // The length is in bytes and counts the terminating zero: "Book" gives 10. The name field has
    // 64 bytes, room for 31 characters and that zero.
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
    // The header fills one sector, so sector n starts at byte (n + 1) * SectorSize().
    std::vector<uint8_t> out(Header);
    for (const auto& s : Sectors) out.insert(out.end(), s.begin(), s.end());
    return out;
}

TCompoundBuilder BuildFile(const std::vector<TStreamSpec>& streams, int32_t shift) {
    TCompoundBuilder b(shift);
    const int32_t ss = b.SectorSize();
    const int32_t fat = b.AddSector();
    const int32_t dir = b.AddSector();
    std::vector<uint8_t> mini;
    std::vector<int32_t> miniFat;
    std::vector<int32_t> starts;
    for (const auto& s : streams) {
        if (s.Data.size() >= 4096) {
            // A placeholder until the large streams are chained below. It cannot be mistaken for a
            // mini stream start, which is 0 or more, or -2 for an empty stream.
            starts.push_back(-1);
            continue;
        }
        const int32_t first = static_cast<int32_t>(miniFat.size());
        const size_t count = (s.Data.size() + 63) / 64;
        for (size_t k = 0; k < count; ++k)
            miniFat.push_back(k + 1 < count ? static_cast<int32_t>(miniFat.size()) + 1 : -2);
        std::vector<uint8_t> padded = s.Data;
        padded.resize(count * 64, 0);
        mini.insert(mini.end(), padded.begin(), padded.end());
        starts.push_back(count ? first : -2);
    }
    // Sector 0 holds the first FAT sector; the FAT grows at the end of the file once the data is
    // laid out, with DIFAT sectors listing its sectors beyond the header's 109.
    std::vector<int32_t> fatEntries;
    // Entries skipped by the growth become -1, which marks a free sector.
    auto setFat = [&](int32_t sector, int32_t next) {
        if (fatEntries.size() <= static_cast<size_t>(sector)) fatEntries.resize(static_cast<size_t>(sector) + 1, -1);
        fatEntries[static_cast<size_t>(sector)] = next;
    };
    setFat(fat, -3);
    setFat(dir, -2);
    // Appends data as consecutive new sectors, links them in the FAT and returns the first. With
    // 512-byte sectors, 1000 bytes take two, the second ending in 24 zeros. Empty data adds no
    // sector and returns -2, the end-of-chain mark.
    auto chain = [&](const std::vector<uint8_t>& data) {
        const size_t count = (data.size() + ss - 1) / ss;
        const int32_t first = static_cast<int32_t>(b.Sectors.size());
        for (size_t k = 0; k < count; ++k) {
            const int32_t s = b.AddSector();
            std::copy(data.begin() + static_cast<long>(k * ss),
                      data.begin() + static_cast<long>(std::min(data.size(), (k + 1) * ss)),
                      b.Sectors[static_cast<size_t>(s)].begin());
            setFat(s, k + 1 < count ? s + 1 : -2);
        }
        return count ? first : -2;
    };
    int32_t miniFatStart = -2;
    if (!miniFat.empty()) {
        std::vector<uint8_t> bytes;
        for (int32_t v : miniFat)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        // Padding with 0xFF makes the unused entries read as -1, free.
        bytes.resize((bytes.size() + ss - 1) / ss * ss, 0xFF);
        miniFatStart = chain(bytes);
        b.SetHeaderU32(64, static_cast<uint32_t>(bytes.size() / ss));
    }
    b.SetHeaderU32(60, static_cast<uint32_t>(miniFatStart));
    const int32_t miniStart = chain(mini);
    for (size_t i = 0; i < streams.size(); ++i)
        if (starts[i] == -1) starts[i] = chain(streams[i].Data);
    // Directory: root, then the streams as a right-leaning sibling list.
    b.SetEntry(dir, 0, u"Root Entry", 5, -1, -1, streams.empty() ? -1 : 1, miniStart,
               static_cast<uint32_t>(mini.size()));
    for (size_t i = 0; i < streams.size(); ++i) {
        const int32_t slot = static_cast<int32_t>(i + 1);
        int32_t sector = dir;
        // The directory has a single sector and the root takes slot 0, so 512-byte sectors leave
        // slots 1 to 3.
        if (slot >= ss / 128) throw std::runtime_error("too many streams for the test builder");
        b.SetEntry(sector, slot, streams[i].Name, 2, -1, i + 1 < streams.size() ? slot + 1 : -1, -1, starts[i],
                   static_cast<uint32_t>(streams[i].Data.size()));
    }
    // Enough FAT sectors for every sector, themselves and the DIFAT sectors included.
    const int32_t perSector = ss / 4;
    const int32_t dataSectors = static_cast<int32_t>(b.Sectors.size());
    int32_t fatCount = 1, difatCount = 0;
    // Adding a FAT or DIFAT sector raises the number of sectors to cover, hence the loop.
    // dataSectors already counts the first FAT sector. With 128 entries per sector, 128 sectors
    // fit one FAT sector, while 129 need a second and make 130.
    while (dataSectors + (fatCount - 1) + difatCount > fatCount * perSector) {
        ++fatCount;
        // Rounds up, as a DIFAT sector lists perSector - 1 FAT sectors and keeps its last slot for
        // the link. With 127 per sector, 110 to 236 FAT sectors need one, 237 need two.
        difatCount = fatCount > 109 ? (fatCount - 109 + perSector - 2) / (perSector - 1) : 0;
    }
    std::vector<int32_t> fatSectors{fat};
    for (int32_t i = 1; i < fatCount; ++i) {
        fatSectors.push_back(b.AddSector());
        setFat(fatSectors.back(), -3);
    }
    std::vector<int32_t> difatSectors;
    for (int32_t i = 0; i < difatCount; ++i) {
        difatSectors.push_back(b.AddSector());
        setFat(difatSectors.back(), -4);
    }
    // Must follow the last setFat, so that the table fills its FAT sectors exactly and the tail is
    // marked free.
    fatEntries.resize(static_cast<size_t>(fatCount * perSector), -1);
    for (size_t i = 0; i < fatEntries.size(); ++i)
        b.SetU32(fatSectors[i / static_cast<size_t>(perSector)], static_cast<int32_t>(4 * (i % static_cast<size_t>(perSector))),
                 static_cast<uint32_t>(fatEntries[i]));
    for (int32_t i = 0; i < fatCount && i < 109; ++i) b.SetHeaderU32(76 + 4 * i, static_cast<uint32_t>(fatSectors[static_cast<size_t>(i)]));
    for (int32_t d = 0; d < difatCount; ++d) {
        const int32_t sector = difatSectors[static_cast<size_t>(d)];
        std::fill(b.Sectors[static_cast<size_t>(sector)].begin(), b.Sectors[static_cast<size_t>(sector)].end(), 0xFF);
        for (int32_t k = 0; k < perSector - 1; ++k) {
            // The header covers indexes 0 to 108. With 512-byte sectors, the first DIFAT sector
            // goes on at 109 and the second at 236.
            const int32_t index = 109 + d * (perSector - 1) + k;
            if (index < fatCount) b.SetU32(sector, 4 * k, static_cast<uint32_t>(fatSectors[static_cast<size_t>(index)]));
        }
        b.SetU32(sector, 4 * (perSector - 1), d + 1 < difatCount ? static_cast<uint32_t>(difatSectors[static_cast<size_t>(d) + 1]) : 0xFFFFFFFEu);
    }
    b.SetHeaderU32(44, static_cast<uint32_t>(fatCount));
    b.SetHeaderU32(48, static_cast<uint32_t>(dir));
    // Without DIFAT sectors the constructor's end-of-chain mark and zero count stand.
    if (difatCount > 0) {
        b.SetHeaderU32(68, static_cast<uint32_t>(difatSectors.front()));
        b.SetHeaderU32(72, static_cast<uint32_t>(difatCount));
    }
    return b;
}

} // namespace tabulo::test

namespace tabulo::test {

std::vector<std::filesystem::path> FixtureXlsFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(DataDir() / "Biff"))
        if (e.path().extension() == ".xls") files.push_back(e.path());
    // directory_iterator gives no fixed order; sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace tabulo::test
