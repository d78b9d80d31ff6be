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

bool SameFile(int fd, const fs::path& path) {
    struct stat held = {}, named = {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

TRunLock::TRunLock(fs::path lockFile) : FFile(std::move(lockFile)) {
    auto text = [](const fs::path& p) { return FromUtf8(p.string()); };
    bool folderMade = false;
    // A round is repeated only when the run that held the lock removed its file meanwhile.
    for (int round = 0; round < 1000; ++round) {
        // Read-only is enough for the lock, and lets a run open a lock file another user made.
        const int fd = ::open(FFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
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
            throw EFileError(u"Cannot lock file \"" + text(FFile) + u"\" for this conversion. " +
                             FromUtf8(std::strerror(err)));
        }
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            // Held by another run; else a file system without locks, where the run goes on as the
            // program did before it locked.
            FBusy = err == EWOULDBLOCK;
            return;
        }
        if (SameFile(fd, FFile)) {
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
    if (SameFile(FFd, FFile)) ::unlink(FFile.c_str());
    ::close(FFd);
}

} // namespace tabulo
