// usbdesc.cpp - descriptors of the simulated chips (usbdesc.h).

#include "usbdesc.h"
#include "../wire/usbwire.h"

namespace usbdesc {

namespace {

// Builds the byte images of a board's USB descriptors once, from a snapshot of the chip, and
// answers lookups in them. DescsetOf chooses endpoints and strings by the firmware that runs, then
// has RgbConfig lay out the configuration for both speeds. RgbStringDesc and FEndpoint only read
// the finished DESCSET.
enum : uint8_t {
    dtDevice = 1,
    dtConfig = 2,
    dtString = 3,
    dtInterface = 4,
    dtEndpoint = 5,
    dtQualifier = 6,
    dtOtherSpeed = 7,
};

constexpr uint8_t cbMaxPacket0 = 64;

void Put16(std::vector<uint8_t> &rgb, uint16_t w)
{
    rgb.push_back(uint8_t(w));
    rgb.push_back(uint8_t(w >> 8));
}

std::vector<uint8_t> RgbConfig(uint8_t bType, const std::vector<ENDPOINT> &rgep, bool fMakerFw, uint16_t cbBulk)
{
    std::vector<uint8_t> rgb = { 9, bType, 0, 0, 1, 1, 0, 0x80, 50 };   // bus powered, 100 mA
    uint8_t bClass = 0xFF, bSubClass = fMakerFw ? 0 : 0xFF, bProtocol = fMakerFw ? 0 : 0xFF;
    std::vector<uint8_t> rgbIntf = { 9, dtInterface, 0, 0, uint8_t(rgep.size()), bClass, bSubClass, bProtocol, 0 };
    rgb.insert(rgb.end(), rgbIntf.begin(), rgbIntf.end());
    for (const ENDPOINT &ep : rgep) {
        rgb.insert(rgb.end(), { 7, dtEndpoint, ep.bAddress, 2 });      // bulk
        Put16(rgb, cbBulk);
        rgb.push_back(0);
    }
    // The total length can be filled in only now, low byte first: 9 + 9 + 4 * 7 = 46 for four
    // endpoints, 60 for six.
    rgb[2] = uint8_t(rgb.size());
    rgb[3] = uint8_t(rgb.size() >> 8);
    return rgb;
}

} // namespace

DESCSET DescsetOf(const CHIPVIEW &cv)
{
    using namespace usbwire;
    DESCSET ds;
    ds.cbMaxPacketBulk = cv.fHighSpeed ? 512 : 64;
    if (cv.fMakerFw) {
        // FX2: EP1 carries commands and status, EP2 and EP6 the data; the
        // FX3 firmware uses EP1 and EP2 both ways.
        ds.rgep = { { 0x01, epCmd }, { 0x81, epSts }, { 0x02, epDataOut },
                    { uint8_t(cv.fFx3 ? 0x82 : 0x86), epDataIn } };
        ds.rgszString = { "Korvanel", cv.szProduct.empty() ? "Korvanel USB board" : cv.szProduct, cv.szSerial };
    } else {
        ds.rgep = { { 0x01, lepNone }, { 0x81, lepNone }, { 0x02, lepNone }, { 0x04, lepNone },
                    { 0x86, lepNone }, { 0x88, lepNone } };
    }
    // String indexes are 1, 2 and 3 in the order of rgszString; without strings they must be 0,
    // which tells the host there are none.
    uint8_t iStr = ds.rgszString.empty() ? 0 : 1;
    ds.rgbDevice = { 18, dtDevice, 0x00, 0x02, 0, 0, 0, cbMaxPacket0 };
    Put16(ds.rgbDevice, cv.idVendor);
    Put16(ds.rgbDevice, cv.idProduct);
    Put16(ds.rgbDevice, cv.bcdDevice);
    ds.rgbDevice.insert(ds.rgbDevice.end(), { iStr, uint8_t(iStr ? 2 : 0), uint8_t(iStr ? 3 : 0), 1 });
    // A broken descriptor only misinforms the host: the chip still moves
    // packets of the speed's size.
    ds.rgbConfig = RgbConfig(dtConfig, ds.rgep, cv.fMakerFw, cv.cbBulkDescribed ? cv.cbBulkDescribed : ds.cbMaxPacketBulk);
    // The packet size is that of the speed the device does not run at, and cbBulkDescribed does
    // not reach it.
    ds.rgbOtherSpeed = RgbConfig(dtOtherSpeed, ds.rgep, cv.fMakerFw, cv.fHighSpeed ? 64 : 512);
    ds.rgbQualifier = { 10, dtQualifier, 0x00, 0x02, 0, 0, 0, cbMaxPacket0, 1, 0 };

    usbip::DEVINFO &di = ds.di;
    di.speed = cv.fHighSpeed ? usbip::speedHigh : usbip::speedFull;
    di.idVendor = cv.idVendor;
    di.idProduct = cv.idProduct;
    di.bcdDevice = cv.bcdDevice;
    di.bInterfaceClass = 0xFF;
    di.bInterfaceSubClass = cv.fMakerFw ? 0 : 0xFF;
    di.bInterfaceProtocol = cv.fMakerFw ? 0 : 0xFF;
    return ds;
}

std::vector<uint8_t> RgbStringDesc(const DESCSET &ds, uint8_t idx)
{
    if (ds.rgszString.empty())
        return {};
    if (idx == 0)
        return { 4, dtString, 0x09, 0x04 };     // US English
    if (idx > ds.rgszString.size())
        return {};
    const std::string &sz = ds.rgszString[idx - 1];
    // 126 characters make 2 + 252 = 254 bytes; one more would make 256, which wraps to 0 in the
    // length byte.
    size_t cch = sz.size() > 126 ? 126 : sz.size();
    std::vector<uint8_t> rgb = { uint8_t(2 + 2 * cch), dtString };
    // The cast keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
    for (size_t i = 0; i < cch; i++)
        Put16(rgb, uint8_t(sz[i]));
    return rgb;
}

// True with lepNone means the endpoint exists but nothing serves it; on false lep is left as it
// was.
bool FEndpoint(const DESCSET &ds, uint8_t bAddress, uint8_t &lep)
{
    for (const ENDPOINT &ep : ds.rgep) {
        if (ep.bAddress == bAddress) {
            lep = ep.lep;
            return true;
        }
    }
    return false;
}

} // namespace usbdesc
