#include "bitfile.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

/* A cursor over the image bytes; every read checks what is left. */
class BITRDR {
public:
    BITRDR(const uint8_t *pbImage, size_t cbImage) : pb(pbImage), cb(cbImage), ib(0) {}
    size_t CbLeft() const { return cb - ib; }
    bool FReadU8(uint8_t *pbVal)
    {
        if (CbLeft() < 1)
            return false;
        *pbVal = pb[ib++];
        return true;
    }
    bool FReadU16(uint16_t *pw)
    {
        if (CbLeft() < 2)
            return false;
        *pw = (uint16_t)((pb[ib] << 8) | pb[ib + 1]);
        ib += 2;
        return true;
    }
    bool FReadU32(uint32_t *pdw)
    {
        if (CbLeft() < 4)
            return false;
        *pdw = ((uint32_t)pb[ib] << 24) | ((uint32_t)pb[ib + 1] << 16) | ((uint32_t)pb[ib + 2] << 8) | pb[ib + 3];
        ib += 4;
        return true;
    }
    /* A zero-filled block of exactly cbBlock bytes with the next bytes. */
    bool FReadBlock(size_t cbBlock, uint8_t **ppbBlock)
    {
        if (CbLeft() < cbBlock)
            return false;
        uint8_t *pbBlock = (uint8_t *)calloc(cbBlock ? cbBlock : 1, 1);
        if (pbBlock == nullptr)
            return false;
        memcpy(pbBlock, pb + ib, cbBlock);
        ib += cbBlock;
        *ppbBlock = pbBlock;
        return true;
    }
    /* A text section: its bytes as stored, and a NUL after them, so that a
     * text of length 0 or one without a NUL of its own is a text too. */
    bool FReadText(size_t cbText, uint8_t **ppbText)
    {
        if (CbLeft() < cbText)
            return false;
        uint8_t *pbText = (uint8_t *)calloc(cbText + 1, 1);
        if (pbText == nullptr)
            return false;
        memcpy(pbText, pb + ib, cbText);
        ib += cbText;
        *ppbText = pbText;
        return true;
    }
    /* The next cbBlock bytes of pbOwned, the buffer the reader reads:
     * moved to its start, which becomes the block (no second copy of a
     * large configuration image, whose pages each cost a fault). */
    bool FTakeBlock(size_t cbBlock, uint8_t *pbOwned, uint8_t **ppbBlock)
    {
        if (CbLeft() < cbBlock || cbBlock == 0)
            return false;
        memmove(pbOwned, pbOwned + ib, cbBlock);
        ib += cbBlock;
        uint8_t *pbShrunk = (uint8_t *)realloc(pbOwned, cbBlock);
        *ppbBlock = pbShrunk != nullptr ? pbShrunk : pbOwned;
        return true;
    }
    bool FSkip(size_t cbSkip)
    {
        if (CbLeft() < cbSkip)
            return false;
        ib += cbSkip;
        return true;
    }
private:
    const uint8_t *pb;
    size_t cb;
    size_t ib;
};

bool FReadFileWhole(FILE *pf, uint8_t **ppb, size_t *pcb)
{
    *ppb = nullptr;
    *pcb = 0;
    if (fseek(pf, 0, SEEK_END) != 0)
        return false;
    long lSize = ftell(pf);
    if (lSize < 0 || fseek(pf, 0, SEEK_SET) != 0)
        return false;
    uint8_t *pb = (uint8_t *)malloc(lSize > 0 ? (size_t)lSize : 1);
    if (pb == nullptr)
        return false;
    if (fread(pb, 1, (size_t)lSize, pf) != (size_t)lSize) {
        free(pb);
        return false;
    }
    *ppb = pb;
    *pcb = (size_t)lSize;
    return true;
}

} // namespace

BITFILE *PbitfileNew()
{
    BITFILE *pbitfile = new (std::nothrow) BITFILE;
    if (pbitfile != nullptr)
        memset(pbitfile, 0, sizeof(*pbitfile));
    return pbitfile;
}

namespace {

/* Frees the blocks and leaves an empty image. */
void ReleaseBitfileBlocks(BITFILE *pbitfile)
{
    free(pbitfile->pbHeader);
    for (int isect = 0; isect < csectBitText; isect++)
        free(pbitfile->rgszSect[isect]);
    free(pbitfile->pbData);
    memset(pbitfile, 0, sizeof(*pbitfile));
}

} // namespace

void ReleaseBitfile(BITFILE *pbitfile)
{
    if (pbitfile == nullptr)
        return;
    ReleaseBitfileBlocks(pbitfile);
    delete pbitfile;
}

namespace {

/* The header, the second word and the sections up to the configuration
 * data's length: the reader is left at the data's first byte. */
bool FParseSections(BITRDR &rdr, BITFILE *pbitfile)
{
    if (!rdr.FReadU16(&pbitfile->cbHeader) || !rdr.FReadBlock(pbitfile->cbHeader, &pbitfile->pbHeader) ||
        !rdr.FReadU16(&pbitfile->wSecond))
        return false;
    for (;;) {
        uint8_t bKey;
        if (!rdr.FReadU8(&bKey))
            return false;   /* no 'e' section */
        if (bKey == 'e')
            return rdr.FReadU32(&pbitfile->cbData) && pbitfile->cbData != 0;
        uint16_t cbSect;
        if (!rdr.FReadU16(&cbSect))
            return false;
        if (bKey < 'a' || bKey > 'd') {
            if (!rdr.FSkip(cbSect))
                return false;
            continue;
        }
        int isect = bKey - 'a';
        uint8_t *pbSect;
        if (!rdr.FReadText(cbSect, &pbSect))
            return false;
        free(pbitfile->rgszSect[isect]);
        pbitfile->rgszSect[isect] = (char *)pbSect;
        pbitfile->rgcbSect[isect] = cbSect;
    }
}

/* FParseBitImage; with pbOwned (the malloc'd pb itself) the configuration
 * data takes that buffer over, and *pfTaken says so. */
bool FParseBit(const uint8_t *pb, size_t cb, BITFILE *pbitfile, uint8_t *pbOwned, bool *pfTaken)
{
    BITRDR rdr(pb, cb);
    if (!FParseSections(rdr, pbitfile))
        return false;
    if (pbOwned == nullptr)
        return rdr.FReadBlock(pbitfile->cbData, &pbitfile->pbData);
    *pfTaken = rdr.FTakeBlock(pbitfile->cbData, pbOwned, &pbitfile->pbData);
    return *pfTaken;
}

} // namespace

bool FParseBitImage(const uint8_t *pb, size_t cb, BITFILE *pbitfile)
{
    bool fTaken = false;
    return FParseBit(pb, cb, pbitfile, nullptr, &fTaken);
}

bool FParseBinImage(const uint8_t *pb, size_t cb, BITFILE *pbitfile)
{
    if (cb == 0 || cb > 0xFFFFFFFFu)
        return false;
    pbitfile->cbHeader = 1;
    pbitfile->pbHeader = (uint8_t *)calloc(1, 1);
    pbitfile->wSecond = 0;
    for (int isect = 0; isect < csectBitText; isect++) {
        pbitfile->rgszSect[isect] = (char *)calloc(1, 1);
        pbitfile->rgcbSect[isect] = 1;
    }
    pbitfile->pbData = (uint8_t *)malloc(cb);
    if (pbitfile->pbHeader == nullptr || pbitfile->pbData == nullptr)
        return false;
    for (int isect = 0; isect < csectBitText; isect++)
        if (pbitfile->rgszSect[isect] == nullptr)
            return false;
    memcpy(pbitfile->pbData, pb, cb);
    pbitfile->cbData = (uint32_t)cb;
    return true;
}

bool FReadBitFile(FILE *pf, BITFILE *pbitfile)
{
    uint8_t *pb;
    size_t cb;
    if (!FReadFileWhole(pf, &pb, &cb))
        return false;
    bool fTaken = false;
    bool fOk = FParseBit(pb, cb, pbitfile, pb, &fTaken);
    if (!fTaken)
        free(pb);
    return fOk;
}

bool FReadBitHead(FILE *pf, BITFILE *pbitfile)
{
    /* Headers are a few hundred bytes, and the sync word and the COR write
     * come within the data's first few hundred. */
    const size_t cbHead = 4096, cbDataHeadMin = 1024;
    if (fseek(pf, 0, SEEK_END) != 0)
        return false;
    long lSize = ftell(pf);
    if (lSize < 0 || fseek(pf, 0, SEEK_SET) != 0)
        return false;
    uint8_t *pb = (uint8_t *)malloc(cbHead);
    if (pb == nullptr)
        return false;
    size_t cb = fread(pb, 1, cbHead, pf);
    BITRDR rdr(pb, cb);
    bool fOk = FParseSections(rdr, pbitfile);
    size_t ibData = cb - rdr.CbLeft();
    size_t cbTake = rdr.CbLeft() < pbitfile->cbData ? rdr.CbLeft() : pbitfile->cbData;
    if (fOk && uint64_t(lSize) - ibData < pbitfile->cbData)
        fOk = false;     /* the data is cut short */
    else if (fOk && (cbTake == pbitfile->cbData || cbTake >= cbDataHeadMin)) {
        fOk = rdr.FReadBlock(cbTake, &pbitfile->pbData);
        pbitfile->cbData = uint32_t(cbTake);
    } else if (cb == cbHead) {
        /* Sections too long for the first bytes: the whole file. */
        free(pb);
        ReleaseBitfileBlocks(pbitfile);
        return FReadBitFile(pf, pbitfile);
    } else {
        fOk = false;
    }
    free(pb);
    return fOk;
}

bool FReadBinFile(FILE *pf, BITFILE *pbitfile)
{
    uint8_t *pb;
    size_t cb;
    if (!FReadFileWhole(pf, &pb, &cb))
        return false;
    bool fOk = FParseBinImage(pb, cb, pbitfile);
    free(pb);
    return fOk;
}

const char *SzBitPart(const BITFILE *pbitfile)
{
    return pbitfile->rgszSect['b' - 'a'];
}

namespace {

enum { famOther, famS3, famS3E, famS3A, famS6 };

/* The family of a part name as the vendor's tools write it ("3s200ft256", "xc3s500e...", "6slx9..."). */
int FamOfPart(const char *szPart)
{
    if (szPart == nullptr)
        return famOther;
    if ((szPart[0] == 'x' || szPart[0] == 'X') && (szPart[1] == 'c' || szPart[1] == 'C'))
        szPart += 2;
    if (szPart[0] == '6' && (szPart[1] == 's' || szPart[1] == 'S'))
        return famS6;
    if (szPart[0] != '3' || (szPart[1] != 's' && szPart[1] != 'S'))
        return famOther;
    const char *pch = szPart + 2;
    if (*pch == 'd' || *pch == 'D')
        return famS3A;
    if (*pch < '0' || *pch > '9')
        return famOther;
    while (*pch >= '0' && *pch <= '9')
        pch++;
    if (*pch == 'e' || *pch == 'E')
        return famS3E;
    if (*pch == 'a' || *pch == 'A')
        return famS3A;
    return famS3;
}

/* The value of the first one-word write to COR (32-bit words) or COR1 (16-bit words) within the first words
 * after the sync word; false when there is none. The 32-bit families synchronise on AA995566; Spartan-3A
 * files on the 16-bit word AA99 alone, Spartan-6 files on AA99 and then 5566. */
bool FCorOfData(const uint8_t *pb, uint32_t cb, bool f16, uint32_t *pcor)
{
    const uint32_t cbWord = f16 ? 2 : 4;
    const uint32_t cwordLook = 64;
    auto fAt = [&](uint32_t i, uint8_t b0, uint8_t b1) { return i + 2 <= cb && pb[i] == b0 && pb[i + 1] == b1; };
    uint32_t ib = 0;
    for (; ib + 2 <= cb; ib++)
        if (fAt(ib, 0xAA, 0x99) && (f16 || fAt(ib + 2, 0x55, 0x66)))
            break;
    if (ib + 2 > cb)
        return false;
    ib += 2;
    if (fAt(ib, 0x55, 0x66))
        ib += 2;
    auto word = [&](uint32_t i) {
        uint32_t w = 0;
        for (uint32_t k = 0; k < cbWord; k++)
            w = (w << 8) | pb[i + k];
        return w;
    };
    const uint32_t wCorWrite = f16 ? 0x3141u : 0x30012001u;
    for (uint32_t iword = 0; iword < cwordLook && ib + 2 * cbWord <= cb; iword++, ib += cbWord) {
        if (word(ib) == wCorWrite) {
            *pcor = word(ib + cbWord);
            return true;
        }
    }
    return false;
}

} // namespace

int StclkOfBitfile(const BITFILE *pbitfile)
{
    int fam = FamOfPart(SzBitPart(pbitfile));
    uint32_t cor = 0;
    if (fam != famOther && FCorOfData(pbitfile->pbData, pbitfile->cbData, fam == famS3A || fam == famS6, &cor)) {
        bool fJtag = fam == famS3 ? (cor & (3u << 15)) != 0 : fam == famS3E ? (cor & (1u << 16)) != 0 : (cor & 2u) != 0;
        return fJtag ? stclkJtag : stclkOther;
    }
    if (pbitfile->cbData < 30)
        return stclkUnknown;
    return (pbitfile->pbData[29] & 1) != 0 ? stclkJtag : stclkOther;
}
