// .bit and .bin readers over exact-size heap buffers (run under
// AddressSanitizer): every length is checked against what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "bitfile.h"

namespace {

/* Builds .bit images field by field. */
struct BITIMG {
    // Bytes are only appended, and each builder method returns the image itself, so a test lists a
    // file's fields from left to right in one chained expression.
    std::vector<uint8_t> rgb;
    BITIMG &U8(uint8_t b) { rgb.push_back(b); return *this; }
    // High byte first on every host: U16(0x8000) appends 80 and then 00, and U32 is made of two
    // such halves.
    BITIMG &U16(uint16_t w) { return U8((uint8_t)(w >> 8)).U8((uint8_t)w); }
    BITIMG &U32(uint32_t dw) { return U16((uint16_t)(dw >> 16)).U16((uint16_t)dw); }
    BITIMG &Bytes(const void *pv, size_t cb)
    {
        rgb.insert(rgb.end(), (const uint8_t *)pv, (const uint8_t *)pv + cb);
        return *this;
    }
    BITIMG &Text(char chKey, const char *sz)
    {
        // The length counts the closing NUL, so "3s500e" goes out with length 7. Tests that need a
        // text without its NUL, or a wrong length, spell out U8, U16 and Bytes instead.
        size_t cb = strlen(sz) + 1;
        return U8((uint8_t)chKey).U16((uint16_t)cb).Bytes(sz, cb);
    }
    BITIMG &Header()
    {
        static const uint8_t rgbHdr[9] = {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00};
        // StandardFileGivesSectionsAndData expects the leading 9 back as cbHeader and the closing
        // 1 as wSecond.
        return U16(9).Bytes(rgbHdr, 9).U16(1);
    }
    BITIMG &Data(const std::vector<uint8_t> &rgbData)
    {
        // Unlike the text sections, whose length has 16 bits, the data carries a 32-bit length.
        return U8('e').U32((uint32_t)rgbData.size()).Bytes(rgbData.data(), rgbData.size());
    }
};

// The texts of a to d are expected in rgszSect[0] to rgszSect[3], in that order; the data comes
// last, so any cut at the end shortens it.
BITIMG ImgStandard(const std::vector<uint8_t> &rgbData)
{
    BITIMG img;
    img.Header().Text('a', "design.ncd;UserID=0xFFFFFFFF").Text('b', "3s500efg320").Text('c', "2026/12/10")
        .Text('d', "13:30:00").Data(rgbData);
    return img;
}

/* Parse from a heap block of exactly the image's size. */
bool FParseExact(const std::vector<uint8_t> &rgb, BITFILE **ppbitfile)
{
    // malloc(0) may return a null pointer, so an empty image gets one byte while the parser is
    // still told length 0.
    uint8_t *pb = (uint8_t *)malloc(rgb.size() ? rgb.size() : 1);
    memcpy(pb, rgb.data(), rgb.size());
    BITFILE *pbitfile = PbitfileNew();
    bool fOk = FParseBitImage(pb, rgb.size(), pbitfile);
    // The input goes before the caller looks at the result, so a text or data pointer still
    // leading into it would show as a use after free. The caller owns *ppbitfile after a refusal
    // too and must release it.
    free(pb);
    *ppbitfile = pbitfile;
    return fOk;
}

// The values run 3, 10, 17 and so on, modulo 256. Since 7 is odd, they repeat only after 256
// bytes, so data shifted by a few bytes does not compare equal.
std::vector<uint8_t> DataOf(size_t cb)
{
    std::vector<uint8_t> rgb(cb);
    for (size_t i = 0; i < cb; i++)
        rgb[i] = (uint8_t)(i * 7 + 3);
    return rgb;
}

} // namespace

TEST(BitFile, StandardFileGivesSectionsAndData)
{
    std::vector<uint8_t> rgbData = DataOf(1000);
    BITFILE *pbitfile;
    ASSERT_TRUE(FParseExact(ImgStandard(rgbData).rgb, &pbitfile));
    EXPECT_EQ(pbitfile->cbHeader, 9);
    EXPECT_EQ(pbitfile->wSecond, 1);
    EXPECT_STREQ(pbitfile->rgszSect[0], "design.ncd;UserID=0xFFFFFFFF");
    EXPECT_STREQ(SzBitPart(pbitfile), "3s500efg320");
    EXPECT_STREQ(pbitfile->rgszSect[2], "2026/12/10");
    EXPECT_STREQ(pbitfile->rgszSect[3], "13:30:00");
    ASSERT_EQ(pbitfile->cbData, 1000u);
    EXPECT_EQ(std::vector<uint8_t>(pbitfile->pbData, pbitfile->pbData + 1000), rgbData);
    ReleaseBitfile(pbitfile);
}

TEST(BitFile, EveryTruncationIsRefused)
{
    std::vector<uint8_t> rgb = ImgStandard(DataOf(64)).rgb;
    // The cuts run from an empty file to one that lacks only its last data byte; the full length
    // is left out because it parses.
    for (size_t cb = 0; cb < rgb.size(); cb++) {
        BITFILE *pbitfile;
        EXPECT_FALSE(FParseExact(std::vector<uint8_t>(rgb.begin(), rgb.begin() + cb), &pbitfile)) << cb;
        ReleaseBitfile(pbitfile);
    }
}

TEST(BitFile, MalformedHeadersAreRefused)
{
    // Each image breaks one rule. In the case near 4 GiB the data would start at offset 28, and 28
    // + 0xFFFFFFF0 wraps to 12 in 32 bits, which is less than the file's 30 bytes: a check on that
    // sum would pass, one against the bytes left refuses.
    struct { const char *szCase; BITIMG img; } rgcase[] = {
        {"no e section", BITIMG().Header().Text('a', "x").Text('b', "3s500e")},
        {"empty bitstream", BITIMG().Header().Text('b', "3s500e").U8('e').U32(0)},
        {"e longer than the file", BITIMG().Header().Text('b', "3s500e").U8('e').U32(100).Bytes("abcd", 4)},
        {"e length near 4 GiB", BITIMG().Header().Text('b', "3s500e").U8('e').U32(0xFFFFFFF0u).Bytes("ab", 2)},
        {"header longer than the file", BITIMG().U16(0xFFFF).Bytes("abc", 3)},
        {"section length past the end", BITIMG().Header().U8('c').U16(0x8000).Bytes("2026\0", 5)},
        {"unknown key with a length past the end", BITIMG().Header().U8('z').U16(500).Bytes("ab", 2)},
        {"nothing after the header", BITIMG().Header()},
    };
    for (auto &c : rgcase) {
        BITFILE *pbitfile;
        EXPECT_FALSE(FParseExact(c.img.rgb, &pbitfile)) << c.szCase;
        ReleaseBitfile(pbitfile);
    }
}

TEST(BitFile, UnknownSectionsArePassedOverWithTheirBytes)
{
    BITIMG img;
    // The unknown section's content looks like the start of a data section: read as one, 'e' 00 00
    // 05 and the following 'b' (0x62) would give a length of 0x562. Only a reader that steps over
    // all four bytes finds the part.
    img.Header().Text('a', "top.ncd").U8('x').U16(4).Bytes("e\0\0\x05", 4).Text('b', "6slx9tqg144").Data(DataOf(16));
    BITFILE *pbitfile;
    ASSERT_TRUE(FParseExact(img.rgb, &pbitfile));
    EXPECT_STREQ(SzBitPart(pbitfile), "6slx9tqg144");
    EXPECT_EQ(pbitfile->cbData, 16u);
    ReleaseBitfile(pbitfile);
}

TEST(BitFile, TextWithNulInsideItsLengthIsKeptAsGiven)
{
    BITIMG img;
    // As a C string the part ends at the inner NUL, after four characters, while rgcbSect keeps
    // the 8 given in the file.
    img.Header().U8('b').U16(8).Bytes("3s50\0xyz", 8).Data(DataOf(4));
    BITFILE *pbitfile;
    ASSERT_TRUE(FParseExact(img.rgb, &pbitfile));
    EXPECT_STREQ(SzBitPart(pbitfile), "3s50");
    EXPECT_EQ(pbitfile->rgcbSect[1], 8);
    ReleaseBitfile(pbitfile);
}

/* Texts are stored as read: one without a NUL inside its length, or of
 * length 0, is accepted and ends after its bytes. */
TEST(BitFile, TextsWithoutNulOrOfLengthZeroAreAccepted)
{
    // cbPart is the length as the file gives it: 3 for the bare "3s5", but 12 for the eleven
    // characters of "6slx9csg324", since Text adds the NUL. A null szDate means the date is not
    // compared.
    struct { const char *szCase; BITIMG img; const char *szPart; uint16_t cbPart; const char *szDate; } rgcase[] = {
        {"part without NUL", BITIMG().Header().Text('a', "x.ncd").U8('b').U16(3).Bytes("3s5", 3).Data(DataOf(8)),
         "3s5", 3, nullptr},
        {"empty part", BITIMG().Header().U8('b').U16(0).Data(DataOf(8)), "", 0, nullptr},
        {"date without NUL before the part", BITIMG().Header().U8('c').U16(10).Bytes("2026/12/10", 10)
                                                  .Text('b', "6slx9csg324").Data(DataOf(8)),
         "6slx9csg324", 12, "2026/12/10"},
    };
    for (auto &c : rgcase) {
        BITFILE *pbitfile;
        ASSERT_TRUE(FParseExact(c.img.rgb, &pbitfile)) << c.szCase;
        ASSERT_NE(SzBitPart(pbitfile), nullptr) << c.szCase;
        EXPECT_STREQ(SzBitPart(pbitfile), c.szPart) << c.szCase;
        EXPECT_EQ(pbitfile->rgcbSect[1], c.cbPart) << c.szCase;
        if (c.szDate != nullptr) {
            // In the image the key 'b' follows the ten date bytes directly, so a text not ended at
            // its own length would run on into the next section.
            EXPECT_STREQ(pbitfile->rgszSect[2], c.szDate) << c.szCase;
        }
        EXPECT_EQ(pbitfile->cbData, 8u) << c.szCase;
        ReleaseBitfile(pbitfile);
    }
}

TEST(BitFile, RepeatedSectionKeepsTheLastOne)
{
    BITIMG img;
    // The second text is one byte longer than the first, 8 against 7 with the NUL, so writing it
    // into storage sized for the first would overrun.
    img.Header().Text('b', "3s250e").Text('b', "3s1600e").Data(DataOf(4));
    BITFILE *pbitfile;
    ASSERT_TRUE(FParseExact(img.rgb, &pbitfile));
    EXPECT_STREQ(SzBitPart(pbitfile), "3s1600e");
    ReleaseBitfile(pbitfile);
}

TEST(BitFile, BytesAfterTheDataAreIgnored)
{
    BITIMG img = ImgStandard(DataOf(10));
    // The length in the 'e' section decides where the data ends, so these seven bytes leave cbData
    // at 10.
    img.Bytes("trailer", 7);
    BITFILE *pbitfile;
    ASSERT_TRUE(FParseExact(img.rgb, &pbitfile));
    EXPECT_EQ(pbitfile->cbData, 10u);
    ReleaseBitfile(pbitfile);
}

TEST(BinFile, WholeContentIsTheDataWithEmptyTexts)
{
    std::vector<uint8_t> rgb = DataOf(333);
    uint8_t *pb = (uint8_t *)malloc(rgb.size());
    memcpy(pb, rgb.data(), rgb.size());
    BITFILE *pbitfile = PbitfileNew();
    ASSERT_TRUE(FParseBinImage(pb, rgb.size(), pbitfile));
    free(pb);
    EXPECT_EQ(pbitfile->cbHeader, 1);
    EXPECT_EQ(pbitfile->wSecond, 0);
    // EXPECT_STREQ tells a null pointer from "", so the texts must be real empty strings although
    // a .bin has no sections.
    for (int isect = 0; isect < csectBitText; isect++)
        EXPECT_STREQ(pbitfile->rgszSect[isect], "");
    EXPECT_EQ(std::vector<uint8_t>(pbitfile->pbData, pbitfile->pbData + pbitfile->cbData), rgb);
    ReleaseBitfile(pbitfile);
}

TEST(BinFile, EmptyFileIsRefused)
{
    BITFILE *pbitfile = PbitfileNew();
    // A real byte gives a valid pointer, so the refusal has to come from the length 0.
    uint8_t b = 0;
    EXPECT_FALSE(FParseBinImage(&b, 0, pbitfile));
    ReleaseBitfile(pbitfile);
}

/* Files are read whole from their start; the configuration data ends up
 * byte for byte, also with bytes after it, and a file whose data is cut
 * short is refused (nothing of it kept: LeakSanitizer). A check's read of
 * the sections takes the data's first bytes only, except where the
 * sections themselves run past the first few KiB, and refuses what the
 * whole read refuses. */
TEST(BitFile, FilesAreReadFromTheirStart)
{
    std::string strDir = getenv("KOR_TEST_TMP") ? getenv("KOR_TEST_TMP") : ".";
    std::string strPath = strDir + "/brisel_bitfile_test.bit";
    const std::vector<uint8_t> rgbData = DataOf(300000);
    const std::vector<uint8_t> rgbStandard = ImgStandard(rgbData).rgb;
    std::vector<uint8_t> rgbTrailing = rgbStandard, rgbCut = rgbStandard;
    rgbTrailing.insert(rgbTrailing.end(), {'x', 0, 1, 2});
    // Only the last data byte is missing, far behind the part a head read takes.
    rgbCut.resize(rgbCut.size() - 1);
    // A name longer than 4096 bytes pushes the part section and the data behind the first 4 KiB.
    const std::string strLongName(6000, 'n');
    BITIMG imgLong;
    imgLong.Header().Text('a', strLongName.c_str()).Text('b', "3s500efg320").Data(rgbData);
    const std::vector<uint8_t> rgbSmallData = DataOf(700);
    const std::vector<uint8_t> rgbSmall = ImgStandard(rgbSmallData).rgb;
    struct FILECASE {
        const char *szWhat;
        // References, not copies: the address comparison with imgLong.rgb further down depends on
        // it, and the vectors must outlive the table.
        const std::vector<uint8_t> &rgb;
        const std::vector<uint8_t> &rgbData;
        bool fBitOk;
    } const rgfc[] = {
        {"standard", rgbStandard, rgbData, true},
        {"bytes after the data", rgbTrailing, rgbData, true},
        {"data cut short", rgbCut, rgbData, false},
        {"sections past the first 4 KiB", imgLong.rgb, rgbData, true},
        {"data shorter than the first 4 KiB", rgbSmall, rgbSmallData, true},
    };
    for (const FILECASE &fc : rgfc) {
        SCOPED_TRACE(fc.szWhat);
        FILE *pf = fopen(strPath.c_str(), "w+b");
        if (pf == nullptr) {
            // When the chosen folder cannot be written, the file goes to the current one. strPath
            // itself changes, so the remove below and the later cases use the new place.
            strPath = "brisel_bitfile_test.bit";
            pf = fopen(strPath.c_str(), "w+b");
        }
        ASSERT_NE(pf, nullptr);
        fwrite(fc.rgb.data(), 1, fc.rgb.size(), pf);   /* the position is now at the end */
        BITFILE *pbitfile = PbitfileNew();
        // None of the three reads on this stream is preceded by a rewind here, so each must go
        // back to the start itself; C also asks for a seek or flush between writing and reading
        // one stream.
        EXPECT_EQ(FReadBitFile(pf, pbitfile), fc.fBitOk);
        if (fc.fBitOk) {
            ASSERT_EQ(pbitfile->cbData, fc.rgbData.size());
            EXPECT_EQ(memcmp(pbitfile->pbData, fc.rgbData.data(), fc.rgbData.size()), 0);
            EXPECT_STREQ(SzBitPart(pbitfile), "3s500efg320");
        }
        ReleaseBitfile(pbitfile);
        pbitfile = PbitfileNew();
        // The cut file must be refused here too, though its missing byte lies outside the bytes
        // read, so the data's length has to be held against the file's size.
        EXPECT_EQ(FReadBitHead(pf, pbitfile), fc.fBitOk);
        if (fc.fBitOk) {
            // At least 1024 data bytes must be there, or all of them when the data is shorter, as
            // with the 700-byte case.
            EXPECT_GE(pbitfile->cbData, std::min<size_t>(1024, fc.rgbData.size()));
            ASSERT_LE(pbitfile->cbData, fc.rgbData.size());
            EXPECT_EQ(memcmp(pbitfile->pbData, fc.rgbData.data(), pbitfile->cbData), 0);
            EXPECT_STREQ(SzBitPart(pbitfile), "3s500efg320");
            // Two kinds of file come with their whole data: those under 4 KiB, and the one whose
            // long name makes the head read fall back to a full read. For the others, 4096 or more
            // data bytes would mean too much was read.
            if (fc.rgb.size() < 4096 || &fc.rgb == &imgLong.rgb) {
                EXPECT_EQ(pbitfile->cbData, fc.rgbData.size());
            } else {
                EXPECT_LT(pbitfile->cbData, 4096u) << "a check read the whole image";
            }
        }
        ReleaseBitfile(pbitfile);
        pbitfile = PbitfileNew();
        // Read as .bin, even the cut file is accepted: header and sections count as data, and no
        // length inside is looked at.
        EXPECT_TRUE(FReadBinFile(pf, pbitfile));
        ASSERT_EQ(pbitfile->cbData, fc.rgb.size());
        EXPECT_EQ(memcmp(pbitfile->pbData, fc.rgb.data(), fc.rgb.size()), 0);
        ReleaseBitfile(pbitfile);
        // Closed before the removal, because Windows does not delete a file that is still open
        // this way.
        fclose(pf);
        remove(strPath.c_str());
    }
}
