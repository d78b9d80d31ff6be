#include "app/TableFiles.h"

#include <tabulo/Errors.h>
#include <tabulo/Utf.h>

namespace tabulo {

std::filesystem::path TemporaryTableFile(const std::filesystem::path& file) {
    return file.parent_path() / ("~" + file.filename().string());
}

TTableReplacement::TTableReplacement(std::filesystem::path folder, std::vector<std::string> files,
                                     std::vector<std::string> dropped)
    : FFolder(std::move(folder)), FFiles(std::move(files)), FDropped(std::move(dropped)) {
    RemoveTemporaries();
}

TTableReplacement::~TTableReplacement() {
    if (!FCommitted) RemoveTemporaries();
}

void TTableReplacement::RemoveTemporaries() noexcept {
    std::error_code ec;
    for (const std::string& f : FFiles) std::filesystem::remove(Temporary(f), ec);
}

void TTableReplacement::Commit() {
    auto fail = [](const std::filesystem::path& file, const std::error_code& ec) {
        throw EFileError(u"Cannot replace file \"" + FromUtf8(file.string()) + u"\". " + FromUtf8(ec.message()));
    };
    std::error_code ec;
    for (const std::string& f : FFiles) {
        const std::filesystem::path target = FFolder / f;
        const std::filesystem::path made = Temporary(f);
        if (std::filesystem::exists(made, ec)) {
            // A rename within one folder replaces the old file in one step.
            std::filesystem::rename(made, target, ec);
            if (ec) fail(target, ec);
        } else {
            std::filesystem::remove(target, ec);
            if (ec) fail(target, ec);
        }
    }
    for (const std::string& f : FDropped) {
        std::filesystem::remove(FFolder / f, ec);
        if (ec) fail(FFolder / f, ec);
    }
    FCommitted = true;
}

} // namespace tabulo
