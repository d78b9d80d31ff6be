#include "app/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <tabulo/Errors.h>
#include <tabulo/Utf.h>

namespace tabulo {

namespace fs = std::filesystem;

namespace {

// Errors that keep this run from making any file in the folder: then it cannot change anything
// there either, and needs no lock.
bool FolderCannotBeWritten(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR;
}

std::u16string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return u"a folder";
    if (S_ISFIFO(mode)) return u"a named pipe";
    if (S_ISSOCK(mode)) return u"a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return u"a device";
    return u"something that is not a file";
}

} // namespace

bool IsFileNamed(int fd, const fs::path& name) {
    struct stat held = {}, named = {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::u16string WhatIsInTheWay(const fs::path& name) {
    struct stat st = {};
    if (::lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return {};
    return KindOf(st.st_mode);
}

TRunLock::TRunLock(fs::path lockFile) : FFile(std::move(lockFile)) {
    auto text = [](const fs::path& p) { return FromUtf8(p.string()); };
    auto refuse = [&](const std::u16string& why) {
        throw EFileError(u"Cannot lock file \"" + text(FFile) + u"\" for this conversion. " + why);
    };
    bool folderMade = false;
    // A round is repeated only when the run that held the lock removed its file meanwhile.
    for (int round = 0; round < 1000; ++round) {
        // Read-only is enough for the lock, and lets a run open a lock file another user made.
        // Made here or found: a lock file this run made is its own to remove on a file system
        // without locks.
        bool made = true;
        int fd = ::open(FFile.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = ::open(FFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            // Removed meanwhile by the run that held it.
            if (fd < 0 && errno == ENOENT) continue;
        }
        if (fd < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if (err == ENOENT && !folderMade) {
                // The folder of a new set: made here, one level, so that it is locked from the start.
                folderMade = true;
                std::error_code ec;
                fs::create_directory(FFile.parent_path().empty() ? fs::path(".") : FFile.parent_path(), ec);
                continue;
            }
            if (FolderCannotBeWritten(err)) return;
            refuse(err == ELOOP ? u"It is a link, in the way of the lock file." : FromUtf8(std::strerror(err)));
        }
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            ::close(fd);
            refuse(u"It is " + KindOf(st.st_mode) + u", in the way of the lock file.");
        }
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) {
                FBusy = true;
            } else {
                // A file system without locks: the run goes on as the program did before it
                // locked, and the file, which would lock nothing, does not stay.
                FNoLocks = true;
                if (made && IsFileNamed(fd, FFile)) ::unlink(FFile.c_str());
            }
            ::close(fd);
            return;
        }
        if (IsFileNamed(fd, FFile)) {
            FFd = fd;
            return;
        }
        ::close(fd);
    }
    throw EFileError(u"Cannot lock file \"" + text(FFile) + u"\" for this conversion.");
}

TRunLock::~TRunLock() {
    if (FFd < 0) return;
    // Only while it is held, and only the file that is locked: a lock file of that name made by
    // someone else is theirs.
    if (IsFileNamed(FFd, FFile)) ::unlink(FFile.c_str());
    ::close(FFd);
}

} // namespace tabulo
