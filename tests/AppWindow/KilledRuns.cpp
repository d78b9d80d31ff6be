/*
 * Runs the window's commands in forked processes and tells the tests how each one ended. A request
 * goes through a pipe to the helper, which keeps a window ready for that kind of run, forks a
 * child to press the button, waits for it and sends its wait status back. What the child did comes
 * back in files named after the work folder with an ending such as "-calls", beside the folder and
 * so not among its contents. Requests and answers alternate strictly: one status is read for each
 * request sent.
 */
#include "tests/AppWindow/KilledRuns.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QThreadPool>
#include <QToolButton>

#include <tabulo/Utf.h>

#include "app/GeneralFunctions.h"
#include "app/MainWindow.h"
#include "app/MemoryWorkbook.h"
#include "tests/AppWindow/FileCalls.h"

namespace tabulo::test {

namespace fs = std::filesystem;

namespace {

// One request to the helper, as it goes through the pipe.
struct TRunRequest {
    // The request crosses the pipe as raw bytes, so it holds only numbers, flags and character
    // arrays; a string or path object would carry pointers that mean nothing in the other process.
    int KillBefore;
    int HoldBefore;
    bool Species;
    bool ErrorLines;
    bool NoLocks;
    bool NoNoteLocks;
    char Dir[2048];
    char StateHome[2048];
    char TmpDir[2048];

    // Leaves out KillBefore and HoldBefore: they matter only to the child, so a sweep over many
    // kill points uses one window.
    bool SameRun(const TRunRequest& r) const {
        return Species == r.Species && ErrorLines == r.ErrorLines && NoLocks == r.NoLocks &&
               NoNoteLocks == r.NoNoteLocks && std::strcmp(Dir, r.Dir) == 0 &&
               std::strcmp(StateHome, r.StateHome) == 0 && std::strcmp(TmpDir, r.TmpDir) == 0;
    }
    TKilledRun Run() const {
        TKilledRun run;
        run.Dir = Dir;
        run.StateHome = StateHome;
        run.Species = Species;
        run.ErrorLines = ErrorLines;
        run.NoLocks = NoLocks;
        run.NoNoteLocks = NoNoteLocks;
        run.TmpDir = TmpDir;
        return run;
    }
};

int ToHelper = -1;
int FromHelper = -1;

void CopyText(char (&to)[2048], const std::string& from) {
    // strncpy fills the rest with zeros but adds none when the text fills the space, hence the
    // next line. At most 2047 bytes are kept.
    std::strncpy(to, from.c_str(), sizeof to - 1);
    to[sizeof to - 1] = 0;
}

// The window of one kind of run as the user has it before giving the command: the workbook's name
// typed. Made in the helper, once for all the runs of that kind: each child only gives the
// command.
struct TReadyWindow {
    // Window is built with the factory of Book, so Book has to stay declared before it: members
    // are made in that order and destroyed in the reverse one.
    explicit TReadyWindow(const TRunRequest& r) : Run(r), Window(Book.Factory()) {
        ::setenv("XDG_STATE_HOME", r.StateHome, 1);
        // The helper's environment outlasts each window, so an empty TmpDir has to clear what an
        // earlier kind of run set.
        if (*r.TmpDir) ::setenv("TMPDIR", r.TmpDir, 1);
        else ::unsetenv("TMPDIR");
        const fs::path dir = r.Dir;
        // Set in the helper and inherited by each child through fork.
        filecalls::SetNoLocksUnder(r.Run().LocklessFolders());
        TMemorySheet& eco = Book.AddSheet(u"Eco");
        eco.SetRow(1, {u"SPECIES_NR", u"EIV", u"NOTE"});
        eco.SetRow(2, {u"1", u"8", u"new"});
        TMemorySheet& plants = Book.AddSheet(u"PLOTBASE");
        plants.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
        plants.SetRow(2, {u"1", u"Abies alba", u"Mill."});
        // With ErrorLines the third row repeats the name of the second, which gives the run a line
        // for Errors.txt.
        plants.SetRow(3, {u"2", r.ErrorLines ? u"Abies alba" : u"Picea abies", u"L."});
        // No one answers a box in these processes.
        SetMessageBoxHandler([](TMessageKind, const std::u16string&) {});
        Window.show();
        Window.findChild<QLineEdit*>(r.Species ? "edtSpecieslist" : "edtEcodbase")
            ->setText(QString::fromStdString((dir / (r.Species ? "plants.xlsx" : "eco.xlsx")).string()));
        // Handles the events of showing the window here, once, rather than in each child.
        QApplication::processEvents();
    }
    TRunRequest Run;
    TMemoryWorkbook Book;
    TMainWindow Window;
};

[[noreturn]] void RunInChild(TReadyWindow& ready, int killBefore, int holdBefore) {
    const std::string dir = ready.Run.Dir;
    const int report = ::open((dir + "-calls").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The boxes it shows, each ended by a record separator.
    const int boxes = ::open((dir + "-boxes").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Replaces the silent handler in this child only. Each text is written at once, so it is kept
    // if the process is killed later.
    SetMessageBoxHandler([boxes](TMessageKind, const std::u16string& text) {
        const std::string line = ToUtf8(text) + "\x1e";
        [[maybe_unused]] ssize_t n = ::write(boxes, line.data(), line.size());
    });
    filecalls::StartCounting(killBefore, report);
    if (holdBefore > 0) {
        // These opens do not wait, because the test holds both pipes open for reading and writing
        // before it sends the request.
        const int held = ::open((dir + "-held").c_str(), O_WRONLY | O_CLOEXEC);
        const int goOn = ::open((dir + "-goon").c_str(), O_RDONLY | O_CLOEXEC);
        filecalls::HoldBefore(holdBefore, held, goOn);
    }
    // The child ends with status 0 when the command closed the window and 3 when the window still
    // shows. It leaves through _exit, so no destructors run on its copy of the helper's objects.
    ready.Window.findChild<QToolButton*>(ready.Run.Species ? "btnQuorrel" : "ntnCreateEcodbase")->click();
    filecalls::StopCounting();
    ::_exit(ready.Window.isVisible() ? 3 : 0);
}

int Threads() {
    int n = 0;
    std::error_code ec;
    // If the folder cannot be read the loop has no turns and the result is 0, which the helper
    // does not take for a single thread.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task", ec)) ++n;
    return n;
}

[[noreturn]] void Helper(int requests, int answers) {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TReadyWindow> ready;
    // The loop ends when the test program is gone: the pipe then has no writer and read returns 0.
    for (TRunRequest r; ::read(requests, &r, sizeof r) == static_cast<ssize_t>(sizeof r);) {
        if (!app) {
            // QApplication keeps references to argc and argv, so they must live as long as it
            // does.
            static int argc = 1;
            static char name[] = "test_AppWindow";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QApplication>(argc, argv);
        }
        if (!ready || !ready->Run.SameRun(r)) {
            // The old window goes before the new one is made; assignment alone would have both
            // alive for a while.
            ready.reset();
            ready = std::make_unique<TReadyWindow>(r);
        }
        // With one thread only: a child of a process with more may wait for a lock that another
        // thread held when it was made. The window's pictures may have used the pool's threads.
        QThreadPool::globalInstance()->waitForDone();
        // Waits at most 200 times 10 ms, about two seconds, for other threads to end.
        for (int i = 0; i < 200 && Threads() > 1; ++i) ::usleep(10000);
        // Stays -1 when no child could be made. That reads neither as an exit nor as a kill, so
        // the caller's check of the status fails.
        int status = -1;
        if (Threads() == 1) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(requests);
                ::close(answers);
                RunInChild(*ready, r.KillBefore, r.HoldBefore);
            }
            if (child > 0) ::waitpid(child, &status, 0);
        }
        // An answer goes out even when no child ran, since the test blocks until it has one.
        if (::write(answers, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) break;
    }
    ::_exit(0);
}

} // namespace

void StartRunHelper() {
    int requests[2], answers[2];
    // On failure ToHelper stays -1, and the first Send reports that there is no helper.
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
    const pid_t helper = ::fork();
    // The helper closes its copies of the ends it does not use; holding the writing end of
    // requests itself, it would never see that pipe end.
    if (helper == 0) {
        ::close(requests[1]);
        ::close(answers[0]);
        Helper(requests[0], answers[1]);
    }
    ::close(requests[0]);
    ::close(answers[1]);
    if (helper < 0) return;
    ToHelper = requests[1];
    FromHelper = answers[0];
}

std::vector<std::string> TKilledRun::LocklessFolders() const {
    std::vector<std::string> folders;
    if (NoLocks) folders.push_back(Dir.string());
    if (NoNoteLocks) {
        folders.push_back(StateHome.string());
        if (!TmpDir.empty()) folders.push_back(TmpDir.string());
    }
    return folders;
}

namespace {

TRunRequest Request(const TKilledRun& run) {
    // Zeroed, so KillBefore and HoldBefore mean "never" until the caller sets one of them.
    TRunRequest r = {};
    r.Species = run.Species;
    r.ErrorLines = run.ErrorLines;
    r.NoLocks = run.NoLocks;
    r.NoNoteLocks = run.NoNoteLocks;
    CopyText(r.Dir, run.Dir.string());
    CopyText(r.StateHome, run.StateHome.string());
    CopyText(r.TmpDir, run.TmpDir.string());
    return r;
}

bool Send(const TRunRequest& r) {
    if (ToHelper < 0 || ::write(ToHelper, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
        ADD_FAILURE() << "the helper that runs the killed runs is not there";
        return false;
    }
    return true;
}

// Blocks until the child has ended. Call it once after each Send that succeeded, or a later run
// would get this run's status.
int Status() {
    int status = -1;
    if (::read(FromHelper, &status, sizeof status) != static_cast<ssize_t>(sizeof status))
        ADD_FAILURE() << "the helper that runs the killed runs is not there";
    return status;
}

} // namespace

bool RunKilledBefore(const TKilledRun& run, int killBefore, std::vector<std::string>* calls) {
    TRunRequest r = Request(run);
    r.KillBefore = killBefore;
    if (!Send(r)) return false;
    const int status = Status();
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // A run that was not killed must have closed its window: status 3 fails here, while
    // RunHeldBefore accepts it.
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    // Read before the files are removed below. With killBefore 0 the list is complete, and its
    // length is the highest number worth killing before.
    if (calls) {
        calls->clear();
        std::ifstream in(run.Dir.string() + "-calls");
        for (std::string line; std::getline(in, line);) calls->push_back(line);
    }
    std::error_code ec;
    fs::remove(run.Dir.string() + "-calls", ec);
    fs::remove(run.Dir.string() + "-boxes", ec);
    return killed;
}

THeldRun RunHeldBefore(const TKilledRun& run, int holdBefore, const std::function<void()>& whileHeld) {
    THeldRun result;
    const std::string held = run.Dir.string() + "-held", goOn = run.Dir.string() + "-goon";
    ::unlink(held.c_str());
    ::unlink(goOn.c_str());
    // mkfifo fails on a name that exists, which is why leftovers of an earlier run are removed
    // first.
    if (::mkfifo(held.c_str(), 0600) != 0 || ::mkfifo(goOn.c_str(), 0600) != 0) {
        ADD_FAILURE() << "no named pipes";
        return result;
    }
    // Open both ways here, so that the child's opens do not wait.
    const int heldFd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    // Holding a writing end here also makes the child's read wait for the byte; with no writer it
    // would return at once and the child would kill itself.
    const int goOnFd = ::open(goOn.c_str(), O_RDWR | O_CLOEXEC);
    TRunRequest r = Request(run);
    r.HoldBefore = holdBefore;
    int status = -1;
    if (Send(r)) {
        // Waits for the helper's answer as well: a run that ends before call holdBefore never
        // writes to the held pipe, and waiting for that alone would not end.
        pollfd waits[2] = {{heldFd, POLLIN, 0}, {FromHelper, POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {}
        char c = 0;
        if ((waits[0].revents & POLLIN) && ::read(heldFd, &c, 1) == 1) {
            result.Held = true;
            whileHeld();
            // Sent only after whileHeld has returned; until then the child stands before its call.
            EXPECT_EQ(::write(goOnFd, "g", 1), 1);
        }
        status = Status();
    }
    ::close(heldFd);
    ::close(goOnFd);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << "status " << status;
    result.WindowClosed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(run.Dir.string() + "-boxes", std::ios::binary);
    // Splits at the separator, so a box with line breaks stays one text: "a\nb", separator, "c",
    // separator gives two boxes.
    for (std::string box; std::getline(in, box, '\x1e');) result.Boxes.push_back(box);
    std::error_code ec;
    for (const char* end : {"-calls", "-boxes", "-held", "-goon"}) fs::remove(run.Dir.string() + end, ec);
    return result;
}

} // namespace tabulo::test
