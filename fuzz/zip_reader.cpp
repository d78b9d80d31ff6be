// Fuzzes the zip directory reader, entry inflation and the package layer (content types and
// relationships) with arbitrary archive bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/Package.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

using namespace tabulo;

// Runs the same bytes through two passes, the zip reader alone and then the package layer. Each
// pass has its own try, so an archive that fails the first still reaches the second, and the inner
// ones let the loops go on past a bad entry or part. The caps on entries bound the work for one
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReadOnlyMemoryStream stream(std::span<const uint8_t>(data, size));
    try {
        TZippyReader zip;
        zip.Limits().MinAllowance = 1 << 20;
        zip.Limits().MinArchiveAllowance = 4 << 20;
        zip.Open(&stream, false);
        std::vector<uint8_t> buf(4096);
        const int32_t count = std::min(zip.Entries().Count(), 64);
        for (int32_t i = 0; i < count; ++i) {
            try {
                auto entry = zip.OpenEntry(zip.Entries().Items(i));
                (void)entry->Size();
                // The data is thrown away; reading until nothing more comes is what takes the
                // whole entry through inflation, 4096 bytes at most a round.
                while (entry->Read(buf.data(), static_cast<int64_t>(buf.size())) > 0) {
                }
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    try {
        // The first pass has moved the stream, so the second must rewind it.
        stream.SetPosition(0);
        TPackageReader package(stream);
        package.Zip().Limits().MinAllowance = 1 << 20;
        (void)package.GetPackageTarget(u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
        const int32_t count = std::min(package.Zip().Entries().Count(), 16);
        for (int32_t i = 0; i < count; ++i) {
            const std::u16string name = AbsolutePartName(package.Zip().Entries().Items(i).Name);
            try {
                if (auto part = package.OpenPart(name)) {
                    for (const auto& rel : part->GetAllRelationships()) {
                        // A target is resolved against the part that holds the relationship, not
                        // against the package root.
                        const std::u16string target = TOpenXmlManager::ResolveTarget(name, rel.Target);
                        if (!rel.External && package.PartExists(target))
                            (void)package.BuildPartTree(rel, target, nullptr);
                    }
                }
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
