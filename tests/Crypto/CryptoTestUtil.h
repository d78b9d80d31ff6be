#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tabulo::test {

// The encrypted BIFF8 workbooks of the corpus; all of them open with "password".
struct TXlsCase {
    const char* Folder;
    const char* Name;
};
extern const TXlsCase EncryptedXlsCases[8];
std::filesystem::path XlsPath(const TXlsCase& c);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
std::vector<uint8_t> HexBytes(std::string_view hex);
// Runs tests/Crypto/decrypt_oracle.py (msoffcrypto-tool) and returns what it wrote.
std::vector<uint8_t> OracleDecrypt(const std::filesystem::path& file, const std::string& password,
                                   const std::string& stream = {});

} // namespace tabulo::test
