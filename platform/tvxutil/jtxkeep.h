/*
 * jtxkeep.h - the device handle of a closed JTAG port, kept a moment for
 * the next open of the same device.
 *
 * A caller that opens and closes the port around every sequence of one
 * operation (re-check, preparation, download, status read) would open the
 * device anew each time, and on a small part the opens cost more than the
 * clocking. So the handle of a port that closed cleanly (disabled, no
 * failure) waits here, its port disabled, and the next open of the same
 * device name within tmsKeep takes it over. One that nobody takes is closed
 * by the keeper's thread once tmsKeep has passed, so a handle is never held
 * on for long after the last operation. One handle is kept at a time: the
 * next one kept closes it.
 */
#ifndef KOR_JTXKEEP_H
#define KOR_JTXKEEP_H

#include <stdint.h>

#include <string>

#include "voziri.h"

namespace jtxkeep {

const uint32_t tmsKeep = 1000;

/* The kept handle of strDvc, taken out of the keeper; hifNil when there is
 * none (another device's kept handle stays). */
HIF HifTake(const std::string &strDvc);

/* Keep the handle of a closed port; closes the one kept before. */
void Keep(const std::string &strDvc, HIF hif);

} // namespace jtxkeep

#endif
