#pragma once
// The files a conversion writes, made under temporary names beside the ones they replace: they
// take their places only when the conversion has succeeded, so that a run that fails leaves the
// tables of the previous run as they were.
#include <filesystem>
#include <string>
#include <vector>

namespace tabulo {

// The temporary name of a table file: "~" in front of its name, in the same folder (so that the
// memo file of "~species.dbf" is "~species.fpt").
std::filesystem::path TemporaryTableFile(const std::filesystem::path& file);

class TTableReplacement {
public:
    // files: the names the conversion writes (the first is the table); dropped: files of the old
    // table that no longer fit a new one (its index). Temporary files an earlier run left behind
    // are removed.
    TTableReplacement(std::filesystem::path folder, std::vector<std::string> files, std::vector<std::string> dropped);
    // Removes the temporary files unless Commit has put them in place.
    ~TTableReplacement();
    TTableReplacement(const TTableReplacement&) = delete;
    TTableReplacement& operator=(const TTableReplacement&) = delete;

    std::filesystem::path Temporary(const std::string& file) const { return TemporaryTableFile(FFolder / file); }
    // Puts every new file in place of the old one; an old file the new table has no counterpart
    // for goes, and so do the dropped files. Raises EFileError when a file cannot be replaced.
    void Commit();

private:
    void RemoveTemporaries() noexcept;

    std::filesystem::path FFolder;
    std::vector<std::string> FFiles;
    std::vector<std::string> FDropped;
    bool FCommitted = false;
};

} // namespace tabulo
