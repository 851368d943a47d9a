// A scan-chain library double for the program's board-switching test.
//
// Linked into the test program in place of the library (the program's
// sources are compiled there as the library's own, without imports). It
// behaves as the library does towards its caller: an initialisation starts
// an operation thread that reports the IDCODEs of the board's chain (first
// device first) and then its end through the caller's status callback. The
// test decides when: each operation waits until the test releases it, so the
// order of the operations' ends and the window thread's handling of their
// completions is the test's. It can also refuse an initialisation outright,
// as the library does when its checks fail: the call returns failure, and no
// operation starts and nothing is reported.
#ifndef ORRIN_TESTS_SCDOUBLE_H
#define ORRIN_TESTS_SCDOUBLE_H

#include <stdint.h>

#include <string>
#include <vector>

// The chain of the board with connection string szConn.
void ScdSetChain(const std::string &szConn, const std::vector<uint32_t> &rgidcode);
// Operations started so far (held or not).
int ScdCopStarted();
// Let the oldest held operation report and end (FALSE when none is held).
bool ScdFReleaseOne();
// From now on no operation is held (FALSE: hold them again).
void ScdSetFreeRun(bool fFree);
// Operations whose thread has not ended yet, and those of them still held.
int ScdCopRunning();
int ScdCopHeld();
// The next c initialisations are refused outright; the refusals so far.
void ScdRefuseNext(int c);
int ScdCopRefused();

#endif
