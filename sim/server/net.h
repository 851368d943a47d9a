// net.h - loopback TCP helpers of the simulator (POSIX sockets).

#ifndef KOR_SIM_NET_H
#define KOR_SIM_NET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Listens on 127.0.0.1:port (0 = any free port); returns the socket or -1
// and the port actually bound in portBound.
int SockListenLoopback(uint16_t port, uint16_t &portBound);
// Listens on the abstract local stream socket usbwire.h names for port;
// returns the socket or -1.
int SockListenLocal(uint16_t port);
// Connects to 127.0.0.1:port; returns the socket or -1.
int SockConnectLoopback(uint16_t port);
// Accepts the next connection on sockListen, with Nagle's delay off: the
// simulator answers with small frames that must go out at once. -1 when
// accept failed.
int SockAccept(int sockListen);
bool FSendAll(int sock, const void *pv, size_t cb);
// Sends every buffer of rgrgb, in order, in as few system calls as the
// kernel allows (one for a few small frames).
bool FSendAllV(int sock, const std::vector<std::vector<uint8_t>> &rgrgb);
bool FRecvAll(int sock, void *pv, size_t cb);
// Reads cb bytes into rgb in steps, so the buffer grows with the bytes that
// came rather than with what a frame's header announced: a header alone
// costs no more than one step.
bool FRecvGrowing(int sock, std::vector<uint8_t> &rgb, size_t cb);
// Waits until sock has a byte to read (or its peer closed it) without
// taking it; false when the connection ended or broke.
bool FAwaitData(int sock);
// Bytes received on sock and not read yet.
size_t CbUnread(int sock);
// Reads one line without its '\n' (at most cchMax characters).
bool FRecvLine(int sock, std::string &szLine, size_t cchMax = 65536);
void CloseSock(int sock);
// Ends both directions of sock without closing it: its reader sees the end.
void ShutdownSock(int sock);

} // namespace sim

#endif
