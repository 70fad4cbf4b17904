// The hooks lwIP's sources include (LWIP_HOOK_FILENAME): the keyed initial sequence number, the
// send window's update from an incoming segment and the sequence number of a bare
// acknowledgement.
#pragma once

#include "lwip/err.h"
#include "lwip/ip_addr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pbuf;
struct tcp_pcb;
struct tcp_hdr;

u32_t FwLwipTcpIsn (const ip_addr_t *LocalIp, u16_t LocalPort, const ip_addr_t *RemoteIp, u16_t RemotePort);

// Every segment for a pcb before lwIP processes it (Header in host order); ERR_OK: go on.
err_t FwLwipTcpInPacket (struct tcp_pcb *Pcb, const struct tcp_hdr *Header);

// Every segment lwIP sends, its header (network order) before the checksum; returns Options.
u32_t *FwLwipTcpOutOptions (const struct pbuf *Packet, struct tcp_hdr *Header, const struct tcp_pcb *Pcb,
                            u32_t *Options);

#ifdef __cplusplus
}
#endif
