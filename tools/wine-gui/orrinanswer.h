// What the user sees of a program that is busy: whether its window thread
// still takes input, and the progress bar. Shared by the scenarios of the
// plug-ins' long operations (orrinflashcancel.cpp, orrinselftest3.cpp).
#ifndef ORRINANSWER_H
#define ORRINANSWER_H

#include <windows.h>

#include <functional>

#include "orrinwork.h"

namespace orrin {

// True when a message posted to the program's status window is handled
// within tms: the window thread runs its message loop. A thread that only
// serves sent messages while it waits (as a blocking wait with a pump does)
// leaves posted input queued, so this tells a frozen window from one that
// answers, which a sent message cannot.
bool FTakesInput(const WORK &work, DWORD tms);

// Waits (up to tms) until fn is true.
bool FAwaitTrue(const std::function<bool()> &fn, DWORD tms);

// The progress bar: its position and the top of its range.
int PosBar(const WORK &work);
int PosBarMax(const WORK &work);

} // namespace orrin

#endif
