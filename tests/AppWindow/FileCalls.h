#pragma once
// The calls that change files on disk (lock, remove, rename, link, flush, make folder), as the
// program makes them: this test program puts itself between the program and the C library for
// them, so that a run can be stopped before any one of them, and a folder can be made to behave
// as on a file system without locks.
#include <string>

namespace tabulo::test::filecalls {

// While counting, each call is numbered from 1 and its name written, one a line, to the file
// descriptor report (when >= 0); the process kills itself before call number killBefore. Sleeps
// return at once while counting.
void StartCounting(int killBefore, int report);
void StopCounting();

// Files under this folder cannot be locked, as on a file system without locks ("" for none).
void SetNoLocksUnder(std::string folder);

} // namespace tabulo::test::filecalls
