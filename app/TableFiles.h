#pragma once
// The files a conversion writes, made under temporary names beside the ones they replace: they
// take their places together, only when the conversion has succeeded, so that a run that fails
// (or is killed part-way) leaves the files of the previous run as they were, together.
#include <filesystem>
#include <string>
#include <vector>

namespace tabulo {

// The temporary name of a table file: "~" in front of its name, in the same folder (so that the
// memo file of "~species.dbf" is "~species.fpt").
std::filesystem::path TemporaryTableFile(const std::filesystem::path& file);

// A message about files of the folder with each temporary name given as the name of the file it
// becomes: the user knows "species.fpt", not "~species.fpt".
std::u16string NameTheUsersFiles(std::u16string message, const std::filesystem::path& folder,
                                 const std::vector<std::string>& files);

class TTableReplacement {
public:
    // files: the names the conversion writes; dropped: files of the old run that no longer fit
    // the new one (an index). Temporary files an earlier run left behind are removed.
    TTableReplacement(std::filesystem::path folder, std::vector<std::string> files, std::vector<std::string> dropped);
    // Removes the temporary files unless Commit has put them in place.
    ~TTableReplacement();
    TTableReplacement(const TTableReplacement&) = delete;
    TTableReplacement& operator=(const TTableReplacement&) = delete;

    std::filesystem::path Temporary(const std::string& file) const { return TemporaryTableFile(FFolder / file); }
    // Puts every new file in place of the old one; an old file the new run has not written goes,
    // and so do the dropped files. All of them or none: when one cannot be replaced, the files
    // already replaced get their old contents back and EFileError names the one that failed.
    void Commit();
    // The message of a failure, naming the files the user knows.
    std::u16string Message(const std::exception& e) const;

private:
    void RemoveTemporaries() noexcept;
    // Where an old file stays reachable while the new ones take their places.
    std::filesystem::path Kept(const std::string& file) const { return TemporaryTableFile(Temporary(file)); }

    std::filesystem::path FFolder;
    std::vector<std::string> FFiles;
    std::vector<std::string> FDropped;
    bool FCommitted = false;
};

} // namespace tabulo
