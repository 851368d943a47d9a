// The scenarios' own check that a crash is seen as one (orrincrash.cpp).
#ifndef ORRINCRASH_H
#define ORRINCRASH_H

// A program with a window that ends in an unhandled exception; never returns.
int CrashChildMain();
// Starts this driver as such a program and checks that it ends with the
// exception's code, not as a program that does not end.
int ScenarioCrashReport();

#endif
