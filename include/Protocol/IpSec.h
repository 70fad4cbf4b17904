// IPsec2 protocol (UEFI specification 36.5): inbound and outbound processing of IP datagrams
// against the platform's security policy.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiIpSec2ProtocolGuid = { 0xA3979E64, 0xACE8, 0x4DDC, { 0xBC, 0x07, 0x4D, 0x66, 0xB8, 0xFD, 0x09, 0x77 } };

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_IPSEC_FRAGMENT_DATA;

typedef enum { EfiIPsecInBound, EfiIPsecOutBound } EFI_IPSEC_TRAFFIC_DIR;

struct EFI_IPSEC2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_IPSEC_PROCESSEXT) (EFI_IPSEC2_PROTOCOL *This, EFI_HANDLE NicHandle, UINT8 IpVer,
                                                   VOID *IpHead, UINT8 *LastHead, VOID **OptionsBuffer,
                                                   UINT32 *OptionsLength, EFI_IPSEC_FRAGMENT_DATA **FragmentTable,
                                                   UINT32 *FragmentCount, EFI_IPSEC_TRAFFIC_DIR TrafficDirection,
                                                   EFI_EVENT *RecycleSignal);
typedef EFI_STATUS (EFIAPI *EFI_IPSEC_PROCESS) (EFI_IPSEC2_PROTOCOL *This, EFI_HANDLE NicHandle, UINT8 IpVer,
                                                VOID *IpHead, UINT8 *LastHead, VOID *ExtHeaders,
                                                UINT32 ExtHeaderLength, EFI_IPSEC_FRAGMENT_DATA **FragmentTable,
                                                UINT32 *FragmentCount, EFI_IPSEC_TRAFFIC_DIR TrafficDirection,
                                                EFI_EVENT *RecycleSignal);

struct EFI_IPSEC2_PROTOCOL {
  EFI_IPSEC_PROCESSEXT  ProcessExt;
  EFI_IPSEC_PROCESS     Process;
  EFI_EVENT             DisabledEvent;
  BOOLEAN               DisabledFlag;
};
