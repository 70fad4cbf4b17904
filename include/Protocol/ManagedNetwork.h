// Managed network protocol (UEFI specification 29.1) and its service binding: shared, filtered
// access to one NIC for many children, with asynchronous transmit and receive tokens.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

inline EFI_GUID gEfiManagedNetworkServiceBindingProtocolGuid = { 0xF36FF770, 0xA7E1, 0x42CF, { 0x9E, 0xD2, 0x56, 0xF0, 0xF2, 0x71, 0xF4, 0x4C } };
inline EFI_GUID gEfiManagedNetworkProtocolGuid = { 0x7AB33A91, 0xACE5, 0x4326, { 0xB5, 0x72, 0xE7, 0xEE, 0x33, 0xD3, 0x9F, 0x16 } };

typedef struct {
  UINT32   ReceivedQueueTimeoutValue;
  UINT32   TransmitQueueTimeoutValue;
  UINT16   ProtocolTypeFilter;           // 0: every type
  BOOLEAN  EnableUnicastReceive;
  BOOLEAN  EnableMulticastReceive;
  BOOLEAN  EnableBroadcastReceive;
  BOOLEAN  EnablePromiscuousReceive;
  BOOLEAN  FlushQueuesOnReset;
  BOOLEAN  EnableReceiveTimestamps;
  BOOLEAN  DisableBackgroundPolling;
} EFI_MANAGED_NETWORK_CONFIG_DATA;

typedef struct {
  EFI_TIME   Timestamp;
  EFI_EVENT  RecycleEvent;        // signalled by the receiver when it is done with the data
  UINT32     PacketLength;
  UINT32     HeaderLength;
  UINT32     AddressLength;
  UINT32     DataLength;
  BOOLEAN    BroadcastFlag;
  BOOLEAN    MulticastFlag;
  BOOLEAN    PromiscuousFlag;
  UINT16     ProtocolType;
  VOID      *DestinationAddress;
  VOID      *SourceAddress;
  VOID      *MediaHeader;
  VOID      *PacketData;
} EFI_MANAGED_NETWORK_RECEIVE_DATA;

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_MANAGED_NETWORK_FRAGMENT_DATA;

typedef struct {
  EFI_MAC_ADDRESS                   *DestinationAddress;   // NULL: the fragments hold the media header
  EFI_MAC_ADDRESS                   *SourceAddress;
  UINT16                             ProtocolType;
  UINT32                             DataLength;
  UINT16                             HeaderLength;
  UINT16                             FragmentCount;
  EFI_MANAGED_NETWORK_FRAGMENT_DATA  FragmentTable[1];      // FragmentCount entries
} EFI_MANAGED_NETWORK_TRANSMIT_DATA;

typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
  union {
    EFI_MANAGED_NETWORK_RECEIVE_DATA   *RxData;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA  *TxData;
  } Packet;
} EFI_MANAGED_NETWORK_COMPLETION_TOKEN;

struct EFI_MANAGED_NETWORK_PROTOCOL;
typedef EFI_MANAGED_NETWORK_PROTOCOL *MNP_THIS;

typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_GET_MODE_DATA) (MNP_THIS This, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                                EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// MnpConfigData NULL: the child is reset to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_CONFIGURE) (MNP_THIS This, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData);
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC) (MNP_THIS This, BOOLEAN Ipv6Flag,
                                                                  EFI_IP_ADDRESS *IpAddress, EFI_MAC_ADDRESS *MacAddress);
// MacAddress NULL with JoinFlag FALSE: leave every group.
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_GROUPS) (MNP_THIS This, BOOLEAN JoinFlag, EFI_MAC_ADDRESS *MacAddress);
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_TRANSMIT) (MNP_THIS This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_RECEIVE) (MNP_THIS This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
// Token NULL: every pending token of the child.
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_CANCEL) (MNP_THIS This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_MANAGED_NETWORK_POLL) (MNP_THIS This);

struct EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_MANAGED_NETWORK_GET_MODE_DATA    GetModeData;
  EFI_MANAGED_NETWORK_CONFIGURE        Configure;
  EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC  McastIpToMac;
  EFI_MANAGED_NETWORK_GROUPS           Groups;
  EFI_MANAGED_NETWORK_TRANSMIT         Transmit;
  EFI_MANAGED_NETWORK_RECEIVE          Receive;
  EFI_MANAGED_NETWORK_CANCEL           Cancel;
  EFI_MANAGED_NETWORK_POLL             Poll;
};
