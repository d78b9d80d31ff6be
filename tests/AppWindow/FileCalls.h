#pragma once
// The calls that change files on disk (lock, remove, rename, link, flush, make folder), as the
// program makes them: this test program puts itself between the program and the C library for
// them, so that a run can be stopped before any one of them, and a folder can be made to behave
// as on a file system without locks.
#include <string>
#include <vector>

namespace tabulo::test::filecalls {

// While counting, each call is numbered from 1 and its name written, one a line, to the file
// descriptor report (when >= 0), followed by the name of the file it removes, renames or links
// ("rename ~species.step.part"); the process kills itself before call number killBefore. Sleeps
// return at once while counting.
void StartCounting(int killBefore, int report);
void StopCounting();

// While counting, before call number holdBefore (instead of a kill): a byte to the file
// descriptor held, then a wait for a byte from goOn.
void HoldBefore(int holdBefore, int held, int goOn);

// Files under these folders cannot be locked, as on a file system without locks (none for none).
void SetNoLocksUnder(std::vector<std::string> folders);

// Writes to files under this folder fail as on a full disk once that many bytes have been written
// to them ("" for none).
void SetFullUnder(std::string folder, long long bytesLeft);

} // namespace tabulo::test::filecalls
