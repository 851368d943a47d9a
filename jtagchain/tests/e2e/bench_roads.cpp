/*
 * bench_roads.cpp - brisel_e2e_bench on the FTDI road (Brisel -> Tvxutil ->
 * runtime -> FTDI transport -> 0x60 firmware library -> D2XX stand-in ->
 * korsim's FT232H) and the network road (runtime -> network transport, TLS
 * -> korsim's network board), for the parts of the USB road:
 *
 *   - the programming call alone, in this process: its CPU time and wall
 *     time beside the wire time of the clocks the board saw at 30 MHz (goal:
 *     CPU at most 0.1 of the wire time);
 *   - one client process per run (start, identify, program, exit): CPU from
 *     the system's accounting of the reaped child, beside the wire time
 *     (goal 0.1, 0.3 for the XC3S50A).
 *
 * Runs of the parts and roads alternate; medians are printed.
 */
#include "bench_roads.h"
#include "bench_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bitgen.h"
#include "brisel.h"
#include "fwinstall.h"
#include "ksimctl.h"
#include "voziri.h"

namespace {

struct ROAD {
    const char *szRoad;
    const char *szBoard;     /* korsim's name (fpga-roads.cfg) */
    const char *szDvc;       /* what Brisel is given */
};

const ROAD rgroad[] = {
    {"ftdi", "xft", "SN:210183F60031"},
    {"network", "xnt", "127.0.4.3:33890"},
};

struct RPART {
    const char *szName;      /* device-list name */
    const char *szPart;      /* .bit part text */
    uint32_t idcode;
    double ratioGoalProc;    /* whole process: CPU against wire time */
};

const RPART rgrpart[] = {
    {"XC3S50A", "3s50atq144", 0x02210093, 0.3},
    {"XC3S500E", "3s500efg320", 0x01C22093, 0.1},
    {"XC6SLX150", "6slx150fgg484", 0x0401D093, 0.1},
};
const double ratioGoalCall = 0.1;

const ROAD *ProadFind(const char *sz)
{
    for (const ROAD &road : rgroad)
        if (strcmp(road.szRoad, sz) == 0)
            return &road;
    return nullptr;
}

const RPART *PrpartFind(const char *sz)
{
    for (const RPART &rpart : rgrpart)
        if (strcmp(rpart.szName, sz) == 0)
            return &rpart;
    return nullptr;
}

/* Identifies the chain behind szDvc and gives the part its file: the
 * part's index, -1 when it is not there or the file is refused. */
int IscdvcSetUp(const char *szDvc, const RPART &rpart, const std::string &szPath)
{
    uint32_t erc = 0;
    int iscdvc = IscdvcOfName(szDvc, rpart.szName);
    return iscdvc >= 0 && BriselSetConfigFile(szPath.c_str(), iscdvc, 1, &erc) ? iscdvc : -1;
}

/* Programs the part and waits for the end report: true when it ended well. */
bool FProgram(const char *szDvc, int iscdvc)
{
    uint32_t erc = 0;
    return FStcGood(StcProgramAwait(szDvc, iscdvc, 300, &erc));
}

/* What a road needs before its first run in any process. */
void RoadPrepare(const ROAD &road)
{
    if (strcmp(road.szRoad, "ftdi") == 0)
        TvxSetFsadm(fsadmDcapPriv);     /* the 0x60 library's capabilities are private words */
}

std::string SzFile(const std::string &szDir, const RPART &rpart) { return szDir + "road_" + rpart.szName + ".bit"; }

bool FWriteFile(const std::string &szPath, const RPART &rpart)
{
    BGSPEC bgspec;
    bgspec.strPart = rpart.szPart;
    bgspec.idcode = rpart.idcode;
    bgspec.strDesign = "refio";
    bgspec.fJtagClock = true;
    bgspec.cwordFrames = 0;
    bgspec.strDate = "2026/12/10";
    bgspec.strTime = "12:00:00";
    std::vector<uint8_t> rgbData;
    if (!FBuildConfigData(bgspec, &rgbData))
        return false;
    std::vector<uint8_t> rgbFile = BitFileFromData(bgspec, rgbData);
    FILE *pf = fopen(szPath.c_str(), "wb");
    bool fOk = pf != nullptr && fwrite(rgbFile.data(), 1, rgbFile.size(), pf) == rgbFile.size();
    if (pf != nullptr)
        fOk = fclose(pf) == 0 && fOk;
    return fOk;
}

/* Figures of one road and part: per run, in ms. */
struct SERIES {
    const ROAD *proad;
    const RPART *prpart;
    std::vector<double> rgWire, rgWall, rgCpu;
    std::vector<double> rgFloor;     /* whole processes: the floor's CPU per run */
    std::vector<double> rgFlt, rgFltFloor;   /* whole processes: page faults of the client and the floor */
    bool fOk = true;
};

void PrintSeries(const SERIES &s, double ratioGoal)
{
    double msWire = Median(s.rgWire), msWall = Median(s.rgWall), msCpu = Median(s.rgCpu);
    double msWireDiv = msWire > 0 ? msWire : 1;
    if (!s.fOk) {
        printf("%-8s %-10s failed\n", s.proad->szRoad, s.prpart->szName);
        return;
    }
    printf("%-8s %-10s %9.1f %9.1f %9.3f %9.1f %8.3f", s.proad->szRoad, s.prpart->szName, msWire, msWall,
           msWall / msWireDiv, msCpu, msCpu / msWireDiv);
    if (!s.rgFloor.empty()) {
        double msFloor = Median(s.rgFloor);
        printf(" %9.1f %10.3f %6.0f/%-6.0f", msFloor, msFloor / msWireDiv, Median(s.rgFlt), Median(s.rgFltFloor));
    }
    printf(" %6s%.1f\n", "<= ", ratioGoal);
}

void PrintHeader(bool fFloor)
{
    printf("%-8s %-10s %9s %9s %9s %9s %8s", "road", "part", "wire ms", "wall ms", "wall/wire", "cpu ms", "cpu/wire");
    if (fFloor)
        printf(" %9s %10s %13s", "floor ms", "floor/wire", "faults/floor");
    printf(" %9s\n", "goal");
}

/* One whole client process: wall time to the reaped end and its CPU. */
bool FRunClient(const ROAD &road, const RPART &rpart, const std::string &szPath, double *psecWall, double *psecCpu,
                long *pcflt)
{
    std::string szRoad = road.szRoad, szName = rpart.szName, szWhat = szRoad + " " + szName;
    char szArg0[] = "brisel_e2e_bench", szArg1[] = "--client-road";
    char *rgszArg[] = {szArg0, szArg1, &szRoad[0], &szName[0], const_cast<char *>(szPath.c_str()), nullptr};
    return FRunProcess(szWhat.c_str(), "/proc/self/exe", rgszArg, psecWall, psecCpu, pcflt);
}

} // namespace

int RoadClientMain(const char *szRoad, const char *szName, const char *szPath)
{
    const ROAD *proad = ProadFind(szRoad);
    const RPART *prpart = PrpartFind(szName);
    uint32_t erc = 0;
    if (proad == nullptr || prpart == nullptr || !BriselInit(&erc))
        return 2;
    RoadPrepare(*proad);
    int iscdvc = IscdvcSetUp(proad->szDvc, *prpart, szPath);
    int rc = iscdvc < 0 ? 3 : FProgram(proad->szDvc, iscdvc) ? 0 : 4;
    BriselTerm(&erc);
    return rc;
}

bool FBenchRoads(KSIMCTL &simctl, const std::string &szDir, int cruns, double hzWire, const char *szOnly)
{
    std::string szLib = std::string("FTDIFW_60_00000000_00000801_0118-") + SzFwWordSize() + ".dll";
    if (!FInstallFw(szLib, szLib)) {
        fprintf(stderr, "cannot install %s into the firmware folder\n", szLib.c_str());
        return false;
    }
    std::vector<SERIES> vseries;
    for (const RPART &rpart : rgrpart) {
        if (szOnly != nullptr && strcmp(szOnly, rpart.szName) != 0)
            continue;
        if (!FWriteFile(SzFile(szDir, rpart), rpart)) {
            fprintf(stderr, "%s: cannot write its file\n", rpart.szName);
            return false;
        }
        for (const ROAD &road : rgroad)
            vseries.push_back(SERIES{&road, &rpart, {}, {}, {}, {}, {}, {}});
    }
    uint32_t erc = 0;
    if (!BriselInit(&erc)) {
        fprintf(stderr, "BriselInit: %u\n", erc);
        return false;
    }
    /* The programming call alone: each part identified and given its file
     * once, then the runs of every road and part in turn. */
    std::vector<int> viscdvc;
    for (SERIES &s : vseries) {
        RoadPrepare(*s.proad);
        viscdvc.push_back(IscdvcSetUp(s.proad->szDvc, *s.prpart, SzFile(szDir, *s.prpart)));
        s.fOk = viscdvc.back() >= 0;
    }
    for (int irun = 0; irun < cruns; irun++) {
        for (size_t is = 0; is < vseries.size(); is++) {
            SERIES &s = vseries[is];
            if (!s.fOk)
                continue;
            /* Brisel programs the chain it identified last. */
            if (IscdvcSetUp(s.proad->szDvc, *s.prpart, SzFile(szDir, *s.prpart)) != viscdvc[is]) {
                s.fOk = false;
                continue;
            }
            uint64_t cclk0 = CclkBoard(simctl, s.proad->szBoard);
            double secCpu = SecCpu(), secWall = SecWall();
            s.fOk = FProgram(s.proad->szDvc, viscdvc[is]);
            s.rgWall.push_back(1000 * (SecWall() - secWall));
            s.rgCpu.push_back(1000 * (SecCpu() - secCpu));
            s.rgWire.push_back(1000 * double(CclkBoard(simctl, s.proad->szBoard) - cclk0) / hzWire);
        }
    }
    BriselTerm(&erc);
    bool fAll = true;
    printf("\nThe programming call alone (this process) on the FTDI and network roads; %d runs each, medians\n",
           cruns);
    PrintHeader(false);
    for (const SERIES &s : vseries) {
        PrintSeries(s, ratioGoalCall);
        fAll = fAll && s.fOk;
    }
    printf("goal: cpu/wire of the call <= %.1f, wire time at 30 MHz\n", ratioGoalCall);

    /* Whole client processes, alternating the same way. */
    for (SERIES &s : vseries) {
        s.rgWire.clear();
        s.rgWall.clear();
        s.rgCpu.clear();
        s.rgFloor.clear();
        s.rgFlt.clear();
        s.rgFltFloor.clear();
        s.fOk = true;
    }
    for (int irun = 0; irun < cruns; irun++) {
        for (SERIES &s : vseries) {
            if (!s.fOk)
                continue;
            uint64_t cclk0 = CclkBoard(simctl, s.proad->szBoard);
            double secWall = 0, secCpu = 0;
            double secWallFloor = 0, secCpuFloor = 0;
            long cflt = 0, cfltFloor = 0;
            s.fOk = FRunClient(*s.proad, *s.prpart, SzFile(szDir, *s.prpart), &secWall, &secCpu, &cflt) &&
                    FRunFloor(&secWallFloor, &secCpuFloor, &cfltFloor);
            s.rgWall.push_back(1000 * secWall);
            s.rgCpu.push_back(1000 * secCpu);
            s.rgFloor.push_back(1000 * secCpuFloor);
            s.rgFlt.push_back(double(cflt));
            s.rgFltFloor.push_back(double(cfltFloor));
            s.rgWire.push_back(1000 * double(CclkBoard(simctl, s.proad->szBoard) - cclk0) / hzWire);
        }
    }
    printf("\nWhole client process per run (start, identify, program, exit) on the FTDI and network roads; "
           "%d runs each, medians\n", cruns);
    PrintHeader(true);
    for (const SERIES &s : vseries) {
        PrintSeries(s, s.prpart->ratioGoalProc);
        fAll = fAll && s.fOk;
    }
    printf("goals: cpu/wire of the whole process <= 0.1 (<= 0.3 for the XC3S50A), wire time at 30 MHz\n");
    PrintFloorNote();
    return fAll;
}
