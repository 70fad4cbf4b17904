// The firmware's side of lwIP (platform/lwip/): its clock, memory, assertion, random numbers and
// keyed initial sequence numbers. Include this before any lwIP header: on the host it brings the
// C library's byte-order macros in first, which lwIP's defaults would otherwise clash with.
//
// One stack per image: the image calls lwip_init once, then every lwIP call (input, output,
// timers) at TPL_CALLBACK, and advances the clock from its own timer event.
#pragma once

#if defined(__linux__)
#include <endian.h>
#endif

#include <Uefi.h>

#include "lwip/ip_addr.h"

// Moves lwIP's clock (sys_now, milliseconds) on; the image's periodic timer calls it with its
// period before it runs lwIP's timers.
VOID    LwipPortClockAdvance (UINT32 Milliseconds);

// The keyed hash of the four-tuple the initial sequence numbers are built from (RFC 6528: the
// clock in 4-microsecond steps plus this). The key comes from the platform's RNG on first use,
// else from boot entropy (the time, the monotonic count, addresses).
UINT32  LwipPortTupleHash (const ip_addr_t *LocalIp, UINT16 LocalPort, const ip_addr_t *RemoteIp, UINT16 RemotePort);

// SipHash-2-4 of Data under a 128-bit key (the tuple hash; exposed for its test vectors).
UINT64  LwipPortSipHash (const UINT8 Key[16], const VOID *Data, UINTN Length);
