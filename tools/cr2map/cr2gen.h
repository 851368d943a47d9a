/*
 * cr2gen.h - CoolRunner-II map files from the parts' fuse layout, and JEDEC
 * files of our own for the tests.
 *
 * A part's fuse layout table (outside the project) gives, for every JEDEC
 * fuse, its ISC row (in programming order; the row is sent with the Gray
 * code of its number as address) and its column (the data bit as shifted,
 * 0 first), and the cells no fuse reaches: done, security, usercode,
 * transfer and spare cells. cr2map writes the map file the scan-chain
 * library reads from it: one line per cell position of a row (line L - k
 * holds column k), one tab-separated column per row.
 *
 * Transfer cells are written as spare cells: the library clears them by the
 * part's name (columns 0 and L, and the two middle ones of the larger parts)
 * in every row, the done row's too, as the vendor's programming files do.
 */
#ifndef TOOLS_CR2GEN_H
#define TOOLS_CR2GEN_H

#include <stdint.h>

#include <string>
#include <vector>

struct CR2PART {
    const char *szName;
    unsigned crow;
    unsigned cbitRow;
    unsigned cbitAddr;
    unsigned cfuse;         /* JEDEC fuses (QF) */
};

/* The parts whose layout is known; null for another name. */
const CR2PART *PpartCr2(const std::string &strName);
const std::vector<CR2PART> &RgpartCr2();

/* What sits in each cell of the array: the fuse number, or -1 for a cell
 * that is no fuse (its class in rgrgkind, its number in rgrgn). */
enum CR2CELL { cr2Fuse, cr2Spare, cr2Sec, cr2Done, cr2User, cr2Fixed };
struct CR2LAYOUT {
    std::vector<std::vector<int>> rgrgifuse;      /* [row][column] */
    std::vector<std::vector<CR2CELL>> rgrgkind;
    std::vector<std::vector<int>> rgrgn;          /* number of sec/done/user cells */
    bool FEmpty() const { return rgrgkind.empty(); }
};

/* The columns the library clears in every row by the part's name. */
bool FFixedColumn(const CR2PART &part, unsigned col);

/* A layout table's text (decompressed) for the part; false, with the reason,
 * when it is malformed or does not describe the part. */
bool FLayoutOfTable(const CR2PART &part, const std::string &strTable, CR2LAYOUT *play, std::string *pstrErr);
/* A layout table file (".layout.xz" through xz, or ".layout" as it is). */
bool FReadLayoutTable(const std::string &strDir, const CR2PART &part, std::string *pstrText);

/* Text of the part's map file. */
std::string StrCr2Map(const CR2PART &part, const CR2LAYOUT &lay);

/* The layout a map file describes; spare cells in the fixed columns come out
 * as cr2Fixed. Empty when the map is missing or does not fit the part. */
CR2LAYOUT LayoutOfMap(const CR2PART &part, const std::string &strMap);
/* The shipped map of the part: strDataDir + "xbr/<NAME>.map". */
CR2LAYOUT LayoutCr2(const CR2PART &part, const std::string &strDataDir);

/* The cells of a row once a design of these fuses is programmed: spare and
 * user cells 1, fixed cells cleared (in every row), done cell 1 programmed,
 * the security cells by pattern ipattern (0 to 3, 0 leaves them). */
std::vector<uint8_t> RowProgrammed(const CR2PART &part, const CR2LAYOUT &lay, const std::vector<uint8_t> &rgfuse,
                                   unsigned irow, int ipattern);

/* The fuse states of a design whose rows (as programmed) are given: each fuse
 * as its cell holds it; fuses of rows not given are 1. */
std::vector<uint8_t> RgfuseOfRows(const CR2PART &part, const CR2LAYOUT &lay,
                                  const std::vector<std::vector<uint8_t>> &rgrow);

/* Fuse states of a design for tests (a fixed sequence of the seed, about four in five set). */
std::vector<uint8_t> RgfuseOfSeed(size_t cfuse, uint32_t seed);

/* A JEDEC file as the vendor's tools write it: header text before STX,
 * QF, QP, F0, N DEVICE (left out when strDevice is empty), L fields of 16
 * fuses (a longer last field may wrap over lines), the fuse checksum C, ETX
 * and the transmission checksum. */
std::string StrJedec(const std::string &strDevice, const std::vector<uint8_t> &rgfuse, bool fCrlf);

#endif
