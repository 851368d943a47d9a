/*
 * Reads a JEDEC fuse file into an array of fuse states, one byte per fuse. FParseJedec finds the
 * STX to ETX span and walks its fields once, checking the part name on the way and only collecting
 * the L fields. After that walk it sizes the array from QF, fills it with the default state,
 * applies the L fields and compares the fuse checksum, then the transmission checksum. The first
 * failure returns false with a text in pstrErr and the reason in jed.jederr.
 */
#include "jedec.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Without pjed the reason is left as it stands, which is the jederrSyntax that FParseJedec sets at
// its start. Only the other reasons need the last two arguments.
bool FFail(std::string *pstrErr, const char *sz, JEDEC *pjed = nullptr, JEDERR jederr = jederrSyntax)
{
    *pstrErr = sz;
    if (pjed != nullptr)
        pjed->jederr = jederr;
    return false;
}

bool FSameName(const std::string &str, const char *sz)
{
    if (str.size() != strlen(sz))
        return false;
    for (size_t ich = 0; ich < str.size(); ich++)
        if (toupper((unsigned char)str[ich]) != toupper((unsigned char)sz[ich]))
            return false;
    return true;
}

/* The transmission checksum fits the bytes from STX to ETX as they are, or
 * as they were before their line ends were changed one way or the other. */
bool FTxChecksumFits(const char *pchStx, const char *pchEtx, uint32_t sumGiven, bool *pfExact)
{
    // A CR is 13, so each line end that lost or gained one shifts the sum by 13. Bytes 02 0D 0A 03
    // sum to 28; with the CR gone they sum to 15, and one bare LF adds 13 again. Unsigned wrap in
    // the subtraction does no harm, as only the low 16 bits are compared.
    uint32_t sum = 0, cLfBare = 0, cCrLf = 0;
    for (const char *p = pchStx; p <= pchEtx; p++) {
        sum += (unsigned char)*p;
        if (*p == '\n') {
            if (p > pchStx && p[-1] == '\r')
                cCrLf++;
            else
                cLfBare++;
        }
    }
    *pfExact = (sum & 0xFFFF) == sumGiven;
    return *pfExact || ((sum + 13 * cLfBare) & 0xFFFF) == sumGiven || ((sum - 13 * cCrLf) & 0xFFFF) == sumGiven;
}

bool FBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Reads digits from pch on, without skipping blanks, and sets *ppchNext to the first character
// after them. *pn and *ppchNext are written only on success. The range check after each digit
// keeps the 64-bit value from overflowing however long the number is.
bool FDecimal(const char *pch, const char *pchEnd, uint32_t *pn, const char **ppchNext)
{
    if (pch >= pchEnd || !isdigit((unsigned char)*pch))
        return false;
    uint64_t n = 0;
    for (; pch < pchEnd && isdigit((unsigned char)*pch); pch++) {
        n = n * 10 + (uint64_t)(*pch - '0');
        if (n > 0xFFFFFFFFull)
            return false;
    }
    *pn = (uint32_t)n;
    *ppchNext = pch;
    return true;
}

} // namespace

bool FParseJedec(const char *pch, size_t cch, const char *szDevice, JEDEC &jed, std::string *pstrErr)
{
    jed = JEDEC();
    // Set before any check, so that a plain FFail reports a syntax error; it becomes jederrNone
    // only at the very end.
    jed.jederr = jederrSyntax;
    /* an empty file may come as no buffer at all */
    if (pch == nullptr || cch == 0)
        return FFail(pstrErr, "no STX");
    const char *pchEnd = pch + cch;
    const char *pchStx = (const char *)memchr(pch, 0x02, cch);
    if (pchStx == nullptr)
        return FFail(pstrErr, "no STX");
    const char *pchEtx = (const char *)memchr(pchStx, 0x03, (size_t)(pchEnd - pchStx));
    if (pchEtx == nullptr)
        return FFail(pstrErr, "no ETX");

    bool fQf = false;
    int fuseDefault = -1;
    bool fChecksum = false;
    uint32_t sumGiven = 0;
    /* L fields met before QF: kept as (start, text) and applied at the end */
    std::vector<std::pair<const char *, const char *>> rgfieldL;
    for (const char *pchField = pchStx + 1; pchField < pchEtx;) {
        if (FBlank(*pchField)) {
            pchField++;
            continue;
        }
        // The search stops at ETX, so the last field needs its own "*" too.
        const char *pchStar = (const char *)memchr(pchField, '*', (size_t)(pchEtx - pchField));
        if (pchStar == nullptr)
            return FFail(pstrErr, "a field without '*'");
        char chField = *pchField;
        const char *pchText = pchField + 1;
        if (chField == 'Q' && pchText < pchStar && pchText[0] == 'F') {
            const char *pchNext;
            uint32_t n;
            if (!FDecimal(pchText + 1, pchStar, &n, &pchNext) || n == 0 || n > cfuseJedecMax)
                return FFail(pstrErr, "QF is not a usable fuse count");
            jed.cfuse = n;
            fQf = true;
        } else if (chField == 'F') {
            const char *pch0 = pchText;
            while (pch0 < pchStar && FBlank(*pch0))
                pch0++;
            if (pch0 >= pchStar || (*pch0 != '0' && *pch0 != '1'))
                return FFail(pstrErr, "F needs 0 or 1");
            fuseDefault = *pch0 - '0';
        } else if (chField == 'N') {
            /* "N DEVICE XC2C64A-7-VQ100" */
            const char *pchWord = pchText;
            while (pchWord < pchStar && FBlank(*pchWord))
                pchWord++;
            // More than 7 characters guarantees both the blank at index 6 and at least one
            // character of the name. A file without such a note passes even when szDevice is
            // given.
            if (pchStar - pchWord > 7 && memcmp(pchWord, "DEVICE", 6) == 0 && FBlank(pchWord[6])) {
                const char *pchName = pchWord + 7;
                const char *pchNameEnd = pchName;
                while (pchNameEnd < pchStar && *pchNameEnd != '-' && !FBlank(*pchNameEnd))
                    pchNameEnd++;
                jed.strDevice.assign(pchName, pchNameEnd);
                if (szDevice != nullptr && !FSameName(jed.strDevice, szDevice))
                    return FFail(pstrErr, "the file is for another part", &jed, jederrOtherPart);
            }
        } else if (chField == 'L') {
            rgfieldL.push_back({pchText, pchStar});
        } else if (chField == 'C') {
            const char *pchHex = pchText;
            uint32_t sum = 0;
            int cdig = 0;
            for (; pchHex < pchStar && isxdigit((unsigned char)*pchHex); pchHex++, cdig++)
                sum = sum * 16 + (uint32_t)(isdigit((unsigned char)*pchHex) ? *pchHex - '0'
                                                                              : toupper((unsigned char)*pchHex) - 'A' + 10);
            if (cdig != 4)
                return FFail(pstrErr, "C needs four hexadecimal digits");
            fChecksum = true;
            sumGiven = sum;
        }
        /* other fields (QP, QV, X, J, V, P, G, notes) change no fuse */
        pchField = pchStar + 1;
    }
    if (!fQf)
        return FFail(pstrErr, "no QF");
    // Without an F field fuseDefault is still -1 and the fuses start as 0.
    jed.rgfuse.assign(jed.cfuse, fuseDefault == 1 ? 1 : 0);
    for (auto &field : rgfieldL) {
        const char *pchNext;
        uint32_t ifuse;
        if (!FDecimal(field.first, field.second, &ifuse, &pchNext))
            return FFail(pstrErr, "an L field without its fuse number");
        // A blank must end the fuse number, because states are digits too and would otherwise be
        // read as part of it.
        if (pchNext >= field.second || !FBlank(*pchNext))
            return FFail(pstrErr, "an L field's fuse number runs into its states");
        for (const char *pchState = pchNext; pchState < field.second; pchState++) {
            if (FBlank(*pchState))
                continue;
            if (*pchState != '0' && *pchState != '1')
                return FFail(pstrErr, "an L field with a character other than 0 and 1");
            // Checked before each write, since rgfuse has exactly cfuse elements. Where L fields
            // overlap, the later one wins.
            if (ifuse >= jed.cfuse)
                return FFail(pstrErr, "fuses beyond QF");
            jed.rgfuse[ifuse++] = (uint8_t)(*pchState - '0');
        }
    }
    if (fChecksum) {
        uint32_t sum = 0;
        // Fuses are packed eight to a byte, the lowest-numbered in bit 0, and the bytes are
        // summed. Ten fuses all 1 give 0xFF + 0x03 = 0x0102; the short last group counts its
        // absent fuses as 0.
        for (uint32_t ifuse = 0; ifuse < jed.cfuse; ifuse += 8) {
            uint32_t w = 0;
            for (uint32_t k = 0; k < 8 && ifuse + k < jed.cfuse; k++)
                w |= (uint32_t)jed.rgfuse[ifuse + k] << k;
            sum += w;
        }
        if ((sum & 0xFFFF) != sumGiven)
            return FFail(pstrErr, "the fuse checksum differs", &jed, jederrChecksum);
    }
    /* transmission checksum: the bytes from STX to ETX */
    const char *pchTx = pchEtx + 1;
    // With fewer than four hexadecimal digits right after ETX, no transmission checksum is
    // recorded or compared.
    if (pchEnd - pchTx >= 4 && isxdigit((unsigned char)pchTx[0]) && isxdigit((unsigned char)pchTx[1]) &&
        isxdigit((unsigned char)pchTx[2]) && isxdigit((unsigned char)pchTx[3])) {
        char sz[5] = {pchTx[0], pchTx[1], pchTx[2], pchTx[3], 0};
        uint32_t sumGiven = (uint32_t)strtoul(sz, nullptr, 16);
        jed.fTxChecksum = true;
        // The call comes first so that fTxChecksumOk is set even for a given value of 0, which is
        // accepted whatever the sum. A file that fits only after the line-end correction passes
        // with fTxChecksumOk false.
        if (!FTxChecksumFits(pchStx, pchEtx, sumGiven, &jed.fTxChecksumOk) && sumGiven != 0)
            return FFail(pstrErr, "the transmission checksum differs: the file is corrupted", &jed, jederrChecksum);
    }
    jed.jederr = jederrNone;
    return true;
}
