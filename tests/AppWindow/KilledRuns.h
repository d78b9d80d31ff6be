#pragma once
// Runs of the window's commands in processes of their own, killed before a chosen file call.
// The processes are forked by a helper that this test program starts before any thread exists
// (the window's file dialog has a thread of its own, which a fork from the test itself could
// catch holding a lock the child then waits for).
#include <filesystem>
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
};

// Runs the command in a child of the helper, which kills itself before its file call number
// killBefore (0: never); the names of the calls it made (when calls is given). Whether it was
// killed.
bool RunKilledBefore(const TKilledRun& run, int killBefore, std::vector<std::string>* calls);

} // namespace tabulo::test
