/*
 * ftchips.cpp - the D2XX channels grouped into the chips libftdi opens.
 */
#include "ftshim.h"

#include <ftdi.h>

namespace ftshim {

namespace {

// Turns the flat D2XX list, which has one node per channel, into one CHIP per physical part, as
// libftdi counts them. RgchipList lets IchanSplit take the channel letter off a multi-channel
// node's serial, then gathers the nodes of equal type, serial and base location. A chip's rglocid
// is indexed by channel, and opening a channel uses the location found there.
bool FMultiChannel(ULONG type)
{
    return type == FT_DEVICE_2232C || type == FT_DEVICE_2232H || type == FT_DEVICE_4232H;
}

/* The channel a multi-channel part's node stands for (its serial's last
 * letter), with the chip's serial and description; channel 0 otherwise. */
unsigned IchanSplit(const FT_DEVICE_LIST_INFO_NODE &node, std::string *pszSerial, std::string *pszDesc)
{
    *pszSerial = node.SerialNumber;
    *pszDesc = node.Description;
    if (!FMultiChannel(node.Type) || pszSerial->empty())
        return 0;
    // Serial "210183F22003B" gives "210183F22003" and channel 1; a last letter outside A to D
    // leaves both strings whole and means channel 0.
    char chLast = pszSerial->back();
    if (chLast < 'A' || chLast > 'D')
        return 0;
    pszSerial->pop_back();
    if (pszDesc->size() >= 2 && pszDesc->back() == chLast && (*pszDesc)[pszDesc->size() - 2] == ' ')
        pszDesc->resize(pszDesc->size() - 2);
    return unsigned(chLast - 'A');
}

} // namespace

std::vector<CHIP> RgchipList()
{
    std::vector<CHIP> rgchip;
    DWORD cnode = 0;
    // This call builds the list that FT_GetDeviceInfoList then copies, so it must come first.
    if (FT_CreateDeviceInfoList(&cnode) != FT_OK || cnode == 0)
        return rgchip;
    std::vector<FT_DEVICE_LIST_INFO_NODE> rgnode(cnode);
    if (FT_GetDeviceInfoList(rgnode.data(), &cnode) != FT_OK)
        return rgchip;
    rgnode.resize(cnode);
    for (const FT_DEVICE_LIST_INFO_NODE &node : rgnode) {
        std::string szSerial, szDesc;
        unsigned ichan = IchanSplit(node, &szSerial, &szDesc);
        // Channels of one chip are taken to have consecutive locations: B at 0x22 gives the base
        // 0x21, the same as A at 0x21.
        DWORD locidChip = node.LocId - ichan;
        CHIP *pchip = nullptr;
        for (CHIP &chip : rgchip)
            if (chip.type == node.Type && chip.szSerial == szSerial && !chip.rglocid.empty() &&
                chip.rglocid[0] == locidChip)
                pchip = &chip;
        if (pchip == nullptr) {
            rgchip.emplace_back();
            pchip = &rgchip.back();
            // ID holds the vendor in its high half and the product in its low half: 0x04036010
            // gives 0x0403 and 0x6010.
            pchip->vid = uint16_t(node.ID >> 16);
            pchip->pid = uint16_t(node.ID);
            pchip->type = node.Type;
            pchip->szSerial = szSerial;
            pchip->szDesc = szDesc;
            pchip->addr = uint8_t(rgchip.size() + 1);
        }
        if (pchip->rglocid.size() <= ichan)
            pchip->rglocid.resize(ichan + 1, locidChip + ichan);
        pchip->rglocid[ichan] = node.LocId;
    }
    return rgchip;
}

int TypeOfDevice(ULONG type)
{
    switch (type) {
    case FT_DEVICE_2232C: return TYPE_2232C;
    case FT_DEVICE_2232H: return TYPE_2232H;
    case FT_DEVICE_4232H: return TYPE_4232H;
    case FT_DEVICE_232H: return TYPE_232H;
    default: return TYPE_R;
    }
}

} // namespace ftshim
