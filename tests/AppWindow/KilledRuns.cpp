#include "tests/AppWindow/KilledRuns.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "app/GeneralFunctions.h"
#include "app/MainWindow.h"
#include "app/MemoryWorkbook.h"
#include "tests/AppWindow/FileCalls.h"

namespace tabulo::test {

namespace fs = std::filesystem;

namespace {

// One request to the helper, as it goes through the pipe.
struct TRunRequest {
    int KillBefore;
    bool Species;
    bool ErrorLines;
    bool NoLocks;
    char Dir[2048];
    char StateHome[2048];

    bool SameRun(const TRunRequest& r) const {
        return Species == r.Species && ErrorLines == r.ErrorLines && NoLocks == r.NoLocks &&
               std::strcmp(Dir, r.Dir) == 0 && std::strcmp(StateHome, r.StateHome) == 0;
    }
};

int ToHelper = -1;
int FromHelper = -1;

void CopyText(char (&to)[2048], const std::string& from) {
    std::strncpy(to, from.c_str(), sizeof to - 1);
    to[sizeof to - 1] = 0;
}

// The window of one kind of run as the user has it before giving the command: the workbook's name
// typed. Made in the helper, once for all the runs of that kind: each child only gives the
// command.
struct TReadyWindow {
    explicit TReadyWindow(const TRunRequest& r) : Run(r), Window(Book.Factory()) {
        ::setenv("XDG_STATE_HOME", r.StateHome, 1);
        const fs::path dir = r.Dir;
        filecalls::SetNoLocksUnder(r.NoLocks ? dir.string() : "");
        TMemorySheet& eco = Book.AddSheet(u"Eco");
        eco.SetRow(1, {u"SPECIES_NR", u"EIV", u"NOTE"});
        eco.SetRow(2, {u"1", u"8", u"new"});
        TMemorySheet& plants = Book.AddSheet(u"PLOTBASE");
        plants.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
        plants.SetRow(2, {u"1", u"Abies alba", u"Mill."});
        plants.SetRow(3, {u"2", r.ErrorLines ? u"Abies alba" : u"Picea abies", u"L."});
        // No one answers a box in these processes.
        SetMessageBoxHandler([](TMessageKind, const std::u16string&) {});
        Window.show();
        Window.findChild<QLineEdit*>(r.Species ? "edtSpecieslist" : "edtEcodbase")
            ->setText(QString::fromStdString((dir / (r.Species ? "plants.xlsx" : "eco.xlsx")).string()));
        QApplication::processEvents();
    }
    TRunRequest Run;
    TMemoryWorkbook Book;
    TMainWindow Window;
};

[[noreturn]] void RunInChild(TReadyWindow& ready, int killBefore) {
    const fs::path calls = std::string(ready.Run.Dir) + "-calls";
    const int report = ::open(calls.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    filecalls::StartCounting(killBefore, report);
    ready.Window.findChild<QToolButton*>(ready.Run.Species ? "btnQuorrel" : "ntnCreateEcodbase")->click();
    filecalls::StopCounting();
    ::_exit(ready.Window.isVisible() ? 3 : 0);
}

int Threads() {
    int n = 0;
    std::error_code ec;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task", ec)) ++n;
    return n;
}

[[noreturn]] void Helper(int requests, int answers) {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TReadyWindow> ready;
    for (TRunRequest r; ::read(requests, &r, sizeof r) == static_cast<ssize_t>(sizeof r);) {
        if (!app) {
            static int argc = 1;
            static char name[] = "test_AppWindow";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QApplication>(argc, argv);
        }
        if (!ready || !ready->Run.SameRun(r)) {
            ready.reset();
            ready = std::make_unique<TReadyWindow>(r);
        }
        // With one thread only: a child of a process with more may wait for a lock that another
        // thread held when it was made. The window's pictures may have used the pool's threads.
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 200 && Threads() > 1; ++i) ::usleep(10000);
        int status = -1;
        if (Threads() == 1) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(requests);
                ::close(answers);
                RunInChild(*ready, r.KillBefore);
            }
            if (child > 0) ::waitpid(child, &status, 0);
        }
        if (::write(answers, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) break;
    }
    ::_exit(0);
}

} // namespace

void StartRunHelper() {
    int requests[2], answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
    const pid_t helper = ::fork();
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

bool RunKilledBefore(const TKilledRun& run, int killBefore, std::vector<std::string>* calls) {
    TRunRequest r = {};
    r.KillBefore = killBefore;
    r.Species = run.Species;
    r.ErrorLines = run.ErrorLines;
    r.NoLocks = run.NoLocks;
    CopyText(r.Dir, run.Dir.string());
    CopyText(r.StateHome, run.StateHome.string());
    int status = -1;
    if (ToHelper < 0 || ::write(ToHelper, &r, sizeof r) != static_cast<ssize_t>(sizeof r) ||
        ::read(FromHelper, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) {
        ADD_FAILURE() << "the helper that runs the killed runs is not there";
        return false;
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    if (calls) {
        calls->clear();
        std::ifstream in(run.Dir.string() + "-calls");
        for (std::string line; std::getline(in, line);) calls->push_back(line);
    }
    std::error_code ec;
    fs::remove(run.Dir.string() + "-calls", ec);
    return killed;
}

} // namespace tabulo::test
