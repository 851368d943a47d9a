/*
 * jtxkeep.h - the device handle of a closed JTAG port, kept for the next
 * open of the same device.
 *
 * A caller that opens and closes the port around every sequence of one
 * operation (re-check, preparation, download, status read) would open the
 * device anew each time, and on a small part the opens cost more than the
 * clocking. So the handle of a port that closed cleanly (disabled, no
 * failure) waits here, its port disabled, and the next open of the same
 * device name within tmsKeep takes it over. Whatever the keeper holds when
 * a port is opened and not taken over (another device, or kept too long)
 * is closed then, by the caller of that open: the keeper has no thread of
 * its own, so a kept handle is never closed beside the caller's own calls
 * into the runtime. One handle is kept at a time; the last one stays open
 * until the next open of a port in the process, or its end, when the
 * runtime closes it.
 */
#ifndef KOR_JTXKEEP_H
#define KOR_JTXKEEP_H

#include <stdint.h>

#include <string>

#include "voziri.h"

namespace jtxkeep {

const uint32_t tmsKeep = 1000;

/* The kept handle of strDvc if it was kept less than tmsKeep ago, taken
 * out of the keeper (else hifNil); a handle the keeper held that is not
 * taken is handed out in *phifClose (else hifNil) for the caller to close. */
HIF HifTake(const std::string &strDvc, HIF *phifClose);

/* Keep the handle of a closed port; the one kept before, if any, is handed
 * out in *phifClose for the caller to close. */
void Keep(const std::string &strDvc, HIF hif, HIF *phifClose);

} // namespace jtxkeep

#endif
