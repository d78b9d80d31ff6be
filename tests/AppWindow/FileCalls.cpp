/*
 * Defines functions under the C library's own names, so that the program's calls reach these
 * first; what they do not answer themselves goes on to the library's function, found with dlsym.
 * Calls that lock, flush or change names in a folder pass through one numbering step, which may
 * kill the process, hold it or report the call before anything is done. Refused locks and the full
 * disk work whether or not calls are counted. The settings are plain variables of the process, so
 * a forked child starts with those of its parent.
 */
#include "tests/AppWindow/FileCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tabulo::test::filecalls {

namespace {

bool Counting = false;
int Calls = 0;
// Numbering starts at 1, so 0 here or in HoldAt matches no call.
int KillBefore = 0;
int Report = -1;
int HoldAt = 0;
int Held = -1;
int GoOn = -1;
std::vector<std::string> NoLocksUnder;
std::string FullUnder;
// One budget shared by the files under FullUnder, not a limit for each file.
long long BytesLeft = 0;

// Before each call: its number, its name (with the name of the file it is made on, when it names
// one), and the kill when it is the one.
void Call(const char* name, const char* file = nullptr) {
    if (!Counting) return;
    ++Calls;
    // The kill comes before the report, so the call it prevents has no line there: with KillBefore
    // 3 the report ends after two lines.
    if (Calls == KillBefore) ::raise(SIGKILL);
    if (Calls == HoldAt) {
        char c = 'h';
        // The read blocks until the other side answers. If either pipe fails, the process ends
        // rather than going on unheld.
        if (::write(Held, &c, 1) != 1 || ::read(GoOn, &c, 1) != 1) ::raise(SIGKILL);
    }
    if (Report >= 0) {
        std::string line = name;
        if (file) {
            const char* slash = std::strrchr(file, '/');
            line += std::string(" ") + (slash ? slash + 1 : file);
        }
        line += "\n";
        // Written straight to the descriptor, with no buffer, so the lines are in the file even
        // when the next call kills the process.
        [[maybe_unused]] ssize_t n = ::write(Report, line.data(), line.size());
    }
}

template <class F> F Real(const char* name) {
    // RTLD_NEXT skips the definition in this program; a default lookup would find the wrapper
    // itself, which would then call itself without end.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool IsUnder(int fd, const std::string& folder) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the text is built from the length n. A failed call
    // gives -1 and counts as not under the folder.
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    // The added slash keeps a sibling out: "/w" covers "/w/a" but not "/w-state/a".
    return n > 0 && std::string(path, static_cast<size_t>(n)).starts_with(folder + "/");
}

bool Unlockable(int fd) {
    for (const std::string& folder : NoLocksUnder)
        if (IsUnder(fd, folder)) return true;
    return false;
}

// Whether a write of that many bytes to the file finds the disk full.
bool DiskFull(int fd, size_t bytes) {
    if (FullUnder.empty() || !IsUnder(fd, FullUnder)) return false;
    // A write is taken or refused whole, and a refused one uses nothing up: with 100 bytes left, a
    // write of 80 leaves 20, one of 30 is refused, and one of 20 still fits.
    if (BytesLeft >= static_cast<long long>(bytes)) {
        BytesLeft -= static_cast<long long>(bytes);
        return false;
    }
    return true;
}

} // namespace

void StartCounting(int killBefore, int report) {
    Calls = 0;
    KillBefore = killBefore;
    Report = report;
    Counting = true;
}

void StopCounting() {
    Counting = false;
    // StartCounting does not touch the hold; left set, it would stop a later count at the same
    // number.
    HoldAt = 0;
}

void HoldBefore(int holdBefore, int held, int goOn) {
    HoldAt = holdBefore;
    Held = held;
    GoOn = goOn;
}

void SetNoLocksUnder(std::vector<std::string> folders) { NoLocksUnder = std::move(folders); }

void SetFullUnder(std::string folder, long long bytesLeft) {
    FullUnder = std::move(folder);
    BytesLeft = bytesLeft;
}

} // namespace tabulo::test::filecalls

using tabulo::test::filecalls::Call;
using tabulo::test::filecalls::Real;

extern "C" {

int flock(int fd, int operation) noexcept {
    Call("flock");
    // The call has its number even when it is refused. The operation is not looked at, so
    // unlocking is refused too.
    if (tabulo::test::filecalls::Unlockable(fd)) {
        errno = ENOLCK;
        return -1;
    }
    static auto real = Real<int (*)(int, int)>("flock");
    return real(fd, operation);
}

int unlink(const char* name) noexcept {
    Call("unlink", name);
    static auto real = Real<int (*)(const char*)>("unlink");
    return real(name);
}

int unlinkat(int dir, const char* name, int flags) noexcept {
    // Reported as "unlink" whatever the flags are, so the list of calls does not depend on which
    // function removes a name.
    Call("unlink", name);
    static auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    return real(dir, name, flags);
}

int remove(const char* name) noexcept {
    Call("unlink", name);
    static auto real = Real<int (*)(const char*)>("remove");
    return real(name);
}

int rmdir(const char* name) noexcept {
    Call("rmdir");
    static auto real = Real<int (*)(const char*)>("rmdir");
    return real(name);
}

int rename(const char* from, const char* to) noexcept {
    Call("rename", from);
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    Call("rename", from);
    static auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

int link(const char* from, const char* to) noexcept {
    Call("link", from);
    static auto real = Real<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    Call("link", from);
    static auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDir, from, toDir, to, flags);
}

int mkdir(const char* name, mode_t mode) noexcept {
    Call("mkdir");
    static auto real = Real<int (*)(const char*, mode_t)>("mkdir");
    return real(name, mode);
}

// A process that is killed loses nothing the system holds for it: while calls are counted, the
// flushes are counted (and killed before) but not made, which would make each run take as long
// as the disk takes.
int fsync(int fd) {
    Call("fsync");
    if (tabulo::test::filecalls::Counting) return 0;
    static auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

// The conversion's pause before the window closes is not waited for while calls are counted:
// the kill-point sweep makes many runs.
int nanosleep(const struct timespec* requested, struct timespec* remaining) {
    // Sleeps get no number, and remaining is left unwritten.
    if (tabulo::test::filecalls::Counting) return 0;
    static auto real = Real<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return real(requested, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* requested, struct timespec* remaining) {
    if (tabulo::test::filecalls::Counting) return 0;
    static auto real = Real<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    return real(clock, flags, requested, remaining);
}

ssize_t pwrite(int fd, const void* data, size_t bytes, off_t at) {
    // Data writes do not go through Call, so a run is never killed or held at one.
    if (tabulo::test::filecalls::DiskFull(fd, bytes)) {
        errno = ENOSPC;
        return -1;
    }
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return real(fd, data, bytes, at);
}

ssize_t pwrite64(int fd, const void* data, size_t bytes, off_t at) {
    // Draws on the same budget as pwrite; which of the two names is called depends on how the
    // calling code was built for large files.
    if (tabulo::test::filecalls::DiskFull(fd, bytes)) {
        errno = ENOSPC;
        return -1;
    }
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    return real(fd, data, bytes, at);
}

int fdatasync(int fd) {
    Call("fsync");
    if (tabulo::test::filecalls::Counting) return 0;
    static auto real = Real<int (*)(int)>("fdatasync");
    return real(fd);
}

} // extern "C"
