// Flash image file readers (flashimg.h).

#include "flashimg.h"

#include <stdio.h>
#include <string.h>

#include <utility>

namespace {

// Turns a file's bytes into an image: one byte vector plus a table of runs that point into it. The
// name's ending picks CbReadMcs, FReadBit or the bytes as they are, and the board's FLASHRULES
// decide which bit and byte exchanges are applied to the data. Because the runs hold raw pointers,
// they are set only once the vector has its final size, and rgbData must not be resized
// afterwards. FMirrorBpiDown then works in place on such a finished image.
const uint32_t cbFlash32M = 0x2000000;
const size_t cchLineMax = 255;

int NibbleOf(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// cdigit hexadecimal digits at ich of the line; false when any is missing
// or not a digit.
bool FHexAt(const std::string &szLine, size_t ich, int cdigit, uint32_t *pu)
{
    uint32_t u = 0;
    for (int i = 0; i < cdigit; i++) {
        int n = ich + i < szLine.size() ? NibbleOf(szLine[ich + i]) : -1;
        if (n < 0)
            return false;
        // The first digit ends up highest: the digits 2A give 2, then 2 << 4 | 10 = 42.
        u = u << 4 | static_cast<uint32_t>(n);
    }
    *pu = u;
    return true;
}

// The next line of at most 255 characters (a longer one goes on as the next
// line), without its line end; false at the end of the text.
bool FNextLine(const uint8_t *pb, size_t cb, size_t *pib, std::string *pszLine)
{
    if (*pib >= cb)
        return false;
    pszLine->clear();
    while (*pib < cb && pszLine->size() < cchLineMax) {
        char ch = static_cast<char>(pb[(*pib)++]);
        if (ch == '\n')
            break;
        pszLine->push_back(ch);
    }
    if (!pszLine->empty() && pszLine->back() == '\r')
        pszLine->pop_back();
    return true;
}

// The segments' pointers into the finished data.
void PointSegments(FLASHIMG *pimg, const uint32_t *rgib)
{
    // Waits for the last record, because each resize during parsing may move the data and leave
    // earlier pointers dangling.
    for (int i = 0; i < pimg->cseg; i++)
        pimg->rgseg[i].pb = pimg->rgbData.data() + rgib[i];
}

bool FReadBytes(const uint8_t *pb, size_t cb, size_t *pib, void *pv, size_t cbWant)
{
    // The subtraction cannot wrap as long as *pib is at most cb, which the reads before it ensure.
    if (cb - *pib < cbWant)
        return false;
    memcpy(pv, pb + *pib, cbWant);
    *pib += cbWant;
    return true;
}

void OneRun(FLASHIMG *pimg, uint32_t addr)
{
    // Call this only when rgbData holds its final bytes, as both the size and the pointer are
    // taken here.
    pimg->cseg = 1;
    pimg->rgseg[0] = {addr, static_cast<uint32_t>(pimg->rgbData.size()), pimg->rgbData.data()};
}

} // namespace

FLASHRULES RulesCorvale(bool fX16) { return {0x1FFFFFF, fX16, true, false}; }
FLASHRULES RulesPentra() { return {0x1FFFFFF, false, false, false}; }
// The target changes only how .bit data is treated. For target 1 the bytes 01 02 are reversed to
// 80 40 and then exchanged to 40 80.
FLASHRULES RulesMiravo3(int tgt) { return {0x2000000, false, tgt == 1, tgt == 1}; }

uint8_t BReverse(uint8_t b)
{
    uint8_t bOut = 0;
    // For example 0x13 (bits 0, 1 and 4) becomes 0xC8 (bits 7, 6 and 3).
    for (int k = 0; k < 8; k++)
        if (b & (1u << k))
            bOut |= static_cast<uint8_t>(0x80u >> k);
    return bOut;
}

bool FReadWordBe(const uint8_t *pb, size_t cb, size_t *pib, uint16_t *pw)
{
    // The first test keeps cb - *pib from wrapping when the position is already past the end.
    if (*pib >= cb || cb - *pib < 2)
        return false;
    *pw = static_cast<uint16_t>(pb[*pib] << 8 | pb[*pib + 1]);
    *pib += 2;
    return true;
}

bool FReadDwordBe(const uint8_t *pb, size_t cb, size_t *pib, uint32_t *pdw)
{
    uint16_t wHi, wLo;
    // If only the low word is missing, *pib has already moved by 2 while *pdw is untouched.
    if (!FReadWordBe(pb, cb, pib, &wHi) || !FReadWordBe(pb, cb, pib, &wLo))
        return false;
    *pdw = static_cast<uint32_t>(wHi) << 16 | wLo;
    return true;
}

namespace {

// Takes one record per pass and succeeds only at an end record, so a text that stops before it
// gives 0. An end record without any data before it gives 0 as well.
uint32_t CbParseMcs(const uint8_t *pb, size_t cb, const FLASHRULES &rules, FLASHIMG *pimg)
{
    pimg->rgbData.clear();
    pimg->cseg = 0;
    uint32_t rgib[csegFlashMax] = {};
    uint32_t addrBase = 0;
    size_t ib = 0;
    std::string szLine;
    for (;;) {
        if (!FNextLine(pb, cb, &ib, &szLine) || szLine.empty() || szLine[0] != ':')
            return 0;
        // Digit positions in a record: count at 1, offset at 3, type at 7, data from 9.
        uint32_t type;
        if (!FHexAt(szLine, 7, 2, &type))
            return 0;
        if (type == 0x01) {
            PointSegments(pimg, rgib);
            return static_cast<uint32_t>(pimg->rgbData.size());
        }
        if (type == 0x02 || type == 0x04) {
            uint32_t u;
            if (!FHexAt(szLine, 9, 4, &u))
                return 0;
            // Both forms set the base for the data records that follow: type 02 with 1000 and type
            // 04 with 0001 each give 0x10000.
            addrBase = type == 0x02 ? u * 16 : u * 0x10000;
            continue;
        }
        if (type != 0x00)
            continue;
        uint32_t n, offset;
        if (!FHexAt(szLine, 1, 2, &n) || !FHexAt(szLine, 3, 4, &offset))
            return 0;
        if (rules.fX16 && n % 2 != 0)
            return 0;
        uint32_t addr = offset + addrBase;
        uint32_t cbTotal = static_cast<uint32_t>(pimg->rgbData.size());
        // Reaching the limit already fails: with 0x1FFFFFF the largest image is 0x1FFFFFE bytes.
        if (static_cast<uint64_t>(cbTotal) + n >= rules.cbHexLimit)
            return 0;
        FLASHSEG *psegLast = pimg->cseg > 0 ? &pimg->rgseg[pimg->cseg - 1] : nullptr;
        // Only the latest run can grow. After a run of 0x10 bytes at 0x100, a record at 0x110
        // extends it, while one at any other address opens a new run.
        if (psegLast != nullptr && psegLast->addr + psegLast->cb == addr) {
            psegLast->cb += n;
        } else {
            if (pimg->cseg == csegFlashMax)
                return 0;
            // The start is kept as an offset until PointSegments, since the vector still grows.
            rgib[pimg->cseg] = cbTotal;
            pimg->rgseg[pimg->cseg++] = {addr, n, nullptr};
        }
        pimg->rgbData.resize(cbTotal + n);
        for (uint32_t j = 0; j < n; j++) {
            uint32_t b;
            if (!FHexAt(szLine, 9 + 2 * j, 2, &b))
                return 0;
            // With x16, j ^ 1 sends byte 0 to place 1 and byte 1 to place 0. The even count
            // demanded above keeps the last byte's partner inside the resized data.
            pimg->rgbData[cbTotal + (rules.fX16 ? (j ^ 1) : j)] = static_cast<uint8_t>(b);
        }
    }
}

} // namespace

// A failed read leaves an empty image, not the runs read so far.
uint32_t CbReadMcs(const uint8_t *pb, size_t cb, const FLASHRULES &rules, FLASHIMG *pimg)
{
    uint32_t cbImg = CbParseMcs(pb, cb, rules, pimg);
    if (cbImg == 0) {
        pimg->rgbData.clear();
        pimg->cseg = 0;
    }
    return cbImg;
}

bool FReadBit(const uint8_t *pb, size_t cb, const FLASHRULES &rules, BITHDR *phdr)
{
    size_t ib = 0;
    if (!FReadWordBe(pb, cb, &ib, &phdr->cbHdr) || phdr->cbHdr > cchBitField ||
        !FReadBytes(pb, cb, &ib, phdr->rgbHdr, phdr->cbHdr) || !FReadWordBe(pb, cb, &ib, &phdr->wAfterHdr))
        return false;
    char *rgszField[] = {phdr->szDesign, phdr->szPart, phdr->szDate, phdr->szTime};
    // The loop runs until a data length is known, so phdr->cbData must be 0 on entry;
    // FParseProgramFile resets the header for that reason. A section e of length zero does not end
    // it.
    while (phdr->cbData == 0) {
        if (ib >= cb)
            return false;
        uint8_t bKey = pb[ib++];
        if (bKey == 'e') {
            // Comparing with the bytes left comes before assign, so a false length cannot cause a
            // huge allocation.
            if (!FReadDwordBe(pb, cb, &ib, &phdr->cbData) || phdr->cbData > cb - ib)
                return false;
            phdr->rgbData.assign(pb + ib, pb + ib + phdr->cbData);
            ib += phdr->cbData;
            continue;
        }
        uint16_t cbField;
        if (!FReadWordBe(pb, cb, &ib, &cbField) || cbField > cchBitField)
            return false;
        if (bKey >= 'a' && bKey <= 'd') {
            char *sz = rgszField[bKey - 'a'];
            if (!FReadBytes(pb, cb, &ib, sz, cbField))
                return false;
            // The field is at most 260 bytes and the array holds 261, so the terminator fits.
            sz[cbField] = '\0';
        }
    }
    std::vector<uint8_t> &rgb = phdr->rgbData;
    if (rules.fBitReverse)
        for (uint8_t &b : rgb)
            b = BReverse(b);
    if (rules.fBitPairSwap)
        for (size_t i = 0; i + 1 < rgb.size(); i += 2)
            std::swap(rgb[i], rgb[i + 1]);   // an odd last byte stays where it is
    return true;
}

bool FReadRawFile(const std::string &szPath, std::vector<uint8_t> *prgb)
{
    prgb->clear();
    FILE *pf = fopen(szPath.c_str(), "rb");
    if (pf == nullptr)
        return false;
    bool fOk = fseek(pf, 0, SEEK_END) == 0;
    long cb = fOk ? ftell(pf) : -1;
    fOk = cb >= 0 && fseek(pf, 0, SEEK_SET) == 0;
    if (fOk) {
        prgb->resize(static_cast<size_t>(cb));
        // An empty file is a success with no bytes; callers that need data must test for that.
        fOk = cb == 0 || fread(prgb->data(), 1, prgb->size(), pf) == prgb->size();
    }
    fclose(pf);
    if (!fOk)
        prgb->clear();
    return fOk;
}

bool FLoadProgramFile(const std::string &szPath, const FLASHRULES &rules, FLASHIMG *pimg, BITHDR *phdr)
{
    std::vector<uint8_t> rgbFile;
    pimg->cseg = 0;
    pimg->rgbData.clear();
    return FReadRawFile(szPath, &rgbFile) && FParseProgramFile(szPath, std::move(rgbFile), rules, pimg, phdr);
}

bool FParseProgramFile(const std::string &szPath, std::vector<uint8_t> &&rgbFile, const FLASHRULES &rules,
                       FLASHIMG *pimg, BITHDR *phdr)
{
    pimg->cseg = 0;
    pimg->rgbData.clear();
    std::string szEnd = szPath.size() >= 4 ? szPath.substr(szPath.size() - 4) : "";
    if (szEnd == ".mcs")
        return CbReadMcs(rgbFile.data(), rgbFile.size(), rules, pimg) != 0;
    if (szEnd == ".bit") {
        BITHDR hdr;
        BITHDR *phdrUse = phdr != nullptr ? phdr : &hdr;
        *phdrUse = BITHDR();
        if (!FReadBit(rgbFile.data(), rgbFile.size(), rules, phdrUse))
            return false;
        // The data moves to the image, so a caller's header keeps cbData but its rgbData ends up
        // empty.
        pimg->rgbData.swap(phdrUse->rgbData);
        OneRun(pimg, 0);
        return true;
    }
    pimg->rgbData.swap(rgbFile);
    OneRun(pimg, 0);
    return true;
}

bool FLoadDataFile(const std::string &szPath, uint32_t addr, FLASHIMG *pimg)
{
    pimg->cseg = 0;
    if (!FReadRawFile(szPath, &pimg->rgbData))
        return false;
    OneRun(pimg, addr);
    return true;
}

bool FMirrorBpiDown(FLASHIMG *pimg)
{
    // All runs are checked before one is changed, so a refusal leaves the image as it was. The
    // test is written as a subtraction because addr + cb could overflow.
    for (int iseg = 0; iseg < pimg->cseg; iseg++) {
        const FLASHSEG &seg = pimg->rgseg[iseg];
        if (seg.addr > cbFlash32M || seg.cb > cbFlash32M - seg.addr)
            return false;
    }
    for (int iseg = 0; iseg < pimg->cseg; iseg++) {
        FLASHSEG &seg = pimg->rgseg[iseg];
        // A run of 0x10 bytes at 0x100 moves to 0x1FFFEF0.
        seg.addr = cbFlash32M - seg.addr - seg.cb;
        // The run's pointer is const, so the writable one is built from its offset in the data.
        uint8_t *pb = pimg->rgbData.data() + (seg.pb - pimg->rgbData.data());
        // Even and odd bytes are paired separately, which keeps the order inside each word: the
        // six bytes 0 1 2 3 4 5 become 4 5 2 3 0 1.
        for (uint32_t i = 0; i < seg.cb / 2; i++)
            std::swap(pb[i], pb[i % 2 == 0 ? seg.cb - i - 2 : seg.cb - i]);
    }
    return true;
}
