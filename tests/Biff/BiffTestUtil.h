#pragma once
// Helpers of the Biff tests: file bytes, the olefile oracle, and a builder of small compound files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo::test {



struct TOracleStream {
    int64_t Size = -1;
    std::string Hash; // FNV-1a 64, hex
};

struct TOracleFile {
    std::string Kind; // "ole", "notole" or "error"
    std::map<std::string, TOracleStream> Streams; // "a/b/c" with control characters as \xNN
    std::map<std::string, std::pair<int64_t, std::string>> Records; // stream name: record count, hash
};

// Runs tests/Biff/ole_oracle.py (python3-olefile) over the files.
std::map<std::string, TOracleFile> RunOleOracle(const std::vector<std::filesystem::path>& files);

std::string Fnv1a64Hex(const std::vector<uint8_t>& data);
std::string Fnv1a64Hex(std::string_view data);
// "\0Root Entry\0a\0b" as "a/b", control characters as \xNN.
std::string OraclePath(const std::u16string& streamPath);

// Builds a version 3 compound file in memory from whole sectors: the caller places the FAT,
// directory and data sectors and gets the file bytes.
class TCompoundBuilder {
public:
    explicit TCompoundBuilder(int32_t sectorShift = 9);
    std::vector<uint8_t> Header;                    // one sector
    std::vector<std::vector<uint8_t>> Sectors;      // sector n at index n
    void SetHeaderU32(int32_t offset, uint32_t v);
    void SetU32(int32_t sector, int32_t offset, uint32_t v);
    int32_t AddSector();                            // a new sector filled with zeros
    // A directory entry at slot (0..3) of a directory sector.
    void SetEntry(int32_t sector, int32_t slot, const std::u16string& name, uint8_t type, int32_t left,
                  int32_t right, int32_t child, int32_t start, uint32_t size);
    std::vector<uint8_t> Bytes() const;
    int32_t SectorSize() const { return 1 << FShift; }

private:
    int32_t FShift;
};

struct TStreamSpec {
    std::u16string Name;
    std::vector<uint8_t> Data;
};

// A compound file laid out as: FAT, directory, mini FAT, mini stream, large streams, then the rest
// of the FAT and its DIFAT sectors when one FAT sector does not hold every sector. Every stream
// sits in the root; streams below 4096 bytes go to the mini stream. Sector 0 is the first FAT
// sector, sector 1 the directory (the root and at most three streams with 512-byte sectors).
TCompoundBuilder BuildFile(const std::vector<TStreamSpec>& streams, int32_t shift = 9);

// The fixtures under tests/data/Biff.
std::vector<std::filesystem::path> FixtureXlsFiles();

} // namespace tabulo::test
