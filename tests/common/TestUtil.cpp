#include "common/TestUtil.h"

namespace tabulo::test {

std::filesystem::path CorpusDir() {
    std::filesystem::path p = std::filesystem::path(TABULO_SOURCE_DIR).parent_path() / "shared" / "corpus";
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? p : std::filesystem::path();
}

std::filesystem::path DataDir() { return std::filesystem::path(TABULO_TEST_DATA_DIR); }

} // namespace tabulo::test
