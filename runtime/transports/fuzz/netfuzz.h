/* netfuzz.h - the fuzz build's stand-in connection (netfuzz.cpp). */
#ifndef NETFUZZ_H
#define NETFUZZ_H

#include <stddef.h>
#include <stdint.h>

#include "yorl.h"

/* A connection object of the stand-in kind. */
class FUZZTCPIP : public ABSTCPIP {
};

/* The bytes the next receives of any connection deliver, in order. */
void NetFuzzFeed(const uint8_t *pb, size_t cb);

#endif
