/*
 * Joins a chain object to the TAP model, so that tests run without hardware or real waiting. The
 * constructor points the port, sleep and status log at the fixture's own members, then adds one
 * device per spec in the given order. The callbacks are plain functions and find the fixture
 * through thread-local pointers, so a second fixture on the same thread takes them over.
 */
#include "chainfix.h"

#include "chainops.h"

thread_local STLOG *pstlogCur;

uint8_t BRISELCALL LogStatus(int32_t stc, int32_t lValue)
{
    STLOG *pstlog = pstlogCur;
    pstlog->rgrep.push_back({stc, lValue});
    // Reports count from 0: cAnswerFalseAt 0 refuses the first, and -1 refuses none.
    return (int)pstlog->rgrep.size() - 1 == pstlog->cAnswerFalseAt ? 0 : 1;
}

namespace {
thread_local std::vector<uint32_t> *prgtmsSlept;
void RecordSleep(uint32_t tms) { prgtmsSlept->push_back(tms); }
}

CHAINFIX::CHAINFIX(const std::vector<TMDEVSPEC> &rgspec) : model(rgspec), port(&model)
{
    schain.FInit();
    schain.pjtport = &port;
    prgtmsSlept = &rgtmsSlept;
    schain.pfnSleepMs = RecordSleep;
    pstlogCur = &stlog;
    fUserAbort = false;   /* as the exports do when they start an operation */
    for (const TMDEVSPEC &spec : rgspec) {
        SCDVC *pscdvc = PscdvcNewFromTypeName(&schain, "MISC");
        pscdvc->cbitIr = spec.cbitIr;
        pscdvc->idcode = spec.idcode;
        schain.FAddDvc(pscdvc);
    }
}

CHAINFIX::~CHAINFIX()
{
    pstlogCur = nullptr;
}

void CHAINFIX::ModelTo(const char *szTms)
{
    // Five clocks with TMS high reach Test-Logic-Reset from any state.
    for (const char *pch = "11111"; *pch; pch++)
        model.Clock(1, 0);
    for (const char *pch = szTms; *pch; pch++)
        model.Clock(*pch == '1', 0);
    // Forgets the walk so far, so that strTms holds only the clocks of the code under test.
    model.strTms.clear();
}
