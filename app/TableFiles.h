#pragma once
// The files a conversion writes, made under temporary names beside the ones they replace: they
// take their places as one set, only when the conversion has succeeded, so that a run that fails
// or is killed at any point leaves the files of the previous run as they were, together.
//
// How a set takes its place: the new files are flushed to disk; each old file is kept under a
// second name ("~~species.dbf"); a marker file in the folder records the step; the files are
// moved and the folder is flushed; then the marker goes, and after it the kept files. A marker
// left behind by a killed run means the step did not finish: the kept files are put back and the
// new ones removed, when the program starts again (FinishInterruptedRuns) and, whatever else
// happened, before the next conversion writes to that folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunLock.h"

namespace tabulo {

// The temporary name of a table file: "~" in front of its name, in the same folder (so that the
// memo file of "~species.dbf" is "~species.fpt").
std::filesystem::path TemporaryTableFile(const std::filesystem::path& file);

// A message about files of the folder with each temporary name given as the name of the file it
// becomes: the user knows "species.fpt", not "~species.fpt". A temporary name taken by something
// that is not a file (a folder in the way of "~Errors.txt") keeps its own name: that is what the
// user has to move.
std::u16string NameTheUsersFiles(std::u16string message, const std::filesystem::path& folder,
                                 const std::vector<std::string>& files);

class TRunNote;

class TTableReplacement {
public:
    // files: the names the conversion writes; dropped: files of the old run that no longer fit
    // the new one (an index). First a note outside the folder tells the next start of the program
    // where to look, should the run be killed, and which process the run is; it stays until the
    // run is over, its lock file removed. A run that can keep no note anywhere raises EFileError
    // before it touches anything. Then the set is locked for as long as this object lives (a run
    // that holds the lock meanwhile, in another copy of the program, or whose note says it is
    // going where the folder keeps no locks, makes this one raise EFileError before it touches
    // anything). Then a step that a killed run left unfinished in the folder is undone
    // (raising EFileError when that cannot be done), and temporary files that killed runs left
    // are removed. Anything else at a name the run needs (a folder at "~~species.dbf") raises
    // EFileError naming it, before anything is written.
    TTableReplacement(std::filesystem::path folder, std::vector<std::string> files, std::vector<std::string> dropped);
    // Removes the temporary files unless Commit has put them in place, then gives up the lock.
    ~TTableReplacement();
    TTableReplacement(const TTableReplacement&) = delete;
    TTableReplacement& operator=(const TTableReplacement&) = delete;

    std::filesystem::path Temporary(const std::string& file) const { return TemporaryTableFile(FFolder / file); }
    // Records that the run has made the temporary file of one of its files: Commit puts in place
    // what the run made, as it recorded it.
    void Made(const std::string& file);
    // Puts every new file in place of the old one; an old file the new run has not made goes,
    // and so do the dropped files. All of them or none: when one cannot be replaced, the files
    // already replaced get their old contents back and EFileError names the one that failed. A
    // file the run made whose temporary is gone fails the run before anything is moved; files
    // moved in that are no longer in place before the step is done with (another copy of the
    // program has put the earlier ones back) fail it too.
    void Commit();
    // The message of a failure, naming the files the user knows.
    std::u16string Message(const std::exception& e) const;

private:
    void RemoveTemporaries() noexcept;
    void RefuseWhatIsInTheWay() const;
    // The start of a message about a name the run needs for one of its files.
    std::u16string NameNeeded(const std::filesystem::path& name, const std::string& file) const;
    std::filesystem::path Kept(const std::string& file) const { return TemporaryTableFile(Temporary(file)); }

    std::filesystem::path FFolder;
    std::vector<std::string> FFiles;
    std::vector<std::string> FDropped;
    std::vector<std::string> FMade;
    // Before the lock: it is given up after the lock file has gone.
    std::unique_ptr<TRunNote> FNote;
    std::optional<TRunLock> FLock;
    bool FCommitted = false;
    // A step that could not be undone stays on disk for the next start to finish.
    bool FStepLeft = false;
};

// What the program does first when it starts: every run that was killed while it lasted (as its
// note says) gets its folder set right, the earlier files back in place of a set that was being
// moved, and its temporary files removed. A folder that cannot be set right is told in an error
// box and tried again at the next start; a set that a run of another copy of the program holds
// locked, or whose note names a process that is still there, is left to that run.
void FinishInterruptedRuns();

// Called with the number of each step of putting a set in place (from 0), before the step is
// made; lets tests stop a run between any two steps. None by default.
using TReplacementStepHook = void (*)(int step);
void SetReplacementStepHook(TReplacementStepHook hook);

} // namespace tabulo
