// The network support library every network driver of the suite links: reference-counted packet
// buffers over shared storage and their queues, a key/value map, checksums and IPv4 address
// tests, service children, MAC and VLAN lookup, media detection, deferred calls, the default
// unload, and a few general routines the drivers share.
#pragma once

#include <Uefi.h>

#include <Protocol/Dpc.h>
#include <Protocol/ManagedNetwork.h>
#include <hii/UefiUtilityLib.h>   // TplLock
#include <support/base/BaseLib.h>

// ---- Packet buffers ----------------------------------------------------------------------------

constexpr UINT32 NET_BUF_SIGNATURE       = 0x6675626E;   // "nbuf"
constexpr UINT32 NET_VECTOR_SIGNATURE    = 0x6365766E;   // "nvec"
constexpr UINT32 NET_QUE_SIGNATURE       = 0x7571626E;   // "nbqu"
constexpr UINT32 NET_VECTOR_OWN_FIRST    = 0x01;         // block 0 was allocated by the vector
constexpr UINTN  NET_PROTO_DATA          = 64;

typedef VOID (EFIAPI *NET_VECTOR_EXT_FREE) (VOID *Arg);

struct NetBlock {
  UINT32  Len;
  UINT8  *Bulk;
};

// Storage shared by every buffer whose block operations point into it.
struct NetVector {
  UINT32               Signature;    // NET_VECTOR_SIGNATURE
  INTN                 RefCnt;       // buffers using it
  NET_VECTOR_EXT_FREE  Free;         // set: the storage is someone else's, given back through it
  VOID                *Arg;
  UINT32               Flag;         // NET_VECTOR_OWN_FIRST
  UINT32               Len;          // bytes of storage, head room included
  UINT32               BlockCount;
  NetBlock             Block[1];     // BlockCount entries
};

// One window of data: BlockHead <= Head <= Tail <= BlockTail.
struct NetBlockOp {
  UINT8   *BlockHead;
  UINT8   *BlockTail;
  UINT8   *Head;
  UINT8   *Tail;
  UINT32   Size;        // Tail - Head
};

// An external piece of data.
struct NetFragment {
  UINT32  Len;
  UINT8  *Bulk;
};

struct IP4_HEAD;
struct EFI_IP6_HEADER;
struct TCP_HEAD;
struct EFI_UDP_HEADER;

union NET_IP_HEAD {
  UINT8           *Bytes;
  IP4_HEAD        *Ip4;
  EFI_IP6_HEADER  *Ip6;
};

union NET_TRANSPORT_HEAD {
  UINT8           *Bytes;
  TCP_HEAD        *Tcp;
  EFI_UDP_HEADER  *Udp;
};

struct NetBuf {
  UINT32              Signature;               // NET_BUF_SIGNATURE
  INTN                RefCnt;                  // owners of this shell
  LIST_ENTRY          List;                    // on a list or a queue
  NET_IP_HEAD         Ip;                      // network-layer header in the data
  NET_TRANSPORT_HEAD  Transport;               // transport-layer header in the data
  UINT8               TransportHeader[8];      // not copied by clone, duplicate or fragment
  alignas (8) UINT8   ProtocolData[NET_PROTO_DATA];
  NetVector          *Vector;
  UINT32              BlockOpNum;              // at least 1
  UINT32              TotalSize;               // sum of the entries' Size
  NetBlockOp          BlockOp[1];              // BlockOpNum entries
};

struct NetBufQueue {
  UINT32      Signature;   // NET_QUE_SIGNATURE
  INTN        RefCnt;
  LIST_ENTRY  List;
  LIST_ENTRY  BufList;     // NetBuf through their List
  UINT32      BufSize;     // sum of the queued buffers' TotalSize
  UINT32      BufNum;
};

// The buffer whose List is Entry (signature checked).
NetBuf *NetBufFromListEntry (LIST_ENTRY *Entry);

NetBuf *NetBufAllocateShell (UINT32 BlockCount, UINT32 BlockOpNum);
NetBuf *NetBufCreate (UINT32 Len);
INTN    NetBufRelease (NetBuf *Nbuf);   // the remaining count
VOID    NetVectorRelease (NetVector *Vector);
VOID EFIAPI NetBufFragmentFree (VOID *Arg);
VOID    NetBufFreeList (LIST_ENTRY *Head);

VOID    NetBufReserveHead (NetBuf *Nbuf, UINT32 Len);
UINT8  *NetBufExtend (NetBuf *Nbuf, UINT32 Len, BOOLEAN FromHead);
UINT32  NetBufTrimBytes (NetBuf *Nbuf, UINT32 Len, BOOLEAN FromHead);
UINT8  *NetBufGetBytePointer (NetBuf *Nbuf, UINT32 Offset, UINT32 *Index);
VOID    NetBufPointBlockOp (NetBuf *Nbuf, UINT8 *Bulk, UINT32 Len, UINT32 Index);
VOID    NetBufBindBlock (NetBuf *Nbuf, UINT8 *Bulk, UINT32 Len, UINT32 Index);

NetBuf    *NetBufFromFragments (NetFragment *ExtFragment, UINT32 ExtNum, UINT32 HeadSpace, UINT32 HeadLen,
                                NET_VECTOR_EXT_FREE ExtFree, VOID *Arg);
EFI_STATUS NetBufListFragments (NetBuf *Nbuf, NetFragment *ExtFragment, UINT32 *ExtNum);
// One buffer over the data of every buffer on BufList, nothing copied. BufList must be a pool
// list head (Arg, as callers pass it): the new buffer releases its buffers and frees it.
NetBuf    *NetBufFromBufferList (LIST_ENTRY *BufList, VOID *Arg);

NetBuf *NetBufClone (NetBuf *Nbuf);
NetBuf *NetBufGetFragment (NetBuf *Nbuf, UINT32 Offset, UINT32 Len, UINT32 HeadSpace);
UINT32  NetBufCopyPrefix (NetBuf *Nbuf, UINT32 Offset, UINT32 Len, UINT8 *Dest);
NetBuf *NetBufCopyWithHeadroom (NetBuf *Nbuf, UINT32 HeadSpace);

UINT16 NetBufOnesSum (NetBuf *Nbuf);

VOID   NetBufQueueInit (NetBufQueue *NbufQue);
VOID   NetBufQueueAppend (NetBufQueue *NbufQue, NetBuf *Nbuf);
UINT32 NetBufQueueCopy (NetBufQueue *NbufQue, UINT32 Len, UINT8 *Dest);
VOID   NetBufQueueFlush (NetBufQueue *NbufQue);

// ---- Map ---------------------------------------------------------------------------------------

struct NetMapItem {
  LIST_ENTRY  Link;
  VOID       *Key;
  VOID       *Value;
};

struct NetMap {
  LIST_ENTRY  Used;       // live items in insertion order
  LIST_ENTRY  Recycled;   // free items kept for reuse
  UINTN       Count;
};

typedef EFI_STATUS (EFIAPI *NET_MAP_CALLBACK) (NetMap *Map, NetMapItem *Item, VOID *Arg);

VOID        NetMapSetup (NetMap *Map);
VOID        NetMapRelease (NetMap *Map);
BOOLEAN     NetMapIsVacant (const NetMap *Map);
BOOLEAN     NetItemInMap (NetMap *Map, NetMapItem *Item);
EFI_STATUS  NetMapAppend (NetMap *Map, VOID *Key, VOID *Value);
NetMapItem *NetMapLookupKey (NetMap *Map, VOID *Key);
VOID       *NetMapDropItem (NetMap *Map, NetMapItem *Item);
EFI_STATUS  NetMapForEach (NetMap *Map, NET_MAP_CALLBACK CallBack, VOID *Arg);

// ---- Checksums and addresses (host byte order) --------------------------------------------------

enum : INTN { IP4_ADDR_CLASSA = 1, IP4_ADDR_CLASSB, IP4_ADDR_CLASSC, IP4_ADDR_CLASSD, IP4_ADDR_CLASSE };

UINT16  NetBytesOnesSum (const UINT8 *Bulk, UINT32 Len);
UINT16  NetAddChecksum (UINT16 Checksum1, UINT16 Checksum2);
INTN    NetIp4AddressClass (UINT32 Address);
INTN    NetMaskToPrefixLength (UINT32 NetMask);   // 33: not contiguous
BOOLEAN NetIp4IsHostAddress (UINT32 Ip, UINT32 NetMask);
extern const UINT32 gNetIp4ContiguousMask[33];

EFI_STATUS NetLibAsciiStrToIp4 (const CHAR8 *String, EFI_IPv4_ADDRESS *Ip4Address);
EFI_STATUS NetLibAsciiStrToIp6 (const CHAR8 *String, EFI_IPv6_ADDRESS *Ip6Address);

// ---- Service handles and children --------------------------------------------------------------

EFI_STATUS NetLibCreateChild (EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid,
                              EFI_HANDLE *ChildHandle);
EFI_STATUS NetLibDestroyChild (EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid,
                               EFI_HANDLE ChildHandle);
// A service binding's child: Interface installed under Guid on *ChildHandle (a new handle when
// NULL), then Parent's ParentGuid opened BY_CHILD_CONTROLLER from it for Image, so the driver model
// sees the relation; on failure the interface is taken off again. NetLibUninstallChild undoes it,
// leaving both as they were when the uninstall fails.
EFI_STATUS NetLibInstallChild (EFI_HANDLE Parent, EFI_GUID *ParentGuid, EFI_HANDLE Image, EFI_GUID *Guid,
                               VOID *Interface, EFI_HANDLE *ChildHandle);
EFI_STATUS NetLibUninstallChild (EFI_HANDLE Parent, EFI_GUID *ParentGuid, EFI_HANDLE Image, EFI_GUID *Guid,
                                 VOID *Interface, EFI_HANDLE ChildHandle);
// A driver's managed-network child of Controller: made, opened BY_DRIVER for Image, configured
// for frames of EtherType ProtocolType to the stations of Receive (NET_MNP_RECEIVE_* flags) and
// its mode read. On failure what was made is left in *MnpChild and *Mnp (NULL when not opened)
// for the caller's clean-up.
enum NET_MNP_RECEIVE : UINT32 {
  NET_MNP_RECEIVE_UNICAST   = 1,
  NET_MNP_RECEIVE_MULTICAST = 2,
  NET_MNP_RECEIVE_BROADCAST = 4,
};
EFI_STATUS NetLibOpenManagedNetwork (EFI_HANDLE Controller, EFI_HANDLE Image, UINT16 ProtocolType, UINT32 Receive,
                                     EFI_HANDLE *MnpChild, EFI_MANAGED_NETWORK_PROTOCOL **Mnp,
                                     EFI_SIMPLE_NETWORK_MODE *Mode);
EFI_HANDLE NetLibFindNicHandle (EFI_HANDLE Handle, EFI_GUID *ProtocolGuid);
EFI_STATUS NetLibReadMacAddress (EFI_HANDLE ServiceHandle, EFI_MAC_ADDRESS *MacAddress, UINTN *AddressSize);
UINT16     NetLibFindVlanId (EFI_HANDLE ServiceHandle);
EFI_STATUS NetLibFormatMacString (EFI_HANDLE ServiceHandle, CHAR16 **MacString);
EFI_STATUS NetLibDetectMediaWaitTimeout (EFI_HANDLE ServiceHandle, UINT64 Timeout, EFI_STATUS *MediaState);
EFI_STATUS EFIAPI NetLibDefaultUnload (EFI_HANDLE ImageHandle);

constexpr UINT64 NET_MEDIA_DETECT_INTERVAL = 1000000;   // 100 ms in 100 ns units

// ---- Lists ---------------------------------------------------------------------------------------

VOID        NetListLinkBefore (LIST_ENTRY *PostEntry, LIST_ENTRY *NewEntry);
LIST_ENTRY *NetListRemoveHead (LIST_ENTRY *Head);

// ---- Deferred calls ------------------------------------------------------------------------------

// Locates the platform's deferred-call protocol; the image's entry calls it first.
EFI_STATUS NetLibInitializeDpc ();
EFI_STATUS QueueDpc (EFI_TPL DpcTpl, EFI_DPC_PROCEDURE DpcProcedure, VOID *DpcContext);
EFI_STATUS DeferredCallDispatch ();

// ---- General routines ------------------------------------------------------------------------------

struct EFI_UNICODE_STRING_TABLE {
  CHAR8   *Language;
  CHAR16  *UnicodeString;
};

// A callback-level event told of every installation of ProtocolGuid, signalled once at creation so
// it also sees the instances installed before.
EFI_EVENT  CreateProtocolNotifyEvent (EFI_GUID *ProtocolGuid, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                      VOID **Registration);
EFI_STATUS TplLockTryAcquire (TplLock *Lock);
EFI_STATUS FreeLanguageStringTable (EFI_UNICODE_STRING_TABLE *Table);
EFI_STATUS UnicodeHexToStringS (CHAR16 *Buffer, UINTN BufferSize, UINT64 Value, UINTN Width);
