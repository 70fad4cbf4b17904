// Dovrik's private records: the service, its interfaces, children, routes, fragments, IGMP
// groups and configuration, and the routines the files of this folder share. Every address,
// mask and header field is held in host byte order inside; network order only at the edges.
#pragma once

#include <Uefi.h>

#include <Protocol/Arp.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/IpSec.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/DriverBinding.h>
#include <network/lib/NetLib.h>
#include <network/ipv4/Ip4ConfigForm.h>
#include <support/base/BaseLib.h>

// ---- Byte order and the host-order header ------------------------------------------------------

inline UINT16 Ip4Ntohs (UINT16 Value) { return SwapBytes16 (Value); }
inline UINT32 Ip4Ntohl (UINT32 Value) { return SwapBytes32 (Value); }
inline UINT32 Ip4FromEfi (const EFI_IPv4_ADDRESS &Address) { return Ip4Ntohl (ReadUnaligned32 (Address.Addr)); }
inline EFI_IPv4_ADDRESS Ip4ToEfi (UINT32 Address) {
  EFI_IPv4_ADDRESS Out;
  WriteUnaligned32 (Out.Addr, Ip4Ntohl (Address));
  return Out;
}

#pragma pack(push, 1)
struct IP4_HEAD {
  UINT8   HeadLen : 4;   // 0: 32-bit words, low nibble
  UINT8   Ver : 4;
  UINT8   Tos;           // 1
  UINT16  TotalLen;      // 2
  UINT16  Id;            // 4
  UINT16  Fragment;      // 6
  UINT8   Ttl;           // 8
  UINT8   Protocol;      // 9
  UINT16  Checksum;      // 10
  UINT32  Src;           // 12
  UINT32  Dst;           // 16
};
#pragma pack(pop)
static_assert (sizeof (IP4_HEAD) == 20 && offsetof (IP4_HEAD, Src) == 12 && offsetof (IP4_HEAD, Dst) == 16);

constexpr UINT16 IP4_HEAD_DF_MASK       = 0x4000;
constexpr UINT16 IP4_HEAD_MF_MASK       = 0x2000;
constexpr UINT16 IP4_HEAD_OFFSET_MASK   = 0x1FFF;
constexpr UINT32 IP4_MIN_HEADLEN        = 20;
constexpr UINT32 IP4_MAX_HEADLEN        = 60;
constexpr UINT32 IP4_MAX_PACKET_SIZE    = 65535;
constexpr UINT32 IP4_ALLSYSTEMS_ADDRESS = 0xE0000001;   // 224.0.0.1
constexpr UINT32 IP4_ALLROUTERS_ADDRESS = 0xE0000002;   // 224.0.0.2
constexpr UINT32 IP4_ALLONE_ADDRESS     = 0xFFFFFFFF;
constexpr UINT8  IP4_PROTO_ICMP         = 1;
constexpr UINT8  IP4_PROTO_IGMP         = 2;

inline BOOLEAN Ip4IsMulticast (UINT32 Address) { return (Address & 0xF0000000) == 0xE0000000; }
inline BOOLEAN Ip4IsFragment (const IP4_HEAD *Head) {
  return (Head->Fragment & (IP4_HEAD_MF_MASK | IP4_HEAD_OFFSET_MASK)) != 0;
}

// Cast types, from the least to the most inclusive.
enum : INTN {
  IP4_PROMISCUOUS  = 1,
  IP4_LOCAL_HOST   = 2,
  IP4_MULTICAST    = 3,
  IP4_LOCAL_BROADCAST = 4,
  IP4_NET_BROADCAST   = 5,
};

// Per-packet information in the buffer's protocol data area.
struct Ip4PacketInfo {
  UINT32      LinkFlag;
  INTN        CastType;
  INTN        Start;
  INTN        End;
  INTN        Length;
  UINT32      Life;
  EFI_STATUS  Status;
};
static_assert (sizeof (Ip4PacketInfo) <= NET_PROTO_DATA);

inline Ip4PacketInfo *Ip4GetInfo (NetBuf *Packet) { return reinterpret_cast<Ip4PacketInfo *> (Packet->ProtocolData); }
inline IP4_HEAD *Ip4GetHead (NetBuf *Packet) { return Packet->Ip.Ip4; }

struct Ip4Service;
struct Ip4Interface;
struct Ip4Child;

// Link callback: Child NULL for the driver's own frames.
typedef VOID (*IP4_FRAME_CALLBACK) (Ip4Child *Child, NetBuf *Packet, EFI_STATUS Status, UINT32 Flag, VOID *Context);

// ---- Routes ---------------------------------------------------------------------------------

constexpr UINT32 IP4_ROUTE_CACHE_HASH  = 31;
constexpr UINT32 IP4_ROUTE_CACHE_MAX   = 63;
constexpr UINT32 IP4_DIRECT_ROUTE      = 0x00000001;

struct Ip4RouteEntry {
  LIST_ENTRY  Link;
  INTN        RefCnt;
  UINT32      Dest;
  UINT32      Netmask;
  UINT32      NextHop;
  UINT32      Flag;
};

struct Ip4CacheEntry {
  LIST_ENTRY      Link;
  INTN            RefCnt;
  UINT32          Dest;
  UINT32          Src;
  UINT32          NextHop;
  Ip4RouteEntry  *Tag;   // the route it was made from, not referenced
};

struct Ip4RouteTable {
  INTN            RefCnt;
  UINT32          TotalNum;
  LIST_ENTRY      RouteArea[33];
  Ip4RouteTable  *Next;
  LIST_ENTRY      Cache[IP4_ROUTE_CACHE_HASH];
};

Ip4RouteTable *Ip4NewRouteTable ();
VOID           Ip4ReleaseRouteTable (Ip4RouteTable *Table);
EFI_STATUS     Ip4InsertRoute (Ip4RouteTable *Table, UINT32 Dest, UINT32 Netmask, UINT32 NextHop);
EFI_STATUS     Ip4RemoveRoute (Ip4RouteTable *Table, UINT32 Dest, UINT32 Netmask, UINT32 NextHop);
Ip4CacheEntry *Ip4LookupCache (Ip4RouteTable *Table, UINT32 Dest, UINT32 Src);
Ip4CacheEntry *Ip4ResolveNextHop (Ip4RouteTable *Table, UINT32 Dest, UINT32 Src, UINT32 SubnetMask,
                                  BOOLEAN AlwaysTryDest);
VOID           Ip4ReleaseCacheEntry (Ip4CacheEntry *Entry);
VOID           Ip4ReleaseRouteEntry (Ip4RouteEntry *Entry);
// Routes of Table (and its Next chain when Chained) for prefix 32 down to 0, network order.
EFI_STATUS     Ip4BuildEfiRouteTable (Ip4RouteTable *Table, BOOLEAN Chained, EFI_IP4_ROUTE_TABLE **Out,
                                      UINT32 *Count);

// ---- Interfaces and the link ---------------------------------------------------------------

struct Ip4FrameSendToken {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', 'F', 'T');
  UINT32                                Signature;
  LIST_ENTRY                            Link;
  Ip4Interface                         *Interface;
  Ip4Service                           *Service;
  Ip4Child                             *Child;
  IP4_FRAME_CALLBACK                    CallBack;
  NetBuf                               *Packet;
  VOID                                 *Context;
  EFI_MAC_ADDRESS                       DstMac;
  EFI_MAC_ADDRESS                       SrcMac;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  MnpToken;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA     MnpTxData;   // FragmentTable grows past the record
};

struct Ip4ArpWait {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', 'A', 'Q');
  UINT32           Signature;
  LIST_ENTRY       Link;
  LIST_ENTRY       Frames;
  Ip4Interface    *Interface;
  EFI_EVENT        OnResolved;
  UINT32           Ip;    // network order
  EFI_MAC_ADDRESS  Mac;
  BOOLEAN          DpcQueued;   // OnResolved fired: the deferred call owns the record
};

struct Ip4FrameReceiveRequest {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', 'F', 'R');
  UINT32                                Signature;
  Ip4Interface                         *Interface;
  Ip4Child                             *Child;
  IP4_FRAME_CALLBACK                    CallBack;
  VOID                                 *Context;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  MnpToken;
};

struct Ip4Interface {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', 'I', 'F');
  UINT32                         Signature;
  LIST_ENTRY                     Link;
  INTN                           RefCnt;
  UINT32                         Address;
  UINT32                         SubnetMask;
  UINT32                         BroadcastAddress;
  BOOLEAN                        Configured;
  EFI_HANDLE                     Controller;
  EFI_HANDLE                     Image;
  EFI_MANAGED_NETWORK_PROTOCOL  *Mnp;
  EFI_ARP_PROTOCOL              *Arp;
  EFI_HANDLE                     ArpHandle;
  LIST_ENTRY                     ArpQues;
  LIST_ENTRY                     SentFrames;
  Ip4FrameReceiveRequest        *ReceiveRequest;
  EFI_MAC_ADDRESS                Mac;
  EFI_MAC_ADDRESS                BroadcastMac;
  UINT32                         HwAddressLength;
  LIST_ENTRY                     IpInstances;
  BOOLEAN                        PromiscuousReceive;
};

typedef BOOLEAN (*IP4_FRAME_FILTER) (Ip4FrameSendToken *Token, VOID *Context);

Ip4Interface *Ip4NewInterface (EFI_MANAGED_NETWORK_PROTOCOL *Mnp, EFI_HANDLE Controller, EFI_HANDLE Image);
EFI_STATUS    Ip4AssignAddress (Ip4Interface *Interface, UINT32 Address, UINT32 SubnetMask);
EFI_STATUS    Ip4SendFrameOnLink (Ip4Interface *Interface, Ip4Child *Child, NetBuf *Packet, UINT32 NextHop,
                                  IP4_FRAME_CALLBACK CallBack, VOID *Context, Ip4Service *Service);
EFI_STATUS    Ip4PostReceive (Ip4Interface *Interface, VOID *Context);
VOID          Ip4StopReceive (Ip4Interface *Interface);
VOID          Ip4DropFrames (Ip4Interface *Interface, EFI_STATUS IoStatus, IP4_FRAME_FILTER Filter, VOID *Context);
EFI_STATUS    Ip4ReleaseInterface (Ip4Interface *Interface, Ip4Child *Child);
BOOLEAN       Ip4IsChildFrame (Ip4FrameSendToken *Token, VOID *Context);

// ---- IGMP -----------------------------------------------------------------------------------

struct Ip4IgmpGroup {
  LIST_ENTRY       Link;
  INTN             RefCnt;
  UINT32           Address;
  INTN             DelayTime;
  BOOLEAN          ReportByUs;
  EFI_MAC_ADDRESS  Mac;
};

constexpr UINT8 IGMP_MEMBERSHIP_QUERY = 0x11;
constexpr UINT8 IGMP_V1_REPORT        = 0x12;
constexpr UINT8 IGMP_V2_REPORT        = 0x16;
constexpr UINT8 IGMP_LEAVE_GROUP      = 0x17;
constexpr INTN  IGMP_UNSOLICITED_REPORT = 10;
constexpr INTN  IGMP_V1_QUERIER_TIMEOUT = 400;

EFI_STATUS    Ip4InitIgmp (Ip4Service *Service);
Ip4IgmpGroup *Ip4FindIgmpGroup (Ip4Service *Service, UINT32 Address);
EFI_STATUS    Ip4JoinIgmpGroup (Ip4Service *Service, UINT32 Address);
EFI_STATUS    Ip4LeaveIgmpGroup (Ip4Service *Service, UINT32 Address);
EFI_STATUS    Ip4SendIgmp (Ip4Service *Service, UINT32 Destination, UINT8 Type, UINT32 Group);
EFI_STATUS    Ip4ReportMembership (Ip4Service *Service, Ip4IgmpGroup *Group);
VOID          Ip4IgmpHandle (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet);
VOID          Ip4IgmpTicking (Ip4Service *Service);
VOID          Ip4ReleaseIgmp (Ip4Service *Service);

// ---- Reassembly -----------------------------------------------------------------------------

constexpr UINT32 IP4_ASSEMLE_HASH_SIZE   = 31;
constexpr UINT32 IP4_FRAGMENT_LIFE       = 120;
// Bounds of the reassembly table: past them the oldest unfinished datagram is dropped.
constexpr UINT32 IP4_REASSEMBLY_MAX_QUEUES    = 64;
constexpr UINT32 IP4_REASSEMBLY_MAX_FRAGMENTS = 256;

struct Ip4FragmentQueue {
  LIST_ENTRY     Link;      // in its bucket
  LIST_ENTRY     AgeLink;   // in the table's creation order
  UINT32         Dst;
  UINT32         Src;
  UINT16         Id;
  UINT8          Protocol;
  INTN           TotalLen;
  INTN           CurLen;
  UINT32         FragmentCount;
  LIST_ENTRY     Fragments;
  IP4_HEAD      *Head;
  Ip4PacketInfo  Info;
  UINT32         Life;
};

struct Ip4ReassemblyTable {
  LIST_ENTRY  Bucket[IP4_ASSEMLE_HASH_SIZE];
  LIST_ENTRY  Age;              // queues, the oldest first
  UINT32      QueueCount;
  UINT32      FragmentCount;    // fragments held by every queue
};

VOID       Ip4InitReassembly (Ip4ReassemblyTable *Table);
VOID       Ip4FlushReassembly (Ip4ReassemblyTable *Table);
VOID       Ip4ReassemblyTicking (Ip4ReassemblyTable *Table);
EFI_STATUS Ip4CheckAndReassemble (Ip4Service *Service, NetBuf **Packet, UINT8 *Header, UINT8 *Options,
                                  UINT32 OptionsLength, UINT32 Flag);
VOID       Ip4TrimFragment (NetBuf *Packet, INTN Start, INTN End);

// ---- Children -------------------------------------------------------------------------------

struct Ip4TxWrap {
  Ip4Child                  *Child;
  EFI_IP4_COMPLETION_TOKEN  *Token;
  EFI_EVENT                  IpSecRecycleSignal;
  NetBuf                    *Packet;
  BOOLEAN                    Sent;
  INTN                       Life;
};

struct Ip4RxWrap {
  LIST_ENTRY            Link;
  Ip4Child             *Child;
  NetBuf               *Packet;
  EFI_IP4_RECEIVE_DATA  RxData;   // FragmentTable grows past the record
};

enum : INTN { IP4_STATE_UNCONFIGED = 0, IP4_STATE_CONFIGED = 1 };

// Datagrams a child keeps for receive tokens it has not posted yet; past it the oldest goes.
constexpr UINT32 IP4_CHILD_MAX_QUEUED = 64;

struct Ip4Child {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', '4', 'P');
  UINT32               Signature;
  EFI_IP4_PROTOCOL     Protocol;
  EFI_HANDLE           Handle;
  INTN                 State;
  BOOLEAN              InDestroy;
  Ip4Service          *Service;
  LIST_ENTRY           Link;
  NetMap               RxTokens;
  NetMap               TxTokens;
  LIST_ENTRY           Received;
  LIST_ENTRY           Delivered;
  TplLock              RecycleLock;
  Ip4Interface        *Interface;
  LIST_ENTRY           AddrLink;
  Ip4RouteTable       *RouteTable;
  EFI_IP4_ROUTE_TABLE *EfiRouteTable;
  UINT32               EfiRouteCount;
  UINT32              *Groups;      // network order
  UINT32               GroupCount;
  EFI_IP4_CONFIG_DATA  ConfigData;
};

VOID       Ip4InitChild (Ip4Service *Service, Ip4Child *Child);
EFI_STATUS Ip4ReleaseChild (Ip4Child *Child);
EFI_STATUS Ip4CancelTokens (Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token);
EFI_STATUS Ip4ChildDeliver (Ip4Child *Child);
VOID       Ip4ChildTicking (Ip4Child *Child);
BOOLEAN    Ip4ChildHasMapping (Ip4Child *Child);
EFI_STATUS Ip4ChildEnqueue (Ip4Child *Child, IP4_HEAD *Head, NetBuf *Packet, UINT8 *Options, UINT32 OptionsLength);
BOOLEAN    Ip4ChildAccepts (Ip4Child *Child, IP4_HEAD *Head, NetBuf *Packet, INTN CastType);
extern const EFI_IP4_ICMP_TYPE mIp4SupportedIcmp[23];

// ---- Configuration --------------------------------------------------------------------------

struct Ip4Config2Record;
typedef EFI_STATUS (*IP4_CONFIG2_SET_DATA) (Ip4Config2Record *Record, UINTN DataSize, VOID *Data);
typedef EFI_STATUS (*IP4_CONFIG2_GET_DATA) (Ip4Config2Record *Record, UINTN *DataSize, VOID *Data);

constexpr UINT8 DATA_ATTRIB_SIZE_FIXED = 0x1;
constexpr UINT8 DATA_ATTRIB_VOLATILE   = 0x2;

struct Ip4ConfigDataItem {
  IP4_CONFIG2_SET_DATA  SetData;
  IP4_CONFIG2_GET_DATA  GetData;
  EFI_STATUS            Status;
  UINT8                 Attribute;
  NetMap                EventMap;
  VOID                 *Data;
  UINTN                 DataSize;
};

struct Ip4Config2Record {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', 'C', '2');
  UINT32                          Signature;
  BOOLEAN                         Configured;
  LIST_ENTRY                      Link;
  UINT16                          IfIndex;
  EFI_IP4_CONFIG2_PROTOCOL        Protocol;
  EFI_IP4_CONFIG2_INTERFACE_INFO  InterfaceInfo;
  EFI_IP4_CONFIG2_POLICY          Policy;
  Ip4ConfigDataItem               DataItem[Ip4Config2DataTypeMaximum];
  EFI_EVENT                       DhcpServiceEvent;
  VOID                           *DhcpServiceRegistration;
  EFI_HANDLE                      DhcpChild;
  EFI_DHCP4_PROTOCOL             *Dhcp;
  BOOLEAN                         DhcpSuccess;
  EFI_EVENT                       DhcpDoneEvent;
  Ip4FormContext                  Form;
  Ip4FormSettings                 FormSettings;
};

EFI_STATUS Ip4Config2InitRecord (Ip4Service *Service);
VOID       Ip4Config2ReleaseRecord (Ip4Config2Record *Record);
EFI_STATUS Ip4ApplyDefaultAddress (Ip4Service *Service, UINT32 Address, UINT32 SubnetMask);
EFI_STATUS Ip4StartDhcp (Ip4Config2Record *Record);
EFI_STATUS Ip4StopDhcp (Ip4Config2Record *Record);
EFI_STATUS Ip4LoadConfigVariable (const CHAR16 *Name, Ip4Config2Record *Record);
EFI_STATUS Ip4SaveConfigVariable (const CHAR16 *Name, Ip4Config2Record *Record);
// Empties the three address items, in memory only: a stored configuration that cannot be applied.
VOID       Ip4Config2ResetToDefaults (Ip4Config2Record *Record);
// Builds a new default interface and route table, then replaces the old ones (kept on failure).
EFI_STATUS Ip4ReplaceDefaultInterface (Ip4Service *Service);

// ---- Service --------------------------------------------------------------------------------

enum : INTN { IP4_SERVICE_UNSTARTED = 0, IP4_SERVICE_STARTED, IP4_SERVICE_CONFIGED, IP4_SERVICE_DESTROY };

constexpr UINT32 IP4_IPSEC_OVERHEAD = 54;

struct Ip4Service {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'P', '4', 'S');
  UINT32                           Signature;
  EFI_SERVICE_BINDING_PROTOCOL     ServiceBinding;
  INTN                             State;
  UINTN                            ChildCount;
  LIST_ENTRY                       Children;
  LIST_ENTRY                       Interfaces;
  Ip4Interface                    *DefaultInterface;
  Ip4RouteTable                   *DefaultRouteTable;
  Ip4ReassemblyTable               Reassembly;
  INTN                             IgmpV1QuerierTicks;
  LIST_ENTRY                       IgmpGroups;
  EFI_HANDLE                       Image;
  EFI_HANDLE                       Controller;
  EFI_HANDLE                       MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL    *Mnp;
  EFI_MANAGED_NETWORK_CONFIG_DATA  MnpConfig;
  EFI_SIMPLE_NETWORK_MODE          SnpMode;
  EFI_EVENT                        SecondTimer;
  EFI_EVENT                        MediaCheckTimer;
  EFI_EVENT                        ReconfigureEvent;
  BOOLEAN                          ReconfigurePending;
  BOOLEAN                          MediaPresent;
  Ip4Config2Record                 Config;
  CHAR16                          *MacText;
  UINT32                           MaxPacketSize;
  UINT32                           BaseMaxPacketSize;
};

inline Ip4Service *Ip4ServiceFromConfig (Ip4Config2Record *Record) { return BASE_CR (Record, Ip4Service, Config); }

extern EFI_DRIVER_BINDING_PROTOCOL  gIp4DriverBinding;
extern EFI_IPSEC2_PROTOCOL         *mIpSec;
extern BOOLEAN                      mIp4IpSecPresent;
extern UINT16                       mIp4NextId;
extern LIST_ENTRY                   mIp4Config2Records;

EFI_STATUS EFIAPI Ip4DriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI Ip4DriverBindingSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI Ip4DriverBindingStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI Ip4DriverBindingStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                        UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer);
VOID EFIAPI       Ip4OnSecondTick (EFI_EVENT Event, VOID *Context);
VOID EFIAPI       Ip4OnMediaCheck (EFI_EVENT Event, VOID *Context);
UINT16            Ip4SeedIdentification ();

// ---- Output, input, ICMP ---------------------------------------------------------------------

EFI_STATUS Ip4SendDatagram (Ip4Service *Service, Ip4Child *Child, NetBuf *Packet, IP4_HEAD *Head, UINT8 *Options,
                            UINT32 OptionsLength, UINT32 Gateway, IP4_FRAME_CALLBACK CallBack, VOID *Context);
EFI_STATUS Ip4AddHeader (NetBuf *Packet, IP4_HEAD *Head, UINT8 *Options, UINT32 OptionsLength);
VOID       Ip4OnSystemPacketSent (Ip4Child *Child, NetBuf *Packet, EFI_STATUS Status, UINT32 Flag, VOID *Context);
BOOLEAN    Ip4IsPacketOrFragment (Ip4FrameSendToken *Token, VOID *Context);

VOID       Ip4OnDatagramArrival (Ip4Child *Child, NetBuf *Packet, EFI_STATUS IoStatus, UINT32 Flag, VOID *Context);
EFI_STATUS Ip4DeliverToChildren (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet, UINT8 *Options,
                                 UINT32 OptionsLength);
EFI_STATUS Ip4ApplyIpSec (Ip4Service *Service, IP4_HEAD **Head, NetBuf **Packet, UINT8 **Options,
                          UINT32 *OptionsLength, EFI_IPSEC_TRAFFIC_DIR Direction, VOID *TxWrap);

VOID Ip4IcmpHandle (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet);
// ICMP class of a type: 0 invalid, 1 query, 2 error.
enum : INTN { ICMP_INVALID_MESSAGE = 0, ICMP_QUERY_MESSAGE = 1, ICMP_ERROR_MESSAGE = 2 };
INTN Ip4IcmpClass (UINT8 Type);

// ---- Options and addresses ---------------------------------------------------------------------

BOOLEAN       Ip4OptionsValid (const UINT8 *Options, UINT32 Length, BOOLEAN Received);
EFI_STATUS    Ip4CopyOptions (const UINT8 *Options, UINT32 Length, BOOLEAN FirstFragment, UINT8 *Buffer,
                              UINT32 *BufferLength);
BOOLEAN       Ip4IsValidStation (UINT32 Address, UINT32 Netmask);
IP4_HEAD     *Ip4HeaderToHost (IP4_HEAD *Header);
EFI_STATUS    Ip4MulticastMac (EFI_MANAGED_NETWORK_PROTOCOL *Mnp, UINT32 Group, EFI_MAC_ADDRESS *Mac);
Ip4Interface *Ip4FindSubnetInterface (Ip4Service *Service, UINT32 Address);
Ip4Interface *Ip4FindAddressInterface (Ip4Service *Service, UINT32 Address);
INTN          Ip4ClassifyOnInterface (UINT32 Destination, Ip4Interface *Interface);
INTN          Ip4ServiceCastType (Ip4Service *Service, UINT32 Dst, UINT32 Src);

// Iterates a list whose entries may be unlinked inside the body.
#define IP4_LIST_FOR_EACH_SAFE(Entry, Next, Head)                                   \
  for ((Entry) = (Head)->ForwardLink, (Next) = (Entry)->ForwardLink; (Entry) != (Head); \
       (Entry) = (Next), (Next) = (Entry)->ForwardLink)
#define IP4_LIST_FOR_EACH(Entry, Head) for ((Entry) = (Head)->ForwardLink; (Entry) != (Head); (Entry) = (Entry)->ForwardLink)
