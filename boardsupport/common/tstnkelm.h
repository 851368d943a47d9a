// The device half of the newer self-test page's TSTNPORT: the board by its
// connection string, through the device manager (open, close, transaction
// time-out) and the register port (enable, registers).
#ifndef TSTNKELM_H
#define TSTNKELM_H

#include "kelm.h"
#include "tstnew.h"

class TSTNPORTKELM : public TSTNPORT {
public:
    bool FPutReg(uint8_t reg, uint8_t b) override;
    bool FGetReg(uint8_t reg, uint8_t *pb) override;
    bool FOpen() override;
    void Close() override;
    bool FEnable() override;
    void Disable() override;
    void SetTransTimeout(uint32_t tms) override;

protected:
    ~TSTNPORTKELM() = default;
    // The connection string of the board (the plug-in's, from the host).
    virtual const char *SzConn() = 0;

private:
    HIF hif = 0;   // the worker's handle while it has the device open
};

#endif
