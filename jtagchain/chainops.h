/*
 * chainops.h - the chain operations behind the exports: identification,
 * re-check, IDCODE loop, device operations and the .bit association check.
 */
#ifndef JTAGCHAIN_CHAINOPS_H
#define JTAGCHAIN_CHAINOPS_H

#include <atomic>

#include "schain.h"

/* The cancel of the running operation: set by a download or SVF play the
 * caller stopped, or by BriselAbortProg (RaiseCancel); cleared when the
 * exports start an operation. While it is up, the operation's port
 * sessions open no more (SCHAIN::HOpenJtag) and its waits end. */
extern std::atomic<bool> fUserAbort;

/* Raise the cancel from any thread: a wait in FSleepUnlessCancelled ends at once. */
void RaiseCancel();
/* A wait that a cancel ends at once; false when it did (the platform's
 * wait for SCHAIN::pfnWaitMs). */
bool FWaitUnlessCancelled(uint32_t tms);
/* Wait tms milliseconds on the chain's wait, unless the operation is
 * cancelled before or meanwhile: false then. */
bool FSleepUnlessCancelled(SCHAIN *pschain, uint32_t tms);

/* Words read from a chain before identification gives up: no chain of at
 * most 32 devices gives more before its terminating zero word. */
enum { cwordIdentifyMax = 2 * cscdvcMax };

bool FIdentifyChain(SCHAIN *pschain, STREP &rep);
bool FRecheckChain(SCHAIN *pschain, STREP &rep);
bool FLoopIdcode(SCHAIN *pschain, STREP &rep);
bool FProgramDvc(SCHAIN *pschain, STREP &rep);
bool FEraseDvc(SCHAIN *pschain, STREP &rep);
bool FVerifyDvc(SCHAIN *pschain, STREP &rep);
bool FProgramChain(SCHAIN *pschain, STREP &rep);

/* .bit association results. */
enum {
    basAccept = 0,
    basIdcodeConflict = 1,
    basNameMismatch = 2,
    basPartUnknown = 3,
    basFpgaNotJtagClock = 4,
    basPromJtagClock = 5,
};
enum { fsCheckPart = 0x1, fsCheckClock = 0x2 };
int CheckBitAssociation(SCHAIN *pschain, const char *szPath, int iscdvc, uint32_t fsCheck);

#endif
