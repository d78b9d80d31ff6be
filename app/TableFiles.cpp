#include "app/TableFiles.h"

#include <tabulo/Errors.h>
#include <tabulo/Utf.h>

#include "app/GeneralFunctions.h"

namespace tabulo {

namespace fs = std::filesystem;

fs::path TemporaryTableFile(const fs::path& file) { return file.parent_path() / ("~" + file.filename().string()); }

std::u16string NameTheUsersFiles(std::u16string message, const fs::path& folder, const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        const std::u16string temporary = FromUtf8(TemporaryTableFile(folder / f).string());
        const std::u16string real = FromUtf8((folder / f).string());
        for (size_t at = message.find(temporary); at != std::u16string::npos; at = message.find(temporary, at + real.size()))
            message.replace(at, temporary.size(), real);
    }
    return message;
}

TTableReplacement::TTableReplacement(fs::path folder, std::vector<std::string> files, std::vector<std::string> dropped)
    : FFolder(std::move(folder)), FFiles(std::move(files)), FDropped(std::move(dropped)) {
    RemoveTemporaries();
}

TTableReplacement::~TTableReplacement() {
    if (!FCommitted) RemoveTemporaries();
}

void TTableReplacement::RemoveTemporaries() noexcept {
    std::error_code ec;
    for (const std::string& f : FFiles) fs::remove(Temporary(f), ec);
    for (const std::string& f : FFiles) fs::remove(Kept(f), ec);
    for (const std::string& f : FDropped) fs::remove(Kept(f), ec);
}

std::u16string TTableReplacement::Message(const std::exception& e) const {
    return NameTheUsersFiles(ExceptionMessage(e), FFolder, FFiles);
}

void TTableReplacement::Commit() {
    // Each step done so far: its file, and whether the old file is kept under a second name.
    struct TStep {
        std::string File;
        bool HadOld;
    };
    std::vector<TStep> done;
    auto undo = [&]() noexcept {
        std::error_code ec;
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->HadOld) fs::rename(Kept(it->File), FFolder / it->File, ec);
            else fs::remove(FFolder / it->File, ec);
        }
    };
    auto fail = [&](const std::string& file, const std::error_code& ec) {
        const std::u16string reason = FromUtf8(ec.message());
        undo();
        throw EFileError(u"Cannot replace file \"" + FromUtf8((FFolder / file).string()) + u"\". " + reason);
    };
    std::vector<std::string> all = FFiles;
    all.insert(all.end(), FDropped.begin(), FDropped.end());
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& f = all[i];
        const fs::path target = FFolder / f;
        std::error_code ec;
        const bool made = i < FFiles.size() && fs::exists(Temporary(f), ec);
        const bool old = fs::exists(fs::symlink_status(target, ec));
        if (!made && !old) continue;
        if (old) {
            // The old file stays reachable until every new one is in place.
            fs::remove(Kept(f), ec);
            fs::create_hard_link(target, Kept(f), ec);
            if (ec) fs::copy_file(target, Kept(f), ec);  // a folder without hard links
            if (ec) fail(f, ec);
        }
        // A rename within one folder replaces the old file in one step.
        if (made) fs::rename(Temporary(f), target, ec);
        else fs::remove(target, ec);
        if (ec) {
            std::error_code ignored;
            if (old) fs::remove(Kept(f), ignored);
            fail(f, ec);
        }
        done.push_back({f, old});
    }
    FCommitted = true;
    std::error_code ec;
    for (const TStep& s : done)
        if (s.HadOld) fs::remove(Kept(s.File), ec);
}

} // namespace tabulo
