// The hooks lwIP's sources include (LWIP_HOOK_FILENAME): the keyed initial sequence number.
#pragma once

#include "lwip/ip_addr.h"

#ifdef __cplusplus
extern "C" {
#endif

u32_t FwLwipTcpIsn (const ip_addr_t *LocalIp, u16_t LocalPort, const ip_addr_t *RemoteIp, u16_t RemotePort);

#ifdef __cplusplus
}
#endif
