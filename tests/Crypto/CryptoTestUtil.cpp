/*
 * Supplies the crypto tests with encrypted workbooks, raw bytes and reference plaintext. The
 * reference comes from a Python script run through the shell, which writes to a temporary file
 * that is then read back and deleted. A file that cannot be opened or a script that fails throws,
 * so a test never compares against missing data.
 */
#include "CryptoTestUtil.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "common/TestUtil.h"

namespace tabulo::test {

const TXlsCase EncryptedXlsCases[8] = {
    {"formats", "rc4-password.xls"},
    {"formats", "rc4-cryptoapi-password.xls"},
    {"excel", "apachepoi_password.xls"},
    {"excel", "password_2002_128_enhrsa.xls"},
    {"excel", "password_2002_128_enhrsasc.xls"},
    {"excel", "password_2002_128_strong.xls"},
    {"excel", "password_2002_40_basecrypto.xls"},
    {"excel", "password_2002_40_dss.xls"},
};

std::filesystem::path XlsPath(const TXlsCase& c) { return CorpusDir() / c.Folder / "files" / c.Name; }

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Takes two digits at a time and ignores an odd last one: "0aff1" gives 0A FF.
std::vector<uint8_t> HexBytes(std::string_view hex) {
    std::vector<uint8_t> r;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) r.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return r;
}

std::vector<uint8_t> OracleDecrypt(const std::filesystem::path& file, const std::string& password,
                                   const std::string& stream) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // output.
    const auto out = std::filesystem::temp_directory_path() /
                     ("tabulo_crypto_" + std::to_string(getpid()) + "_" + file.filename().string());
    std::string command = "/usr/bin/python3 '" TABULO_SOURCE_DIR "/tests/Crypto/decrypt_oracle.py' '" +
                          file.string() + "' '" + password + "' '" + out.string() + "'";
    if (!stream.empty()) command += " '" + stream + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("oracle failed: " + command);
    auto bytes = ReadBytes(out);
    std::filesystem::remove(out);
    return bytes;
}

} // namespace tabulo::test
