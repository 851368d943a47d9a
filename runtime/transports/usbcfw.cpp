/*
 * usbcfw.cpp - firmware catalogues of the firmware directory, the Intel HEX
 * reader and the FX2 download, E2PROM files, the FX3 image download and the
 * FX3 EEPROM and SPI-flash transfers.
 */
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "fx2loader.h"
#include "usbc.h"
#include "vzcore.h"
#include "yorl.h"

namespace {
// A catalogue scanned less than this many milliseconds ago is used again without reading the
// directory.
const uint32_t tmsCatalogFresh = 1000;
// Compared with the first two file bytes taken low byte first, so the file has to begin with 43
// 59.
const uint16_t sigFx3 = 0x5943;
// Write keys: the matching one is sent with request 0xE8 before a write or erase, and zeros are
// sent afterwards to clear it.
const uint16_t keyFx3Eeprom = 0x7A16;
const uint16_t keyFx3Spi = 0x19E7;
// Bytes per request in the FX3 RAM download: the normal size, and the one used after the first
// failed write.
const uint32_t cbFx3Chunk = 4096, cbFx3ChunkRetry = 512;

// Value 0 to 15 of a digit in either case, or -1 for another character, which FHexField uses to
// detect a malformed field.
int NibHex(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

/* cdig hexadecimal digits at ich of a line of cch characters. */
bool FHexField(const char *sz, size_t cch, size_t ich, int cdig, uint32_t *pw)
{
    // The range is checked before any character is read, and *pw is set only when all digits are
    // valid. "1F" gives 31.
    if (ich + (size_t)cdig > cch)
        return false;
    uint32_t w = 0;
    for (int i = 0; i < cdig; i++) {
        int nib = NibHex(sz[ich + i]);
        if (nib < 0)
            return false;
        w = w << 4 | (uint32_t)nib;
    }
    *pw = w;
    return true;
}
} // namespace

/* ---- catalogues ---- */

void USBC::EnumFirmware(FWCAT *pcat, const char *szPattern, const char *szFormat, const char *szFn)
{
    /* Under the catalogue lock (CATLOCK), which the callers hold while they
     * read the catalogue. */
    uint32_t tick = pabsutil->GetTickMs();
    // tickScan 0 means never scanned. The unsigned difference stays right when the tick counter
    // wraps: a scan at 0xFFFFFF00 seen from 0x00000100 is 512 ms old and still fresh.
    if (pcat->tickScan != 0 && (uint32_t)(tick - pcat->tickScan) < tmsCatalogFresh)
        return;
    char szMsg[96];
    // Joins the caller's name and the failed step into one message; with a null szFn the error is
    // recorded without text.
    auto fail = [&](const char *szStep) {
        if (szFn) {
            snprintf(szMsg, sizeof(szMsg), "%s%s", szFn, szStep);
            FRecordErc(ercInternalError, szMsg);
        } else {
            FRecordErc(ercInternalError, nullptr);
        }
    };
    // Emptied before the scan, so a failure to open the directory leaves an empty catalogue rather
    // than an outdated one. tickScan is not renewed on those paths, so the next call tries again.
    pcat->cfwimg = 0;
    ABSDIR *pdir = pabsfact->InstABSDIR();
    if (pdir == nullptr)
        return fail(" InstABSDIR failed");
    // Each failure undoes just the steps already done: after a failed Init only the release, after
    // a failed OpenDir also Term.
    if (!pdir->Init()) {
        fail(" pabsdir->Init() failed");
        pabsfact->RlsABSDIR(pdir);
        return;
    }
    if (!pdir->OpenDir(szFwDir, szPattern)) {
        fail(" pabsdir->OpenDir() failed");
        pdir->Term();
        pabsfact->RlsABSDIR(pdir);
        return;
    }
    bool fComplete = true;
    size_t cchDir = strlen(szFwDir);
    while (pcat->cfwimg < cfwimgMax) {
        char szName[cchAbsPathMax];
        // A failed call and the end of the directory are different things: the end is a successful
        // call with an empty name. After a failure the entries found so far stay, but the scan
        // counts as incomplete and is not marked fresh.
        if (!pdir->GetNextFileName(szName, sizeof(szName))) {
            fail(" pabsdir->GetNextFileName() failed");
            fComplete = false;
            break;
        }
        if (szName[0] == '\0')
            break;
        unsigned fwid, dcapPub, dcapPriv, fwver;
        // The four hexadecimal fields of the name describe the image.
        // FX2FW_05_00000010_00000000_0304.HEX gives fwid 5, dcapPub 0x10, dcapPriv 0 and fwver
        // 0x0304, major version 3. Names that do not yield all four are skipped.
        if (sscanf(szName, szFormat, &fwid, &dcapPub, &dcapPriv, &fwver) != 4)
            continue;
        if (cchDir + strlen(szName) + 1 > sizeof(FWIMG::szPath))
            continue;      /* the path would not fit: not listed */
        // The entry is built in the first unused slot and belongs to the catalogue only once
        // cfwimg is raised; a skipped or merged entry is simply overwritten by the next one.
        FWIMG &img = pcat->rgfwimg[pcat->cfwimg];
        memset(&img, 0, sizeof(img));
        img.fwid = (uint8_t)fwid;
        img.dcapPub = dcapPub;
        img.dcapPriv = dcapPriv;
        img.fwver = (uint16_t)fwver;
        if (snprintf(img.szPath, sizeof(img.szPath), "%s%s", szFwDir, szName) >= int(sizeof(img.szPath)))
            continue;      /* checked above; the compiler cannot tell */
        // A newer version takes the place of the first older entry with the same id and
        // capabilities; other images are appended. So the first entry of such a group is the
        // newest one found, and a search that stops at the first match gets it. Example: 0x0305,
        // then 0x0304, then 0x0306 leaves 0x0306 followed by 0x0304.
        bool fReplaced = false;
        for (int32_t i = 0; i < pcat->cfwimg; i++) {
            FWIMG &imgOld = pcat->rgfwimg[i];
            if (imgOld.fwid == img.fwid && imgOld.dcapPub == img.dcapPub && imgOld.dcapPriv == img.dcapPriv &&
                imgOld.fwver < img.fwver) {
                imgOld = img;
                fReplaced = true;
                break;
            }
        }
        if (!fReplaced)
            pcat->cfwimg++;
    }
    // Errors while closing are recorded, but the entries already read stay valid.
    if (!pdir->CloseDir())
        fail("() pabsdir->CloseDir() failed");
    if (!pdir->Term())
        fail("() pabsdir->Term() failed");
    if (!pabsfact->RlsABSDIR(pdir))
        fail("() RlsABSDIR failed");
    if (fComplete) {
        // Taken after the scan, so a slow directory does not use up the fresh period. A tick of 0
        // is stored as 1 because 0 stands for never scanned.
        pcat->tickScan = pabsutil->GetTickMs();
        if (pcat->tickScan == 0)
            pcat->tickScan = 1;
    }
}

void USBC::EnumFirmwareHex()
{
    EnumFirmware(&catHex, "FX2FW_*.HEX", "FX2FW_%02X_%08X_%08X_%04X.HEX", "USBC::EnumFirmwareHex");
}

void USBC::EnumFirmwareIic()
{
    EnumFirmware(&catIic, "FX2FW_*.IIC", "FX2FW_%02X_%08X_%08X_%04X.IIC", "USBC::EnumFirmwareIic");
}

void USBC::EnumFirmwareImg()
{
    // The differing case of "img" and "IMG" does not matter to sscanf's result: it counts
    // converted fields, and all four come before the suffix. The null name makes errors be
    // recorded without a message.
    EnumFirmware(&catImg, "FX3FW_*.img", "FX3FW_%02X_%08X_%08X_%04X.IMG", nullptr);
}

/* ---- Intel HEX and the FX2 ---- */

namespace {

const uint32_t addrFx2Ext = 0x4000;   /* external RAM from here on (request 0xA3) */

/*
 * Bytes at addr grow the last segment when they continue it on the same
 * side of the internal/external boundary; otherwise they start a segment.
 * FALSE when the segment table is full.
 */
bool FAddHexSeg(FX2IMG *pimg, uint32_t addr, uint32_t cb)
{
    FX2SEG *pseg = pimg->cseg ? &pimg->rgseg[pimg->cseg - 1] : nullptr;
    // The 0xFFFF limit is there because the segment length is later passed as a 16-bit number. 16
    // bytes at 0x0100 followed by 16 at 0x0110 become one segment of 32; data at 0x4000 starts a
    // new one even when the last segment ends exactly there.
    if (pseg && pseg->addr + pseg->cb == addr && pseg->cb + cb <= 0xFFFF &&
        (pseg->addr < addrFx2Ext) == (addr < addrFx2Ext)) {
        pseg->cb += cb;
        return true;
    }
    if (pimg->cseg >= cfx2segMax)
        return false;
    // The segment points into the image buffer of pimg and owns nothing, so it is valid only as
    // long as pimg exists.
    pimg->rgseg[pimg->cseg++] = FX2SEG{addr, cb, pimg->rgb + addr};
    return true;
}

} // namespace

/*
 * Records whose data would run past the line or past the 64 KiB image, and
 * a 4096th segment, end the reading as a failure.
 */
uint32_t USBC::FReadHexFile(const char *szPath, FX2IMG *pimg)
{
    if (szPath == nullptr || *szPath == '\0' || pimg == nullptr)
        return 0;
    FILE *pf = fopen(szPath, "r");
    if (pf == nullptr)
        return 0;
    pimg->cseg = 0;
    uint32_t cbData = 0, addrBase = 0;
    bool fBlankFormat = false;
    char szLine[256];
    // Stays 0 until the end record is met. A file that breaks off, is malformed or holds no data
    // bytes therefore returns 0, and the callers treat that as failure.
    uint32_t cbResult = 0;
    while (fgets(szLine, sizeof(szLine), pf) != nullptr) {
        size_t cch = strlen(szLine);
        // Line ends are not counted, so the field checks see only the record itself, with either
        // kind of line end.
        while (cch > 0 && (szLine[cch - 1] == '\n' || szLine[cch - 1] == '\r'))
            cch--;
        if (szLine[0] != ':')
            break;
        // Two layouts are read: ":10010000..." and ": 10 0100 00 ...". A blank after the colon
        // selects the second, and the choice holds for the rest of the file. The blanks shift the
        // address from column 3 to 5, the type from 7 to 10 and the data from 9 to 13; the data
        // digits themselves are contiguous in both.
        if (cch > 1 && szLine[1] == ' ')
            fBlankFormat = true;
        size_t ichCount = fBlankFormat ? 2 : 1, ichAddr = fBlankFormat ? 5 : 3;
        size_t ichType = fBlankFormat ? 10 : 7, ichData = fBlankFormat ? 13 : 9;
        uint32_t cb, addr, type;
        if (!FHexField(szLine, cch, ichCount, 2, &cb) || !FHexField(szLine, cch, ichAddr, 4, &addr) ||
            !FHexField(szLine, cch, ichType, 2, &type))
            break;
        if (type == 1) {
            cbResult = cbData;
            break;
        }
        // A segment base record moves the data records after it: base 0x0200 becomes 0x2000, so a
        // record at 0x0010 lands at 0x2010.
        if (type == 2) {
            uint32_t base;
            if (!FHexField(szLine, cch, ichData, 4, &base))
                break;
            addrBase = base * 16;
            continue;
        }
        if (type != 0)
            continue;
        addr += addrBase;
        if (addr >= 0xFFFF || addr + cb > cbFx2Img)
            break;
        // The count has two hexadecimal digits, so 255 bytes is the most a record can announce.
        // The data is collected here first and reaches the image only when the whole record has
        // been read.
        uint8_t rgb[255];
        bool fOk = true;
        for (uint32_t ib = 0; ib < cb && fOk; ib++) {
            uint32_t w;
            fOk = FHexField(szLine, cch, ichData + 2 * ib, 2, &w);
            rgb[ib] = (uint8_t)w;
        }
        if (!fOk)
            break;
        /* Internal and external RAM take different requests: a record
         * across the boundary gives a segment on each side. */
        uint32_t cbLow = addr < addrFx2Ext && addr + cb > addrFx2Ext ? addrFx2Ext - addr : cb;
        // 16 bytes at 0x3FF8 give 8 bytes at 0x3FF8 and 8 at 0x4000. The image buffer is flat, so
        // the copy below needs no such split.
        if (!FAddHexSeg(pimg, addr, cbLow) || (cbLow < cb && !FAddHexSeg(pimg, addrFx2Ext, cb - cbLow)))
            break;
        memcpy(pimg->rgb + addr, rgb, cb);
        cbData += cb;
    }
    fclose(pf);
    return cbResult;
}

// Writes the built-in loader table into RAM between halting and restarting the CPU. Neighbouring
// records are gathered into blocks to save requests.
int USBC::FLoadFX2Loader(ABSUSB *pusb)
{
    if (!FSetFX2CpuReset(pusb, 1))
        return 0;
    std::vector<uint8_t> rgbBlock;
    rgbBlock.reserve(8192);
    uint16_t addrBlock = 0;
    for (const FX2LDREC *prec = rgfx2ldrec; !prec->fEnd; prec++) {
        // A record joins the block only if it starts where the block ends and the total stays
        // within 8192 bytes. 3 bytes at 0x0000 and 16 at 0x0003 go out as one write of 19;
        // otherwise the block is written and a new one begins.
        if (!rgbBlock.empty() && addrBlock + rgbBlock.size() == prec->addr && rgbBlock.size() + prec->cb <= 8192) {
            rgbBlock.insert(rgbBlock.end(), prec->rgb, prec->rgb + prec->cb);
            continue;
        }
        if (!rgbBlock.empty() && !FRAMWrite(pusb, addrBlock, rgbBlock.data(), (uint16_t)rgbBlock.size()))
            return 0;
        addrBlock = prec->addr;
        rgbBlock.assign(prec->rgb, prec->rgb + prec->cb);
    }
    // The loop writes a block only when the next record does not fit it, so the last block is
    // still pending here.
    if (!rgbBlock.empty() && !FRAMWrite(pusb, addrBlock, rgbBlock.data(), (uint16_t)rgbBlock.size()))
        return 0;
    return FSetFX2CpuReset(pusb, 0);
}

// The order matters. External segments are written first, while the loader runs; then the CPU is
// halted and the internal segments are written, which may overwrite the loader. Releasing the CPU
// starts the new firmware.
int USBC::FWriteFX2FirmwareImg2RAM(ABSUSB *pusb, const FX2IMG *pimg)
{
    if (!FLoadFX2Loader(pusb))
        return 0;
    for (uint32_t i = 0; i < pimg->cseg; i++) {
        const FX2SEG &seg = pimg->rgseg[i];
        if (seg.addr >= addrFx2Ext && !FERAMWrite(pusb, (uint16_t)seg.addr, seg.pb, (uint16_t)seg.cb))
            return 0;
    }
    if (!FSetFX2CpuReset(pusb, 1))
        return 0;
    for (uint32_t i = 0; i < pimg->cseg; i++) {
        const FX2SEG &seg = pimg->rgseg[i];
        if (seg.addr < addrFx2Ext && !FRAMWrite(pusb, (uint16_t)seg.addr, seg.pb, (uint16_t)seg.cb))
            return 0;
    }
    return FSetFX2CpuReset(pusb, 0);
}

int USBC::FDownloadFX2HexFile(ABSUSB *pusb, const char *szPath)
{
    FX2IMG *pimg = new (std::nothrow) FX2IMG;
    if (pimg == nullptr)
        return FRecordErc(ercInsufficientResources, "USBC::FDownloadFX2HexFile"), 0;
    // The file is read completely before the device is touched, so an unreadable image leaves the
    // running firmware alone.
    int fOk = FReadHexFile(szPath, pimg) != 0;
    if (!fOk)
        FRecordErc(ercConfigFileError, "USBC::FDownloadFX2HexFile image read failed");
    else
        fOk = FWriteFX2FirmwareImg2RAM(pusb, pimg);
    delete pimg;
    return fOk;
}

int USBC::FE2PROMWriteFile(ABSUSB *pusb, const char *szPath)
{
    if (szPath == nullptr || *szPath == '\0')
        return 0;
    FILE *pf = fopen(szPath, "rb");
    if (pf == nullptr)
        return 0;
    std::vector<uint8_t> rgb(cbE2prom);
    // Reads at most cbE2prom bytes, and only the bytes read are written, starting at E2PROM
    // address 0.
    size_t cb = fread(rgb.data(), 1, rgb.size(), pf);
    fclose(pf);
    return FE2PROMWrite(pusb, 0, rgb.data(), (uint16_t)cb);
}

int USBC::FE2PROMReadFile(ABSUSB *pusb, const char *szPath)
{
    if (szPath == nullptr || *szPath == '\0')
        return 0;
    std::vector<uint8_t> rgb(cbE2prom);
    // The device is read before the file is opened: "wb" empties an existing file, which thus
    // survives a failed read.
    if (!FE2PROMRead(pusb, 0, rgb.data(), (uint16_t)rgb.size()))
        return 0;
    FILE *pf = fopen(szPath, "wb");
    if (pf == nullptr)
        return 0;
    size_t cb = fwrite(rgb.data(), 1, rgb.size(), pf);
    // Buffered data may reach the disk only at fclose, so its result counts as much as the number
    // of bytes written.
    bool fClosed = fclose(pf) == 0;
    return fClosed && cb == rgb.size();
}

/* ---- FX3 ---- */

namespace {
// Reads four bytes, low byte first, independent of the host; *pw is unchanged if the file ends
// early.
bool FReadU32(FILE *pf, uint32_t *pw)
{
    uint8_t rgb[4];
    if (fread(rgb, 1, 4, pf) != 4)
        return false;
    *pw = (uint32_t)rgb[0] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2] << 16 | (uint32_t)rgb[3] << 24;
    return true;
}
} // namespace

/*
 * Section lengths count 32-bit words; a length that the rest of the file
 * cannot hold, or a section that would run past the 32-bit address space,
 * is refused before anything is allocated.
 */
int USBC::FWriteFX3FirmwareImg2RAM(ABSUSB *pusb, const char *szPath)
{
    static const char szFn[] = "USBC::FWriteFX3FirmwareImg2RAM ";
    char szMsg[128];
    auto fail = [&](int erc, const char *sz) {
        snprintf(szMsg, sizeof(szMsg), "%s%s", szFn, sz);
        FRecordErc(erc, szMsg);
        return 0;
    };
    FILE *pf = szPath ? fopen(szPath, "rb") : nullptr;
    if (pf == nullptr)
        return fail(ercConfigFileError, "failed to open firmware image");
    // Closes the file on each way out of the function, including the many error returns.
    struct CLOSER {
        FILE *pf;
        ~CLOSER() { fclose(pf); }
    } closer{pf};
    fseek(pf, 0, SEEK_END);
    long cbFile = ftell(pf);
    fseek(pf, 0, SEEK_SET);
    uint8_t rgbSig[2], rgbHdr[2];
    if (fread(rgbSig, 1, 2, pf) != 2)
        return fail(ercConfigFileError, "failed to read firmware image signature");
    if ((rgbSig[0] | rgbSig[1] << 8) != sigFx3)
        return fail(ercConfigFileError, "invalid firmware signature");
    if (fread(rgbHdr, 1, 2, pf) != 2)
        return fail(ercConfigFileError, "failed to read dummy bytes from firmware image");
    uint32_t cw, addr;
    if (!FReadU32(pf, &cw))
        return fail(ercConfigFileError, "failed to read section length");
    if (!FReadU32(pf, &addr))
        return fail(ercConfigFileError, "failed to read section address");
    std::vector<uint8_t> rgbBack;
    if ((rgbBack.resize(cbFx3Chunk), rgbBack.size()) != cbFx3Chunk)
        return fail(ercInsufficientResources, "failed to allocate memory for read buffer");
    uint32_t cbChunkMax = cbFx3Chunk;
    bool fRetry = true;
    uint32_t sum = 0;
    // After the four header bytes the file is a chain of length, address and data. Length 0 ends
    // the chain; the address read with it is the entry address, and the checksum follows. The loop
    // reads the next pair at its end, so addr holds the entry address when it stops.
    while (cw != 0) {
        uint64_t cbSection = (uint64_t)cw * 4;
        long ibNow = ftell(pf);
        // The sizes are 64-bit on purpose: 0x40000000 words are 0x100000000 bytes, which would be
        // 0 in 32 bits and pass the check.
        if (ibNow < 0 || cbSection > (uint64_t)(cbFile - ibNow) || (uint64_t)addr + cbSection > 0x100000000ull)
            return fail(ercConfigFileError, "failed to read section from firmware image file");
        std::vector<uint8_t> rgb;
        try {
            rgb.resize((size_t)cbSection);
        } catch (const std::bad_alloc &) {
            return fail(ercInsufficientResources, "failed to allocate memory for section");
        }
        if (fread(rgb.data(), 1, rgb.size(), pf) != rgb.size())
            return fail(ercConfigFileError, "failed to read section from firmware image file");
        // The checksum is the sum of all data words, modulo 2^32. A section is a whole number of
        // words, so ib + 3 stays inside the buffer.
        for (size_t ib = 0; ib < rgb.size(); ib += 4)
            sum += (uint32_t)rgb[ib] | (uint32_t)rgb[ib + 1] << 8 | (uint32_t)rgb[ib + 2] << 16 |
                   (uint32_t)rgb[ib + 3] << 24;
        size_t ib = 0;
        while (ib < rgb.size()) {
            uint32_t cb = (uint32_t)(rgb.size() - ib < cbChunkMax ? rgb.size() - ib : cbChunkMax);
            uint32_t cbDone = 0;
            if (!FVendReq(pusb, false, 0xA0, (uint16_t)addr, (uint16_t)(addr >> 16), (uint16_t)cb, &rgb[ib],
                          &cbDone) ||
                cbDone != cb) {
                // The first failed or short write in the whole download is tried again at the same
                // offset with chunks of 512 bytes, and that size is kept for all that follows. A
                // second failure ends the download.
                if (!fRetry)
                    return fail(ercControlTransferFailed, "failed to write section");
                fRetry = false;
                cbChunkMax = cbFx3ChunkRetry;
                continue;
            }
            // Each chunk is read back and compared before the address advances; rgbBack has 4096
            // bytes, the largest chunk size.
            if (!FVendReq(pusb, true, 0xA0, (uint16_t)addr, (uint16_t)(addr >> 16), (uint16_t)cb, rgbBack.data(),
                          &cbDone) ||
                cbDone != cb)
                return fail(ercControlTransferFailed, "failed to read section");
            if (memcmp(rgbBack.data(), &rgb[ib], cb) != 0)
                return fail(ercConfigFileError, "read section does not match written section");
            addr += cb;
            ib += cb;
        }
        if (!FReadU32(pf, &cw))
            return fail(ercConfigFileError, "failed to read section length");
        if (!FReadU32(pf, &addr))
            return fail(ercConfigFileError, "failed to read section address");
    }
    uint32_t sumFile;
    if (!FReadU32(pf, &sumFile))
        return fail(ercConfigFileError, "failed to read checksum");
    // Checked before the entry address is sent, so an image with a wrong sum is not given its
    // entry address although its sections are already in RAM.
    if (sumFile != sum)
        return fail(ercConfigFileError, "checksum does not match");
    // A write without data passes the entry address, low half in the value and high half in the
    // index.
    if (!FVendReq(pusb, false, 0xA0, (uint16_t)addr, (uint16_t)(addr >> 16), 0, nullptr, nullptr))
        return fail(ercControlTransferFailed, "failed to write application entry address");
    return 1;
}

int USBC::FReadFX3Mem(ABSUSB *pusb, FX3XFER *pxfer, bool fEeprom)
{
    const char *szWhat = fEeprom ? "USBC:FReadFX3Eeprom" : "USBC:FReadFX3SpiFlash";
    const char *szMem = fEeprom ? "EEPROM" : "SPI Flash";
    char szMsg[128];
    if (pxfer == nullptr || pxfer->pb == nullptr) {
        // The offset 5 skips "USBC:", so that this message can carry the prefix with two colons.
        snprintf(szMsg, sizeof(szMsg), "USBC::%s invalid parameter specified", szWhat + 5);
        return FRecordErc(ercInvalidParameter, szMsg), 0;
    }
    // cbDone is kept up to date during the transfer, so after a failure the caller can see how
    // many bytes arrived.
    pxfer->cbDone = 0;
    uint32_t addr = pxfer->addr;
    while (pxfer->cbDone < pxfer->cb) {
        uint32_t cb = pxfer->cb - pxfer->cbDone;
        if (cb > 4096)
            cb = 4096;
        // An EEPROM request must not cross a 64 KiB boundary: 4096 bytes wanted at 0x1FF00 are cut
        // to 256, and the next request starts at 0x20000. SPI flash has no such cut.
        if (fEeprom && (addr & 0xFFFF) + cb > 0x10000)
            cb = 0x10000 - (addr & 0xFFFF);
        uint32_t cbGot = 0;
        // The address halves are the other way round than in the RAM download: high half in the
        // value, low half in the index.
        if (!FVendReq(pusb, true, fEeprom ? 0xD1 : 0xD2, (uint16_t)(addr >> 16), (uint16_t)addr, (uint16_t)cb,
                      pxfer->pb + pxfer->cbDone, &cbGot)) {
            snprintf(szMsg, sizeof(szMsg), "%s failed to read %s", szWhat, szMem);
            return FRecordErc(ercControlTransferFailed, szMsg), 0;
        }
        addr += cbGot;
        pxfer->cbDone += cbGot;
        if (cbGot != cb) {
            snprintf(szMsg, sizeof(szMsg), "%s failed to read all bytes from %s", szWhat, szMem);
            return FRecordErc(ercControlTransferFailed, szMsg), 0;
        }
    }
    return 1;
}

// Sets the write key, writes in chunks and clears the key. Failures after the parameter check go
// through failClear, except a short answer to the final clearing, which is only reported.
int USBC::FWriteFX3Mem(ABSUSB *pusb, FX3XFER *pxfer, bool fEeprom)
{
    const char *szWhat = fEeprom ? "USBC:FWriteFX3Eeprom" : "USBC:FWriteFX3SpiFlash";
    const char *szMem = fEeprom ? "EEPROM" : "SPI Flash";
    char szMsg[128];
    if (pxfer == nullptr || pxfer->pb == nullptr) {
        snprintf(szMsg, sizeof(szMsg), "USBC::%s invalid parameter specified", szWhat + 5);
        return FRecordErc(ercInvalidParameter, szMsg), 0;
    }
    uint16_t key = fEeprom ? keyFx3Eeprom : keyFx3Spi;
    uint8_t rgbKey[2] = {(uint8_t)key, (uint8_t)(key >> 8)}, rgbZero[2] = {0, 0};
    uint32_t cbGot = 0;
    // The error is recorded first, then the key is cleared without looking at the result, since
    // the call has failed already. Formats with one %s ignore the extra szMem argument.
    auto failClear = [&](const char *szFmt) {
        snprintf(szMsg, sizeof(szMsg), szFmt, szWhat, szMem);
        FRecordErc(ercControlTransferFailed, szMsg);
        FVendReq(pusb, false, 0xE8, 0, 0, 2, rgbZero, &cbGot);
        return 0;
    };
    if (!FVendReq(pusb, false, 0xE8, 0, 0, 2, rgbKey, &cbGot))
        return failClear("%s failed to set write key");
    if (cbGot < 2)
        return failClear("%s failed to set write key 2");
    pxfer->cbDone = 0;
    uint32_t addr = pxfer->addr;
    while (pxfer->cbDone < pxfer->cb) {
        uint32_t cb = pxfer->cb - pxfer->cbDone;
        if (cb > 4096)
            cb = 4096;
        // Same 64 KiB rule for the EEPROM as in FReadFX3Mem.
        if (fEeprom && (addr & 0xFFFF) + cb > 0x10000)
            cb = 0x10000 - (addr & 0xFFFF);
        if (!FVendReq(pusb, false, fEeprom ? 0xD1 : 0xD2, (uint16_t)(addr >> 16), (uint16_t)addr, (uint16_t)cb,
                      pxfer->pb + pxfer->cbDone, &cbGot))
            return failClear("%s failed to write %s");
        addr += cbGot;
        pxfer->cbDone += cbGot;
        if (cbGot != cb)
            return failClear("%s failed to write all bytes to %s");
    }
    if (!FVendReq(pusb, false, 0xE8, 0, 0, 2, rgbZero, &cbGot))
        return failClear("%s failed to clear write key");
    if (cbGot < 2) {
        snprintf(szMsg, sizeof(szMsg), "%s failed to clear write key 2", szWhat);
        return FRecordErc(ercControlTransferFailed, szMsg), 0;
    }
    return 1;
}

int USBC::FEraseFX3SpiFlashBlock(ABSUSB *pusb, const uint16_t *pblock)
{
    if (pblock == nullptr)
        return FRecordErc(ercInvalidParameter, "USBC::FEraseFX3SpiFlashBlock invalid parameter specified"), 0;
    uint8_t rgbKey[2] = {(uint8_t)keyFx3Spi, (uint8_t)(keyFx3Spi >> 8)}, rgbZero[2] = {0, 0};
    uint32_t cbGot = 0;
    const char *szFail = nullptr;
    // The chain stops at the first step that fails, and szFail then names it. Success and a short
    // answer to the clearing return from inside the chain; the other cases reach the code below,
    // which records the error and clears the key.
    if (!FVendReq(pusb, false, 0xE8, 0, 0, 2, rgbKey, &cbGot))
        szFail = "USBC:FEraseFX3SpiFlashBlock failed to set write key";
    else if (cbGot < 2)
        szFail = "USBC:FEraseFX3SpiFlashBlock failed to set write key 2";
    else if (!FVendReq(pusb, false, 0xD3, 0, *pblock, 0, nullptr, &cbGot))
        szFail = "USBC:FEraseFX3SpiFlashBlock failed to erase SPI Flash block";
    else if (!FVendReq(pusb, false, 0xE8, 0, 0, 2, rgbZero, &cbGot))
        szFail = "USBC:FEraseFX3SpiFlashBlock failed to clear write key";
    else if (cbGot < 2)
        return FRecordErc(ercControlTransferFailed, "USBC:FEraseFX3SpiFlashBlock failed to clear write key 2"), 0;
    else
        return 1;
    FRecordErc(ercControlTransferFailed, szFail);
    FVendReq(pusb, false, 0xE8, 0, 0, 2, rgbZero, &cbGot);
    return 0;
}

int USBC::FIsFX3SpiFlashReady(ABSUSB *pusb, int *pfReady)
{
    if (pfReady == nullptr)
        return FRecordErc(ercInvalidParameter, "USBC::FIsFX3SpiFlashReady invalid parameter specified"), 0;
    *pfReady = 0;
    uint8_t b = 0;
    uint32_t cb = 0;
    // *pfReady is already 0 at this point, so a failed query never looks like a ready flash.
    if (!FVendReq(pusb, true, 0xD4, 0, 0, 1, &b, &cb))
        return FRecordErc(ercControlTransferFailed, "USBC:FIsFX3SpiFlashReady vendor request failed"), 0;
    if (cb != 1)
        return FRecordErc(ercControlTransferFailed, "USBC:FIsFX3SpiFlashReady received wrong number of bytes"), 0;
    *pfReady = b != 0;
    return 1;
}
