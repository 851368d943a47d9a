/*
 * mixagent.cpp - one process of the shipped runtime, driven line by line
 * from standard input by mixbits-test.sh, which runs it from the 32-bit and
 * the 64-bit Windows trees at once in one wine prefix. It answers each
 * command with lines of its own and a line "." at the end.
 *
 * The shared segments are dumped from their bytes at the offsets the
 * segments are defined with, not through the runtime's own records, so a
 * build whose records sit elsewhere shows it in its dump.
 *
 * Commands:
 *   enum                      USB boards and USB table entries, one line each
 *   tbladd NAME CONN DTP      TvxDvcTblAdd (DTP hexadecimal)
 *   tblrem NAME               TvxDvcTblRem
 *   dvtbl                     the device table's segment: count and records
 *   dvtopn                    the open-device table's segment: entries in use
 *   open CONN                 TvxOpen, enables the stream port
 *   hold NAME                 takes the two tables' mutexes, writes half of
 *                             a device-table record NAME, answers "held"
 *                             and waits for its end without letting go
 *   quit                      closes its handles and ends
 * Every command that fails answers "fail <step> <last error>".
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvt.h"
#include "voziri.h"
#include "yorl.h"

namespace {

/* The shared segments as every build of the runtime lays them out. */
const char szShmDvtbl[] = "/tmp/korvanel-orrin2-shm-dvtbl";
const char szShmDvtopn[] = "/tmp/korvanel-orrin2-shm-dvtopn";
const char szMtxDvtbl[] = "/tmp/korvanel-orrin2-mtx-dvtbl";
const char szMtxDvtopn[] = "/tmp/korvanel-orrin2-mtx-dvtopn";
const uint32_t cbDvtbl = 21252, cbDvc = 332, ibDvcConn = 64, ibDvcDtp = 328;
const uint32_t cbDvtopn = 18180, cbDvto = 284, ibDvtoPath = 20;
const uint32_t dcapStream = 0x800;
const uint8_t aptStream = 11;
const int crecMax = 64;

uint32_t WFromPb(const uint8_t *pb)
{
    return (uint32_t)pb[0] | (uint32_t)pb[1] << 8 | (uint32_t)pb[2] << 16 | (uint32_t)pb[3] << 24;
}

void WToPb(uint8_t *pb, uint32_t w)
{
    for (int i = 0; i < 4; i++)
        pb[i] = (uint8_t)(w >> (8 * i));
}

/* A NUL-terminated text of at most cch bytes at pb, printable as one word. */
std::string SzField(const uint8_t *pb, size_t cch)
{
    std::string sz;
    for (size_t i = 0; i < cch && pb[i] != 0; i++)
        sz += (pb[i] > ' ' && pb[i] < 0x7F) ? (char)pb[i] : '?';
    return sz.empty() ? "-" : sz;
}

void Fail(const char *szStep)
{
    printf("fail %s %d\n", szStep, TvxGetLastError());
}

/* This process's own view of a segment the runtime has mapped. */
uint8_t *PbSegment(const char *szName, uint32_t cb)
{
    ABSSHM *pshm = pabsfact->InstABSSHM();
    void *pv = nullptr;
    if (pshm == nullptr || !pshm->Init() || !pshm->Create(szName, &pv, cb))
        return nullptr;
    return static_cast<uint8_t *>(pv);   /* kept mapped for the process's life */
}

ABSNMTX *PnmtxOpen(const char *szName)
{
    ABSNMTX *pnmtx = pabsfact->InstABSNMTX();
    if (pnmtx == nullptr || !pnmtx->Init() || !pnmtx->Create(szName, false))
        return nullptr;
    return pnmtx;
}

void DumpDvtbl(const uint8_t *pb)
{
    int32_t cdvc = (int32_t)WFromPb(pb);
    printf("count %d\n", cdvc);
    for (int i = 0; i < cdvc && i < crecMax; i++) {
        const uint8_t *pbDvc = pb + 4 + cbDvc * i;
        printf("rec %d %s %s %x\n", i, SzField(pbDvc, ibDvcConn).c_str(),
               SzField(pbDvc + ibDvcConn, ibDvcDtp - ibDvcConn).c_str(), WFromPb(pbDvc + ibDvcDtp));
    }
}

void DumpDvtopn(const uint8_t *pb)
{
    int32_t cdvto = (int32_t)WFromPb(pb);
    for (int i = 0; i < cdvto && i < crecMax; i++) {
        const uint8_t *pbDvto = pb + 4 + cbDvto * i;
        int32_t cref = (int32_t)WFromPb(pbDvto + 4);
        if (cref == 0)
            continue;
        printf("dvto %s %x cref %d apt %d\n", SzField(pbDvto + ibDvtoPath, 261).c_str(), WFromPb(pbDvto), cref,
               (int32_t)WFromPb(pbDvto + 8));
    }
}

void Enum()
{
    int cdvc = 0;
    if (!TvxEnumDevicesEx(&cdvc, 1, 1, 0, nullptr)) {
        Fail("enum");
        return;
    }
    std::vector<std::string> vsz;
    for (int i = 0; i < cdvc; i++) {
        EDVC edvc;
        memset(&edvc, 0, sizeof(edvc));
        if (!TvxGetEdvc(i, &edvc)) {
            Fail("getedvc");
            break;
        }
        /* The serial number names the board; the connection string (the
         * system's device path) is left out of the line. */
        char sz[256];
        snprintf(sz, sizeof(sz), "dvc %s sn=%s usr=%s dtp=%x open=%d %s", SzField((uint8_t *)edvc.dvc.szName, cchDvcNameMax).c_str(),
                 SzField((uint8_t *)edvc.szSN, sizeof(edvc.szSN)).c_str(),
                 SzField((uint8_t *)edvc.szUsrName, sizeof(edvc.szUsrName)).c_str(), edvc.dvc.dtp, edvc.cOpen,
                 (edvc.fsEdvc & fsedvcTable) ? "table" : "live");
        vsz.push_back(sz);
    }
    TvxFreeDvcEnum();
    for (const std::string &sz : vsz)
        printf("%s\n", sz.c_str());
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    uint8_t *pbDvtbl = PbSegment(szShmDvtbl, cbDvtbl);
    uint8_t *pbDvtopn = PbSegment(szShmDvtopn, cbDvtopn);
    if (pbDvtbl == nullptr || pbDvtopn == nullptr) {
        printf("fail segments %u\n", pabsutil->GetLastErc());
        return 1;
    }
    printf("ready %d-bit\n.\n", (int)(8 * sizeof(void *)));
    std::vector<HIF> vhif;
    char szLine[512];
    while (fgets(szLine, sizeof(szLine), stdin) != nullptr) {
        char szCmd[32] = "", szA[300] = "", szB[300] = "";
        unsigned dtp = 0;
        sscanf(szLine, "%31s %299s %299s %x", szCmd, szA, szB, &dtp);
        std::string sCmd = szCmd;
        if (sCmd == "quit") {
            break;
        } else if (sCmd == "enum") {
            Enum();
        } else if (sCmd == "tbladd") {
            DVC dvc;
            memset(&dvc, 0, sizeof(dvc));
            snprintf(dvc.szName, sizeof(dvc.szName), "%s", szA);
            snprintf(dvc.szConn, sizeof(dvc.szConn), "%s", szB);
            dvc.dtp = dtp;
            if (TvxDvcTblAdd(&dvc))
                printf("ok\n");
            else
                Fail("tbladd");
        } else if (sCmd == "tblrem") {
            if (TvxDvcTblRem(szA))
                printf("ok\n");
            else
                Fail("tblrem");
        } else if (sCmd == "dvtbl") {
            DumpDvtbl(pbDvtbl);
        } else if (sCmd == "dvtopn") {
            DumpDvtopn(pbDvtopn);
        } else if (sCmd == "open") {
            HIF hif = hifNil;
            DVT *pdvt = nullptr;
            if (!TvxOpen(&hif, szA)) {
                Fail("open");
            } else {
                vhif.push_back(hif);
                if (!TvxGetDvt(hif, &pdvt) || !pdvt->FEnableApt(dcapStream, aptStream, 0))
                    Fail("enable");
                else
                    printf("ok\n");
            }
        } else if (sCmd == "hold") {
            ABSNMTX *pnmtxTbl = PnmtxOpen(szMtxDvtbl);
            ABSNMTX *pnmtxOpn = PnmtxOpen(szMtxDvtopn);
            if (pnmtxTbl == nullptr || pnmtxOpn == nullptr || !pnmtxTbl->Lock(5000) || !pnmtxOpn->Lock(5000)) {
                printf("fail hold %u\n", pabsutil->GetLastErc());
            } else {
                /* An append cut short: the name of the next record is
                 * written, its connection string, type and the count not. */
                int32_t cdvc = (int32_t)WFromPb(pbDvtbl);
                if (cdvc < crecMax) {
                    uint8_t *pbDvc = pbDvtbl + 4 + cbDvc * cdvc;
                    memset(pbDvc, 0, cbDvc);
                    snprintf((char *)pbDvc, ibDvcConn, "%s", szA);
                    memset(pbDvc + ibDvcConn, 'x', 8);
                    WToPb(pbDvc + ibDvcDtp, 0xFFFFFFFFu);
                }
                printf("held\n.\n");
                for (;;)
                    pabsutil->SleepMs(1000);   /* until it is killed */
            }
        } else {
            printf("fail command %s\n", szCmd);
        }
        printf(".\n");
    }
    for (HIF hif : vhif)
        TvxClose(hif);
    return 0;
}
