// The network routines the shell's commands need without the drivers' network library: the
// simple-network interface behind a service handle, its media state, and address text.
#pragma once

#include <Uefi.h>

#include <Protocol/SimpleNetwork.h>

// The handle carrying the simple network protocol for ServiceHandle (itself, or found along its
// device path); NULL when there is none. Snp, when given, receives the interface.
EFI_HANDLE NetLibFindSnpHandle (EFI_HANDLE ServiceHandle, EFI_SIMPLE_NETWORK_PROTOCOL **Snp);
// Whether the cable is present; restarts the interface to read it again when the mode says no,
// leaving it in the state it was found in.
EFI_STATUS NetLibDetectMediaPresent (EFI_HANDLE ServiceHandle, BOOLEAN *MediaPresent);
// The media state (EFI_SUCCESS, EFI_NO_MEDIA or EFI_NOT_READY) without waiting.
EFI_STATUS NetLibGetMediaState (EFI_HANDLE ServiceHandle, EFI_STATUS *MediaState);

// Address text: the whole string must be the address (dotted decimal; RFC 4291 for IPv6).
EFI_STATUS NetLibStrToIp4 (const CHAR16 *String, EFI_IPv4_ADDRESS *Ip4Address);
EFI_STATUS NetLibStrToIp6 (const CHAR16 *String, EFI_IPv6_ADDRESS *Ip6Address);

BOOLEAN NetIp6IsLinkLocal (const EFI_IPv6_ADDRESS *Ip6);     // fe80::/64
BOOLEAN NetIp6IsUnspecified (const EFI_IPv6_ADDRESS *Ip6);   // ::
