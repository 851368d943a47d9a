// hostprobe.cpp - whether the host whose requests a serving thread runs is
// still connected, and how that thread runs long work (fw.h).

#include "fw.h"

#include <poll.h>

namespace sim {

namespace {

thread_local int sockHost = -1;
thread_local LONGWORKRUNNER *prunnerThread = nullptr;

} // namespace

void SetHostSock(int sock)
{
    sockHost = sock;
}

bool FHostGone()
{
    if (sockHost < 0)
        return false;
    pollfd pfd = {sockHost, POLLRDHUP, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void SetLongWorkRunner(LONGWORKRUNNER *prunner)
{
    prunnerThread = prunner;
}

void RunLongWork(const std::function<void()> &fnWork)
{
    if (prunnerThread)
        prunnerThread->Run(fnWork);
    else
        fnWork();
}

} // namespace sim
