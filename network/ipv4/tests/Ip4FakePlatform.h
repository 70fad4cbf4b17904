// The platform below Dovrik, faked for its tests on the hosted core: a managed network that
// records transmitted frames and lets a test inject received ones, an ARP service with a
// scripted cache, a deferred-call queue, an in-memory variable store and a scripted DHCP4.
// The driver itself is the real one, started through its driver binding.
#pragma once

#include <network/ipv4/Ip4Impl.h>

#include <Protocol/DevicePath.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

// A property of the fakes' callers that must hold (a fuzz target reports it as a crash).
#define IP4_FAKE_CHECK(Condition) \
  do {                            \
    if (!(Condition)) {           \
      __builtin_trap ();          \
    }                             \
  } while (0)

namespace ip4test {

using Bytes = std::vector<UINT8>;

// Packs the octets in host order with A on top, so Addr (127, 10, 0, 1) is 0x7F0A0001. The casts
// matter: a UINT8 promotes to int, and shifting 128 or more by 24 would reach its sign bit.
constexpr UINT32 Addr (UINT8 A, UINT8 B, UINT8 C, UINT8 D) {
  return ((UINT32)A << 24) | ((UINT32)B << 16) | ((UINT32)C << 8) | D;
}
inline EFI_IPv4_ADDRESS Efi (UINT32 Host) { return Ip4ToEfi (Host); }

// Ones-complement checksum of a byte string, as the wire wants it.
inline UINT16 WireChecksum (const UINT8 *Data, size_t Size) {
  // Carries pile up in the upper half of a 32-bit sum and are folded in at the end. For the bytes
  // 45 00 00 1C the sum is 0x4500 + 0x001C = 0x451C, and the result is 0xBAE3.
  UINT32 Sum = 0;
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Sum += ((UINT32)Data[Index] << 8) | Data[Index + 1];
  }
  // An odd last byte counts as the high half of a word padded with zero: 01 02 03 sums as 0x0102 +
  // 0x0300.
  if (Size % 2 != 0) {
    Sum += (UINT32)Data[Size - 1] << 8;
  }
  // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000 and then 0x0001.
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)~Sum;
}

struct DatagramSpec {
  UINT32  Src      = Addr (127, 10, 0, 1);
  UINT32  Dst      = Addr (127, 10, 0, 2);
  UINT8   Protocol = 17;
  UINT16  Id       = 0x1234;
  UINT16  Fragment = 0;     // flags and offset in 8-byte units
  UINT8   Ttl      = 64;
  Bytes   Options;
  Bytes   Payload;
  // Signed and wider than the 16-bit field, so that any field value, 0 included, can be forced
  // while a negative number still means computed.
  INT32   Checksum = -1;    // -1: the correct one
  INT32   TotalLength = -1; // -1: the correct one
};

// One IPv4 datagram on the wire (network order).
inline Bytes BuildDatagram (const DatagramSpec &Spec) {
  // Options must come padded to a multiple of 4 and hold at most 40 bytes, because the header
  // length is stored in words in a 4-bit field. Four option bytes give 24 / 4 = 6 and a first byte
  // of 0x46.
  size_t HeadLen = 20 + Spec.Options.size ();
  Bytes  Out (HeadLen + Spec.Payload.size ());
  // An override alters the length field alone; the buffer keeps its real size, which is how a
  // datagram can claim more or less than it carries.
  UINT16 Total = Spec.TotalLength >= 0 ? (UINT16)Spec.TotalLength : (UINT16)Out.size ();
  Out[0] = (UINT8)(0x40 | (HeadLen / 4));
  Out[2] = (UINT8)(Total >> 8);
  Out[3] = (UINT8)Total;
  Out[4] = (UINT8)(Spec.Id >> 8);
  Out[5] = (UINT8)Spec.Id;
  Out[6] = (UINT8)(Spec.Fragment >> 8);
  Out[7] = (UINT8)Spec.Fragment;
  Out[8] = Spec.Ttl;
  Out[9] = Spec.Protocol;
  for (int Index = 0; Index < 4; Index++) {
    Out[12 + Index] = (UINT8)(Spec.Src >> (24 - 8 * Index));
    Out[16 + Index] = (UINT8)(Spec.Dst >> (24 - 8 * Index));
  }
  std::copy (Spec.Options.begin (), Spec.Options.end (), Out.begin () + 20);
  std::copy (Spec.Payload.begin (), Spec.Payload.end (), Out.begin () + HeadLen);
  // Summed last, over the finished header only. Bytes 10 and 11 are still zero from the vector's
  // construction, as the checksum rule requires; writing them earlier would spoil the sum.
  UINT16 Sum = Spec.Checksum >= 0 ? (UINT16)Spec.Checksum : WireChecksum (Out.data (), HeadLen);
  Out[10] = (UINT8)(Sum >> 8);
  Out[11] = (UINT8)Sum;
  return Out;
}

// An ICMP message with its checksum (or a given one).
inline Bytes Icmp (UINT8 Type, UINT8 Code, Bytes Body, INT32 Checksum = -1) {
  Bytes Out = { Type, Code, 0, 0 };
  Out.insert (Out.end (), Body.begin (), Body.end ());
  // The sum covers header and body while bytes 2 and 3 are zero. Body starts at offset 4, so it
  // must supply the rest of the ICMP header too: Icmp (8, 0, {0, 1, 0, 2}) sums to 0x0803 and
  // stores 0xF7FC.
  UINT16 Sum = Checksum >= 0 ? (UINT16)Checksum : WireChecksum (Out.data (), Out.size ());
  Out[2] = (UINT8)(Sum >> 8);
  Out[3] = (UINT8)Sum;
  return Out;
}

// No bounds check: At + 1 must lie inside Data, and for Be32 At + 3.
inline UINT16 Be16 (const Bytes &Data, size_t At) { return (UINT16)((Data[At] << 8) | Data[At + 1]); }
inline UINT32 Be32 (const Bytes &Data, size_t At) { return ((UINT32)Be16 (Data, At) << 16) | Be16 (Data, At + 2); }

struct SentFrame {
  EFI_MAC_ADDRESS Dst;
  Bytes           Data;
};

// RxData.PacketData points into Data, so Data must not be resized while the driver holds the
// frame. FakeInject allocates it and FakeRecycle deletes it.
struct RxFrame {
  EFI_MANAGED_NETWORK_RECEIVE_DATA RxData = {};
  Bytes                            Data;
};

// Arp is embedded, not pointed to, so that ArpChildOf can get from the protocol pointer a caller
// passes back to the child around it.
struct FakeArpChild {
  EFI_ARP_PROTOCOL Arp = {};
  UINT32           Station = 0;   // host order
  bool             Configured = false;
};

struct FakePlatform;
// The fakes reach their state through this pointer, since calls such as GetVariable carry no
// context of their own. It must be set before any of them runs, and one source file has to define
// it.
extern FakePlatform *gPlatform;

// Everything below the driver, for one controller.
struct FakePlatform {
  // Managed network.
  EFI_MANAGED_NETWORK_PROTOCOL                        Mnp = {};
  EFI_SERVICE_BINDING_PROTOCOL                        MnpBinding = {};
  EFI_SIMPLE_NETWORK_MODE                             Mode = {};
  EFI_MANAGED_NETWORK_CONFIG_DATA                     MnpConfig = {};
  std::vector<SentFrame>                              Sent;
  // Tokens accepted but not yet signalled, oldest first. They leave through FakePump or MnpCancel.
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *>  PendingTx;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN               *RxToken = nullptr;
  // Receives displaced from RxToken by a later one. They are not moved back when that slot
  // empties; MnpCancel takes them out.
  std::vector<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *> OtherRx;
  // Frames handed to the driver and not yet recycled. A test can expect this to be empty once the
  // driver has let go of its packets.
  std::vector<RxFrame *>                              RxOutstanding;
  int                                                 RxRecycled = 0;
  std::vector<std::string>                            GroupCalls;
  int                                                 MnpChildren = 0;
  // When false, FakePump leaves PendingTx alone, which lets a test hold transmits in flight, for
  // instance to cancel them.
  bool                                                AutoCompleteTx = true;
  EFI_STATUS                                          TransmitStatus = EFI_SUCCESS;
  // ARP.
  EFI_SERVICE_BINDING_PROTOCOL                        ArpBinding = {};
  std::map<UINT32, UINT8>                             ArpCache;   // host order -> last MAC byte
  struct PendingArp {
    FakeArpChild    *Child;
    UINT32           Target;
    EFI_EVENT        Event;
    // The requester's own buffer, to be filled before Event is signalled. It is dropped with the
    // entry on cancel or when the child is destroyed.
    EFI_MAC_ADDRESS *Mac;
  };
  std::vector<PendingArp>                             ArpPending;
  // Counts requests that had to wait; cache hits and lookups without an event are left out.
  int                                                 ArpRequests = 0;
  int                                                 ArpChildren = 0;
  // DPC.
  EFI_DPC_PROTOCOL                                    Dpc = {};
  std::deque<std::pair<EFI_DPC_PROCEDURE, VOID *>>    DpcQueue;
  // Variables.
  std::map<std::u16string, Bytes>                     Variables;
  int                                                 VariableWrites = 0;

  EFI_HANDLE Controller = nullptr;
};

inline const UINT8 kMac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };

inline EFI_MAC_ADDRESS PeerMac (UINT8 Last) {
  EFI_MAC_ADDRESS Mac = {};
  UINT8 Bytes[6] = { 0x02, 0, 0, 0, 0, Last };
  memcpy (Mac.Addr, Bytes, 6);
  return Mac;
}

// ---- Deferred calls ----
inline EFI_STATUS EFIAPI DpcQueue (EFI_DPC_PROTOCOL *, EFI_TPL, EFI_DPC_PROCEDURE Procedure, VOID *Context) {
  // The requested TPL is ignored: calls run in queue order at the caller's level when dispatched.
  gPlatform->DpcQueue.emplace_back (Procedure, Context);
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI DpcDispatch (EFI_DPC_PROTOCOL *) {
  bool Ran = false;
  // Each entry is copied and popped before it runs, since a procedure may queue more calls, which
  // then run in this same dispatch. The bound ends a procedure that keeps requeueing itself.
  for (int Round = 0; Round < 100000 && !gPlatform->DpcQueue.empty (); Round++) {
    auto Call = gPlatform->DpcQueue.front ();
    gPlatform->DpcQueue.pop_front ();
    Call.first (Call.second);
    Ran = true;
  }
  return Ran ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// ---- Managed network ----
inline EFI_STATUS EFIAPI MnpGetModeData (MNP_THIS, EFI_MANAGED_NETWORK_CONFIG_DATA *Config, EFI_SIMPLE_NETWORK_MODE *Mode) {
  if (Config != nullptr) {
    *Config = gPlatform->MnpConfig;
  }
  if (Mode != nullptr) {
    *Mode = gPlatform->Mode;
  }
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI MnpConfigure (MNP_THIS, EFI_MANAGED_NETWORK_CONFIG_DATA *Config) {
  if (Config != nullptr) {
    gPlatform->MnpConfig = *Config;
  }
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI MnpMcastIpToMac (MNP_THIS, BOOLEAN, EFI_IP_ADDRESS *Ip, EFI_MAC_ADDRESS *Mac) {
  ZeroMem (Mac, sizeof (*Mac));
  UINT8 Bytes[6] = { 0x01, 0x00, 0x5E, (UINT8)(Ip->v4.Addr[1] & 0x7F), Ip->v4.Addr[2], Ip->v4.Addr[3] };
  memcpy (Mac->Addr, Bytes, 6);
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI MnpGroups (MNP_THIS, BOOLEAN Join, EFI_MAC_ADDRESS *Mac) {
  char Text[32];
  snprintf (Text, sizeof (Text), "%s %02x:%02x:%02x", Join ? "join" : "leave", Mac->Addr[3], Mac->Addr[4], Mac->Addr[5]);
  gPlatform->GroupCalls.push_back (Text);
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI MnpTransmit (MNP_THIS, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  // A scripted failure returns before anything is recorded: the frame does not appear in Sent and
  // the token is neither queued nor signalled.
  if (gPlatform->TransmitStatus != EFI_SUCCESS) {
    return gPlatform->TransmitStatus;
  }
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  SentFrame Frame;
  Frame.Dst = *TxData->DestinationAddress;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    auto *Data = (UINT8 *)TxData->FragmentTable[Index].FragmentBuffer;
    Frame.Data.insert (Frame.Data.end (), Data, Data + TxData->FragmentTable[Index].FragmentLength);
  }
  // The fragments must add up to the announced length: a 20-byte header and 8 bytes of payload
  // need a DataLength of 28.
  IP4_FAKE_CHECK (Frame.Data.size () == TxData->DataLength);
  gPlatform->Sent.push_back (Frame);
  // Queued, not signalled, so completion arrives after this call has returned, as with a real
  // asynchronous send.
  gPlatform->PendingTx.push_back (Token);
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI MnpReceive (MNP_THIS, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  // With several controllers the last one posted is the one frames go to.
  if (gPlatform->RxToken != nullptr) {
    gPlatform->OtherRx.push_back (gPlatform->RxToken);
  }
  gPlatform->RxToken = Token;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI MnpCancel (MNP_THIS, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  if (Token != nullptr && Token == gPlatform->RxToken) {
    // Unlinked before the signal, because the event's handler may post a new receive into this
    // slot, and clearing it afterwards would lose that one.
    gPlatform->RxToken = nullptr;
    Token->Status = EFI_ABORTED;
    Token->Packet.RxData = nullptr;
    gBS->SignalEvent (Token->Event);
    return EFI_SUCCESS;
  }
  for (auto It = gPlatform->OtherRx.begin (); It != gPlatform->OtherRx.end (); ++It) {
    if (*It == Token) {
      gPlatform->OtherRx.erase (It);
      Token->Status = EFI_ABORTED;
      Token->Packet.RxData = nullptr;
      gBS->SignalEvent (Token->Event);
      return EFI_SUCCESS;
    }
  }
  // Cancelling a transmit aborts its token but leaves the frame in Sent, where it was recorded on
  // acceptance.
  for (auto It = gPlatform->PendingTx.begin (); It != gPlatform->PendingTx.end (); ++It) {
    if (*It == Token) {
      gPlatform->PendingTx.erase (It);
      Token->Status = EFI_ABORTED;
      gBS->SignalEvent (Token->Event);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
inline EFI_STATUS EFIAPI MnpPoll (MNP_THIS) { return EFI_SUCCESS; }

inline EFI_STATUS EFIAPI MnpCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
  gPlatform->MnpChildren++;
  // All children expose the one Mnp instance, so configuration, tokens and sent frames are shared
  // between them.
  return gBS->InstallProtocolInterface (Child, &gEfiManagedNetworkProtocolGuid, EFI_NATIVE_INTERFACE, &gPlatform->Mnp);
}
inline EFI_STATUS EFIAPI MnpDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
  gPlatform->MnpChildren--;
  return gBS->UninstallProtocolInterface (Child, &gEfiManagedNetworkProtocolGuid, &gPlatform->Mnp);
}

// ---- ARP ----
inline FakeArpChild *ArpChildOf (EFI_ARP_PROTOCOL *This) { return BASE_CR (This, FakeArpChild, Arp); }
inline EFI_STATUS EFIAPI ArpConfigure (EFI_ARP_PROTOCOL *This, EFI_ARP_CONFIG_DATA *Config) {
  FakeArpChild *Child = ArpChildOf (This);
  if (Config == nullptr) {
    Child->Configured = false;
    return EFI_SUCCESS;
  }
  IP4_FAKE_CHECK (Config->SwAddressType == 0x0800 && Config->SwAddressLength == 4);
  Child->Station    = Ip4Ntohl (ReadUnaligned32 (Config->StationAddress));
  Child->Configured = true;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI ArpRequest (EFI_ARP_PROTOCOL *This, VOID *Target, EFI_EVENT Event, VOID *Mac) {
  UINT32 Host = Ip4Ntohl (ReadUnaligned32 (Target));
  auto   Hit  = gPlatform->ArpCache.find (Host);
  // A hit answers at once and does not signal Event, so the caller must act on the returned
  // status. On a miss, a null Event makes this a pure cache lookup that queues nothing.
  if (Hit != gPlatform->ArpCache.end ()) {
    EFI_MAC_ADDRESS Peer = PeerMac (Hit->second);
    memcpy (Mac, &Peer, sizeof (Peer));
    return EFI_SUCCESS;
  }
  if (Event == nullptr) {
    return EFI_NOT_READY;
  }
  gPlatform->ArpRequests++;
  gPlatform->ArpPending.push_back ({ ArpChildOf (This), Host, Event, (EFI_MAC_ADDRESS *)Mac });
  return EFI_NOT_READY;
}
inline EFI_STATUS EFIAPI ArpCancel (EFI_ARP_PROTOCOL *, VOID *Target, EFI_EVENT Event) {
  auto &Pending = gPlatform->ArpPending;
  for (auto It = Pending.begin (); It != Pending.end ();) {
    // Matches on the event alone, whatever Target is, and drops the requests without signalling
    // them.
    It = (It->Event == Event) ? Pending.erase (It) : It + 1;
  }
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI ArpCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Handle) {
  auto *Child = new FakeArpChild;
  Child->Arp.Configure = ArpConfigure;
  Child->Arp.Request   = ArpRequest;
  Child->Arp.Cancel    = ArpCancel;
  gPlatform->ArpChildren++;
  return gBS->InstallProtocolInterface (Handle, &gEfiArpProtocolGuid, EFI_NATIVE_INTERFACE, &Child->Arp);
}
inline EFI_STATUS EFIAPI ArpDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Handle) {
  EFI_ARP_PROTOCOL *Arp = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol (Handle, &gEfiArpProtocolGuid, (VOID **)&Arp);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gBS->UninstallProtocolInterface (Handle, &gEfiArpProtocolGuid, Arp);
  // The child is freed only once the protocol is off the handle; if uninstalling fails it stays
  // alive. Its pending requests go first, as they hold a pointer to it.
  if (!EFI_ERROR (Status)) {
    FakeArpChild *Child = ArpChildOf (Arp);
    auto &Pending = gPlatform->ArpPending;
    for (auto It = Pending.begin (); It != Pending.end ();) {
      It = (It->Child == Child) ? Pending.erase (It) : It + 1;
    }
    delete Child;
    gPlatform->ArpChildren--;
  }
  return Status;
}

// ---- Variables ----
inline EFI_STATUS EFIAPI VarGet (CHAR16 *Name, EFI_GUID *, UINT32 *Attributes, UINTN *Size, VOID *Data) {
  // The vendor GUID is ignored, so equal names under different GUIDs share one entry.
  auto It = gPlatform->Variables.find ((char16_t *)Name);
  if (It == gPlatform->Variables.end ()) {
    return EFI_NOT_FOUND;
  }
  // Supports the usual two-call pattern: asking for a 10-byte variable with Size 4 sets Size to 10
  // and copies nothing.
  if (*Size < It->second.size ()) {
    *Size = It->second.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = It->second.size ();
  memcpy (Data, It->second.data (), It->second.size ());
  if (Attributes != nullptr) {
    *Attributes = 3;
  }
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI VarSet (CHAR16 *Name, EFI_GUID *, UINT32, UINTN Size, VOID *Data) {
  gPlatform->VariableWrites++;
  // Size 0 deletes, as in the UEFI runtime service. Deleting an unknown name succeeds too, and
  // still counts as a write.
  if (Size == 0) {
    gPlatform->Variables.erase ((char16_t *)Name);
  } else {
    gPlatform->Variables[(char16_t *)Name] = Bytes ((UINT8 *)Data, (UINT8 *)Data + Size);
  }
  return EFI_SUCCESS;
}

#pragma pack(push, 1)
// Packed because a device path is walked by node length: End must start on the byte right after
// Mac.
struct MacPath {
  MAC_ADDR_DEVICE_PATH     Mac;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// ---- The harness: bring-up, pumping, injecting, time ----

inline void FakeBringUp (FakePlatform &Platform, MacPath &Path) {
  // Platform and Path must outlive the core, since the addresses of their members are installed as
  // protocols and not copied.
  hostfw::Options Opts;
  Opts.Strict = true;
  Opts.Clock  = hostfw::ClockMode::Virtual;
  hostfw::CoreInitialize (Opts);
  hostfw::FirmwareGlobalsSet ();
  hostfw::DebugPortInstall ();
  gPlatform = &Platform;
  gRT->GetVariable = VarGet;
  gRT->SetVariable = VarSet;
  Platform.Dpc = { DpcQueue, DpcDispatch };
  EFI_HANDLE DpcHandle = nullptr;
  gBS->InstallProtocolInterface (&DpcHandle, &gEfiDpcProtocolGuid, EFI_NATIVE_INTERFACE, &Platform.Dpc);
  // Filled by position, so the order must follow the member order of the protocol structure.
  Platform.Mnp = { MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups, MnpTransmit, MnpReceive, MnpCancel, MnpPoll };
  Platform.MnpBinding = { MnpCreateChild, MnpDestroyChild };
  Platform.ArpBinding = { ArpCreateChild, ArpDestroyChild };
  Platform.Mode.HwAddressSize  = 6;
  Platform.Mode.MaxPacketSize  = 1500;
  Platform.Mode.IfType         = 1;
  Platform.Mode.MediaPresent   = TRUE;
  memcpy (Platform.Mode.CurrentAddress.Addr, kMac, 6);
  memset (Platform.Mode.BroadcastAddress.Addr, 0xFF, 6);
  Path.Mac.Header = { MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, { sizeof (Path.Mac), 0 } };
  memcpy (Path.Mac.MacAddress.Addr, kMac, 6);
  Path.Mac.IfType = 1;
  Path.End = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } };
  // Controller starts out null, which makes this call create the handle. The bindings and the path
  // must be on it before the driver entry runs below.
  gBS->InstallMultipleProtocolInterfaces (&Platform.Controller, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                          &Platform.MnpBinding, &gEfiArpServiceBindingProtocolGuid, &Platform.ArpBinding,
                                          &gEfiDevicePathProtocolGuid, &Path, nullptr);
  Ip4DriverEntry (gImageHandle, gST);
}

inline void FakeTearDown () {
  // The core goes down first, while the globals are still set for anything that teardown calls.
  hostfw::CoreTeardown ();
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  gPlatform = nullptr;
}

inline Ip4Service *ServiceOf (EFI_HANDLE Controller) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding))) {
    return nullptr;
  }
  return RecordFromInterface<&Ip4Service::ServiceBinding> (Binding);
}

// Completes every transmitted frame and runs the deferred calls, as the link layer does.
inline void FakePump () {
  FakePlatform &Platform = *gPlatform;
  // Completions may queue deferred calls and those may transmit again, so both queues are drained
  // in turn until a round finds nothing to do. The bound ends an exchange that never settles.
  for (int Round = 0; Round < 100; Round++) {
    bool Busy = false;
    while (Platform.AutoCompleteTx && !Platform.PendingTx.empty ()) {
      auto *Token = Platform.PendingTx.front ();
      Platform.PendingTx.pop_front ();
      Token->Status = EFI_SUCCESS;
      gBS->SignalEvent (Token->Event);
      Busy = true;
    }
    if (!Platform.DpcQueue.empty ()) {
      DpcDispatch (&Platform.Dpc);
      Busy = true;
    }
    if (!Busy) {
      return;
    }
  }
}

inline VOID EFIAPI FakeRecycle (EFI_EVENT Event, VOID *Context) {
  auto *Frame = (RxFrame *)Context;
  auto &Out   = gPlatform->RxOutstanding;
  // The frame is in the list because FakeInject adds it before the driver can see the recycle
  // event.
  Out.erase (std::find (Out.begin (), Out.end (), Frame));
  gPlatform->RxRecycled++;
  gBS->CloseEvent (Event);
  delete Frame;
}

// Hands one frame to the posted receive; FALSE when none is posted.
inline bool FakeInject (const UINT8 *Data, size_t Size, bool Broadcast = false) {
  // Pumped first so that pending deferred work can post its receive before the slot is looked at.
  FakePump ();
  auto *Token = gPlatform->RxToken;
  if (Token == nullptr) {
    return false;
  }
  // Emptied before the signal: a handler that reposts would otherwise find the slot taken, and
  // MnpReceive would push the used token into OtherRx.
  gPlatform->RxToken = nullptr;
  auto *Frame = new RxFrame;
  Frame->Data.assign (Data, Data + Size);
  Frame->RxData.DataLength    = (UINT32)Size;
  Frame->RxData.PacketLength  = (UINT32)Size;
  Frame->RxData.PacketData    = Frame->Data.data ();
  Frame->RxData.ProtocolType  = 0x0800;
  Frame->RxData.BroadcastFlag = Broadcast;
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, FakeRecycle, Frame, &Frame->RxData.RecycleEvent);
  gPlatform->RxOutstanding.push_back (Frame);
  Token->Status        = EFI_SUCCESS;
  Token->Packet.RxData = &Frame->RxData;
  gBS->SignalEvent (Token->Event);
  FakePump ();
  return true;
}

// Lets Seconds of virtual time pass, the driver's timers running.
inline void FakeAdvance (UINT64 Seconds) {
  // Half-second steps of 5000000 units of 100 ns, so FakeAdvance (3) makes 6 steps. Pumping after
  // each one lets the work a timer starts finish before later timers fire.
  for (UINT64 Step = 0; Step < Seconds * 2; Step++) {
    hostfw::ClockAdvanceTo (hostfw::ClockNow () + 5000000);
    hostfw::PollTimers ();
    FakePump ();
  }
}

}   // namespace ip4test
