/*
 * vzstartbase.cpp - the floor beside vzstartclient: a C++ program that has
 * the shared libraries the runtime loads (the OS-abstraction library and,
 * on Windows, the system libraries the runtime links) loaded, without
 * calling any of them.
 */
#if defined(_WIN32)
#  include <winsock2.h>
#  include <windows.h>
#endif
#include "yorl.h"

/* Taking the addresses keeps the imports; nothing is called. */
static void *volatile rgpvKeep[] = {
    (void *)&pabsfact,
#if defined(_WIN32)
    (void *)&GetFileVersionInfoSizeA, (void *)&GetSystemMetrics, (void *)&WSAStartup,
#endif
};

int main() { return rgpvKeep[0] != nullptr ? 0 : 1; }
