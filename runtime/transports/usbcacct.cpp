/*
 * usbcacct.cpp - account management on a USB device: the client
 * authentication switch and the accounts (vendor requests 0xF0 to 0xF7).
 */
#include <string.h>

#include <vector>

#include "usbc.h"
#include "vzcore.h"
#include "yorl.h"

namespace {
// Longest account name or password accepted, in characters without the terminating zero. Each text
// is checked against it before anything is sent, so the lengths sent are at most 65 and fit a
// 16-bit field.
const size_t cchAccountMax = 64;
const int cbAccountRec = 66;
// The transfer length is 16 bits wide: 992 x 66 = 65472 still fits, 993 x 66 = 65538 would wrap to
// 2.
const int crecPerRequest = 992;       /* 992 x 66 bytes fit in wLength */

// Appends w low byte first whatever the host byte order; bits above 16 are dropped. 300 (0x012C)
// becomes 2C 01.
void PutU16(std::vector<uint8_t> *prgb, size_t w)
{
    prgb->push_back((uint8_t)w);
    prgb->push_back((uint8_t)(w >> 8));
}

// The terminating zero is copied too, which is why the callers announce strlen + 1 as the length.
void PutSz(std::vector<uint8_t> *prgb, const char *sz)
{
    prgb->insert(prgb->end(), sz, sz + strlen(sz) + 1);
}

// Records the error and yields 0, so a check can report and leave in one return statement.
int FFail(int erc, const char *szMsg)
{
    FRecordErc(erc, szMsg);
    return 0;
}
} // namespace

// Takes the mutex, opens the device, has FUsbcAcct run one command and closes again. The mutex is
// held over the whole exchange, so commands made of two requests (244 and 247) are not mixed with
// another call that takes the same mutex. Returns 1 only if the command, the close and the unlock
// all succeed.
int USBC::FAcctMgmt(int cmd, const char *szConnect, const char *szAccount, const char *szPassword, int *pattr,
                    void *rgAccounts, int cAccountsMax, int *pcAccounts, int *pfEnabled)
{
    static const char szFn[] = "USBC::FAcctMgmt";
    if (szConnect == nullptr)
        return FFail(ercInvalidParameter, "USBC::FAcctMgmt NULL szConnect");
    if (pmtxMag == nullptr || !pmtxMag->Lock(tmsLockTimeout))
        return FFail(ercApiLockTimeout, "USBC::FAcctMgmt failed to lock USBC");
    int fOk = 0;
    char szPath[cchConnMax];
    if (!FSzDvcPathFromSzConn(szPath, szConnect, sizeof(szPath))) {
        FRecordErc(ercInternalError, "USBC::FAcctMgmt FSzDvcPathFromSzConn failed");
    } else if (ABSUSB *pusb = PusbOpen(szPath, szFn, ercConnectionFailed)) {
        // Only the low byte of cmd selects the command: 0x1F2 runs the same case as 0xF2 (242).
        fOk = FUsbcAcct(pusb, cmd & 0xFF, szAccount, szPassword, pattr, rgAccounts, cAccountsMax, pcAccounts,
                        pfEnabled);
        // UsbClose gets a copy of the result. If it clears the copy, a success becomes a failure;
        // an earlier failure is never turned into a success.
        int fClose = fOk;
        UsbClose(pusb, szFn, &fClose);
        if (fOk && !fClose)
            fOk = 0;
    }
    if (!pmtxMag->Unlock()) {
        FRecordErc(ercInternalError, "USBC::FAcctMgmt failed to unlock USBC");
        fOk = 0;
    }
    return fOk;
}

// Runs one command on a device that is already open; the decimal case values 240 to 247 equal the
// request codes 0xF0 to 0xF7. Each case checks just the parameters it uses, before any transfer,
// so the others may be null. It neither locks nor closes: FAcctMgmt does both, which makes the
// early returns possible.
int USBC::FUsbcAcct(ABSUSB *pusb, int cmd, const char *szAccount, const char *szPassword, int *pattr,
                    void *rgAccounts, int cAccountsMax, int *pcAccounts, int *pfEnabled)
{
    std::vector<uint8_t> rgb;
    uint32_t cb = 0;
    switch (cmd) {
    case 240: {
        if (pfEnabled == nullptr)
            return FFail(ercInvalidParameter, "USBC::FIsClientAuthenticationEnabled NULL parameter specified");
        uint8_t b = 0;
        if (!FVendReq(pusb, true, 0xF0, 0, 0, 1, &b, &cb))
            return FFail(ercControlTransferFailed, "USBC:FIsClientAuthenticationEnabled");
        // The transfer can succeed with fewer bytes than asked, so the count is checked apart from
        // the result; *pfEnabled is written only after a full answer.
        if (cb != 1)
            return FFail(ercControlTransferFailed, "USBC:FIsClientAuthenticationEnabled 2");
        *pfEnabled = b != 0;
        return 1;
    }
    case 241: {
        if (pfEnabled == nullptr)
            return FFail(ercInvalidParameter, "USBC::FEnableDisableClientAuthentication NULL specified for parameter");
        // Here pfEnabled is an input; any nonzero value is sent as 1.
        uint8_t b = *pfEnabled ? 1 : 0;
        if (!FSendVendReq(pusb, 0xF1, &b, 1))
            return FFail(ercControlTransferFailed,
                         "USBC::FEnableDisableClientAuthentication failed to enable/disable user authentication");
        return 1;
    }
    case 242:
        if (szAccount == nullptr)
            return FFail(ercInvalidParameter, "USBC::FAddAccount NULL specified for szAccount");
        if (szPassword == nullptr)
            return FFail(ercInvalidParameter, "USBC::FAddAccount NULL specified for szPassword");
        if (pattr == nullptr)
            return FFail(ercInvalidParameter, "USBC::FAddAccount NULL specified for pattr");
        if (strlen(szAccount) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FAddAccount szAccount is too long");
        if (strlen(szPassword) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FAddAccount szPassword is too long");
        // Message layout: attribute byte, two 16-bit lengths that count the terminating zeros,
        // then both texts. Attribute 1, account "bob" and password "xy" give 01 04 00 03 00, "bob"
        // 0, "xy" 0: 12 bytes. The length limits keep the whole at 135 bytes or fewer. Only one
        // byte is read through pattr, although it is an int pointer.
        rgb.push_back(*(const uint8_t *)pattr);
        PutU16(&rgb, strlen(szAccount) + 1);
        PutU16(&rgb, strlen(szPassword) + 1);
        PutSz(&rgb, szAccount);
        PutSz(&rgb, szPassword);
        if (!FSendVendReq(pusb, 0xF2, rgb.data(), (uint16_t)rgb.size()))
            return FFail(ercControlTransferFailed, "USBC::FAddAccount failed to add account");
        return 1;
    case 243:
        if (szAccount == nullptr)
            return FFail(ercInvalidParameter, "USBC::FDeleteAccount NULL specified for szAccount");
        if (strlen(szAccount) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FDeleteAccount szAccount is too long");
        // The name goes out bare, without terminating zero or length prefix; the transfer length
        // alone tells where it ends.
        if (!FSendVendReq(pusb, 0xF3, szAccount, (uint16_t)strlen(szAccount)))
            return FFail(ercControlTransferFailed, "USBC::FDeleteAccount failed to delete account");
        return 1;
    case 244: {
        if (szAccount == nullptr)
            return FFail(ercInvalidParameter, "USBC::FGetAccountAttributes NULL specified for szAccount");
        if (pattr == nullptr)
            return FFail(ercInvalidParameter, "USBC::FGetAccountAttributes NULL specified for pattr");
        if (strlen(szAccount) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FGetAccountAttributes szAccount is too long");
        // The same request code is used twice: first outwards with the name, then inwards for the
        // attribute byte. The second transfer carries no name, so the order must stay.
        if (!FSendVendReq(pusb, 0xF4, szAccount, (uint16_t)strlen(szAccount)))
            return FFail(ercControlTransferFailed, "USBC::FGetAccountAttributes failed to send account name");
        uint8_t b = 0;
        if (!FVendReq(pusb, true, 0xF4, 0, 0, 1, &b, &cb))
            return FFail(ercControlTransferFailed, "USBC::FGetAccountAttributes failed to retrieve account attributes");
        if (cb != 1)
            return FFail(ercControlTransferFailed, "USBC::FGetAccountAttributes received less data than expected");
        *(uint8_t *)pattr = b;
        return 1;
    }
    case 245:
        if (szAccount == nullptr)
            return FFail(ercInvalidParameter, "USBC::FSetAccountAttributes NULL specified for szAccount");
        if (pattr == nullptr)
            return FFail(ercInvalidParameter, "USBC::FSetAccountAttributes NULL specified for pattr");
        if (strlen(szAccount) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FSetAccountAttributes szAccount is too long");
        // No lengths here, unlike the add command: one attribute byte, then the name with its
        // zero.
        rgb.push_back(*(const uint8_t *)pattr);
        PutSz(&rgb, szAccount);
        if (!FSendVendReq(pusb, 0xF5, rgb.data(), (uint16_t)rgb.size()))
            return FFail(ercControlTransferFailed, "USBC::FSetAccountAttributes failed to modify account attributes");
        return 1;
    case 246:
        if (szAccount == nullptr)
            return FFail(ercInvalidParameter, "USBC::FChangeAccountPassword NULL specified for szAccount");
        if (szPassword == nullptr)
            return FFail(ercInvalidParameter, "USBC::FChangeAccountPassword NULL specified for szPassword");
        if (strlen(szAccount) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FChangeAccountPassword szAccount is too long");
        if (strlen(szPassword) > cchAccountMax)
            return FFail(ercInvalidParameter, "USBC::FChangeAccountPassword szPassword is too long");
        // Same layout as for adding an account, but without the leading attribute byte.
        PutU16(&rgb, strlen(szAccount) + 1);
        PutU16(&rgb, strlen(szPassword) + 1);
        PutSz(&rgb, szAccount);
        PutSz(&rgb, szPassword);
        if (!FSendVendReq(pusb, 0xF6, rgb.data(), (uint16_t)rgb.size()))
            return FFail(ercControlTransferFailed, "USBC::FChangeAccountPassword failed to update account password");
        return 1;
    case 247: {
        if (pcAccounts == nullptr)
            return FFail(ercInvalidParameter, "USBC::FGetAccountList NULL specified for pcAccounts");
        // A null array is accepted with cAccountsMax 0; the call then just fetches the count.
        if (rgAccounts == nullptr && cAccountsMax != 0)
            return FFail(ercInvalidParameter, "USBC::FGetAccountList NULL specified for rgAccounts");
        uint8_t rgbCount[4];
        // With value 0 the request returns the number of accounts as four bytes; further down the
        // value carries the number of records wanted.
        if (!FVendReq(pusb, true, 0xF7, 0, 0, 4, rgbCount, &cb))
            return FFail(ercControlTransferFailed, "USBC::FGetAccountList failed to retrieve account count");
        if (cb != 4)
            return FFail(ercControlTransferFailed, "USBC::FGetAccountList failed to retrieve account count 2");
        // Assembled low byte first: 2C 01 00 00 gives 300.
        uint32_t cAccounts = (uint32_t)rgbCount[0] | (uint32_t)rgbCount[1] << 8 | (uint32_t)rgbCount[2] << 16 |
                             (uint32_t)rgbCount[3] << 24;
        if (cAccountsMax > 0) {
            // Fetches the smallest of the device's count, the caller's room and 992. With 10
            // accounts and room for 4, 4 records (264 bytes) are read, while *pcAccounts still
            // reports 10. rgAccounts must have room for 66 bytes per record.
            uint32_t n = cAccounts < (uint32_t)cAccountsMax ? cAccounts : (uint32_t)cAccountsMax;
            if (n > (uint32_t)crecPerRequest)
                n = crecPerRequest;
            uint16_t cbRecs = (uint16_t)(n * cbAccountRec);
            if (n > 0 && (!FVendReq(pusb, true, 0xF7, (uint16_t)n, 0, cbRecs, rgAccounts, &cb)))
                return FFail(ercControlTransferFailed, "USBC::FGetAccountList failed to retrieve account list");
            if (n > 0 && cb != cbRecs)
                return FFail(ercControlTransferFailed, "USBC::FGetAccountList failed to retrieve account list 2");
        }
        *pcAccounts = (int)cAccounts;
        return 1;
    }
    default:
        return FFail(ercNotSupported, "USBC::FAcctMgmt unsupported account management command");
    }
}
