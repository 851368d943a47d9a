// stream.cpp - stream sink and source.

#include "stream.h"

#include <algorithm>

namespace sim {

void STREAM::Write(const uint8_t *pb, size_t cb)
{
    size_t cbKeep = rgbSink.size() < cbSinkMax ? cbSinkMax - rgbSink.size() : 0;
    rgbSink.insert(rgbSink.end(), pb, pb + (cb < cbKeep ? cb : cbKeep));
    if (fLoopback) {
        qLoop.insert(qLoop.end(), pb, pb + cb);
        if (qLoop.size() > cbLoopMax)
            qLoop.erase(qLoop.begin(), qLoop.begin() + (qLoop.size() - cbLoopMax));
    }
}

size_t STREAM::Read(uint8_t *pb, size_t cb)
{
    if (!fLoopback) {
        for (size_t ib = 0; ib < cb; ib++)
            pb[ib] = bPattern++;
        return cb;
    }
    // Whole runs of the queue at a time: a 64 KiB read byte by byte cost the
    // simulator more than the host's side of the stream.
    size_t cbRead = cb < qLoop.size() ? cb : qLoop.size();
    std::copy_n(qLoop.begin(), cbRead, pb);
    qLoop.erase(qLoop.begin(), qLoop.begin() + long(cbRead));
    return cbRead;
}

size_t STREAM::CbAvailable() const
{
    return fLoopback ? qLoop.size() : size_t(-1);
}

void STREAM::FlushLoop()
{
    qLoop.clear();
}

} // namespace sim
