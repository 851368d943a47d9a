/*
 * vzstartclient.cpp - a client that only starts and stops the runtime:
 * loading Voziri starts it, the process's end stops it. Exit code 0 when
 * the start-up succeeded.
 */
#include "voziri.h"

int main() { return TvxGetLastError() == 0 ? 0 : 1; }
