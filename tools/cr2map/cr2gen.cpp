/*
 * Converts CoolRunner-II fuse layouts between table text, map text and a CR2LAYOUT, and makes
 * JEDEC files and row images to test them with. FReadLayoutTable fetches a table, FLayoutOfTable
 * checks it and fills the layout, and StrCr2Map prints that as a map. LayoutCr2 goes the other
 * way, reading a map file for LayoutOfMap, which returns an empty layout when the map does not
 * fit. RowProgrammed and RgfuseOfRows then carry fuse states into rows and back; they index the
 * layout's grids directly, so it must be filled and belong to the same part.
 */
#include "cr2gen.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>

namespace {

/* Geometry and fuse count of each part whose layout table exists. */
const std::vector<CR2PART> rgpart = {
    {"XC2C32A", 50, 260, 6, 12278},     {"XC2C64A", 98, 274, 7, 25812},
    {"XC2C128", 82, 752, 7, 55341},     {"XC2C256", 98, 1364, 7, 123249},
    {"XC2C384", 122, 1868, 7, 209357},  {"XC2C512", 162, 1980, 8, 296403},
};

// Returns false so that a caller can store the reason and leave in one statement.
bool FFail(std::string *pstrErr, const std::string &str)
{
    *pstrErr = str;
    return false;
}

// Every cell starts as a spare with no fuse and number 0. All three grids are replaced, so a
// layout used before keeps nothing of its old contents.
void ResetLayout(const CR2PART &part, CR2LAYOUT *play)
{
    play->rgrgifuse.assign(part.crow, std::vector<int>(part.cbitRow, -1));
    play->rgrgkind.assign(part.crow, std::vector<CR2CELL>(part.cbitRow, cr2Spare));
    play->rgrgn.assign(part.crow, std::vector<int>(part.cbitRow, 0));
}

/* "security3" -> 3 after the prefix; false when the text is not prefix and digits. */
bool FNumbered(const std::string &str, const char *szPrefix, int *pn)
{
    size_t cch = strlen(szPrefix);
    // At least one and at most three digits may follow the prefix, which keeps n at 999 or less.
    if (str.compare(0, cch, szPrefix) != 0 || str.size() == cch || str.size() > cch + 3)
        return false;
    int n = 0;
    for (size_t ich = cch; ich < str.size(); ich++) {
        if (str[ich] < '0' || str[ich] > '9')
            return false;
        n = n * 10 + (str[ich] - '0');
    }
    *pn = n;
    return true;
}

} // namespace

const std::vector<CR2PART> &RgpartCr2() { return rgpart; }

// The name must match exactly, case included. The pointer leads into the constant table, so the
// caller must not free it.
const CR2PART *PpartCr2(const std::string &strName)
{
    for (auto &part : rgpart)
        if (strName == part.szName)
            return &part;
    return nullptr;
}

bool FFixedColumn(const CR2PART &part, unsigned col)
{
    // For XC2C256, L is 1363 and g is 682, so the fixed columns are 0, 681, 682 and 1363. XC2C32A
    // has only 0 and 259, and XC2C64A, with 274 bits, has none.
    unsigned L = part.cbitRow - 1, g = (L + 1) / 2;
    bool fBig = part.cbitRow > 300, f32 = part.cbitRow == 260;
    if (!fBig && !f32)
        return false;
    /* lines 0 and L (and g - 1, g): line l is column L - l */
    return col == 0 || col == L || (fBig && (col == L - (g - 1) || col == L - g));
}

// Accepts a table only when it accounts for the whole array. The layout is filled while reading,
// so after a false return it may be partly filled and must not be used.
bool FLayoutOfTable(const CR2PART &part, const std::string &strTable, CR2LAYOUT *play, std::string *pstrErr)
{
    ResetLayout(part, play);
    // One mark per fuse and, below, one per cell. The post-increment tests the old mark and sets
    // it in one step, so the second use of a number or cell is the one refused.
    std::vector<uint8_t> rgfSeen(part.cfuse, 0);
    std::vector<std::vector<uint8_t>> rgrgfSet(part.crow, std::vector<uint8_t>(part.cbitRow, 0));
    std::istringstream is(strTable);
    std::string strLine;
    bool fHeader = false;
    unsigned cfuse = 0, cDone = 0, cSec = 0, cUser = 0;
    while (std::getline(is, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty())
            continue;
        if (strLine[0] == '#') {
            /* "# XC2C64A: 25812 JEDEC fuses; 98 rows x 274 data bits; 7-bit ISC address" */
            char szName[32];
            unsigned cfuseT, crowT, cbitT, cbitAddrT;
            // Only a line that yields all five fields counts as the header; other lines starting
            // with # are passed over as remarks. The width 31 leaves room in szName for the
            // terminating null.
            if (sscanf(strLine.c_str(), "# %31[^:]: %u JEDEC fuses; %u rows x %u data bits; %u-bit", szName, &cfuseT,
                       &crowT, &cbitT, &cbitAddrT) == 5) {
                if (std::string(szName) != part.szName || cfuseT != part.cfuse || crowT != part.crow ||
                    cbitT != part.cbitRow || cbitAddrT != part.cbitAddr)
                    return FFail(pstrErr, "the table is for another part or geometry: " + strLine);
                fHeader = true;
            }
            continue;
        }
        std::istringstream isLine(strLine);
        std::string strFirst, strKind;
        unsigned irow = 0, col = 0;
        // Each line gives a fuse number or "-", then row and column; after "-" the kind of the
        // cell follows.
        if (!(isLine >> strFirst >> irow >> col))
            return FFail(pstrErr, "a malformed line: " + strLine);
        if (irow >= part.crow || col >= part.cbitRow)
            return FFail(pstrErr, "a cell outside the array: " + strLine);
        if (rgrgfSet[irow][col]++)
            return FFail(pstrErr, "a cell given twice: " + strLine);
        if (strFirst != "-") {
            unsigned long ifuse = strtoul(strFirst.c_str(), nullptr, 10);
            // The order of the tests matters: the range check must come before rgfSeen is indexed
            // with the number.
            if (strFirst.find_first_not_of("0123456789") != std::string::npos || ifuse >= part.cfuse ||
                rgfSeen[ifuse]++)
                return FFail(pstrErr, "a fuse number out of range or given twice: " + strLine);
            play->rgrgifuse[irow][col] = (int)ifuse;
            play->rgrgkind[irow][col] = cr2Fuse;
            cfuse++;
            continue;
        }
        if (!(isLine >> strKind))
            return FFail(pstrErr, "a cell without its kind: " + strLine);
        int n = 0;
        CR2CELL kind;
        // A number beyond the range of its kind, such as "done2" or "security7", matches no branch
        // and ends as an unknown kind. Transfer and spare cells keep n at 0.
        if (strKind == "transfer" || strKind == "transfer-ues")
            kind = cr2Fixed;
        else if (FNumbered(strKind, "done", &n) && n < 2)
            kind = cr2Done, cDone++;
        else if (FNumbered(strKind, "security", &n) && n < 7)
            kind = cr2Sec, cSec++;
        else if (FNumbered(strKind, "usercode", &n) && n < 32)
            kind = cr2User, cUser++;
        else if (strKind == "spare" || strKind.compare(0, 7, "buried-") == 0)
            kind = cr2Spare;
        else
            return FFail(pstrErr, "a cell of an unknown kind: " + strLine);
        play->rgrgkind[irow][col] = kind;
        play->rgrgn[irow][col] = n;
    }
    if (!fHeader)
        return FFail(pstrErr, "no header line naming the part");
    // The fuse numbers are distinct and below part.cfuse, so reaching that count proves that each
    // fuse has exactly one cell.
    if (cfuse != part.cfuse || cDone != 2 || cSec != 7 || cUser != 32)
        return FFail(pstrErr, "fuses, done, security or usercode cells missing");
    for (unsigned irow = 0; irow < part.crow; irow++)
        for (unsigned col = 0; col < part.cbitRow; col++) {
            // Without this test a cell left out of the table would pass as a spare, because that
            // is what ResetLayout puts there.
            if (!rgrgfSet[irow][col])
                return FFail(pstrErr, "a cell the table does not give: row " + std::to_string(irow) + " column " +
                                          std::to_string(col));
            /* the library finds the transfer cells by the part's name: they must be where it looks */
            if ((play->rgrgkind[irow][col] == cr2Fixed) != FFixedColumn(part, col))
                return FFail(pstrErr, "a transfer cell where the library does not clear one: row " +
                                          std::to_string(irow) + " column " + std::to_string(col));
        }
    /* the done row is the row before the last: the library sets that row's transfer cells */
    for (unsigned irow = 0; irow < part.crow; irow++)
        for (unsigned col = 0; col < part.cbitRow; col++)
            if (play->rgrgkind[irow][col] == cr2Done && irow + 2 != part.crow)
                return FFail(pstrErr, "done cells outside the done row");
    return true;
}

// Looks for the part's name in lower case, such as "xc2c64a.layout". The plain file is preferred;
// when it opens but is empty the result is false and the .xz file is not tried.
bool FReadLayoutTable(const std::string &strDir, const CR2PART &part, std::string *pstrText)
{
    std::string strBase = strDir + "/";
    for (const char *pch = part.szName; *pch != '\0'; pch++)
        strBase += (char)tolower((unsigned char)*pch);
    strBase += ".layout";
    pstrText->clear();
    char rgch[65536];
    size_t cch;
    if (FILE *pf = fopen(strBase.c_str(), "rb")) {
        while ((cch = fread(rgch, 1, sizeof(rgch), pf)) > 0)
            pstrText->append(rgch, cch);
        fclose(pf);
        return !pstrText->empty();
    }
#if defined(_WIN32)
    return false;
#else
    std::string strXz = strBase + ".xz";
    // Opened only to see whether the file exists, so that xz is not started for a part without a
    // table.
    if (FILE *pf = fopen(strXz.c_str(), "rb"))
        fclose(pf);
    else
        return false;
    std::string strCmd = "xz -dc '" + strXz + "'";
    FILE *pf = popen(strCmd.c_str(), "r");
    if (pf == nullptr)
        return false;
    while ((cch = fread(rgch, 1, sizeof(rgch), pf)) > 0)
        pstrText->append(rgch, cch);
    // The exit status of xz decides: text from a broken archive may already be in pstrText, but
    // the call still returns false.
    return pclose(pf) == 0 && !pstrText->empty();
#endif
}

std::string StrCr2Map(const CR2PART &part, const CR2LAYOUT &lay)
{
    unsigned L = part.cbitRow - 1;
    std::string str;
    // Only a size estimate of about seven characters a cell, to avoid repeated growth.
    str.reserve((size_t)part.crow * part.cbitRow * 7);
    for (unsigned l = 0; l <= L; l++) {
        unsigned col = L - l;
        for (unsigned irow = 0; irow < part.crow; irow++) {
            if (irow != 0)
                str += '\t';
            int n = lay.rgrgn[irow][col];
            switch (lay.rgrgkind[irow][col]) {
            case cr2Fuse: str += std::to_string(lay.rgrgifuse[irow][col]); break;
            case cr2Sec: str += "sec_" + std::to_string(n); break;
            case cr2Done: str += "done_" + std::to_string(n); break;
            case cr2User: str += "user_" + std::to_string(n); break;
            // The map does not tell fixed cells from spares; LayoutOfMap recovers the difference
            // from the column.
            case cr2Spare:
            case cr2Fixed: str += "spare"; break;
            }
        }
        if (l != L)
            str += '\n';
    }
    return str;
}

// Reads back what StrCr2Map writes. Text that is neither a numbered cell nor a plain number is
// taken as a spare, or as a fixed cell in a fixed column.
CR2LAYOUT LayoutOfMap(const CR2PART &part, const std::string &strMap)
{
    CR2LAYOUT lay;
    ResetLayout(part, &lay);
    unsigned L = part.cbitRow - 1;
    std::istringstream is(strMap);
    std::string strLine;
    unsigned l = 0;
    for (; std::getline(is, strLine); l++) {
        if (l > L)
            return CR2LAYOUT();
        std::istringstream isLine(strLine);
        std::string strCell;
        unsigned irow = 0;
        unsigned col = L - l;
        for (; std::getline(isLine, strCell, '\t'); irow++) {
            if (irow >= part.crow)
                return CR2LAYOUT();
            int n = 0;
            CR2CELL kind = cr2Spare;
            if (FNumbered(strCell, "sec_", &n))
                kind = cr2Sec;
            else if (FNumbered(strCell, "done_", &n))
                kind = cr2Done;
            else if (FNumbered(strCell, "user_", &n))
                kind = cr2User;
            else if (!strCell.empty() && strCell.find_first_not_of("0123456789") == std::string::npos)
                kind = cr2Fuse, lay.rgrgifuse[irow][col] = atoi(strCell.c_str());
            else if (FFixedColumn(part, col))
                kind = cr2Fixed;
            lay.rgrgkind[irow][col] = kind;
            lay.rgrgn[irow][col] = n;
        }
        // Every line needs one cell for each row, neither more nor fewer, or the whole map is
        // refused.
        if (irow != part.crow)
            return CR2LAYOUT();
    }
    // Too few lines are refused as well: XC2C32A needs all 260.
    return l == L + 1 ? lay : CR2LAYOUT();
}

// The folder must end with its separator, since "xbr/" is appended directly. A file that cannot be
// opened gives an empty layout.
CR2LAYOUT LayoutCr2(const CR2PART &part, const std::string &strDataDir)
{
    std::string strPath = strDataDir + "xbr/" + part.szName + ".map";
    std::string str;
    FILE *pf = fopen(strPath.c_str(), "rb");
    if (pf == nullptr)
        return CR2LAYOUT();
    char rgch[65536];
    size_t cch;
    while ((cch = fread(rgch, 1, sizeof(rgch), pf)) > 0)
        str.append(rgch, cch);
    fclose(pf);
    return LayoutOfMap(part, str);
}

// The text before STX is kept apart in str because the transmission checksum covers only strBody,
// from STX to ETX.
std::string StrJedec(const std::string &strDevice, const std::vector<uint8_t> &rgfuse, bool fCrlf)
{
    const char *szEol = fCrlf ? "\r\n" : "\n";
    std::string str = "Programmer Jedec Bit Map";
    str += szEol;
    str += "Date Extracted: Thu Dec 10 12:00:00 2026";
    str += szEol;
    str += szEol;
    std::string strBody = "\x02QF" + std::to_string(rgfuse.size()) + "*" + szEol + "QP100*" + szEol + "QV0*" +
                          szEol + "F0*" + szEol + "X0*" + szEol + "J0 0*" + szEol + "N VERSION P.20131013*" + szEol;
    if (!strDevice.empty())
        strBody += "N DEVICE " + strDevice + "-7-VQ100*" + szEol;
    strBody += szEol;
    char sz[32];
    size_t cfuseLine = 16;
    for (size_t ifuse = 0; ifuse < rgfuse.size();) {
        if (ifuse % 1024 == 0)
            strBody += std::string("Note Block ") + std::to_string(ifuse / 1024) + " *" + szEol;
        snprintf(sz, sizeof(sz), "L%06zu ", ifuse);
        strBody += sz;
        /* every 64th field runs over 40 fuses and wraps, as long fields do */
        size_t cfuse = (ifuse / 16) % 64 == 63 ? 40 : cfuseLine;
        for (size_t k = 0; k < cfuse && ifuse < rgfuse.size(); k++, ifuse++) {
            // Reached only in the long fields, which break after 24 fuses and put the other 16 on
            // a second line.
            if (k == 24)
                strBody += szEol;
            strBody += rgfuse[ifuse] ? '1' : '0';
        }
        strBody += "*";
        strBody += szEol;
    }
    // Sums the fuses as bytes, the first fuse of each eight in bit 0, and keeps 16 bits. Fuses 1,
    // 0, 1, 1 add 0x0D; a short last group is filled with zeros.
    unsigned sum = 0;
    for (size_t ifuse = 0; ifuse < rgfuse.size(); ifuse += 8) {
        unsigned w = 0;
        for (size_t k = 0; k < 8 && ifuse + k < rgfuse.size(); k++)
            w |= (rgfuse[ifuse + k] ? 1u : 0u) << k;
        sum += w;
    }
    snprintf(sz, sizeof(sz), "C%04X*", sum & 0xFFFF);
    strBody += sz;
    strBody += szEol;
    strBody += '\x03';
    unsigned sumTx = 0;
    // Runs after ETX is appended, because ETX counts too. The line ends are also summed, so fCrlf
    // changes the result.
    for (unsigned char ch : strBody)
        sumTx += ch;
    snprintf(sz, sizeof(sz), "%04X", sumTx & 0xFFFF);
    return str + strBody + sz + szEol;
}

std::vector<uint8_t> RowProgrammed(const CR2PART &part, const CR2LAYOUT &lay, const std::vector<uint8_t> &rgfuse,
                                   unsigned irow, int ipattern)
{
    // Indexed by pattern, then by security cell number. Pattern 0 holds all ones; ipattern is
    // masked to two bits, so 4 gives pattern 0 again.
    static const uint8_t rgrgsec[4][7] = {
        {1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 0, 1, 1}};
    std::vector<uint8_t> row(part.cbitRow);
    for (unsigned k = 0; k < part.cbitRow; k++) {
        int n = lay.rgrgn[irow][k];
        switch (lay.rgrgkind[irow][k]) {
        case cr2Fuse: row[k] = rgfuse[lay.rgrgifuse[irow][k]]; break;
        case cr2Sec: row[k] = rgrgsec[ipattern & 3][n]; break;
        // A programmed cell reads 0, so done cell 0 is 1 and done cell 1 is 0.
        case cr2Done: row[k] = n == 0; break;
        case cr2Fixed: row[k] = 0; break;
        case cr2Spare:
        case cr2User: row[k] = 1; break;
        }
    }
    return row;
}

std::vector<uint8_t> RgfuseOfRows(const CR2PART &part, const CR2LAYOUT &lay,
                                  const std::vector<std::vector<uint8_t>> &rgrow)
{
    std::vector<uint8_t> rgfuse(part.cfuse, 1);
    // Rows may be missing or short; their fuses keep the 1 set above. Only fuse cells are read, so
    // the security pattern of a row has no influence.
    for (unsigned irow = 0; irow < part.crow && irow < rgrow.size(); irow++)
        for (unsigned k = 0; k < part.cbitRow && k < rgrow[irow].size(); k++)
            if (lay.rgrgkind[irow][k] == cr2Fuse)
                rgfuse[lay.rgrgifuse[irow][k]] = rgrow[irow][k];
    return rgfuse;
}

std::vector<uint8_t> RgfuseOfSeed(size_t cfuse, uint32_t seed)
{
    std::vector<uint8_t> rgfuse(cfuse);
    for (size_t i = 0; i < cfuse; i++) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every
        // platform.
        seed = seed * 1103515245u + 12345u;
        // Uses the bits from 13 up, as the low bits of such a generator repeat quickly. Seed 0
        // first becomes 12345, which shifts to 1, so fuse 0 is set.
        rgfuse[i] = (seed >> 13) % 5 != 0;
    }
    return rgfuse;
}
