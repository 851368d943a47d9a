/*
 * jedec.h - JEDEC fuse files (JESD3) as the vendor's tools write them.
 *
 * Text before STX is passed over; from STX to ETX the file is fields, each a
 * letter and its text up to "*": QF (number of fuses), F (state of the
 * fuses no L field gives), N (notes: "N DEVICE <part>-<speed>-<package>"
 * names the part), L (a fuse number and the states of the following fuses,
 * over as many lines as they take), C (the fuse checksum). Four hexadecimal
 * digits after ETX are the transmission checksum, the sum of the bytes from
 * STX to ETX: a file whose line ends were changed after the tool wrote it
 * (CR LF to LF or back) still fits it once its line ends are counted as the
 * tool wrote them; "0000" stands for no checksum.
 */
#ifndef JTAGCHAIN_JEDEC_H
#define JTAGCHAIN_JEDEC_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

/* Why a file was refused. */
enum JEDERR {
    jederrNone = 0,
    jederrSyntax,        /* not a fuse file this reader takes */
    jederrOtherPart,     /* the DEVICE note names another part */
    jederrChecksum,      /* the fuse or the transmission checksum does not fit: the file is corrupted */
};

struct JEDEC {
    uint32_t cfuse = 0;                 /* QF */
    std::vector<uint8_t> rgfuse;        /* state of every fuse, 0 or 1 */
    std::string strDevice;              /* part of the DEVICE note, up to its first "-" */
    bool fTxChecksum = false;           /* a transmission checksum follows ETX */
    bool fTxChecksumOk = false;        /* and fits the bytes as they are */
    JEDERR jederr = jederrNone;
};

enum : uint32_t { cfuseJedecMax = 1u << 22 };

/* Parse a JEDEC file's bytes. Refused (jed.jederr says why): no STX, no QF,
 * a field without "*", an L field with a character other than 0, 1 or
 * blanks, fuses beyond QF; a fuse or transmission checksum that differs; a
 * DEVICE note naming another part than szDevice (when one is given; the
 * vendor's tools write and read the part's name in either case). */
bool FParseJedec(const char *pch, size_t cch, const char *szDevice, JEDEC &jed, std::string *pstrErr);

#endif
