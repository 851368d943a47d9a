/*
 * ybnet.h - what the network objects share beyond the library's sockets
 * (ybsock.h): the UDP port hook and the TLS client under ABSTCPIP, from
 * tls_openssl.cpp (Linux) or tls_schannel.cpp (Windows).
 */
#ifndef YBNET_H
#define YBNET_H

#include "ybsock.h"
#include "yorli.h"

/* The test hook YORL_UDPPORTMAP applied to port (udp.cpp). */
uint16_t YbPortMapped(uint16_t port);

/* TLS client on a connected socket. */
struct YBTLS;
/* 0, 38 time-out, 39 certificate refused, 1 other failure. szCaFile
 * empty: no verification; otherwise the certificate must also name
 * ipv4Peer (network byte order), the address dialled, among its subject
 * alternative names. */
ERC YbTlsConnect(YBSOCK sock, uint32_t ipv4Peer, const std::string &szCaFile, uint32_t tms, YBTLS **pptls);
/* As YbSockSend/Recv; on ercYbAgain *pev tells what to wait for. */
ERC YbTlsSend(YBTLS *ptls, const void *pb, size_t cb, size_t *pcb, int *pev);
ERC YbTlsRecv(YBTLS *ptls, void *pb, size_t cb, size_t *pcb, int *pev);
void YbTlsClose(YBTLS *ptls);

#endif /* YBNET_H */
