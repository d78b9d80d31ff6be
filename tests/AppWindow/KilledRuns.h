#pragma once
// Runs of the window's commands in processes of their own, killed before a chosen file call.
// The processes are forked by a helper that this test program starts before any thread exists
// (the window's file dialog has a thread of its own, which a fork from the test itself could
// catch holding a lock the child then waits for).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tabulo::test {

// Starts the helper; the first thing main does.
void StartRunHelper();

struct TKilledRun {
    std::filesystem::path Dir;        // the work folder: the workbook's and the tables'
    std::filesystem::path StateHome;  // XDG_STATE_HOME of the run
    bool Species = true;              // the species list, else the ecology database
    bool ErrorLines = false;          // the species list has a name twice: a line for Errors.txt
    bool NoLocks = false;             // the work folder keeps no locks
    bool NoNoteLocks = false;         // nor does the folder of the notes (and the spare one)
    std::filesystem::path TmpDir;     // TMPDIR of the run ("" for the test's own)

    // The folders without locks, as the run has them.
    std::vector<std::string> LocklessFolders() const;
};

// What a run that was let go on reported.
struct THeldRun {
    bool Held = false;                // it reached the call before which it was held
    bool WindowClosed = false;        // the command completed
    std::vector<std::string> Boxes;   // the texts of the boxes it showed
};

// Runs the command in a child of the helper, which kills itself before its file call number
// killBefore (0: never); the names of the calls it made (when calls is given). Whether it was
// killed.
bool RunKilledBefore(const TKilledRun& run, int killBefore, std::vector<std::string>* calls);

// Runs the command in a child of the helper, which waits before its file call number holdBefore
// while whileHeld runs in this process; then it goes on to its end.
THeldRun RunHeldBefore(const TKilledRun& run, int holdBefore, const std::function<void()>& whileHeld);

} // namespace tabulo::test
