/* kor_child.cpp - portable part of the child helper: roles and objects. */
#include "kor_child_os.h"

#include <algorithm>
#include <chrono>

#include "await.h"

#include <string.h>

namespace {

// Keeps a table of named roles, filled by KorChildRole constructors, and runs one when the program
// is started again with the child option. On the parent's side, Start builds that option and hands
// over to StartProgram, and pproc then owns the process record until Wait sees the end or Kill is
// called.
struct ROLE {
    const char *szName;
    PFNKORROLE pfn;
};

std::vector<ROLE> &VroleAll()
{
    // Built on first use, because role objects in other source files may register before this
    // file's own statics are initialised.
    static std::vector<ROLE> vrole;
    return vrole;
}

const char szChildOpt[] = "--child=";

}  // namespace

KorChildRole::KorChildRole(const char *szName, PFNKORROLE pfn)
{
    VroleAll().push_back(ROLE{szName, pfn});
}

bool FKorChildDispatch(int argc, char **argv, int *pcode)
{
    if (argc < 2 || strncmp(argv[1], szChildOpt, sizeof(szChildOpt) - 1) != 0)
        return false;
    const char *szRole = argv[1] + sizeof(szChildOpt) - 1;
    for (const ROLE &role : VroleAll()) {
        if (strcmp(role.szName, szRole) == 0) {
            /* The role sees argv[0] and its own arguments only. */
            argv[1] = argv[0];
            *pcode = role.pfn(argc - 1, argv + 1);
            return true;
        }
    }
    *pcode = 125;
    // An unknown role still counts as handled, with code 125, so the child does not go on to run
    // the test cases.
    return true;
}

KorChild::KorChild() : pproc(nullptr) {}

KorChild::~KorChild()
{
    if (pproc != nullptr)
        Kill();
}

bool KorChild::Start(const char *szRole, const std::vector<std::string> &vszArg)
{
    std::vector<std::string> vsz;
    vsz.push_back(std::string(szChildOpt) + szRole);
    vsz.insert(vsz.end(), vszArg.begin(), vszArg.end());
    return StartProgram(KorSelfPath(), vsz);
}

bool KorChild::StartProgram(const std::string &szPath, const std::vector<std::string> &vszArg)
{
    if (pproc != nullptr)
        return false;
    std::vector<std::string> vszArgv;
    vszArgv.push_back(szPath);
    vszArgv.insert(vszArgv.end(), vszArg.begin(), vszArg.end());
    pproc = PprocKorSpawn(szPath, vszArgv);
    return pproc != nullptr;
}

bool KorChild::Wait(uint32_t tms, int *pcodeExit)
{
    if (pproc == nullptr)
        return false;
    int code = 0;
    // Scaling 10000 by five gives 50000. The cap at 0xFFFFFFFE keeps a long finite wait from
    // becoming 0xFFFFFFFF, which means no limit.
    if (tms != 0xFFFFFFFFu)
        tms = uint32_t(std::min<long long>(MsAwaitLimit(std::chrono::milliseconds(tms)).count(), 0xFFFFFFFEll));
    // On a timeout pproc is kept, so the caller can wait again or kill the child.
    if (!FKorProcWait(pproc, tms, &code))
        return false;
    KorProcFree(pproc);
    pproc = nullptr;
    if (pcodeExit != nullptr)
        *pcodeExit = code;
    return true;
}

bool KorChild::Kill()
{
    if (pproc == nullptr)
        return false;
    bool f = FKorProcKill(pproc);
    KorProcFree(pproc);
    pproc = nullptr;
    return f;
}
