// TCP4 protocol and its service binding (UEFI specification 28.1): one TCP connection over IPv4
// per child, with asynchronous connection, transmit, receive and close tokens.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

inline EFI_GUID gEfiTcp4ServiceBindingProtocolGuid = { 0x00720665, 0x67EB, 0x4A99, { 0xBA, 0xF7, 0xD3, 0xC3, 0x3A, 0x1C, 0x7C, 0xC9 } };
inline EFI_GUID gEfiTcp4ProtocolGuid = { 0x65530BC7, 0xA359, 0x410F, { 0xB0, 0x10, 0x5A, 0xAD, 0xC7, 0xEC, 0x2B, 0x62 } };

struct EFI_IP4_MODE_DATA;   // the IP4 protocol's mode data; only passed through here

typedef struct {
  BOOLEAN           UseDefaultAddress;
  EFI_IPv4_ADDRESS  StationAddress;
  EFI_IPv4_ADDRESS  SubnetMask;
  UINT16            StationPort;
  EFI_IPv4_ADDRESS  RemoteAddress;
  UINT16            RemotePort;
  BOOLEAN           ActiveFlag;
} EFI_TCP4_ACCESS_POINT;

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
} EFI_TCP4_OPTION;

typedef struct {
  UINT8                  TypeOfService;
  UINT8                  TimeToLive;
  EFI_TCP4_ACCESS_POINT  AccessPoint;
  EFI_TCP4_OPTION       *ControlOption;   // NULL: the defaults
} EFI_TCP4_CONFIG_DATA;

typedef enum {
  Tcp4StateClosed = 0,
  Tcp4StateListen,
  Tcp4StateSynSent,
  Tcp4StateSynReceived,
  Tcp4StateEstablished,
  Tcp4StateFinWait1,
  Tcp4StateFinWait2,
  Tcp4StateClosing,
  Tcp4StateTimeWait,
  Tcp4StateCloseWait,
  Tcp4StateLastAck
} EFI_TCP4_CONNECTION_STATE;

typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
} EFI_TCP4_COMPLETION_TOKEN;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN  CompletionToken;
} EFI_TCP4_CONNECTION_TOKEN;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN  CompletionToken;
  EFI_HANDLE                 NewChildHandle;
} EFI_TCP4_LISTEN_TOKEN;

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_TCP4_FRAGMENT_DATA;

typedef struct {
  BOOLEAN                 UrgentFlag;
  UINT32                  DataLength;       // set by the receive: the bytes placed
  UINT32                  FragmentCount;
  EFI_TCP4_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_TCP4_RECEIVE_DATA;

typedef struct {
  BOOLEAN                 Push;
  BOOLEAN                 Urgent;
  UINT32                  DataLength;
  UINT32                  FragmentCount;
  EFI_TCP4_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_TCP4_TRANSMIT_DATA;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN  CompletionToken;
  union {
    EFI_TCP4_RECEIVE_DATA   *RxData;
    EFI_TCP4_TRANSMIT_DATA  *TxData;
  } Packet;
} EFI_TCP4_IO_TOKEN;

typedef struct {
  EFI_TCP4_COMPLETION_TOKEN  CompletionToken;
  BOOLEAN                    AbortOnClose;
} EFI_TCP4_CLOSE_TOKEN;

struct EFI_TCP4_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_TCP4_GET_MODE_DATA) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *Tcp4State,
                                                     EFI_TCP4_CONFIG_DATA *Tcp4ConfigData,
                                                     EFI_IP4_MODE_DATA *Ip4ModeData,
                                                     EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                     EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// NULL configuration data: reset the instance to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_TCP4_CONFIGURE) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *TcpConfigData);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_ROUTES) (EFI_TCP4_PROTOCOL *This, BOOLEAN DeleteRoute,
                                              EFI_IPv4_ADDRESS *SubnetAddress, EFI_IPv4_ADDRESS *SubnetMask,
                                              EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_CONNECT) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *ConnectionToken);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_ACCEPT) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_LISTEN_TOKEN *ListenToken);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_TRANSMIT) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_RECEIVE) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_CLOSE) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *CloseToken);
// NULL token: every pending token.
typedef EFI_STATUS (EFIAPI *EFI_TCP4_CANCEL) (EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_TCP4_POLL) (EFI_TCP4_PROTOCOL *This);

struct EFI_TCP4_PROTOCOL {
  EFI_TCP4_GET_MODE_DATA  GetModeData;
  EFI_TCP4_CONFIGURE      Configure;
  EFI_TCP4_ROUTES         Routes;
  EFI_TCP4_CONNECT        Connect;
  EFI_TCP4_ACCEPT         Accept;
  EFI_TCP4_TRANSMIT       Transmit;
  EFI_TCP4_RECEIVE        Receive;
  EFI_TCP4_CLOSE          Close;
  EFI_TCP4_CANCEL         Cancel;
  EFI_TCP4_POLL           Poll;
};
