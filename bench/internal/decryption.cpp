// Throughput of decryption once the password is verified: reading a whole Agile package through the
// segment-decrypting stream, and RC4 CryptoAPI over record bodies, against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Platform/Crypto/Crypto.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"

using namespace tabulo;

namespace {

TBytes FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

void BM_AgilePackageRead(benchmark::State& state) {
    const TBytes file = FileBytes(TABULO_SOURCE_DIR "/tests/data/Crypto/agile-sha512.xlsx");
    TMemoryStream in{TBytes(file)};
    TEncryptionData password(u"P\u00e4ssw\u00f6rd 1");
    auto reader = OpenEncryptedPackage(in, password);
    std::vector<uint8_t> out(static_cast<size_t>(reader->Size()));
    for (auto _ : state) {
        reader->SetPosition(0);
        // Read in the small pieces a zip reader asks for.
        for (size_t at = 0; at < out.size(); at += 512) reader->Read(out.data() + at, std::min<size_t>(512, out.size() - at));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_AgilePackageRead);

void BM_Rc4Keystream(benchmark::State& state) {
    std::vector<uint8_t> data(1 << 16, 0x5A);
    const uint8_t key[16] = {1, 2, 3};
    crypto::TTabuloRC4 rc4;
    for (auto _ : state) {
        // Re-keyed every 1024 bytes, as a workbook stream is.
        for (size_t at = 0; at < data.size(); at += 1024) {
            rc4.Init(key);
            rc4.Apply(data.data() + at, 1024);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Rc4Keystream);

void BM_CopyFloor(benchmark::State& state) {
    std::vector<uint8_t> a(1 << 16, 1), b(1 << 16);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_CopyFloor);

} // namespace

BENCHMARK_MAIN();
