// TCP6 protocol and its service binding (UEFI specification 28.2): one TCP connection over IPv6
// per child, with asynchronous connection, transmit, receive and close tokens.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

inline EFI_GUID gEfiTcp6ServiceBindingProtocolGuid = { 0xEC20EB79, 0x6C1A, 0x4664, { 0x9A, 0x0D, 0xD2, 0xE4, 0xCC, 0x16, 0xD6, 0x64 } };
inline EFI_GUID gEfiTcp6ProtocolGuid = { 0x46E44855, 0xBD60, 0x4AB7, { 0xAB, 0x0D, 0xA6, 0x79, 0xB9, 0x44, 0x7D, 0x77 } };

struct EFI_IP6_MODE_DATA;   // the IP6 protocol's mode data; only passed through here

typedef struct {
  EFI_IPv6_ADDRESS  StationAddress;   // unspecified: chosen by the route to the remote address
  UINT16            StationPort;
  EFI_IPv6_ADDRESS  RemoteAddress;
  UINT16            RemotePort;
  BOOLEAN           ActiveFlag;
} EFI_TCP6_ACCESS_POINT;

typedef struct {
  UINT32   ReceiveBufferSize;
  UINT32   SendBufferSize;
  UINT32   MaxSynBackLog;
  UINT32   ConnectionTimeout;
  UINT32   DataRetries;
  UINT32   FinTimeout;
  UINT32   TimeWaitTimeout;
  UINT32   KeepAliveProbes;
  UINT32   KeepAliveTime;
  UINT32   KeepAliveInterval;
  BOOLEAN  EnableNagle;
  BOOLEAN  EnableTimeStamp;
  BOOLEAN  EnableWindowScaling;
  BOOLEAN  EnableSelectiveAck;
  BOOLEAN  EnablePathMtuDiscovery;
} EFI_TCP6_OPTION;

typedef struct {
  UINT8                  TrafficClass;
  UINT8                  HopLimit;
  EFI_TCP6_ACCESS_POINT  AccessPoint;
  EFI_TCP6_OPTION       *ControlOption;   // NULL: the defaults
} EFI_TCP6_CONFIG_DATA;

typedef enum {
  Tcp6StateClosed = 0,
  Tcp6StateListen,
  Tcp6StateSynSent,
  Tcp6StateSynReceived,
  Tcp6StateEstablished,
  Tcp6StateFinWait1,
  Tcp6StateFinWait2,
  Tcp6StateClosing,
  Tcp6StateTimeWait,
  Tcp6StateCloseWait,
  Tcp6StateLastAck
} EFI_TCP6_CONNECTION_STATE;

typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
} EFI_TCP6_COMPLETION_TOKEN;

typedef struct {
  EFI_TCP6_COMPLETION_TOKEN  CompletionToken;
} EFI_TCP6_CONNECTION_TOKEN;

typedef struct {
  EFI_TCP6_COMPLETION_TOKEN  CompletionToken;
  EFI_HANDLE                 NewChildHandle;
} EFI_TCP6_LISTEN_TOKEN;

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_TCP6_FRAGMENT_DATA;

typedef struct {
  BOOLEAN                 UrgentFlag;
  UINT32                  DataLength;       // set by the receive: the bytes placed
  UINT32                  FragmentCount;
  EFI_TCP6_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_TCP6_RECEIVE_DATA;

typedef struct {
  BOOLEAN                 Push;
  BOOLEAN                 Urgent;
  UINT32                  DataLength;
  UINT32                  FragmentCount;
  EFI_TCP6_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_TCP6_TRANSMIT_DATA;

typedef struct {
  EFI_TCP6_COMPLETION_TOKEN  CompletionToken;
  union {
    EFI_TCP6_RECEIVE_DATA   *RxData;
    EFI_TCP6_TRANSMIT_DATA  *TxData;
  } Packet;
} EFI_TCP6_IO_TOKEN;

typedef struct {
  EFI_TCP6_COMPLETION_TOKEN  CompletionToken;
  BOOLEAN                    AbortOnClose;
} EFI_TCP6_CLOSE_TOKEN;

struct EFI_TCP6_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_TCP6_GET_MODE_DATA) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CONNECTION_STATE *Tcp6State,
                                                     EFI_TCP6_CONFIG_DATA *Tcp6ConfigData,
                                                     EFI_IP6_MODE_DATA *Ip6ModeData,
                                                     EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                     EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// NULL configuration data: reset the instance to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_TCP6_CONFIGURE) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CONFIG_DATA *TcpConfigData);
typedef EFI_STATUS (EFIAPI *EFI_TCP6_CONNECT) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CONNECTION_TOKEN *ConnectionToken);
typedef EFI_STATUS (EFIAPI *EFI_TCP6_ACCEPT) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_LISTEN_TOKEN *ListenToken);
typedef EFI_STATUS (EFIAPI *EFI_TCP6_TRANSMIT) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_TCP6_RECEIVE) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_TCP6_CLOSE) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CLOSE_TOKEN *CloseToken);
// NULL token: every pending token.
typedef EFI_STATUS (EFIAPI *EFI_TCP6_CANCEL) (EFI_TCP6_PROTOCOL *This, EFI_TCP6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_TCP6_POLL) (EFI_TCP6_PROTOCOL *This);

struct EFI_TCP6_PROTOCOL {
  EFI_TCP6_GET_MODE_DATA  GetModeData;
  EFI_TCP6_CONFIGURE      Configure;
  EFI_TCP6_CONNECT        Connect;
  EFI_TCP6_ACCEPT         Accept;
  EFI_TCP6_TRANSMIT       Transmit;
  EFI_TCP6_RECEIVE        Receive;
  EFI_TCP6_CLOSE          Close;
  EFI_TCP6_CANCEL         Cancel;
  EFI_TCP6_POLL           Poll;
};
