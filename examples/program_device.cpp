// program_device.cpp - identifies the JTAG chain of a board and programs one
// of its devices from a file, through the scan-chain library's public
// interface (include/brisel.h) only.
//
//     program_device BOARD FILE [INDEX]
//
// BOARD names the board as the runtime does: its user name (as the desktop
// program lists it), "SN:" and its serial number, or a network board's
// connection string. FILE is a configuration file: .bit (FPGA), .mcs
// (Platform Flash PROM) or .jed (CoolRunner-II CPLD). INDEX is the device's
// place in the chain, 0 nearest TDI; without it the first device of the
// file's kind is programmed. Exits 0 once the device is programmed.
//
// The library reads its device list (briseldvclist.txt) and the CPLD map
// files from the data folder, YORL_DATADIR when set.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brisel.h"

namespace {

// The device picture the library gives each kind of device tells the kinds
// apart; the file's extension names the kind it programs.
int32_t IdbmpOfFile(const char *szFile)
{
    const char *pchDot = strrchr(szFile, '.');
    if (pchDot == nullptr)
        return 0;
    if (strcmp(pchDot, ".bit") == 0)
        return idbmpFpgaNormal;
    if (strcmp(pchDot, ".mcs") == 0)
        return idbmpPromNormal;
    if (strcmp(pchDot, ".jed") == 0)
        return idbmpCpldNormal;
    return 0;
}

int Fail(const char *szWhat, uint32_t erc)
{
    fprintf(stderr, "program_device: %s failed (error %u)\n", szWhat, (unsigned)erc);
    uint32_t ercTerm = 0;
    BriselTerm(&ercTerm);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: program_device BOARD FILE [INDEX]\n");
        return 2;
    }
    const char *szBoard = argv[1];
    const char *szFile = argv[2];
    uint32_t erc = 0;
    if (!BriselInit(&erc))
        return Fail("BriselInit", erc);

    // Without a status callback each operation runs on this thread and the
    // export returns its result.
    if (!BriselInitScanChain(szBoard, nullptr, &erc))
        return Fail("identifying the chain", erc);
    int32_t cdvc = 0;
    if (!BriselGetScdvcCount(&cdvc, &erc))
        return Fail("BriselGetScdvcCount", erc);
    int32_t iscdvc = argc == 4 ? atoi(argv[3]) : -1;
    for (int32_t i = 0; i < cdvc; i++) {
        JTDVC jtdvc;
        memset(&jtdvc, 0, sizeof(jtdvc));   // cbFilter 0: no filter list wanted
        if (!BriselGetJtdvc(i, &jtdvc, &erc))
            return Fail("BriselGetJtdvc", erc);
        printf("device %d: %s\n", (int)i, jtdvc.szName);
        if (argc == 3 && iscdvc < 0 && jtdvc.idbmpNormal == IdbmpOfFile(szFile))
            iscdvc = i;
    }
    if (iscdvc < 0 || iscdvc >= cdvc) {
        fprintf(stderr, "program_device: no device for %s in the chain\n", szFile);
        return Fail("choosing the device", ercNullParameter);
    }

    // Checks a .bit file against the device: its part (3: and its start-up
    // clock). A file for another part is refused; one built for the other
    // start-up clock only earns a warning, and is taken without the checks
    // (0), as the desktop program takes it when the user says so.
    if (!BriselSetConfigFile(szFile, iscdvc, 3, &erc)) {
        if (erc != ercStartupClockCclk && erc != ercStartupClockJtag)
            return Fail("checking the file against the device", erc);
        printf("warning: %s is built for the %s start-up clock\n", szFile,
               erc == ercStartupClockCclk ? "CCLK" : "JTAG");
        if (!BriselSetConfigFile(szFile, iscdvc, 0, &erc))
            return Fail("BriselSetConfigFile", erc);
    }
    printf("programming device %d from %s\n", (int)iscdvc, szFile);
    if (!BriselProgramDvc(szBoard, iscdvc, nullptr, &erc))
        return Fail("programming", erc);
    printf("programmed\n");
    BriselTerm(&erc);
    return 0;
}
