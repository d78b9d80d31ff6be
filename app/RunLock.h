#pragma once
// The lock a conversion holds on its set of files in a folder while it lasts, so that a second
// copy of the program (or a second window) converting into the same folder neither removes nor
// replaces the files of a run that is still going.
//
// It is an advisory lock on a small file beside the set ("~species.lock"), which every copy of the
// program takes before it touches the set: it holds between processes, and the system drops it
// with the process that held it, so a killed run never leaves the folder locked (at most the empty
// file, which the next run, or the next start of the program, takes and removes). The file is
// removed when the lock is given up; a run that has locked a file which was removed meanwhile
// tries again, so that two runs never hold locks on two different files of one name.
#include <filesystem>
#include <string>

namespace tabulo {

class TRunLock {
public:
    // Takes the lock without waiting; Busy() when another run holds it. A folder that is missing
    // is made first (one level, as the tables' folder is). Raises EFileError when the lock file
    // cannot be made for a reason that does not also keep this run from writing to the folder
    // (something in the way of its name). A folder that this run cannot write to at all (a
    // missing parent, a file in its place, write protection) is not locked: nothing in it can be
    // changed by this run, and the first file the run makes tells why.
    explicit TRunLock(std::filesystem::path lockFile);
    // Removes the lock file, then gives up the lock.
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    bool Busy() const { return FBusy; }
    // The folder's file system keeps no locks: the run goes on unlocked, as one copy of the
    // program alone is safe. The lock file this object made is gone already; one that was there
    // before is left.
    bool NoLocks() const { return FNoLocks; }

private:
    std::filesystem::path FFile;
    int FFd = -1;
    bool FBusy = false;
    bool FNoLocks = false;
};

// Whether the open file is the one that the name stands for now (and not one removed meanwhile).
bool IsFileNamed(int fd, const std::filesystem::path& name);

// What is at a name that a run needs for a file of its own, when it is not a file: "a folder",
// "a named pipe", ... ("" for a file, a link or nothing).
std::u16string WhatIsInTheWay(const std::filesystem::path& name);

} // namespace tabulo
