// usbipfwd.cpp - korsim-usbipfwd PORT: joins its standard input and output
// to a TCP connection to 127.0.0.1:PORT, both ways, until both have ended.
//
// An emulated guest's user networking runs it for every connection the
// guest opens to its forwarded address (qemu's guestfwd ... cmd:), so the
// guest reaches the USB/IP export on the host's loopback and nothing else.
// An end of input is passed on as a half close, so each side sees the other
// let go (a host that detaches frees the board).

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool FWriteAll(int fd, const char *pb, size_t cb)
{
    while (cb > 0) {
        ssize_t cbDone = fd == 1 ? write(fd, pb, cb) : send(fd, pb, cb, MSG_NOSIGNAL);
        if (cbDone < 0 && errno == EINTR)
            continue;
        if (cbDone <= 0)
            return false;
        pb += cbDone;
        cb -= size_t(cbDone);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    signal(SIGPIPE, SIG_IGN);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(atoi(argv[1])));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
        return 1;
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    bool fInOpen = true, fSockOpen = true;
    char rgb[65536];
    while (fInOpen || fSockOpen) {
        pollfd rgpfd[2] = { { fInOpen ? 0 : -1, POLLIN, 0 }, { fSockOpen ? sock : -1, POLLIN, 0 } };
        if (poll(rgpfd, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (rgpfd[0].revents) {
            ssize_t cb = read(0, rgb, sizeof(rgb));
            if (cb <= 0 || !FWriteAll(sock, rgb, size_t(cb))) {
                fInOpen = false;
                shutdown(sock, SHUT_WR);
            }
        }
        if (rgpfd[1].revents) {
            ssize_t cb = recv(sock, rgb, sizeof(rgb), 0);
            if (cb <= 0 || !FWriteAll(1, rgb, size_t(cb))) {
                // The export closed: the guest's connection ends as well.
                return 0;
            }
        }
    }
    return 0;
}
