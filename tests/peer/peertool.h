/*
 * peertool.h - the referee tools of the peer stage: which chips and parts
 * each one drives, the command lines that identify a chain and configure an
 * FPGA from a .bit file, and a run of one with the preload library that
 * serves its libftdi calls over the D2XX stand-in.
 */
#ifndef KOR_PEERTOOL_H
#define KOR_PEERTOOL_H

#include <string>
#include <vector>

/* The FTDI parts of the simulated boards. */
enum CHIPK { chipk2232h, chipk232h };

struct TOOLRUN;

struct PEERTOOL {
    const char *szName;             /* the program's name on PATH */
    const char *szEdge;             /* how it reads TDO, for the messages */
    const char *rgszCable[2];       /* its cable name for each CHIPK */
    const char *szSerialOpt;        /* the option that picks a chip by serial */
    const char *szDetectOpt;        /* identify the chain, nothing else */
    const char *szParts;            /* parts it knows, " XC3S200 XC6SLX9 " */
    /* Parts after whose configuration this version of the tool crashes in
     * its own code (SIGSEGV after it printed szDone): the FPGA's end state
     * is still checked. */
    const char *szCrashParts;
    const char *szDone;
};

/* Every referee tool. */
const std::vector<PEERTOOL> &RgpeertoolAll();

/* True when the tool's part list has the part (upper case, "XC3S500E"). */
bool FToolKnowsPart(const PEERTOOL &tool, const std::string &szPart);

/* True when the run ended as the tool ends with the part: exit code 0, or
 * its known crash after it reported the configuration done. */
bool FToolEndedWell(const PEERTOOL &tool, const std::string &szPart, const TOOLRUN &run);

/* The program's path on PATH; empty when it is not installed. */
std::string SzToolPath(const PEERTOOL &tool);

/* The preload library beside the test program; empty when it was not built. */
std::string SzShimPath();

/* Outcome of one run. */
struct TOOLRUN {
    bool fEnded = false;            /* ended within the limit (else killed) */
    int codeExit = -1;
    std::string szOutput;           /* stdout and stderr */
};

/* Runs the tool with rgszArg and the preload library, up to tmsLimit. */
TOOLRUN RunTool(const PEERTOOL &tool, const std::vector<std::string> &rgszArg, unsigned tmsLimit,
                const std::string &szLog);

/* Arguments that pick the chip of serial szSerial (its cable first). */
std::vector<std::string> RgszCableArgs(const PEERTOOL &tool, CHIPK chipk, const std::string &szSerial);

#endif
