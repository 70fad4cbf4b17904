// DHCPv4 protocol (UEFI specification 29.3) and its service binding: address acquisition for one
// interface, with a callback at every step of the exchange.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ServiceBinding.h>

inline EFI_GUID gEfiDhcp4ServiceBindingProtocolGuid = { 0x9D9A39D8, 0xBD42, 0x4A73, { 0xA4, 0xD5, 0x8E, 0xE9, 0x4B, 0xE1, 0x13, 0x80 } };
inline EFI_GUID gEfiDhcp4ProtocolGuid = { 0x8A219718, 0x4EF5, 0x4761, { 0x91, 0xC8, 0xC0, 0xF0, 0x4B, 0xDA, 0x9E, 0x56 } };

#pragma pack(push, 1)
typedef struct {
  UINT8  OpCode;
  UINT8  Length;
  UINT8  Data[1];   // Length bytes
} EFI_DHCP4_PACKET_OPTION;

typedef struct {
  UINT8             OpCode;
  UINT8             HwType;
  UINT8             HwAddrLen;
  UINT8             Hops;
  UINT32            Xid;
  UINT16            Seconds;
  UINT16            Reserved;
  EFI_IPv4_ADDRESS  ClientAddr;
  EFI_IPv4_ADDRESS  YourAddr;
  EFI_IPv4_ADDRESS  ServerAddr;
  EFI_IPv4_ADDRESS  GatewayAddr;
  UINT8             ClientHwAddr[16];
  CHAR8             ServerName[64];
  CHAR8             BootFileName[128];
} EFI_DHCP4_HEADER;

typedef struct {
  UINT32  Size;     // bytes allocated for Dhcp4
  UINT32  Length;   // bytes used in Dhcp4
  struct {
    EFI_DHCP4_HEADER  Header;
    UINT32            Magik;
    UINT8             Option[1];
  } Dhcp4;
} EFI_DHCP4_PACKET;
#pragma pack(pop)
static_assert (sizeof (EFI_DHCP4_HEADER) == 236);

typedef enum {
  Dhcp4Stopped, Dhcp4Init, Dhcp4Selecting, Dhcp4Requesting, Dhcp4Bound, Dhcp4Renewing, Dhcp4Rebinding,
  Dhcp4InitReboot, Dhcp4Rebooting
} EFI_DHCP4_STATE;

typedef enum {
  Dhcp4SendDiscover = 1, Dhcp4RcvdOffer, Dhcp4SelectOffer, Dhcp4SendRequest, Dhcp4RcvdAck, Dhcp4RcvdNak,
  Dhcp4SendDecline, Dhcp4BoundCompleted, Dhcp4EnterRenewing, Dhcp4EnterRebinding, Dhcp4AddressLost, Dhcp4Fail
} EFI_DHCP4_EVENT;

struct EFI_DHCP4_PROTOCOL;
typedef EFI_DHCP4_PROTOCOL *DHCP4_THIS;

typedef EFI_STATUS (EFIAPI *EFI_DHCP4_CALLBACK) (DHCP4_THIS This, VOID *Context, EFI_DHCP4_STATE CurrentState,
                                                 EFI_DHCP4_EVENT Dhcp4Event, EFI_DHCP4_PACKET *Packet,
                                                 EFI_DHCP4_PACKET **NewPacket);

typedef struct {
  UINT32                     DiscoverTryCount;
  UINT32                    *DiscoverTimeout;
  UINT32                     RequestTryCount;
  UINT32                    *RequestTimeout;
  EFI_IPv4_ADDRESS           ClientAddress;
  EFI_DHCP4_CALLBACK         Dhcp4Callback;
  VOID                      *CallbackContext;
  UINT32                     OptionCount;
  EFI_DHCP4_PACKET_OPTION  **OptionList;
} EFI_DHCP4_CONFIG_DATA;

typedef struct {
  EFI_DHCP4_STATE        State;
  EFI_DHCP4_CONFIG_DATA  ConfigData;
  EFI_IPv4_ADDRESS       ClientAddress;
  EFI_MAC_ADDRESS        ClientMacAddress;
  EFI_IPv4_ADDRESS       ServerAddress;
  EFI_IPv4_ADDRESS       RouterAddress;
  EFI_IPv4_ADDRESS       SubnetMask;
  UINT32                 LeaseTime;
  EFI_DHCP4_PACKET      *ReplyPacket;
} EFI_DHCP4_MODE_DATA;

typedef struct {
  EFI_IPv4_ADDRESS  ListenAddress;
  EFI_IPv4_ADDRESS  SubnetMask;
  UINT16            ListenPort;
} EFI_DHCP4_LISTEN_POINT;

typedef struct {
  EFI_STATUS               Status;
  EFI_EVENT                CompletionEvent;
  EFI_IPv4_ADDRESS         RemoteAddress;
  UINT16                   RemotePort;
  EFI_IPv4_ADDRESS         GatewayAddress;
  UINT32                   ListenPointCount;
  EFI_DHCP4_LISTEN_POINT  *ListenPoints;
  UINT32                   TimeoutValue;
  EFI_DHCP4_PACKET        *Packet;
  UINT32                   ResponseCount;
  EFI_DHCP4_PACKET        *ResponseList;
} EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN;

typedef EFI_STATUS (EFIAPI *EFI_DHCP4_GET_MODE_DATA) (DHCP4_THIS This, EFI_DHCP4_MODE_DATA *Dhcp4ModeData);
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_CONFIGURE) (DHCP4_THIS This, EFI_DHCP4_CONFIG_DATA *Dhcp4CfgData);
// CompletionEvent NULL: the call returns once the exchange ends.
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_START) (DHCP4_THIS This, EFI_EVENT CompletionEvent);
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_RENEW_REBIND) (DHCP4_THIS This, BOOLEAN RebindRequest, EFI_EVENT CompletionEvent);
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_RELEASE) (DHCP4_THIS This);
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_STOP) (DHCP4_THIS This);
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_BUILD) (DHCP4_THIS This, EFI_DHCP4_PACKET *SeedPacket, UINT32 DeleteCount,
                                              UINT8 *DeleteList, UINT32 AppendCount,
                                              EFI_DHCP4_PACKET_OPTION *AppendList[], EFI_DHCP4_PACKET **NewPacket);
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_TRANSMIT_RECEIVE) (DHCP4_THIS This, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token);
// PacketOptionList points into Packet; EFI_BUFFER_TOO_SMALL gives the count needed.
typedef EFI_STATUS (EFIAPI *EFI_DHCP4_PARSE) (DHCP4_THIS This, EFI_DHCP4_PACKET *Packet, UINT32 *OptionCount,
                                              EFI_DHCP4_PACKET_OPTION *PacketOptionList[]);

struct EFI_DHCP4_PROTOCOL {
  EFI_DHCP4_GET_MODE_DATA     GetModeData;
  EFI_DHCP4_CONFIGURE         Configure;
  EFI_DHCP4_START             Start;
  EFI_DHCP4_RENEW_REBIND      RenewRebind;
  EFI_DHCP4_RELEASE           Release;
  EFI_DHCP4_STOP              Stop;
  EFI_DHCP4_BUILD             Build;
  EFI_DHCP4_TRANSMIT_RECEIVE  TransmitReceive;
  EFI_DHCP4_PARSE             Parse;
};
