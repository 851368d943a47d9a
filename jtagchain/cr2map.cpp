/*
 * Turns the text of a map into a table from cell key to line and column, and works out where a
 * device's map may lie. FLoad reads the file into memory and hands it to FParse, which walks the
 * text once, classifies the cells and stores them through FAdd; FFind then answers from that
 * table. A parse empties the tables first, but a failed one keeps what it had gathered, so the
 * contents count only after a true result. The path functions go by the name, the data folder and
 * XILINX, without testing that a file exists.
 */
#include "cr2map.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "rdfile.h"

namespace {

const size_t cbMapMax = 64u << 20;
const size_t cchCellMax = 31;

#if defined(_WIN32)
const char chSep = '\\';
#else
const char chSep = '/';
#endif

/* A number as a map writes it: digits, "_" and digits, or "<" digits ">". */
bool FNumber(const std::string &str, uint32_t *pn)
{
    size_t ich = 0, ichEnd = str.size();
    if (ich < ichEnd && str[ich] == '_')
        ich++;
    else if (ich < ichEnd && str[ich] == '<') {
        if (str[ichEnd - 1] != '>')
            return false;
        ich++;
        ichEnd--;
    }
    // Eight digits at most keep n within 99999999, so the sum below cannot overflow. A lone "_"
    // and "<>" are refused here, having no digits.
    if (ich >= ichEnd || ichEnd - ich > 8)
        return false;
    uint32_t n = 0;
    for (; ich < ichEnd; ich++) {
        if (str[ich] < '0' || str[ich] > '9')
            return false;
        n = n * 10 + (uint32_t)(str[ich] - '0');
    }
    // A key has 24 bits for the number; KeyMap would cut a larger one and make it collide with
    // another cell's key.
    if (n > 0xFFFFFF)
        return false;
    *pn = n;
    return true;
}

bool FPrefixNumber(const std::string &str, const char *szPrefix, uint32_t *pn)
{
    size_t cch = strlen(szPrefix);
    return str.compare(0, cch, szPrefix) == 0 && str.size() > cch && FNumber(str.substr(cch), pn);
}

} // namespace

bool CPLDMAP::FAdd(uint32_t key, uint32_t line, uint32_t col)
{
    /* a repeated key keeps its first cell */
    if (!mpkeycell.emplace(key, ((uint64_t)line << 32) | col).second)
        return true;
    switch (key >> 24) {
    case mapcFuse: cFuse++; break;
    case mapcSpare: cSpare++; rgkeySpare.push_back(key); break;
    case mapcSec: cSec++; break;
    case mapcDone: cDone++; break;
    case mapcUser: cUser++; rgkeyUser.push_back(key); break;
    }
    return true;
}

bool CPLDMAP::FFind(uint32_t key, uint32_t *pline, uint32_t *pcol) const
{
    auto it = mpkeycell.find(key);
    if (it == mpkeycell.end())
        return false;
    *pline = (uint32_t)(it->second >> 32);
    *pcol = (uint32_t)it->second;
    return true;
}

bool CPLDMAP::FParse(const char *pch, size_t cch)
{
    mpkeycell.clear();
    rgkeySpare.clear();
    rgkeyUser.clear();
    cFuse = cSpare = cSec = cDone = cUser = 0;
    uint32_t line = 0, col = 0, ccolLine = 0;
    int colUser = -1;
    bool fCellEmpty = true;
    uint32_t nSpare = 0;
    size_t ich = 0;
    while (ich < cch && pch[ich] != '\0') {
        char ch = pch[ich];
        if (ch == '\r') {
            ich++;
        } else if (ch == '\t') {
            // A tab with no text before it closes an empty cell. It draws its number from the same
            // counter as cells marked "spare", so spares are numbered in reading order.
            if (fCellEmpty)
                FAdd(KeyMap(mapcSpare, nSpare++), line, col);
            if (++col > 0xFFFF)
                return false;
            fCellEmpty = true;
            ich++;
        } else if (ch == '\n') {
            ich++;
            // A newline that ends the text opens no further line: "1\t2\n3\t4\n" gives lineLast 1
            // and colLast 1.
            if (ich < cch && pch[ich] != '\0') {
                /* every line has the columns of the first */
                if (line == 0)
                    ccolLine = col + 1;
                else if (col + 1 != ccolLine)
                    return false;
                line++;
                col = 0;
                fCellEmpty = true;
            }
        } else {
            size_t ichEnd = ich;
            while (ichEnd < cch && pch[ichEnd] != '\t' && pch[ichEnd] != '\n' && pch[ichEnd] != '\r' &&
                   pch[ichEnd] != '\0')
                ichEnd++;
            if (ichEnd - ich > cchCellMax)
                return false;
            std::string str(pch + ich, ichEnd - ich);
            ich = ichEnd;
            fCellEmpty = false;
            bool fToggle = str[0] == ' ';
            if (fToggle)
                str.erase(0, 1);
            uint32_t n = 0;
            // FNumber itself takes the underscore of "sec_12"; the longer prefix is needed for
            // forms such as "sec_<12>".
            if (FPrefixNumber(str, "sec", &n) || FPrefixNumber(str, "sec_", &n))
                FAdd(KeyMap(mapcSec, n), line, col);
            else if (FPrefixNumber(str, "done", &n) || FPrefixNumber(str, "done_", &n))
                FAdd(KeyMap(mapcDone, n), line, col);
            else if (FPrefixNumber(str, "user", &n) || FPrefixNumber(str, "user_", &n))
                FAdd(KeyMap(mapcUser, n), line, col);
            else if (str == "user")
                ;   /* a label */
            else if (str == "spare")
                FAdd(KeyMap(mapcSpare, nSpare++), line, col);
            else if (FNumber(str, &n))
                FAdd(KeyMap(colUser == (int)col ? mapcUser : mapcFuse, n), line, col);
            else
                return false;
            // The toggle acts after its own cell is classified: with no user column set, " 7" in
            // column 5 is still fuse 7, and numbers below it are user cells until another cell
            // with a leading space, in whichever column, ends this.
            if (fToggle)
                colUser = colUser < 0 ? (int)col : -1;
        }
    }
    // The loop checks a line's width only when another line follows, so the last one is checked
    // here.
    if (line > 0 && col + 1 != ccolLine)
        return false;
    lineLast = line;
    colLast = col;
    return cFuse > 0;
}

bool CPLDMAP::FLoad(const std::string &strPath)
{
    std::vector<char> rgch;
    bool fOpened = false;
    if (strPath.empty() || !FReadWholeFile(strPath.c_str(), cbMapMax, rgch, &fOpened))
        return false;
    return FParse(rgch.data(), rgch.size());
}

namespace {

/* "xbr" or "xpla3" by the name's family; empty for another family. */
std::string StrFamilyDir(const char *szName)
{
    // The comparison is case-sensitive, so a lower-case name belongs to no family.
    if (strncmp(szName, "XC2C", 4) == 0)
        return "xbr";
    if (strncmp(szName, "XCR3", 4) == 0)
        return "xpla3";
    return std::string();
}

/* "%XILINX%/<family>/data/", empty when XILINX is not set. */
std::string StrToolsMapDir(const std::string &strSub)
{
    const char *szXilinx = getenv("XILINX");
    if (szXilinx == nullptr || szXilinx[0] == '\0')
        return std::string();
    std::string str = szXilinx;
    if (str.back() != '/' && str.back() != '\\')
        str += chSep;
    return str + strSub + chSep + "data" + chSep;
}

} // namespace

// szDataDir must end in a separator, as the subfolder is appended directly, and must not be null
// when XILINX is unset.
std::string StrCpldMapDir(const char *szName, const char *szDataDir)
{
    std::string strSub = StrFamilyDir(szName);
    if (strSub.empty())
        return std::string();
    std::string strTools = StrToolsMapDir(strSub);
    return strTools.empty() ? std::string(szDataDir) + strSub + chSep : strTools;
}

std::vector<std::string> RgstrCpldMapPaths(const char *szName, const char *szDataDir)
{
    std::vector<std::string> rgstr;
    std::string strSub = StrFamilyDir(szName);
    if (strSub.empty())
        return rgstr;
    std::string strTools = StrToolsMapDir(strSub);
    if (!strTools.empty()) {
        std::string strLower = szName;
        for (char &ch : strLower)
            ch = (char)tolower((unsigned char)ch);
        rgstr.push_back(strTools + szName + ".map");
        // A name without capitals would otherwise give the same path twice.
        if (strLower != szName)
            rgstr.push_back(strTools + strLower + ".map");
    }
    if (szDataDir != nullptr && szDataDir[0] != '\0')
        rgstr.push_back(std::string(szDataDir) + strSub + chSep + szName + ".map");
    return rgstr;
}
