/*
 * svfparse.cpp - SVF statements from the file's text.
 *
 * Statements end with ";" and may run over several lines; hexadecimal
 * values in parentheses may wrap across lines. Keywords and state names do
 * not depend on case. Numbers take the SVF forms (integers and reals with
 * an exponent: "1E6", "1.00E-02").
 */
#include "svfcmd.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "sztext.h"

namespace {

// The index is the TAP state's number, which TapstFromSvfName returns as it is, so the order must
// match the state constants.
const char *const rgszTapst[ctapst] = {
    "RESET", "IDLE", "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT", "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE",
};

/* The longest wait a RUNTEST may ask for (seconds). */
const double secRunTestMax = 3600;

// The TAP can rest in these states without shifting: in reset while TMS stays 1, in the other
// three while it stays 0. ENDDR, ENDIR, RUNTEST and the last state of STATE are held to them.
bool FStable(int tapst)
{
    return tapst == tapstReset || tapst == tapstIdle || tapst == tapstDrPause || tapst == tapstIrPause;
}

/* One token of a statement: a word, or a parenthesised value (its digits). */
struct SVFTOK {
    // Keeps a value apart from a word of the same letters: "(ADD)" holds hexadecimal digits and
    // cannot be taken for a keyword. Words are stored in upper case, values as written.
    bool fValue;
    std::string str;
    int line;
};

// Walks once over the caller's text without copying it, so the text must outlive the lexer. The
// line count goes on from one statement to the next and is set back to the start of an unfinished
// statement or value when that is the error.
class SVFLEX {
public:
    SVFLEX(const char *pchText, size_t cchText) : pch(pchText), pchEnd(pchText + cchText) {}

    /* The tokens of the next statement up to its ";". False at the end of
     * the text (fEnd) or on an error (strErr, line). */
    bool FStatement(std::vector<SVFTOK> &rgtok, bool &fEnd);
    int line = 1;
    std::string strErr;

private:
    void SkipBlank();
    const char *pch;
    const char *pchEnd;
};

void SVFLEX::SkipBlank()
{
    while (pch < pchEnd) {
        char ch = *pch;
        if (ch == '\n') {
            line++;
            pch++;
        } else if (ch == '\r') {
            /* CR LF counts one line; a lone CR ends a line too */
            if (pch + 1 >= pchEnd || pch[1] != '\n')
                line++;
            pch++;
        } else if (ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v') {
            pch++;
        } else if (ch == '!' || (ch == '/' && pch + 1 < pchEnd && pch[1] == '/')) {
            // Stops in front of the line end, so the branches above still see and count it.
            while (pch < pchEnd && *pch != '\n' && *pch != '\r')
                pch++;
        } else {
            // A single '/' also ends up here and becomes part of a word.
            break;
        }
    }
}

bool SVFLEX::FStatement(std::vector<SVFTOK> &rgtok, bool &fEnd)
{
    rgtok.clear();
    fEnd = false;
    for (;;) {
        SkipBlank();
        // The end of the text is a proper end between statements; with tokens already collected, a
        // ';' is missing and the error points to the statement's first line.
        if (pch >= pchEnd) {
            if (rgtok.empty()) {
                fEnd = true;
                return false;
            }
            strErr = "statement without ';' at the end of the file";
            line = rgtok[0].line;
            return false;
        }
        char ch = *pch;
        if (ch == ';') {
            pch++;
            if (rgtok.empty()) {
                strErr = "empty statement";
                return false;
            }
            return true;
        }
        if (ch == '(') {
            SVFTOK tok = {true, std::string(), line};
            pch++;
            for (;;) {
                // Skipping blanks before each character joins a value that wraps: "(12", a line
                // end and "34)" give "1234". Comments inside the parentheses drop out the same
                // way.
                SkipBlank();
                if (pch >= pchEnd) {
                    line = tok.line;
                    strErr = "value without ')'";
                    return false;
                }
                if (*pch == ')') {
                    pch++;
                    break;
                }
                // Refusing control characters also keeps out NUL. Whether the rest are hexadecimal
                // digits is decided later, in FValue.
                if ((unsigned char)*pch < 0x20 || (unsigned char)*pch >= 0x7F) {
                    strErr = "a character that is not text in a value";
                    return false;
                }
                tok.str += *pch++;
            }
            rgtok.push_back(tok);
            continue;
        }
        if (ch == ')') {
            strErr = "')' without '('";
            return false;
        }
        SVFTOK tok = {false, std::string(), line};
        // A parenthesis ends a word, so "TDI(00)" yields a word and a value without a blank
        // between them. The tests above have already dealt with these end characters, so at least
        // one character is taken and the outer loop moves on.
        while (pch < pchEnd && !isspace((unsigned char)*pch) && *pch != ';' && *pch != '(' && *pch != ')' &&
               *pch != '!' && !(*pch == '/' && pch + 1 < pchEnd && pch[1] == '/')) {
            if ((unsigned char)*pch < 0x20 || (unsigned char)*pch >= 0x7F) {
                strErr = "a character that is not text";
                return false;
            }
            // Upper case here is what lets FKeyword and the statement table compare exactly.
            tok.str += (char)toupper((unsigned char)*pch++);
        }
        rgtok.push_back(tok);
    }
}

/* Reads one statement's tokens. */
class SVFSTMT {
public:
    // Both arguments are held by reference and must outlive the reader; a failure writes its
    // reason straight into the caller's string.
    SVFSTMT(const std::vector<SVFTOK> &rgtokIn, std::string &strErrIn) : rgtok(rgtokIn), strErr(strErrIn) {}
    bool FMore() const { return itok < rgtok.size(); }
    const SVFTOK *PtokPeek() const { return FMore() ? &rgtok[itok] : nullptr; }
    bool FWord(std::string &str);
    bool FKeyword(const char *sz);
    bool FNumber(double &d);
    bool FState(int &tapst, bool fStableOnly);
    bool FValue(uint32_t cbit, SVFVAL &val);
    bool FFail(const std::string &str)
    {
        strErr = str;
        return false;
    }
    bool FEnd()
    {
        if (FMore())
            return FFail("unexpected '" + rgtok[itok].str + "'");
        return true;
    }

private:
    const std::vector<SVFTOK> &rgtok;
    std::string &strErr;
    // Token 0 is the statement's name, which FParseStatement reads itself.
    size_t itok = 1;
};

bool SVFSTMT::FWord(std::string &str)
{
    if (!FMore() || rgtok[itok].fValue)
        return FFail("a word is missing");
    str = rgtok[itok++].str;
    return true;
}

// A token that does not match stays in place and sets no error, so callers can try one keyword
// after another, as RUNTEST does with TCK and SCK.
bool SVFSTMT::FKeyword(const char *sz)
{
    if (FMore() && !rgtok[itok].fValue && rgtok[itok].str == sz) {
        itok++;
        return true;
    }
    return false;
}

// Returns false without an error when the next token does not look like a number, and with one
// when it is malformed. In both cases the token stays unread, so a caller that goes on to FEnd
// still refuses it.
bool SVFSTMT::FNumber(double &d)
{
    if (!FMore() || rgtok[itok].fValue)
        return false;
    const std::string &str = rgtok[itok].str;
    // The first-character test keeps words such as "INF" and "NAN", which strtod would accept,
    // from counting as numbers, and rules out a minus sign.
    if (str.empty() || !(isdigit((unsigned char)str[0]) || str[0] == '.' || str[0] == '+'))
        return false;
    char *pchEnd = nullptr;
    d = strtod(str.c_str(), &pchEnd);
    // The number must fill the whole token. The limit of 1e18 lets callers convert the result to
    // uint64_t without overflow.
    if (pchEnd == nullptr || *pchEnd != '\0' || !(d >= 0) || d > 1e18)
        return FFail("'" + str + "' is not a number");
    itok++;
    return true;
}

bool SVFSTMT::FState(int &tapst, bool fStableOnly)
{
    std::string str;
    if (!FWord(str))
        return false;
    tapst = TapstFromSvfName(str.c_str());
    if (tapst == tapstNone)
        return FFail("'" + str + "' is not a TAP state");
    if (fStableOnly && !FStable(tapst))
        return FFail("'" + str + "' is not a stable state");
    return true;
}

bool SVFSTMT::FValue(uint32_t cbit, SVFVAL &val)
{
    if (!FMore() || !rgtok[itok].fValue)
        return FFail("a value in parentheses is missing");
    const std::string &str = rgtok[itok++].str;
    if (str.empty())
        return FFail("empty value");
    // Checked over the whole text, including digits dropped below, so Bits can convert without
    // errors of its own.
    for (char ch : str)
        if (!isxdigit((unsigned char)ch))
            return FFail(std::string("'") + ch + "' in a hexadecimal value");
    /* digits beyond the length are dropped, and so are leading zeros */
    size_t cdig = ((size_t)cbit + 3) / 4;
    // A scan of 5 bits needs 2 digits, so "1FF" is cut to "FF"; Bits later masks the 3 surplus
    // bits of the upper digit.
    size_t ichFirst = str.size() > cdig ? str.size() - cdig : 0;
    // The last digit is kept even when it is zero: "000" becomes "0", not an empty string.
    while (ichFirst + 1 < str.size() && str[ichFirst] == '0')
        ichFirst++;
    val.strHex.assign(str, ichFirst, std::string::npos);
    val.fGiven = true;
    return true;
}

bool FParseScan(SVFSTMT &st, SVFCMD &cmd)
{
    double d;
    // The round trip through uint64_t rejects fractions: "8.5" comes back as 8 and differs, while
    // "1E3" passes as 1000.
    if (!st.FNumber(d) || d != (double)(uint64_t)d)
        return st.FFail("a scan needs its length");
    // Tested before the conversion to 32 bits, which a larger length would not survive.
    if (d > cbitSvfScanMax)
        return st.FFail("scan longer than the player takes");
    cmd.scan.cbit = (uint32_t)d;
    while (st.FMore()) {
        std::string str;
        if (!st.FWord(str))
            return false;
        SVFVAL *pval = str == "TDI" ? &cmd.scan.tdi : str == "TDO" ? &cmd.scan.tdo
                     : str == "MASK" ? &cmd.scan.mask : str == "SMASK" ? &cmd.scan.smask : nullptr;
        if (pval == nullptr)
            return st.FFail("'" + str + "' in a scan");
        // Checked when a value is named, so a length of 0 without values, as in "HDR 0", is
        // accepted.
        if (cmd.scan.cbit == 0)
            return st.FFail("a scan of length 0 takes no values");
        if (!st.FValue(cmd.scan.cbit, *pval))
            return false;
    }
    return true;
}

/* RUNTEST [run_state] [run_count TCK|SCK] [min_time SEC [MAXIMUM max_time SEC]] [ENDSTATE end_state] */
bool FParseRunTest(SVFSTMT &st, SVFCMD &cmd)
{
    // The run state is optional, so the word is looked at before it is taken: FState would consume
    // a word such as ENDSTATE and fail on it.
    const SVFTOK *ptok = st.PtokPeek();
    if (ptok != nullptr && !ptok->fValue && TapstFromSvfName(ptok->str.c_str()) != tapstNone &&
        !st.FState(cmd.tapst, true))
        return false;
    bool fCount = false, fTime = false;
    double d;
    // Takes a count, a time, or a count followed by a time. "100 TCK 1E-3 SEC" gives cclk 100 and
    // secMin 0.001, while a count after the time is refused.
    while (st.FNumber(d)) {
        if (st.FKeyword("TCK") || st.FKeyword("SCK")) {
            if (fCount || fTime || d != (double)(uint64_t)d || d > 4294967295.0)
                return st.FFail("clock count misplaced or not a whole number of 32 bits");
            cmd.cclk = (uint64_t)d;
            fCount = true;
        } else if (st.FKeyword("SEC")) {
            if (fTime)
                return st.FFail("minimum time repeated");
            if (d > secRunTestMax)
                return st.FFail("a RUNTEST time above an hour (3600 SEC) is refused");
            cmd.secMin = d;
            fTime = true;
        } else {
            return st.FFail("a number without TCK, SCK or SEC");
        }
    }
    // The maximum is checked for its form and then dropped; cmd keeps the minimum time.
    if (st.FKeyword("MAXIMUM")) {
        if (!fTime || !st.FNumber(d) || !st.FKeyword("SEC"))
            return st.FFail("MAXIMUM needs a minimum time and a time in SEC");
    }
    if (st.FKeyword("ENDSTATE") && !st.FState(cmd.tapstEnd, true))
        return false;
    if (!fCount && !fTime)
        return st.FFail("RUNTEST without a clock count or a time");
    return st.FEnd();
}

bool FParseStatement(const std::vector<SVFTOK> &rgtok, std::vector<SVFCMD> &rgcmd, std::string &strErr)
{
    SVFSTMT st(rgtok, strErr);
    // The first token exists because FStatement refuses an empty statement.
    const std::string &strKey = rgtok[0].str;
    if (rgtok[0].fValue)
        return st.FFail("a statement starts with a value");
    SVFCMD cmd;
    cmd.line = rgtok[0].line;
    static const struct { const char *sz; SVFK svfk; } rgkey[] = {
        {"ENDDR", svfkEndDr}, {"ENDIR", svfkEndIr}, {"HDR", svfkHdr}, {"HIR", svfkHir}, {"TDR", svfkTdr},
        {"TIR", svfkTir}, {"SDR", svfkSdr}, {"SIR", svfkSir}, {"RUNTEST", svfkRunTest}, {"STATE", svfkState},
        {"TRST", svfkTrst}, {"FREQUENCY", svfkFrequency},
    };
    int ikey = -1;
    for (int i = 0; i < (int)(sizeof(rgkey) / sizeof(rgkey[0])); i++)
        if (strKey == rgkey[i].sz)
            ikey = i;
    if (ikey < 0) {
        // Accepted without adding a command, so rgcmd can hold fewer entries than the text has
        // statements.
        if (strKey == "PIOMAP")
            return true;    /* pin map of parallel vectors: describes, does nothing */
        return st.FFail("unknown statement '" + strKey + "'");
    }
    cmd.svfk = rgkey[ikey].svfk;
    switch (cmd.svfk) {
    case svfkEndDr:
    case svfkEndIr:
        if (!st.FState(cmd.tapst, true) || !st.FEnd())
            return false;
        break;
    case svfkHdr:
    case svfkHir:
    case svfkTdr:
    case svfkTir:
    case svfkSdr:
    case svfkSir:
        if (!FParseScan(st, cmd))
            return false;
        break;
    case svfkRunTest:
        if (!FParseRunTest(st, cmd))
            return false;
        break;
    case svfkState: {
        int tapst = tapstNone;
        while (st.FMore()) {
            if (!st.FState(tapst, false))
                return false;
            cmd.rgtapst.push_back(tapst);
        }
        // After the loop tapst holds the last state named. States on the way may be unstable, as
        // DRSELECT is, but the player must be left in one where the TAP can rest.
        if (cmd.rgtapst.empty() || !FStable(tapst))
            return st.FFail("STATE must end in a stable state");
        break;
    }
    case svfkTrst: {
        std::string str;
        if (!st.FWord(str))
            return false;
        // The setting is checked but not stored; the command carries its kind and line.
        if (str != "ON" && str != "OFF" && str != "Z" && str != "ABSENT")
            return st.FFail("TRST takes ON, OFF, Z or ABSENT");
        if (!st.FEnd())
            return false;
        break;
    }
    case svfkFrequency: {
        double d;
        // Without a number hz stays 0, the value for no frequency given. A malformed number is
        // still unread and fails in FEnd.
        if (st.FNumber(d)) {
            if (!st.FKeyword("HZ"))
                return st.FFail("FREQUENCY needs HZ");
            cmd.hz = d;
        }
        if (!st.FEnd())
            return false;
        break;
    }
    }
    // Reached by a statement that parsed completely, so a failed one adds nothing to the list.
    rgcmd.push_back(std::move(cmd));
    return true;
}

} // namespace

int TapstFromSvfName(const char *sz)
{
    for (int tapst = 0; tapst < ctapst; tapst++)
        if (SzCompareNoCase(sz, rgszTapst[tapst]) == 0)
            return tapst;
    return tapstNone;
}

void SVFVAL::Bits(uint32_t cbit, std::vector<uint8_t> &rgb) const
{
    // Filling with zeros supplies the leading zeros that FValue dropped.
    rgb.assign((cbit + 7) / 8, 0);
    uint32_t ibit = 0;
    // Goes from the rightmost digit up, four bits at a time, so a digit does not cross a byte
    // boundary.
    for (size_t ich = strHex.size(); ich-- > 0 && ibit < cbit; ibit += 4) {
        char ch = strHex[ich];
        unsigned nib = (unsigned)(isdigit((unsigned char)ch) ? ch - '0' : toupper((unsigned char)ch) - 'A' + 10);
        // The top digit may hold more bits than the scan has left. For "A5" and 6 bits, 5 fills
        // bits 0 to 3, A is cut to its low two bits, 2, and the byte becomes 0x25.
        if (cbit - ibit < 4)
            nib &= (1u << (cbit - ibit)) - 1;
        rgb[ibit / 8] |= (uint8_t)(nib << (ibit % 8));
    }
}

// Alternates between the lexer and FParseStatement until the text ends or one of them fails. After
// a syntax error rgcmd still holds the statements before it, so the caller must go by the return
// value.
bool FParseSvfText(const char *pch, size_t cch, std::vector<SVFCMD> &rgcmd, int *pline, std::string *pstrErr)
{
    rgcmd.clear();
    SVFLEX lex(pch, cch);
    std::vector<SVFTOK> rgtok;
    for (;;) {
        bool fEnd = false;
        std::string strErr;
        try {
            if (!lex.FStatement(rgtok, fEnd)) {
                // FStatement returns false for a proper end as well as for an error, and fEnd
                // tells them apart. Lexer errors use the lexer's line, parse errors the line of
                // the statement's first token.
                if (fEnd)
                    return true;
                *pline = lex.line;
                *pstrErr = lex.strErr;
                return false;
            }
            if (FParseStatement(rgtok, rgcmd, strErr))
                continue;
        } catch (const std::bad_alloc &) {
            /* the file asks more than the memory holds: its failure, not the process's */
            rgcmd.clear();
            // clear alone keeps the vector's capacity; the shrink asks for it back before the
            // error text needs memory.
            rgcmd.shrink_to_fit();
            *pline = rgtok.empty() ? lex.line : rgtok[0].line;
            *pstrErr = "not enough memory for the statement";
            return false;
        }
        *pline = rgtok[0].line;
        *pstrErr = strErr;
        return false;
    }
}
