// lwIP's configuration for the platform's network images (Transport4's TCP4, Net6's IPv6): one
// stack per image, driven from UEFI events at TPL_CALLBACK (never reentered, so no locking), no
// threads. Dovrik owns IPv4 routing, ARP, fragments and ICMP: lwIP's IPv4 only frames TCP for a
// netif whose output strips the header again.
#pragma once

// ---- System ----------------------------------------------------------------------------------
#define NO_SYS                          1
#define SYS_LIGHTWEIGHT_PROT            0
#define LWIP_TIMERS                     1
#define LWIP_NETCONN                    0
#define LWIP_SOCKET                     0
#define LWIP_ALTCP                      0
#define LWIP_STATS                      0
#define LWIP_NETIF_API                  0
#define LWIP_NETIF_LOOPBACK             0
#define LWIP_HAVE_LOOPIF                0
#define LWIP_SINGLE_NETIF               0
#define LWIP_NETIF_STATUS_CALLBACK      0
#define LWIP_NETIF_LINK_CALLBACK        0

// ---- Memory: every pool and heap block from the firmware's pool allocator --------------------
#define MEM_LIBC_MALLOC                 1
#define MEMP_MEM_MALLOC                 1
#define MEM_ALIGNMENT                   8
#define mem_clib_malloc                 FwLwipMalloc
#define mem_clib_calloc                 FwLwipCalloc
#define mem_clib_free                   FwLwipFree

// ---- Protocols -------------------------------------------------------------------------------
#define LWIP_IPV4                       1
#define LWIP_IPV6                       1
#define LWIP_TCP                        1
#define LWIP_UDP                        1
#define LWIP_RAW                        1
#define LWIP_ETHERNET                   1
#define LWIP_ARP                        0
#define LWIP_ICMP                       0
#define LWIP_IGMP                       0
#define LWIP_DHCP                       0
#define LWIP_AUTOIP                     0
#define LWIP_DNS                        0
#define IP_FORWARD                      0
#define IP_REASSEMBLY                   0
#define IP_FRAG                         0

// ---- IPv6: link-local with duplicate address detection, neighbour discovery, MLD ------------
#define LWIP_ICMP6                      1
#define LWIP_IPV6_MLD                   1
#define LWIP_IPV6_AUTOCONFIG            0
#define LWIP_IPV6_DHCP6                 0
#define LWIP_IPV6_DUP_DETECT_ATTEMPTS   1
#define LWIP_IPV6_FRAG                  1
#define LWIP_IPV6_REASS                 1
#define IPV6_FRAG_COPYHEADER            1
#define IP_REASS_MAX_PBUFS              64

// ---- TCP -------------------------------------------------------------------------------------
#define TCP_MSS                         1460
#define LWIP_WND_SCALE                  1
#define TCP_RCV_SCALE                   2
#if defined (FW_TARGET_AARCH64)
// Firmware NIC drivers keep short receive rings (U-Boot's virtio-net posts 32 buffers). A window
// of segments plus the peer's acknowledgements of ours must fit in one: a ring that runs dry
// can stop receiving for good there (QEMU then waits for a notification U-Boot never sends).
#define TCP_WND                         (16 * 1024)
#define TCP_SND_BUF                     (16 * 1024)
#else
#define TCP_WND                         (128 * 1024)
#define TCP_SND_BUF                     (128 * 1024)
#endif
#define TCP_SND_QUEUELEN                ((4 * TCP_SND_BUF) / TCP_MSS)
// Writable again (the send callback) once a quarter of the buffer is free.
#define TCP_SNDLOWAT                    (TCP_SND_BUF / 4)
#define TCP_QUEUE_OOSEQ                 1
// A peer that sends only out-of-order data holds at most a window of it.
#define TCP_OOSEQ_MAX_BYTES             TCP_WND
#define TCP_OOSEQ_MAX_PBUFS             256
#define TCP_LISTEN_BACKLOG              1
#define TCP_DEFAULT_LISTEN_BACKLOG      8
#define LWIP_TCP_KEEPALIVE              1
#define LWIP_TCP_TIMESTAMPS             1
#define LWIP_CALLBACK_API               1
// Initial sequence numbers keyed per connection (RFC 6528), local ports from a random start.
#define LWIP_HOOK_FILENAME              "lwiphooks.h"
#define LWIP_HOOK_TCP_ISN(LocalIp, LocalPort, RemoteIp, RemotePort) \
  FwLwipTcpIsn ((LocalIp), (LocalPort), (RemoteIp), (RemotePort))
#define LWIP_RANDOMIZE_INITIAL_LOCAL_PORTS 1
// A segment that acknowledges new data carries the peer's current window (see LwipPort.cpp).
#define LWIP_HOOK_TCP_INPACKET_PCB(Pcb, Header, OptLength, Opt1Length, Opt2, Packet) \
  FwLwipTcpInPacket ((Pcb), (Header))
// A bare acknowledgement stays inside the peer's window (see LwipPort.cpp).
#define LWIP_HOOK_TCP_OUT_ADD_TCPOPTS(Packet, Header, Pcb, Options) \
  FwLwipTcpOutOptions ((Packet), (Header), (Pcb), (Options))

// ---- Checks ----------------------------------------------------------------------------------
#define LWIP_DEBUG                      0
#define LWIP_PERF                       0
#define MEMP_OVERFLOW_CHECK             0
#define MEMP_SANITY_CHECK               0
