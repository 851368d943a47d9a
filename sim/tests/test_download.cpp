// test_download.cpp - renumeration, device reset, FX2 download through CPUCS
// and the loader, the FX3 boot loader and its memories.

#include "simfixture.h"

#include "model/board.h"

using namespace usbwire;

namespace {

using BYTES = std::vector<uint8_t>;

// Firmware descriptor carried by a RAM image (see the README).
BYTES RgbDesc(uint32_t pdid, uint16_t fwver, uint32_t dcapPub, uint32_t dcapPriv)
{
    // The layout is the 8-byte tag, pdid at offset 8, fwver at 12 with its low byte first, dcapPub
    // at 14 and dcapPriv at 18, 22 bytes in all. For example, fwver 0x0301 is stored as 01 03.
    BYTES rgb = { 'K', 'S', 'I', 'M', 'F', 'W', '0', '1' };
    for (uint8_t b : RgbU32(pdid)) rgb.push_back(b);
    rgb.push_back(uint8_t(fwver));
    rgb.push_back(uint8_t(fwver >> 8));
    for (uint8_t b : RgbU32(dcapPub)) rgb.push_back(b);
    for (uint8_t b : RgbU32(dcapPriv)) rgb.push_back(b);
    return rgb;
}

// Adds the step shared by tests that make a board leave the bus: its old path is dead afterwards,
// so they must wait for it and open the new one before the next transfer.
class DownloadTest : public SIMTEST {
protected:
    // Waits until the board is back and opens it at its new path.
    std::string Reopen(const std::string &szBoard)
    {
        std::vector<std::string> rgsz;
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(simctl.FCmd("WAIT " + szBoard + " present 5000", &rgsz));
        // The path follows the first five characters of the answer. Without an answer the path
        // stays empty, so the failure shows up in the checks and not as an access past the vector.
        std::string szPath = rgsz.empty() ? "" : rgsz[0].substr(5);
        EXPECT_EQ(host.Open(szPath), stsOk);
        return szPath;
    }
};

TEST_F(DownloadTest, DescriptorOfTheTestsMatchesTheModel)
{
    // Four different values, so that two swapped fields would be noticed. The images below rely on
    // this match to be recognised as firmware.
    EXPECT_EQ(RgbDesc(1, 2, 3, 4), sim::RgbFwDesc(1, 2, 3, 4));
}

TEST_F(DownloadTest, RenumerationComesBackUnderANewPathWithTheSameSerial)
{
    std::string szPath = SzPath("alpha");
    ASSERT_EQ(host.Open(szPath), stsOk);
    ASSERT_EQ(host.VendorOutKeyed(0xEA, 0, {}), stsOk);
    std::vector<uint8_t> rgb;
    // The handle opened before the renumeration is dead at once, even though the board comes back.
    EXPECT_EQ(host.VendorIn(0xE4, 0, 0, 12, rgb), stsNoDevice);
    std::string szPathNew = Reopen("alpha");
    EXPECT_NE(szPathNew, szPath);
    EXPECT_EQ(host.Open(szPath), stsNoDevice);
    // Reopen has already opened this path, but the failed Open of the old one came in between, so
    // it is opened again before the serial is read.
    ASSERT_EQ(host.Open(szPathNew), stsOk);
    ASSERT_EQ(host.VendorIn(0xE4, 0, 0, 12, rgb), stsOk);
    EXPECT_EQ(std::string(rgb.begin(), rgb.end()), "210183A1B2C3");
}

TEST_F(DownloadTest, RenumerationFaults)
{
    // The fault is set before 0xEA because it acts on the return: the board comes back with this
    // serial in place of its own.
    ASSERT_TRUE(simctl.FCmd("FAULT alpha renum serial 210183FFFFFF"));
    OpenBoard(host, "alpha");
    ASSERT_EQ(host.VendorOutKeyed(0xEA, 0, {}), stsOk);
    Reopen("alpha");
    std::vector<uint8_t> rgb;
    ASSERT_EQ(host.VendorIn(0xE4, 0, 0, 12, rgb), stsOk);
    EXPECT_EQ(std::string(rgb.begin(), rgb.end()), "210183FFFFFF");

    ASSERT_TRUE(simctl.FCmd("FAULT alpha renum never"));
    ASSERT_EQ(host.VendorOutKeyed(0xEA, 0, {}), stsOk);
    std::string szErr;
    EXPECT_FALSE(simctl.FCmd("WAIT alpha present 200", nullptr, &szErr));
    EXPECT_EQ(szErr, "timeout");
    // After "never" the board stays away until it is plugged in by command.
    ASSERT_TRUE(simctl.FCmd("PLUG alpha"));
    EXPECT_EQ(simctl.SzState("alpha", "present"), "1");
}

TEST_F(DownloadTest, DeviceResetNeedsItsKeyAndRestoresTheBootIdentity)
{
    OpenBoard(host, "alpha");
    BYTES rgbUser(16, 0);
    // Changes the user name, so that the return of "Alpha" below shows that the reset dropped the
    // written one.
    rgbUser[0] = 'Z';
    ASSERT_EQ(host.VendorOutKeyed(0xE3, 0, rgbUser), stsOk);
    // Refused although the keyed 0xE3 write has just succeeded: the reset wants its own key, which
    // the next line sends through 0xE8.
    EXPECT_EQ(host.VendorOut(0xDA, 0, 0, {}), stsStall);
    ASSERT_EQ(host.VendorOut(0xE8, 0, 0, { 0x52, 0x6C }), stsOk);
    ASSERT_EQ(host.VendorOut(0xDA, 0, 0, {}), stsOk);
    Reopen("alpha");
    EXPECT_EQ(simctl.SzState("alpha", "user"), "Alpha");
    EXPECT_EQ(simctl.SzState("alpha", "key"), "0x0000");
}

TEST_F(DownloadTest, Fx2LoaderThenImage)
{
    OpenBoard(host, "blank");
    std::vector<uint8_t> rgb;
    EXPECT_EQ(host.VendorIn(0xE9, 0, 0, 4, rgb), stsStall);        // nothing runs yet
    EXPECT_EQ(host.VendorOut(0xE8, 0, 0, { 1, 0 }), stsStall);
    // The loader: CPU held, code written, CPU released.
    ASSERT_EQ(host.VendorOut(0xA0, 0xE600, 0, { 1 }), stsOk);
    // These 64 bytes hold no firmware descriptor, so releasing the CPU gives mode "loader" and not
    // "app".
    ASSERT_EQ(host.VendorOut(0xA0, 0x0000, 0, BYTES(64, 0x02)), stsOk);
    EXPECT_EQ(simctl.SzState("blank", "cpureset"), "1");
    ASSERT_EQ(host.VendorOut(0xA0, 0xE600, 0, { 0 }), stsOk);
    EXPECT_EQ(simctl.SzState("blank", "mode"), "loader");
    // External RAM through the loader, inside the key.
    EXPECT_EQ(host.VendorOut(0xA3, 0x8000, 0, BYTES(4, 0xC3)), stsStall);
    ASSERT_EQ(host.VendorOutKeyed(0xA3, 0x8000, BYTES(4, 0xC3)), stsOk);
    EXPECT_EQ(simctl.SzLine("MEM blank ext 0x8000 4"), "C3C3C3C3");
    // The image with its descriptor, written while the CPU is held.
    BYTES rgbImage(256, 0);
    BYTES rgbDesc = RgbDesc(0x30100203, 0x0301, 0x00000801, 0x00000010);
    // The descriptor need not start the image; here it lies at 0x80, where the last read of this
    // test finds its tag again.
    std::copy(rgbDesc.begin(), rgbDesc.end(), rgbImage.begin() + 0x80);
    ASSERT_EQ(host.VendorOut(0xA0, 0xE600, 0, { 1 }), stsOk);
    ASSERT_EQ(host.VendorOut(0xA0, 0x0000, 0, rgbImage), stsOk);
    ASSERT_EQ(host.VendorOut(0xA0, 0xE600, 0, { 0 }), stsOk);
    EXPECT_EQ(simctl.SzState("blank", "mode"), "app");
    ASSERT_EQ(host.VendorIn(0xE9, 0, 0, 4, rgb), stsOk);
    EXPECT_EQ(rgb, RgbU32(0x30100203));
    ASSERT_EQ(host.VendorIn(0xE7, 0, 0, 8, rgb), stsOk);
    // Both capability words come low byte first: 0x00000801 as 01 08 00 00, then 0x00000010 as 10
    // 00 00 00.
    EXPECT_EQ(rgb, (BYTES{ 0x01, 0x08, 0, 0, 0x10, 0, 0, 0 }));
    ASSERT_EQ(host.VendorIn(0xE6, 0, 0, 2, rgb), stsOk);
    EXPECT_EQ(rgb, (BYTES{ 0x01, 0x03 }));
    ASSERT_EQ(host.VendorIn(0xA0, 0x0080, 0, 8, rgb), stsOk);
    EXPECT_EQ(std::string(rgb.begin(), rgb.end()), "KSIMFW01");
}

// The fault that makes the chip ignore CPUCS: an image written "while held"
// never runs, and the chip stays without firmware; cleared, the same
// download runs the image.
TEST_F(DownloadTest, Fx2IgnoringCpucsNeverRunsTheImage)
{
    OpenBoard(host, "blank");
    BYTES rgbImage(256, 0);
    BYTES rgbDesc = RgbDesc(0x30100203, 0x0301, 0x00000801, 0);
    std::copy(rgbDesc.begin(), rgbDesc.end(), rgbImage.begin() + 0x80);
    // An ASSERT that fails in here leaves only the lambda; the state checks after each call decide
    // about the download itself.
    auto Download = [&] {
        ASSERT_EQ(host.VendorOut(0xA0, 0xE600, 0, { 1 }), stsOk);
        ASSERT_EQ(host.VendorOut(0xA0, 0x0000, 0, rgbImage), stsOk);
        ASSERT_EQ(host.VendorOut(0xA0, 0xE600, 0, { 0 }), stsOk);
    };
    ASSERT_TRUE(simctl.FCmd("FAULT blank cpucs ignore"));
    Download();
    // The writes to 0xE600 were all answered with stsOk, so only the state shows that the CPU was
    // never held.
    EXPECT_EQ(simctl.SzState("blank", "cpureset"), "0");
    EXPECT_EQ(simctl.SzState("blank", "mode"), "blank");
    ASSERT_TRUE(simctl.FCmd("FAULT blank clear"));
    Download();
    EXPECT_EQ(simctl.SzState("blank", "mode"), "app");
}

TEST_F(DownloadTest, Fx3BootLoaderTakesAnImageAndRenumerates)
{
    OpenBoard(host, "gamma");
    std::vector<uint8_t> rgb;
    ASSERT_EQ(host.VendorIn(0xD0, 0, 0, 1, rgb), stsOk);
    // 0xD0 tells the two stages apart: 2 in the boot loader, 1 once the downloaded program runs.
    EXPECT_EQ(rgb, BYTES{ 2 });
    ASSERT_EQ(host.VendorIn(0xE7, 0, 0, 8, rgb), stsOk);
    // Without firmware there are no capabilities to report, but the request is answered with zeros
    // and not stalled.
    EXPECT_EQ(rgb, BYTES(8, 0));
    ASSERT_EQ(host.VendorIn(0xE4, 0, 0, 12, rgb), stsOk);

    BYTES rgbChunk(4096);
    for (size_t i = 0; i < rgbChunk.size(); i++)
        rgbChunk[i] = uint8_t(i);
    BYTES rgbDesc = RgbDesc(0x00200181, 0x0102, 0x00000801, 0);
    std::copy(rgbDesc.begin(), rgbDesc.end(), rgbChunk.begin() + 100);
    // Makes one chunk fail: the first write below stalls, and the same write repeated goes
    // through.
    ASSERT_TRUE(simctl.FCmd("FAULT gamma fx3chunk 1"));
    // Address 0x40001000: low half in wValue, high half in wIndex.
    EXPECT_EQ(host.VendorOut(0xA0, 0x1000, 0x4000, rgbChunk), stsStall);
    ASSERT_EQ(host.VendorOut(0xA0, 0x1000, 0x4000, rgbChunk), stsOk);
    ASSERT_EQ(host.VendorIn(0xA0, 0x1000, 0x4000, 4096, rgb), stsOk);
    EXPECT_EQ(rgb, rgbChunk);
    // Offset 100 is 0x64, so the tag is at 0x40001064; the hex digits are the characters KSIMFW01.
    EXPECT_EQ(simctl.SzLine("MEM gamma fx3 0x40001064 8"), "4B53494D46573031");
    // Entry address without data starts the program.
    ASSERT_EQ(host.VendorOut(0xA0, 0x1000, 0x4000, {}), stsOk);
    // Starting the program takes the board off the bus, so the old handle fails until Reopen.
    EXPECT_EQ(host.VendorIn(0xD0, 0, 0, 1, rgb), stsNoDevice);
    Reopen("gamma");
    ASSERT_EQ(host.VendorIn(0xD0, 0, 0, 1, rgb), stsOk);
    EXPECT_EQ(rgb, BYTES{ 1 });
    ASSERT_EQ(host.VendorIn(0xE9, 0, 0, 4, rgb), stsOk);
    EXPECT_EQ(rgb, RgbU32(0x00200181));
    ASSERT_EQ(host.VendorIn(0xE4, 0, 0, 12, rgb), stsOk);
    EXPECT_EQ(std::string(rgb.begin(), rgb.end()), "210183C00001");
}

TEST_F(DownloadTest, Fx3EepromAndSpiFlashKeys)
{
    OpenBoard(host, "gamma");
    // The descriptor alone is enough of an image here; the empty write to the same address then
    // starts it.
    ASSERT_EQ(host.VendorOut(0xA0, 0, 0x4000, RgbDesc(0x00200181, 0x0102, 0x801, 0)), stsOk);
    ASSERT_EQ(host.VendorOut(0xA0, 0, 0x4000, {}), stsOk);
    Reopen("gamma");
    BYTES rgbData(256, 0x3C);
    // EEPROM: the address's upper half in wValue, the lower half in wIndex.
    EXPECT_EQ(host.VendorOut(0xD1, 0x0001, 0x0000, rgbData), stsStall);        // no key
    ASSERT_EQ(host.VendorOut(0xE8, 0, 0, { 0x16, 0x7A }), stsOk);
    EXPECT_EQ(host.VendorOut(0xD1, 0x0001, 0x0000, rgbData), stsOk);
    // 0xFF80 plus 256 bytes ends at 0x10080, beyond the 0x10000 boundary, so it is refused even
    // with the right key.
    EXPECT_EQ(host.VendorOut(0xD1, 0x0000, 0xFF80, rgbData), stsStall);        // crosses 64 KB
    EXPECT_EQ(host.VendorOut(0xD2, 0x0000, 0x0000, rgbData), stsStall);        // flash has its own key
    ASSERT_EQ(host.VendorOut(0xE8, 0, 0, { 0xE7, 0x19 }), stsOk);
    // Writes 0x3C at 0x20010, inside block 2, so the erase that follows has something to remove
    // and the FFFF read below proves it.
    EXPECT_EQ(host.VendorOut(0xD2, 0x0002, 0x0010, rgbData), stsOk);
    EXPECT_EQ(host.VendorOut(0xD3, 0, 2, {}), stsOk);                          // erase block 2
    // With the key cleared, the EEPROM read below still works: only the writes need a key.
    ASSERT_EQ(host.VendorOut(0xE8, 0, 0, { 0, 0 }), stsOk);
    std::vector<uint8_t> rgb;
    ASSERT_EQ(host.VendorIn(0xD1, 0x0001, 0x0000, 256, rgb), stsOk);
    EXPECT_EQ(rgb, rgbData);
    // wValue 0x0001 and wIndex 0x0000 together make address 0x10000.
    EXPECT_EQ(simctl.SzLine("MEM gamma eeprom 0x10000 2"), "3C3C");
    EXPECT_EQ(simctl.SzLine("MEM gamma spi 0x20010 2"), "FFFF");
    ASSERT_EQ(host.VendorIn(0xD4, 0, 0, 1, rgb), stsOk);
    EXPECT_EQ(rgb, BYTES{ 1 });
}

} // namespace
