#include "app/TableFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <tabulo/Errors.h>
#include <tabulo/Utf.h>

#include "app/GeneralFunctions.h"

namespace tabulo {

namespace fs = std::filesystem;

namespace {

TReplacementStepHook ReplacementHook = nullptr;

constexpr std::string_view StepHeader = "plotbase-species step 1";
constexpr std::string_view NoteHeader = "plotbase-species run 1";

// One file of a set as a step moves it: whether the run made a new one, whether an old one was
// there.
struct TSetFile {
    std::string Name;
    bool Made = false;
    bool Old = false;
};

std::u16string PathText(const fs::path& p) { return FromUtf8(p.string()); }

bool Present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Which file a name stands for: a file removed and made again under the same name is another.
struct TIdentity {
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool operator==(const TIdentity&) const = default;
};

std::optional<TIdentity> Identity(const fs::path& p) {
    struct stat st = {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return TIdentity{st.st_dev, st.st_ino};
}

std::optional<TIdentity> IdentityOf(int fd) {
    struct stat st = {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return TIdentity{st.st_dev, st.st_ino};
}

fs::path KeptFile(const fs::path& folder, const std::string& name) {
    return TemporaryTableFile(TemporaryTableFile(folder / name));
}

// The marker of a set's step, named after its first file: the two conversions may share a folder.
fs::path StepMarker(const fs::path& folder, const std::vector<std::string>& files) {
    return folder / ("~" + fs::path(files.at(0)).stem().string() + ".step");
}

// The lock file of a set, named as its marker is: the two conversions lock their sets apart.
fs::path LockFile(const fs::path& folder, const std::vector<std::string>& files) {
    return folder / ("~" + fs::path(files.at(0)).stem().string() + ".lock");
}

// The name a marker is written under before it takes its place, and the one its run takes it to
// as the step ends.
fs::path MarkerPart(const fs::path& marker) { return marker.parent_path() / (marker.filename().string() + ".part"); }

// The name another copy of the program takes a marker to while it undoes that step.
fs::path MarkerUndone(const fs::path& marker) {
    return marker.parent_path() / (marker.filename().string() + ".undo");
}

// Flushes a file's bytes, or a folder's entries, to disk; 0 or the error. A file system that
// cannot flush offers nothing better and is taken as it is.
int SyncToDisk(const fs::path& p, bool folder) {
    const fs::path name = p.empty() ? fs::path(".") : p;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
    ::close(fd);
    return err;
}

void SyncFolder(const fs::path& folder) { SyncToDisk(folder, true); }

// Raised when the marker a run is writing, or has written, is no longer its own: another copy of
// the program has taken the run's step for a killed run's.
struct TMarkerTaken {};

// Writes a step's marker whole: under a name of its own, flushed, then renamed into place and the
// folder flushed, so that after a kill it is either whole or absent. What it is is taken from the
// file as it is written: once in place, another copy of the program may remove it at any moment.
// `written` is called with the marker whole under its own name, before it takes its place.
TIdentity WriteMarker(const fs::path& file, const std::string& text, const std::function<void()>& written) {
    const fs::path part = MarkerPart(file);
    auto fail = [&](int err) {
        ::unlink(part.c_str());
        throw EFileError(u"Cannot write file \"" + PathText(file) + u"\". " + FromUtf8(std::strerror(err)));
    };
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno);
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closing{fd};
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno);
    const std::optional<TIdentity> identity = IdentityOf(fd);
    if (!identity) fail(errno);
    written();
    if (::rename(part.c_str(), file.c_str()) != 0) {
        const int err = errno;
        // Removed as a left-over, by a start that took this run for a killed one.
        if (!IsFileNamed(fd, part)) throw TMarkerTaken();
        fail(err);
    }
    SyncFolder(file.parent_path());
    return *identity;
}

std::optional<std::string> ReadSmallFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // Markers and notes hold a few lines: anything longer is none of ours.
    constexpr size_t Limit = 1 << 16;
    char c;
    while (in.get(c)) {
        if (text.size() == Limit) return std::nullopt;
        text += c;
    }
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool IsOneOf(const std::string& name, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

std::string StepText(const std::vector<TSetFile>& set) {
    std::string text(StepHeader);
    text += '\n';
    for (const TSetFile& f : set)
        text += std::string(f.Made ? "made " : "- ") + (f.Old ? "old " : "- ") + f.Name + '\n';
    return text + "end\n";
}

// The set a marker records, when it is a whole marker of this program over the given names (a
// marker names nothing else, so that a damaged one moves no other file).
std::optional<std::vector<TSetFile>> ReadStep(const fs::path& marker, const std::vector<std::string>& names) {
    const std::optional<std::string> text = ReadSmallFile(marker);
    if (!text) return std::nullopt;
    const std::vector<std::string> lines = SplitLines(*text);
    if (lines.size() < 2 || lines.front() != StepHeader || lines.back() != "end") return std::nullopt;
    std::vector<TSetFile> set;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string made, old, name, more;
        if (!(in >> made >> old >> name) || (in >> more)) return std::nullopt;
        if ((made != "made" && made != "-") || (old != "old" && old != "-") || !IsOneOf(name, names))
            return std::nullopt;
        for (const TSetFile& f : set)
            if (f.Name == name) return std::nullopt;
        set.push_back({name, made == "made", old == "old"});
    }
    return set;
}

// Undoes a step that did not finish: each old file back under its name from where it was kept,
// each new file that was moved in removed; then the marker goes. Repeating it after a kill
// part-way does no harm: what is back stays back, and so does a file that another copy of the
// program, undoing the same step, has put back meanwhile.
//
// The step is taken first, in one rename of its marker to the name of a step being undone
// (`undone`): the run that wrote the marker ends its step by taking the marker as well, so of the
// two only one can have it, and where no lock keeps them apart, no earlier file comes back after
// that run has found its set in place and told success. A marker that is gone when it is to be
// taken, or that is no longer the one read (`markerRead`), is another's: the run has finished its
// step, or another copy is undoing it; this one stops (false). A marker already under the name of
// a step being undone is one a kill left there. An empty marker: a step whose marker another copy
// has taken, finished here without one.
bool PutEarlierSetBack(const fs::path& folder, const std::vector<TSetFile>& set, const fs::path& marker,
                       const std::optional<TIdentity>& markerRead, const fs::path& undone) {
    if (!marker.empty() && marker != undone) {
        if (Identity(marker) != markerRead || ::rename(marker.c_str(), undone.c_str()) != 0) return false;
        // Another's marker, written in the moment between the look and the rename: back for its run.
        if (Identity(undone) != markerRead) {
            ::rename(undone.c_str(), marker.c_str());
            return false;
        }
        SyncFolder(folder);
    }
    auto stillThere = [&] { return marker.empty() || Identity(undone) == markerRead; };
    for (const TSetFile& f : set) {
        if (!stillThere()) return false;
        const fs::path target = folder / f.Name;
        std::error_code ec;
        if (f.Old) {
            if (Present(KeptFile(folder, f.Name))) fs::rename(KeptFile(folder, f.Name), target, ec);
            if (ec == std::errc::no_such_file_or_directory && !Present(KeptFile(folder, f.Name))) ec.clear();
        } else if (f.Made && !Present(TemporaryTableFile(target))) {
            fs::remove(target, ec);
        }
        if (ec)
            throw EFileError(u"Cannot put back file \"" + PathText(target) + u"\". " + FromUtf8(ec.message()));
    }
    SyncFolder(folder);
    if (marker.empty()) return true;
    if (!stillThere()) return false;
    std::error_code ec;
    fs::remove(undone, ec);
    if (ec) throw EFileError(u"Cannot remove file \"" + PathText(undone) + u"\". " + FromUtf8(ec.message()));
    SyncFolder(folder);
    return true;
}

// Removes what a run of this program may have left at one of its own names: a file (or a link,
// which no run makes and which would lead the run's writing elsewhere). A folder or anything else
// of that name is the user's, and stays.
void RemoveLeftOver(const fs::path& name) {
    if (Present(name) && WhatIsInTheWay(name).empty()) {
        std::error_code ec;
        fs::remove(name, ec);
    }
}

// Sets a folder right before a run writes to it, or at the start after a run was killed: a step
// left unfinished is undone, and the temporary files of earlier runs go. Called only with the
// set's lock held, so that what it finds was left by runs that are over.
void SetFolderRight(const fs::path& folder, const std::vector<std::string>& files,
                    const std::vector<std::string>& dropped) {
    std::vector<std::string> names = files;
    names.insert(names.end(), dropped.begin(), dropped.end());
    const fs::path marker = StepMarker(folder, files);
    const fs::path undone = MarkerUndone(marker);
    // A step whose undoing a kill cut short comes first: it is older than any marker beside it.
    for (const fs::path& found : {undone, marker}) {
        // Only a file can be a marker a run wrote.
        if (!Present(found) || !WhatIsInTheWay(found).empty()) continue;
        // A link, or a file that holds no step of this program, is none that a run left: the user's,
        // in the way of the name.
        auto inTheWay = [&](const std::u16string& what) {
            throw EFileError(u"Cannot record in \"" + PathText(found) + u"\" the step that puts the new files in " +
                             u"place: " + what + u" has that name. Move it away or rename it, then try again; " +
                             u"nothing has been changed.");
        };
        struct stat st = {};
        if (::lstat(found.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) inTheWay(u"a link");
        const int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) inTheWay(u"a file that cannot be read (" + FromUtf8(std::strerror(errno)) + u")");
        const std::optional<TIdentity> read = IdentityOf(fd);
        ::close(fd);
        const std::optional<std::string> text = ReadSmallFile(found);
        if (!text || !text->starts_with(std::string(StepHeader) + "\n")) inTheWay(u"a file this program did not write");
        const std::optional<std::vector<TSetFile>> set = ReadStep(found, names);
        if (!set)
            throw EFileError(u"The file \"" + PathText(found) + u"\" of an interrupted run is damaged; the files " +
                             u"beside it are left as they are");
        // Stopped: the run that wrote the marker has finished its step meanwhile, or another
        // copy of the program has taken it to undo it; either way the folder is no longer this
        // one's to set.
        if (!PutEarlierSetBack(folder, *set, found, read, undone)) return;
    }
    // Without a marker no file has been moved: what is kept is only a second name of a file in place.
    for (const std::string& n : names) {
        RemoveLeftOver(TemporaryTableFile(folder / n));
        RemoveLeftOver(KeptFile(folder, n));
    }
    RemoveLeftOver(MarkerPart(marker));
}

// Where runs leave their notes: the program's folder of state, as the XDG rules place it; empty
// when neither XDG_STATE_HOME nor HOME names a folder.
fs::path NotesFolder() {
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/') return fs::path(s) / "plotbase-species";
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return fs::path(h) / ".local" / "state" / "plotbase-species";
    return {};
}

// Where runs leave their notes when the folder of state cannot take them: a folder of this user's
// own among the temporary files that outlast a restart of the machine (or under TMPDIR).
fs::path SpareNotesFolder() {
    const char* t = std::getenv("TMPDIR");
    const fs::path base = t && *t == '/' ? fs::path(t) : fs::path("/var/tmp");
    return base / ("plotbase-species-" + std::to_string(::getuid()));
}

// Whether a folder is this user's alone: one that others may write to could hold notes planted to
// move files of the user's.
bool IsOwnFolder(const fs::path& folder) {
    struct stat st = {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 022) == 0;
}

// Both places where notes may be, the ones that are there and may be read.
std::vector<fs::path> NotesFolders() {
    std::vector<fs::path> folders;
    std::error_code ec;
    if (const fs::path n = NotesFolder(); !n.empty() && fs::is_directory(n, ec)) folders.push_back(n);
    if (const fs::path spare = SpareNotesFolder(); IsOwnFolder(spare)) folders.push_back(spare);
    return folders;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

// Who a run is, beyond the lock on its note, which a file system may not keep: its process, the
// time that process started (a number the system may give again to a later process) and the boot
// of the machine, and the machine's name.
struct TRunner {
    long long Pid = 0;
    unsigned long long Start = 0;
    std::string Boot;
    std::string Host;
};

std::string BootId() {
    std::optional<std::string> text = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    if (!text) return {};
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    if (text->find_first_of(" \n") != std::string::npos) return {};
    return *text;
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The state letter and the start time of a process; none when there is no such process.
std::optional<std::pair<char, unsigned long long>> ProcessStat(long long pid) {
    const std::optional<std::string> text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    // The program's name, in brackets, may hold blanks and brackets of its own.
    const size_t close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(text->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    // From the third field on: the state first, the start time the twentieth.
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    unsigned long long start = 0;
    for (char c : fields[19]) {
        if (c < '0' || c > '9') return std::nullopt;
        start = start * 10 + static_cast<unsigned>(c - '0');
    }
    return std::pair{fields[0][0], start};
}

std::optional<TRunner> ThisRunner() {
    TRunner runner;
    runner.Pid = ::getpid();
    const auto stat = ProcessStat(runner.Pid);
    runner.Boot = BootId();
    runner.Host = HostName();
    if (!stat || runner.Boot.empty()) return std::nullopt;
    runner.Start = stat->second;
    return runner;
}

enum class TLife { Going, Over, Unknown };

TLife LifeOf(const TRunner& runner) {
    const std::string boot = BootId();
    if (boot.empty()) return TLife::Unknown;
    // Another boot of this machine ended every run of the one before; a run on another machine
    // (a home shared over the network) cannot be seen from here.
    if (runner.Boot != boot) return runner.Host == HostName() ? TLife::Over : TLife::Unknown;
    const auto stat = ProcessStat(runner.Pid);
    if (!stat || stat->first == 'Z' || stat->first == 'X' || stat->second != runner.Start) return TLife::Over;
    return TLife::Going;
}

bool IsThisProcess(const TRunner& runner) {
    const std::optional<TRunner> self = ThisRunner();
    return self && self->Pid == runner.Pid && self->Start == runner.Start && self->Boot == runner.Boot;
}

// A note's name: one of its own for each run, which no other run, in this copy of the program or
// another, takes.
fs::path UniqueNoteFile(const fs::path& notes) {
    static std::random_device device;
    // The process and its start first: a note still empty, where no lock tells, is known by its name.
    const std::optional<TRunner> runner = ThisRunner();
    const uint64_t made[] = {static_cast<uint64_t>(::getpid()), runner ? runner->Start : 0,
                             static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
                             (static_cast<uint64_t>(device()) << 32) | device()};
    return notes / ("run-" + Hex(std::string_view(reinterpret_cast<const char*>(made), sizeof made)));
}

// Whether the process that a note's name tells of has ended: the name holds its number and its
// start time (none in names of earlier versions of the program).
bool NamedProcessHasEnded(const fs::path& file) {
    const std::string name = file.filename().string();
    if (name.size() != 4 + 64) return false;
    const std::optional<std::string> bytes = FromHex(std::string_view(name).substr(4, 32));
    if (!bytes) return false;
    uint64_t made[2] = {};
    std::memcpy(made, bytes->data(), sizeof made);
    if (made[0] == 0 || made[1] == 0) return false;
    const auto stat = ProcessStat(static_cast<long long>(made[0]));
    return !stat || stat->first == 'Z' || stat->first == 'X' || stat->second != made[1];
}

struct TNote {
    fs::path Folder;
    std::vector<std::string> Files;
    std::vector<std::string> Dropped;
    std::optional<TRunner> Runner;
};

// A plain file name of this program's sets: nothing that leaves the folder.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name[0] != '~';
}

std::string NoteText(const TNote& note) {
    std::string text(NoteHeader);
    text += '\n';
    for (const std::string& f : note.Files) text += "file " + f + '\n';
    for (const std::string& f : note.Dropped) text += "dropped " + f + '\n';
    if (note.Runner) {
        text += "process " + std::to_string(note.Runner->Pid) + " " + std::to_string(note.Runner->Start) + " " +
                note.Runner->Boot + '\n';
        text += "host " + Hex(note.Runner->Host) + '\n';
    }
    // Hex: a folder's name may hold any byte but the null, line ends included.
    return text + "folder " + Hex(note.Folder.string()) + "\nend\n";
}

// The note an open file holds, when it is a whole note of this program.
std::optional<TNote> ReadNote(int fd) {
    std::string read;
    // A note holds a few lines: anything longer is none of ours.
    constexpr size_t Limit = 1 << 16;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        read.append(buffer, static_cast<size_t>(n));
        at += n;
        if (read.size() > Limit) return std::nullopt;
    }
    const std::optional<std::string> text = std::move(read);
    const std::vector<std::string> lines = SplitLines(*text);
    if (lines.size() < 3 || lines.front() != NoteHeader || lines.back() != "end") return std::nullopt;
    TNote note;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
        if (key == "folder") {
            const std::optional<std::string> folder = FromHex(value);
            if (!folder || folder->empty() || (*folder)[0] != '/') return std::nullopt;
            note.Folder = *folder;
        } else if (key == "process") {
            std::istringstream in(value);
            TRunner runner;
            std::string more;
            if (!(in >> runner.Pid >> runner.Start >> runner.Boot) || (in >> more) || runner.Pid <= 0) return std::nullopt;
            if (note.Runner) runner.Host = note.Runner->Host;
            note.Runner = runner;
        } else if (key == "host") {
            const std::optional<std::string> host = FromHex(value);
            if (!host || !note.Runner) return std::nullopt;
            note.Runner->Host = *host;
        } else if ((key == "file" || key == "dropped") && IsPlainName(value)) {
            (key == "file" ? note.Files : note.Dropped).push_back(value);
        } else {
            return std::nullopt;
        }
    }
    if (note.Folder.empty() || note.Files.empty()) return std::nullopt;
    return note;
}

// Keeps an old file under a second name: a second link to it where the file system has links,
// else a flushed copy. 0 or the error.
int KeepUnderSecondName(const fs::path& file, const fs::path& kept) {
    std::error_code ec;
    RemoveLeftOver(kept);
    if (::link(file.c_str(), kept.c_str()) == 0) return 0;
    fs::copy_file(file, kept, ec);
    if (ec) return ec.value();
    return SyncToDisk(kept, false);
}

} // namespace

void SetReplacementStepHook(TReplacementStepHook hook) { ReplacementHook = hook; }

fs::path TemporaryTableFile(const fs::path& file) { return file.parent_path() / ("~" + file.filename().string()); }

std::u16string NameTheUsersFiles(std::u16string message, const fs::path& folder, const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(TemporaryTableFile(folder / f), ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) continue;
        const std::u16string temporary = FromUtf8(TemporaryTableFile(folder / f).string());
        const std::u16string real = FromUtf8((folder / f).string());
        for (size_t at = message.find(temporary); at != std::u16string::npos; at = message.find(temporary, at + real.size()))
            message.replace(at, temporary.size(), real);
    }
    return message;
}

// A run's note, kept locked for as long as the run lasts: a locked note is a run that is going (or
// a start that is setting its folder right), an unlocked one a run that was killed.
class TRunNote {
public:
    TRunNote(fs::path file, int fd) : FFile(std::move(file)), FFd(fd) {}
    // Removes the note (unless it is kept for the next start), then unlocks it.
    ~TRunNote() {
        if (!FKeep && IsFileNamed(FFd, FFile)) ::unlink(FFile.c_str());
        ::close(FFd);
    }
    TRunNote(const TRunNote&) = delete;
    TRunNote& operator=(const TRunNote&) = delete;

    void Keep() { FKeep = true; }
    const fs::path& File() const { return FFile; }

private:
    fs::path FFile;
    int FFd;
    bool FKeep = false;
};

namespace {

std::u16string Quoted(const fs::path& p) { return u"\"" + PathText(p) + u"\""; }

std::u16string ErrnoText(int err) { return FromUtf8(std::strerror(err)); }

// Writes a run's note whole and flushed, locked, under a name of its own in a folder of notes;
// none, and why, when that folder cannot take it.
std::unique_ptr<TRunNote> WriteRunNoteIn(const fs::path& notes, const std::string& text, std::u16string& why) {
    for (int round = 0; round < 100; ++round) {
        const fs::path file = UniqueNoteFile(notes);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
        if (fd < 0) {
            why = ErrnoText(errno);
            return nullptr;
        }
        auto drop = [&](int err) {
            why = ErrnoText(err);
            ::unlink(file.c_str());
            ::close(fd);
        };
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
        // A start took the empty file for the note of a run killed while writing it, and is
        // removing it: another name. (Without locks in the notes' folder the note is written all
        // the same; the start then knows the run by its process.)
        if ((locked != 0 && errno == EWOULDBLOCK) || (locked == 0 && !IsFileNamed(fd, file))) {
            if (locked == 0) ::close(fd);
            else drop(EWOULDBLOCK);
            continue;
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                drop(n < 0 ? errno : EIO);
                return nullptr;
            }
            done += static_cast<size_t>(n);
        }
        // On disk before the lock file is made: whatever of the run the folder may hold, the note
        // tells where it is.
        if (::fsync(fd) != 0 && errno != EINVAL) {
            drop(errno);
            return nullptr;
        }
        SyncFolder(notes);
        return std::make_unique<TRunNote>(file, fd);
    }
    why = u"no name of its own could be found for it";
    return nullptr;
}

// Writes a run's note in the program's folder of state or, when that cannot take it, in the
// spare folder, saying so once; raises EFileError when neither can: a run without a note could
// leave its folder mixed, should it be killed, past the next start of the program.
std::unique_ptr<TRunNote> WriteRunNote(const TNote& note) {
    const std::string text = NoteText(note);
    const fs::path notes = NotesFolder();
    std::u16string why = u"neither XDG_STATE_HOME nor HOME is set";
    if (!notes.empty()) {
        std::error_code ec;
        if (!fs::create_directories(notes, ec) && ec) why = FromUtf8(ec.message());
        else if (std::unique_ptr<TRunNote> written = WriteRunNoteIn(notes, text, why)) return written;
    }
    const fs::path spare = SpareNotesFolder();
    std::u16string whySpare = u"it is not a folder of this user's alone";
    std::unique_ptr<TRunNote> written;
    if (::mkdir(spare.c_str(), 0700) != 0 && errno != EEXIST) whySpare = ErrnoText(errno);
    else if (IsOwnFolder(spare)) written = WriteRunNoteIn(spare, text, whySpare);
    const std::u16string named = notes.empty() ? u"the program's folder of state" : Quoted(notes);
    if (!written)
        throw EFileError(u"Cannot keep the note of this conversion in " + named + u" (" + why + u") nor in " +
                         Quoted(spare) + u" (" + whySpare + u"). Without it, a conversion that is stopped part-way " +
                         u"could leave earlier and new files mixed; nothing has been changed.");
    static bool told = false;
    if (!told) {
        told = true;
        ShowWarning(u"The notes that let the program set a folder right after a conversion was stopped cannot be kept "
                    u"in " + named + u" (" + why + u"). They are kept in " + Quoted(spare) + u" instead.");
    }
    return written;
}

// Takes a note's lock without waiting: 0, or the error (EWOULDBLOCK while a run holds it).
int LockNote(int fd) {
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
    return locked == 0 ? 0 : errno;
}

// Whether the run of a note is going, by its lock (lockError: what taking it gave) and by its
// process. The lock alone does not tell where the notes' folder keeps no locks; the process
// alone does not tell of a run on another machine. A note this start cannot judge is left alone.
bool IsGoing(int lockError, const std::optional<TNote>& note) {
    if (lockError == EWOULDBLOCK) return true;
    if (note && note->Runner) {
        const TLife life = LifeOf(*note->Runner);
        if (life != TLife::Unknown) return life == TLife::Going;
    }
    return lockError != 0;
}

// The machine of a run whose note neither its lock nor this machine can judge: a run of another
// machine (on a home shared between machines), where the notes' folder keeps no locks; "" for
// any other run.
std::string OtherMachineOf(int lockError, const std::optional<TNote>& note) {
    if (lockError == 0 || lockError == EWOULDBLOCK || !note || !note->Runner) return {};
    const TRunner& runner = *note->Runner;
    if (runner.Host.empty() || runner.Host == HostName() || LifeOf(runner) != TLife::Unknown) return {};
    return runner.Host;
}

// What a folder that a run of another machine may have left mixed tells the user: from here the
// run cannot be told going or killed, so the folder stays as it is until that machine's program
// starts, or the user, who knows the run is over, removes its note.
std::u16string LeftByAnotherMachine(const fs::path& table, const std::string& host, const fs::path& note) {
    const std::u16string machine = u"\"" + FromUtf8(host) + u"\"";
    return u"A conversion on the machine " + machine + u" has been writing \"" + PathText(table) +
           u"\" (its note \"" + PathText(note) + u"\" says so); from this machine it cannot be told whether it is " +
           u"still going or was stopped. Starting the program on " + machine + u" sets the folder right; so " +
           u"does removing that note, when you know that the conversion there is over, and then converting again. " +
           u"Nothing has been changed.";
}

// A run that is going, other than this process's, with its note on the set of a lock file.
struct TGoingRun {
    fs::path Note;
    std::string OtherMachine;  // the machine of a run that may as well have been killed there
};

// The run that is going, other than this process's, whose note is on the set of this lock file;
// the note skipped is the caller's own.
std::optional<TGoingRun> RunGoingOn(const fs::path& lockFile, const fs::path& skipped) {
    for (const fs::path& notes : NotesFolders()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(notes, ec)) {
            const fs::path& file = entry.path();
            if (file == skipped || !file.filename().string().starts_with("run-") || file.extension() == ".part")
                continue;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) continue;
            // Read before the lock is asked for: only a note on this set is of interest, and this
            // process's own runs are over (one conversion at a time in a copy of the program).
            const std::optional<TNote> note = ReadNote(fd);
            std::optional<TGoingRun> going;
            if (note && LockFile(note->Folder, note->Files) == lockFile &&
                !(note->Runner && IsThisProcess(*note->Runner))) {
                const int lockError = LockNote(fd);
                if (IsGoing(lockError, note)) going = TGoingRun{file, OtherMachineOf(lockError, note)};
            }
            ::close(fd);
            if (going) return going;
        }
    }
    return std::nullopt;
}

// Why a run whose step another copy of the program has undone fails.
constexpr std::u16string_view OtherCopy =
    u"Another copy of the program has put the earlier files back in this folder while this conversion was putting "
    u"its own in place; the new files are not kept";

// What the user can do about something in the way of a name the run needs.
constexpr std::u16string_view MoveIt = u". Move it away or rename it, then try again; nothing has been changed.";

} // namespace

TTableReplacement::TTableReplacement(fs::path folder, std::vector<std::string> files, std::vector<std::string> dropped)
    : FFolder(std::move(folder)), FFiles(std::move(files)), FDropped(std::move(dropped)) {
    // The note comes first and goes last: at no point does the folder hold a file of this run,
    // the lock file included, that the next start of the program would not find by the note.
    std::error_code ec;
    const fs::path absolute = fs::absolute(FFolder, ec);
    if (ec) throw EFileError(u"Cannot find the folder " + Quoted(FFolder) + u". " + FromUtf8(ec.message()));
    FNote = WriteRunNote({absolute, FFiles, FDropped, ThisRunner()});
    // Before anything of the folder is touched: what a run of another copy of the program is
    // writing is not left over. Where the folder keeps no locks, the notes tell of a run that is
    // going on this machine.
    FLock.emplace(LockFile(FFolder, FFiles));
    std::optional<TGoingRun> going;
    if (!FLock->Busy() && FLock->NoLocks()) going = RunGoingOn(LockFile(absolute, FFiles), FNote->File());
    if (going && !going->OtherMachine.empty())
        throw EFileError(LeftByAnotherMachine(FFolder / FFiles.at(0), going->OtherMachine, going->Note));
    if (FLock->Busy() || going)
        throw EFileError(u"Another conversion is writing \"" + PathText(FFolder / FFiles.at(0)) +
                         u"\"; nothing has been changed. Try again when it has finished.");
    SetFolderRight(FFolder, FFiles, FDropped);
    RefuseWhatIsInTheWay();
}

TTableReplacement::~TTableReplacement() {
    if (FStepLeft) {
        // The next start puts the earlier files back.
        if (FNote) FNote->Keep();
    } else if (!FCommitted) {
        RemoveTemporaries();
    }
    // The lock goes next, with its file, and the note last, with the members.
}

std::u16string TTableReplacement::NameNeeded(const fs::path& name, const std::string& file) const {
    const fs::path real = FFolder / file;
    if (name == real) return u"Cannot replace file " + Quoted(real);
    if (name == Temporary(file))
        return u"Cannot make the new file for " + Quoted(real) + u" under its temporary name " + Quoted(name);
    if (name == Kept(file))
        return u"Cannot keep the earlier file " + Quoted(real) + u" under the name " + Quoted(name) +
               u" while the new one takes its place";
    return u"Cannot record in " + Quoted(name) + u" the step that puts the new files in place";
}

void TTableReplacement::RefuseWhatIsInTheWay() const {
    // Every name the run may write or move a file to: the set's own, the new files' temporary
    // names, the names the earlier files are kept under, the marker. Left-overs of earlier runs
    // are gone by now; whatever is still there is the user's, or cannot be removed.
    auto refuse = [&](const fs::path& name, const std::string& file, bool mayHoldAFile) {
        std::u16string what = WhatIsInTheWay(name);
        if (!what.empty()) throw EFileError(NameNeeded(name, file) + u": " + what + u" has that name" + std::u16string(MoveIt));
        if (mayHoldAFile || !Present(name)) return;
        std::error_code ec;
        if (fs::remove(name, ec) || !ec) return;
        throw EFileError(NameNeeded(name, file) + u": the file an earlier run left there cannot be removed (" +
                         FromUtf8(ec.message()) + u")" + std::u16string(MoveIt));
    };
    const fs::path marker = StepMarker(FFolder, FFiles);
    for (const std::string& f : FFiles) {
        refuse(FFolder / f, f, true);
        refuse(Temporary(f), f, false);
        refuse(Kept(f), f, false);
    }
    for (const std::string& f : FDropped) {
        refuse(FFolder / f, f, true);
        refuse(Kept(f), f, false);
    }
    refuse(marker, FFiles.front(), false);
    refuse(MarkerPart(marker), FFiles.front(), false);
    refuse(MarkerUndone(marker), FFiles.front(), false);
}

void TTableReplacement::Made(const std::string& file) {
    if (!IsOneOf(file, FFiles)) throw EArgumentException(u"Not a file of this set: " + FromUtf8(file));
    if (!IsOneOf(file, FMade)) FMade.push_back(file);
}

void TTableReplacement::RemoveTemporaries() noexcept {
    for (const std::string& f : FFiles) RemoveLeftOver(Temporary(f));
    for (const std::string& f : FFiles) RemoveLeftOver(Kept(f));
    for (const std::string& f : FDropped) RemoveLeftOver(Kept(f));
}

std::u16string TTableReplacement::Message(const std::exception& e) const {
    return NameTheUsersFiles(ExceptionMessage(e), FFolder, FFiles);
}

void TTableReplacement::Commit() {
    // What the run made is what it recorded, not what the folder shows now: a new file that has
    // gone must not pass for one the run did not make, which would take the old one away.
    for (const std::string& f : FMade)
        if (!Present(Temporary(f)))
            throw EFileError(u"Cannot replace file \"" + PathText(FFolder / f) +
                             u"\". The new file made for it has gone before it could take its place; the earlier " +
                             u"files are left as they were");
    std::vector<TSetFile> set;
    for (size_t i = 0; i < FFiles.size() + FDropped.size(); ++i) {
        const std::string& f = i < FFiles.size() ? FFiles[i] : FDropped[i - FFiles.size()];
        TSetFile file{f, IsOneOf(f, FMade), Present(FFolder / f)};
        if (file.Made || file.Old) set.push_back(std::move(file));
    }
    if (set.empty()) {
        FCommitted = true;
        return;
    }
    const fs::path marker = StepMarker(FFolder, FFiles);
    int step = 0;
    auto next = [&] {
        if (ReplacementHook) ReplacementHook(step++);
    };
    auto dropKept = [&]() noexcept {
        for (const TSetFile& f : set)
            if (f.Old) RemoveLeftOver(Kept(f.Name));
    };
    auto fail = [&](const std::string& file, const std::u16string& reason) {
        throw EFileError(u"Cannot replace file \"" + PathText(FFolder / file) + u"\". " + reason);
    };
    auto errnoText = [](int err) { return FromUtf8(std::strerror(err)); };
    // Something put in the way of a name while the run lasted is named as itself.
    auto refuseInTheWay = [&](const fs::path& name, const std::string& file) {
        const std::u16string what = WhatIsInTheWay(name);
        if (!what.empty()) throw EFileError(NameNeeded(name, file) + u": " + what + u" has that name" + std::u16string(MoveIt));
    };

    // The new files are on disk before anything points to them.
    for (const TSetFile& f : set) {
        if (!f.Made) continue;
        next();
        if (const int err = SyncToDisk(Temporary(f.Name), false)) fail(f.Name, errnoText(err));
    }
    // The old files stay reachable under second names until the new set is in place.
    for (const TSetFile& f : set) {
        if (!f.Old) continue;
        next();
        if (const int err = KeepUnderSecondName(FFolder / f.Name, Kept(f.Name))) {
            dropKept();
            refuseInTheWay(Kept(f.Name), f.Name);
            refuseInTheWay(FFolder / f.Name, f.Name);
            fail(f.Name, errnoText(err));
        }
    }
    next();
    SyncFolder(FFolder);
    // From the marker on until it goes, a kill leaves the step for the next start to undo.
    next();
    // What this run has put in the folder, to know it again before the step is done with: another
    // copy of the program may take the step for a killed run's and put the earlier files back (an
    // earlier version of the program, or one on another machine sharing a folder without locks),
    // at any moment from the marker's write on; the run has not succeeded then, whatever it has
    // moved.
    std::optional<TIdentity> markerWritten;
    std::vector<std::optional<TIdentity>> moved;
    for (const TSetFile& f : set) moved.push_back(f.Made ? Identity(Temporary(f.Name)) : std::nullopt);
    // The other copy's step is followed through to its end, so that the folder holds the earlier
    // set as the message says: its files put back here too where it has not reached them yet (a
    // marker that is still this run's goes with them). A marker that is another run's now is left
    // to that run.
    auto otherCopy = [&](const std::string& file, const fs::path& markerNow) {
        const std::optional<TIdentity> now = Identity(markerNow);
        FStepLeft = false;
        try {
            if (!now) PutEarlierSetBack(FFolder, set, {}, std::nullopt, {});
            // Stopped when the marker goes or changes meanwhile: then the other copy finishes.
            else if (now == markerWritten)
                PutEarlierSetBack(FFolder, set, markerNow, markerWritten, MarkerUndone(marker));
        } catch (const EFileError& e) {
            // The next start finishes what is left of the step, by the marker under its own name.
            FStepLeft = now == markerWritten;
            if (FStepLeft && markerNow != marker) ::rename(markerNow.c_str(), marker.c_str());
            fail(file, std::u16string(OtherCopy) + u". " + e.Message() +
                           (FStepLeft ? u"; the earlier files are put back when the program starts again" : u""));
        }
        fail(file, std::u16string(OtherCopy));
    };
    try {
        markerWritten = WriteMarker(marker, StepText(set), next);
    } catch (const TMarkerTaken&) {
        otherCopy(set.front().Name, marker);
    } catch (const EFileError&) {
        dropKept();
        refuseInTheWay(MarkerPart(marker), set.front().Name);
        refuseInTheWay(marker, set.front().Name);
        throw;
    }
    FStepLeft = true;
    auto markerIsOurs = [&] { return Identity(marker) == markerWritten; };
    auto undo = [&](const std::string& file, const std::u16string& reason) {
        bool undone = false;
        try {
            undone = PutEarlierSetBack(FFolder, set, marker, markerWritten, MarkerUndone(marker));
        } catch (const EFileError& e) {
            fail(file, reason + u" " + e.Message() + u"; the earlier files are put back when the program starts again");
        }
        // The marker went, or changed, meanwhile.
        if (!undone) otherCopy(file, marker);
        FStepLeft = false;
        fail(file, reason);
    };
    // A rename within one folder replaces a file in one step.
    for (const TSetFile& f : set) {
        next();
        if (!markerIsOurs()) otherCopy(f.Name, marker);
        std::error_code ec;
        if (f.Made) fs::rename(Temporary(f.Name), FFolder / f.Name, ec);
        else fs::remove(FFolder / f.Name, ec);
        if (ec) {
            if (!markerIsOurs()) otherCopy(f.Name, marker);
            const std::u16string what = WhatIsInTheWay(FFolder / f.Name);
            undo(f.Name, what.empty() ? FromUtf8(ec.message()) : u"It is " + what + u".");
        }
    }
    next();
    SyncFolder(FFolder);
    next();
    auto allInPlace = [&]() -> const TSetFile* {
        for (size_t i = 0; i < set.size(); ++i)
            if (Identity(FFolder / set[i].Name) != moved[i]) return &set[i];
        return nullptr;
    };
    if (!markerIsOurs()) otherCopy(set.front().Name, marker);
    if (const TSetFile* gone = allInPlace()) otherCopy(gone->Name, marker);
    // The marker goes in one step that makes it this run's alone, under the name of a marker in
    // the making (which a start removes as a left-over): one that another copy has removed
    // meanwhile, or put in place of this run's, is not this run's to remove.
    next();
    const fs::path taken = MarkerPart(marker);
    if (::rename(marker.c_str(), taken.c_str()) != 0) {
        const int err = errno;
        if (!markerIsOurs()) otherCopy(set.front().Name, marker);
        undo(set.front().Name, errnoText(err));
    }
    if (Identity(taken) != markerWritten) {
        // Another run's marker, now: back in its place, for that run.
        ::rename(taken.c_str(), marker.c_str());
        otherCopy(set.front().Name, marker);
    }
    // A copy that was putting the earlier files back when the marker was taken has put some back.
    if (const TSetFile* gone = allInPlace()) otherCopy(gone->Name, taken);
    ::unlink(taken.c_str());
    FStepLeft = false;
    FCommitted = true;
    next();
    SyncFolder(FFolder);
    // The new set is in place for good: the kept files have served.
    for (const TSetFile& f : set) {
        if (!f.Old) continue;
        next();
        RemoveLeftOver(Kept(f.Name));
    }
}

void FinishInterruptedRuns() {
    std::vector<fs::path> files;
    for (const fs::path& notes : NotesFolders()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(notes, ec))
            if (entry.path().filename().string().starts_with("run-")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    // The notes of runs that are over, held locked (where the notes' folder keeps locks) while
    // their folders are set right; and the lock files of the sets of runs that are going, in this
    // copy of the program or another.
    struct TLeft {
        fs::path File;
        int Fd;
        bool Locked;
        std::optional<TNote> Note;
    };
    std::vector<TLeft> left;
    std::set<fs::path> going;
    for (const fs::path& file : files) {
        // Notes in the making, of earlier versions of the program.
        if (file.extension() == ".part") {
            RemoveLeftOver(file);
            continue;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        const int lockError = LockNote(fd);
        // Removed meanwhile, by the run that has ended or by another start.
        if (lockError == 0 && !IsFileNamed(fd, file)) {
            ::close(fd);
            continue;
        }
        std::optional<TNote> note = ReadNote(fd);
        // A note left empty by a run killed while it wrote it, where no lock tells: its name does.
        if (!note && lockError != 0 && lockError != EWOULDBLOCK && NamedProcessHasEnded(file)) {
            ::unlink(file.c_str());
            ::close(fd);
            continue;
        }
        if (const std::string host = OtherMachineOf(lockError, note); !host.empty()) {
            // Left for that machine's program, or for the user who knows its run is over.
            std::error_code ec;
            if (fs::is_directory(note->Folder, ec))
                ShowWarning(LeftByAnotherMachine(note->Folder / note->Files.front(), host, file));
        }
        if (IsGoing(lockError, note)) {
            // A run that is going, or another start setting its folder right. A note still being
            // written names no folder yet: its run has made nothing there.
            if (note) going.insert(LockFile(note->Folder, note->Files));
            ::close(fd);
            continue;
        }
        left.push_back({file, fd, lockError == 0, std::move(note)});
    }

    for (const TLeft& run : left) {
        struct TUnlock {
            int Fd;
            ~TUnlock() { ::close(Fd); }
        } unlock{run.Fd};
        if (!run.Note) {
            // Not a note of this program, or one whose run was killed while writing it, before it
            // made anything in a folder: nothing to go by. (Unlocked, it may be in the making.)
            if (run.Locked) ::unlink(run.File.c_str());
            continue;
        }
        const fs::path lockFile = LockFile(run.Note->Folder, run.Note->Files);
        // A run that is going sets the folder right itself when it needs to; so does one that has
        // started since the notes were read.
        if (going.contains(lockFile) || RunGoingOn(lockFile, run.File)) continue;
        // A folder that is not there now (on a drive not mounted) keeps its note for a later start.
        std::error_code ec;
        if (!fs::is_directory(run.Note->Folder, ec)) continue;
        try {
            {
                // A run that is going in a copy of the program this start does not see (another
                // user, another machine) holds its set locked.
                TRunLock lock(lockFile);
                if (lock.Busy()) continue;
                SetFolderRight(run.Note->Folder, run.Note->Files, run.Note->Dropped);
                // Without locks in the folder, a lock file the killed run made locks nothing, and
                // no run that is going here uses it.
                if (lock.NoLocks()) RemoveLeftOver(lockFile);
            }
            // The note goes only after the lock file.
            ::unlink(run.File.c_str());
        } catch (const std::exception& e) {
            ShowError(ExceptionMessage(e));
        }
    }
}

} // namespace tabulo
