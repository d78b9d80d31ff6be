#include "app/TableFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The name a marker is written under before it takes its place.
fs::path MarkerPart(const fs::path& marker) { return marker.parent_path() / (marker.filename().string() + ".part"); }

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

// Writes a small file whole: under a name of its own, flushed, then renamed into place and the
// folder flushed, so that after a kill it is either whole or absent.
void WriteWhole(const fs::path& file, const std::string& text) {
    const fs::path part = MarkerPart(file);
    auto fail = [&](int err) {
        ::unlink(part.c_str());
        throw EFileError(u"Cannot write file \"" + PathText(file) + u"\". " + FromUtf8(std::strerror(err)));
    };
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            fail(err);
        }
        done += static_cast<size_t>(n);
    }
    int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(part.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) fail(err);
    SyncFolder(file.parent_path());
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
// part-way does no harm: what is back stays back.
void PutEarlierSetBack(const fs::path& folder, const std::vector<TSetFile>& set, const fs::path& marker) {
    for (const TSetFile& f : set) {
        const fs::path target = folder / f.Name;
        std::error_code ec;
        if (f.Old) {
            if (Present(KeptFile(folder, f.Name))) fs::rename(KeptFile(folder, f.Name), target, ec);
        } else if (f.Made && !Present(TemporaryTableFile(target))) {
            fs::remove(target, ec);
        }
        if (ec)
            throw EFileError(u"Cannot put back file \"" + PathText(target) + u"\". " + FromUtf8(ec.message()));
    }
    SyncFolder(folder);
    std::error_code ec;
    fs::remove(marker, ec);
    if (ec) throw EFileError(u"Cannot remove file \"" + PathText(marker) + u"\". " + FromUtf8(ec.message()));
    SyncFolder(folder);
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
    // Only a file can be a marker a run wrote.
    if (Present(marker) && WhatIsInTheWay(marker).empty()) {
        const std::optional<std::vector<TSetFile>> set = ReadStep(marker, names);
        if (!set)
            throw EFileError(u"The file \"" + PathText(marker) + u"\" of an interrupted run is damaged; the files " +
                             u"beside it are left as they are");
        PutEarlierSetBack(folder, *set, marker);
    }
    // Without a marker no file has been moved: what is kept is only a second name of a file in place.
    for (const std::string& n : names) {
        RemoveLeftOver(TemporaryTableFile(folder / n));
        RemoveLeftOver(KeptFile(folder, n));
    }
    RemoveLeftOver(MarkerPart(marker));
}

// Where runs leave their notes: the program's folder of state, as the XDG rules place it.
fs::path NotesFolder() {
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/') return fs::path(s) / "plotbase-species";
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return fs::path(h) / ".local" / "state" / "plotbase-species";
    return {};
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

// A note's name: one of its own for each run, which no other run, in this copy of the program or
// another, takes.
fs::path UniqueNoteFile(const fs::path& notes) {
    static std::random_device device;
    const uint64_t made[] = {static_cast<uint64_t>(::getpid()),
                             static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
                             (static_cast<uint64_t>(device()) << 32) | device()};
    return notes / ("run-" + Hex(std::string_view(reinterpret_cast<const char*>(made), sizeof made)));
}

struct TNote {
    fs::path Folder;
    std::vector<std::string> Files;
    std::vector<std::string> Dropped;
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

private:
    fs::path FFile;
    int FFd;
    bool FKeep = false;
};

namespace {

// Writes a run's note whole and flushed, locked, under a name of its own; none when the program
// has no folder for its notes or cannot write there.
std::unique_ptr<TRunNote> WriteRunNote(const TNote& note) {
    const fs::path notes = NotesFolder();
    std::error_code ec;
    if (notes.empty() || (!fs::create_directories(notes, ec) && ec)) return nullptr;
    const std::string text = NoteText(note);
    for (int round = 0; round < 100; ++round) {
        const fs::path file = UniqueNoteFile(notes);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
        if (fd < 0) return nullptr;
        auto drop = [&] {
            ::unlink(file.c_str());
            ::close(fd);
        };
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
        // A start took the empty file for the note of a run killed while writing it, and is
        // removing it: another name. (Without locks in the notes' folder the note is written all
        // the same; the start then goes by the folder's lock alone.)
        if ((locked != 0 && errno == EWOULDBLOCK) || (locked == 0 && !IsFileNamed(fd, file))) {
            if (locked == 0) ::close(fd);
            else drop();
            continue;
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                drop();
                return nullptr;
            }
            done += static_cast<size_t>(n);
        }
        // On disk before the lock file is made: whatever of the run the folder may hold, the note
        // tells where it is.
        if (::fsync(fd) != 0 && errno != EINVAL) {
            drop();
            return nullptr;
        }
        SyncFolder(notes);
        return std::make_unique<TRunNote>(file, fd);
    }
    return nullptr;
}

std::u16string Quoted(const fs::path& p) { return u"\"" + PathText(p) + u"\""; }

// What the user can do about something in the way of a name the run needs.
constexpr std::u16string_view MoveIt = u". Move it away or rename it, then try again; nothing has been changed.";

} // namespace

TTableReplacement::TTableReplacement(fs::path folder, std::vector<std::string> files, std::vector<std::string> dropped)
    : FFolder(std::move(folder)), FFiles(std::move(files)), FDropped(std::move(dropped)) {
    // The note comes first and goes last: at no point does the folder hold a file of this run,
    // the lock file included, that the next start of the program would not find by the note.
    // The note is a help, not a condition: without it the folder is still set right before the
    // next run writes to it.
    std::error_code ec;
    const fs::path absolute = fs::absolute(FFolder, ec);
    if (!ec) FNote = WriteRunNote({absolute, FFiles, FDropped});
    // Before anything of the folder is touched: what a run of another copy of the program is
    // writing is not left over.
    FLock.emplace(LockFile(FFolder, FFiles));
    if (FLock->Busy())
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
    try {
        WriteWhole(marker, StepText(set));
    } catch (const EFileError&) {
        dropKept();
        refuseInTheWay(MarkerPart(marker), set.front().Name);
        refuseInTheWay(marker, set.front().Name);
        throw;
    }
    FStepLeft = true;
    auto undo = [&](const std::string& file, const std::u16string& reason) {
        try {
            PutEarlierSetBack(FFolder, set, marker);
            FStepLeft = false;
        } catch (const EFileError& e) {
            fail(file, reason + u" " + e.Message() + u"; the earlier files are put back when the program starts again");
        }
        fail(file, reason);
    };
    // A rename within one folder replaces a file in one step.
    for (const TSetFile& f : set) {
        next();
        std::error_code ec;
        if (f.Made) fs::rename(Temporary(f.Name), FFolder / f.Name, ec);
        else fs::remove(FFolder / f.Name, ec);
        if (ec) {
            const std::u16string what = WhatIsInTheWay(FFolder / f.Name);
            undo(f.Name, what.empty() ? FromUtf8(ec.message()) : u"It is " + what + u".");
        }
    }
    next();
    SyncFolder(FFolder);
    next();
    std::error_code ec;
    fs::remove(marker, ec);
    if (ec) undo(set.front().Name, FromUtf8(ec.message()));
    FStepLeft = false;
    FCommitted = true;
    next();
    SyncFolder(FFolder);
    // The new set is in place for good: the kept files have served.
    for (const TSetFile& f : set) {
        if (!f.Old) continue;
        next();
        fs::remove(Kept(f.Name), ec);
    }
}

void FinishInterruptedRuns() {
    const fs::path notes = NotesFolder();
    if (notes.empty()) return;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(notes, ec))
        if (entry.path().filename().string().starts_with("run-")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // The notes of runs that are over (or, where the notes' folder keeps no locks, may be), held
    // locked while their folders are set right; and the lock files of the sets of runs that are
    // going, in this copy of the program or another.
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
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK) {
            // A run that is going, or another start setting its folder right. A note still being
            // written names no folder yet: its run has made nothing there.
            if (const std::optional<TNote> note = ReadNote(fd)) going.insert(LockFile(note->Folder, note->Files));
            ::close(fd);
            continue;
        }
        // Removed meanwhile, by the run that has ended or by another start.
        if (locked == 0 && !IsFileNamed(fd, file)) {
            ::close(fd);
            continue;
        }
        left.push_back({file, fd, locked == 0, ReadNote(fd)});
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
        // A run that is going sets the folder right itself when it needs to.
        if (going.contains(lockFile)) continue;
        // A folder that is not there now (on a drive not mounted) keeps its note for a later start.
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
