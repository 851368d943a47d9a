// usbipsrv.cpp - the USB/IP export of korsim's boards (usbipsrv.h).

#include "usbipsrv.h"
#include "usbdesc.h"
#include "usbipdev.h"
#include "../server/bus.h"
#include "../server/net.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <map>
#include <thread>

namespace sim {

using namespace usbip;

namespace {

// Status values of OP_REP_IMPORT.
enum : uint32_t {
    stOk = 0,
    stDevBusy = 2,
    stNoDev = 4,
    stError = 5,
};

// Wire connection ids of the export, apart from those of korsim's own hosts.
std::atomic<int> idConnNext(0x40000000);

// The boards imported now: slot -> the import's connection id. A board's
// claim ends when it leaves the bus (before its host sees the connection
// end, so that a host that imports it again after a replug finds it free)
// or when the import ends, whichever comes first.
std::mutex mtxImported;
std::map<int, int> mpslotidImport;

// Runs up to twice per import: when the board leaves the bus and when ServeImport ends. The id
// check keeps the late call from freeing a newer claim: if import 0x40000000 lost slot 3 and
// 0x40000001 has taken it since, the first one's second release changes nothing.
void ReleaseImport(int slot, int idImport)
{
    std::lock_guard<std::mutex> lock(mtxImported);
    auto it = mpslotidImport.find(slot);
    if (it != mpslotidImport.end() && it->second == idImport)
        mpslotidImport.erase(it);
}

// Reads live board state, so both callers hold bus.mtx. The device list and the import use this
// same test, so a board that isn't listed can't be imported either.
bool FExported(const DEVICE &dev)
{
    return dev.FPresent() && !dev.pftchip && !dev.bd.cfg.net.FOn();
}

// Call with bus.mtx held. The result is returned by value, so callers go on using it after
// unlocking.
usbdesc::DESCSET DescsetOfL(const DEVICE &dev)
{
    usbdesc::CHIPVIEW cv;
    const BOARD &bd = dev.bd;
    cv.fFx3 = bd.cfg.chip == chipFx3;
    cv.fHighSpeed = !bd.cfg.fFullSpeed;
    // False only for a chipFx2 board whose fwm is not fwmApp. Such a board reports 0xA000 | revid
    // as bcdDevice, so revid 4 gives 0xA004, instead of its firmware version.
    cv.fMakerFw = bd.cfg.chip != chipFx2 || bd.fwm == fwmApp;
    cv.idVendor = bd.ident.vid;
    cv.idProduct = bd.ident.pid;
    cv.bcdDevice = cv.fMakerFw ? bd.ident.fwver : uint16_t(0xA000 | bd.cfg.revid);
    cv.szSerial = bd.ident.szSerial;
    cv.szProduct = bd.ident.szUsbProduct;
    cv.cbBulkDescribed = dev.fw.faults.cbBulkDescribed;
    usbdesc::DESCSET ds = usbdesc::DescsetOf(cv);
    ds.di.busnum = 1;
    ds.di.devnum = uint32_t(dev.slot);
    // ServeImport rebuilds this string to find the board, so both places must keep the same form:
    // slot 3 is "1-3".
    ds.di.szBusId = "1-" + std::to_string(dev.slot);
    ds.di.szPath = "/sys/devices/korsim/usb1/" + ds.di.szBusId;
    return ds;
}

std::vector<uint8_t> RgbOpHeader(uint16_t code, uint32_t status)
{
    std::vector<uint8_t> rgb(cbOpHeader);
    PutBe16(&rgb[0], usbipVersion);
    PutBe16(&rgb[2], code);
    PutBe32(&rgb[4], status);
    return rgb;
}

// Collects the descriptors under bus.mtx and sends after releasing it, so a slow client doesn't
// hold up the bus.
void ReplyDevlist(BUS &bus, int sock)
{
    std::vector<usbdesc::DESCSET> rgds;
    {
        std::lock_guard<std::mutex> lock(bus.mtx);
        for (auto &pdev : bus.rgpdev)
            if (FExported(*pdev))
                rgds.push_back(DescsetOfL(*pdev));
    }
    std::vector<uint8_t> rgb = RgbOpHeader(opRepDevlist, stOk);
    rgb.resize(rgb.size() + 4);
    PutBe32(&rgb[cbOpHeader], uint32_t(rgds.size()));
    for (const usbdesc::DESCSET &ds : rgds) {
        // An offset is kept, not a pointer, because resize may move the buffer. Each device adds
        // 312 + 4 bytes, so two devices make a reply of 12 + 632 = 644 bytes.
        size_t ib = rgb.size();
        rgb.resize(ib + cbDeviceRecord + 4);
        PutDeviceRecord(&rgb[ib], ds.di);
        uint8_t *pbIntf = &rgb[ib + cbDeviceRecord];
        pbIntf[0] = ds.di.bInterfaceClass;
        pbIntf[1] = ds.di.bInterfaceSubClass;
        pbIntf[2] = ds.di.bInterfaceProtocol;
        pbIntf[3] = 0;
    }
    FSendAll(sock, rgb.data(), rgb.size());
}

// Handles one import from the bus id, the operation header being read already, until the host or
// the board goes. The slot is claimed before the board is opened, and each path after the claim
// reaches the release at the end.
void ServeImport(BUS &bus, int sock)
{
    // The extra zero byte ends the string even when the client fills all 32 bytes.
    char rgchBusId[cbBusId + 1] = {};
    if (!FRecvAll(sock, rgchBusId, cbBusId))
        return;
    std::string szBusId(rgchBusId);
    DEVICE *pdev = nullptr;
    unsigned gen = 0;
    std::string szWirePath;
    usbdesc::DESCSET ds;
    {
        std::lock_guard<std::mutex> lock(bus.mtx);
        for (auto &pdevT : bus.rgpdev) {
            if (FExported(*pdevT) && "1-" + std::to_string(pdevT->slot) == szBusId) {
                pdev = pdevT.get();
                // The generation is taken under the same lock as the descriptors, so both describe
                // the same stay of the board on the bus.
                gen = pdev->gen;
                szWirePath = pdev->SzPath();
                ds = DescsetOfL(*pdev);
            }
        }
    }
    if (pdev == nullptr) {
        std::vector<uint8_t> rgb = RgbOpHeader(opRepImport, stNoDev);
        FSendAll(sock, rgb.data(), rgb.size());
        return;
    }
    int slot = pdev->slot, idImport = idConnNext++;
    {
        std::lock_guard<std::mutex> lock(mtxImported);
        // emplace tests and claims in one step under the lock, so of two hosts asking for the same
        // slot just one gets it.
        if (!mpslotidImport.emplace(slot, idImport).second) {
            std::vector<uint8_t> rgb = RgbOpHeader(opRepImport, stDevBusy);
            FSendAll(sock, rgb.data(), rgb.size());
            return;
        }
    }
    {
        USBIPDEV udev(bus, *pdev, gen, szWirePath, ds);
        // Set before FOpen, so the callback is in place once the board is open. It touches only
        // the import map and never calls back into udev, as OnGone requires.
        udev.OnGone([slot, idImport] { ReleaseImport(slot, idImport); });
        // The board may have left between the lookup and here; the host then gets the same status
        // as for an unknown bus id.
        if (!udev.FOpen(idImport)) {
            std::vector<uint8_t> rgb = RgbOpHeader(opRepImport, stNoDev);
            FSendAll(sock, rgb.data(), rgb.size());
        } else {
            std::vector<uint8_t> rgb = RgbOpHeader(opRepImport, stOk);
            rgb.resize(cbOpHeader + cbDeviceRecord);
            // Unlike the device list, this reply carries no interface records: 8 + 312 = 320
            // bytes.
            PutDeviceRecord(&rgb[cbOpHeader], ds.di);
            if (FSendAll(sock, rgb.data(), rgb.size()))
                udev.Serve(sock);
        }
    }
    // Runs after udev is destroyed, and does nothing if the callback has already released the
    // claim.
    ReleaseImport(slot, idImport);
}

// Owns sock and closes it on every path. A short header, another version or an unknown code ends
// the connection without a reply.
void ServeConnection(BUS &bus, int sock)
{
    uint8_t rgbHeader[cbOpHeader];
    if (FRecvAll(sock, rgbHeader, sizeof(rgbHeader)) && GetBe16(rgbHeader) == usbipVersion) {
        uint16_t code = GetBe16(rgbHeader + 2);
        if (code == opReqDevlist)
            ReplyDevlist(bus, sock);
        else if (code == opReqImport)
            ServeImport(bus, sock);
    }
    CloseSock(sock);
}

} // namespace

// Returns once the port is bound; accepting runs on a detached thread, with one more thread per
// connection. They hold bus by reference and are never joined, so bus must outlive them.
bool FStartUsbipServer(BUS &bus, uint16_t port, uint16_t &portBound)
{
    int sockListen = SockListenLoopback(port, portBound);
    if (sockListen < 0)
        return false;
    std::thread([&bus, sockListen] {
        for (;;) {
            int sock = SockAccept(sockListen);
            if (sock >= 0)
                std::thread(ServeConnection, std::ref(bus), sock).detach();
        }
    }).detach();
    return true;
}

} // namespace sim
