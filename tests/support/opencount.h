/*
 * opencount.h - how many opens of a device the runtime counts in all
 * processes, as an enumeration reports it.
 */
#ifndef KOR_OPENCOUNT_H
#define KOR_OPENCOUNT_H

#include <string.h>

#include "voziri.h"

/* Opens of the device with serial szSN ("SN:..."); -1 when it is not found. */
inline int COpenOfDevice(const char *szSN)
{
    int cdvc = 0;
    if (!TvxEnumDevices(&cdvc))
        return -1;
    int cOpen = -1;
    for (int idvc = 0; idvc < cdvc; idvc++) {
        EDVC edvc;
        if (TvxGetEdvc(idvc, &edvc) && strcmp(edvc.szSN, szSN) == 0)
            cOpen = edvc.cOpen;
    }
    TvxFreeDvcEnum();
    return cOpen;
}

#endif
