// The NIC's protocols: the simple network (receive filters in software, padding of short
// frames, statistics), the adapter information protocol's media state, and the PCI I/O protocol
// of its PCI function (configuration space and location), on a PciRoot/Pci handle whose child
// has the MAC node.
#include "devices/net/Net.h"
#include "devices/drivers/PlatformDrivers.h"

#include <Protocol/DevicePath.h>

#include <cstring>
#include <deque>

namespace hostfw {

namespace {

// Presents each NIC as UEFI protocols on two handles, one for its PCI function and one for its
// MAC. NicCreate fills a NIC object, installs the tables inside it and keeps it in mNics, where
// calls find it again by the address of the table they were given. The network state climbs from
// stopped through started to initialized, which traffic, filters and statistics require.
// FetchFrame pulls frames from the back end and parks one accepted frame in Pending for
// SnpReceive; SnpTransmit sends at once and queues the caller's buffer in Recycled until
// SnpGetStatus returns it.
constexpr UINT8  kFirstDevice = 3;   // 00:03.0 for the first NIC
constexpr UINT16 kVendorId    = 0x1AF4;
constexpr UINT16 kDeviceId    = 0x1000;

#pragma pack(push, 1)
// Packed because a device path is walked as bytes: the next node begins where the length of the
// one before ends, so padding between members would break the walk.
struct PCI_PATH {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
// Repeats the Root and Pci nodes of PCI_PATH and adds the MAC node, which is what makes the MAC
// handle a child of the PCI handle.
struct MAC_PATH {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  MAC_ADDR_DEVICE_PATH      Mac;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
#pragma pack(pop)

// The protocol tables, Mode and both device paths are installed by address, so a NIC must stay
// where it was allocated for as long as its handles are in use.
struct NIC {
  EFI_SIMPLE_NETWORK_PROTOCOL       Snp  = {};
  EFI_SIMPLE_NETWORK_MODE           Mode = {};
  EFI_ADAPTER_INFORMATION_PROTOCOL  Aip  = {};
  EFI_PCI_IO_PROTOCOL               PciIo = {};
  EFI_NETWORK_STATISTICS            Stats = {};
  std::unique_ptr<NIC_BACKEND>      Backend;
  std::deque<VOID *>                Recycled;     // transmitted buffers for GetStatus
  std::vector<UINT8>                Pending;      // a received frame waiting for Receive
  // Pending counts as a frame only while this is true; otherwise it may still hold the bytes of a
  // refused or already delivered one.
  bool                              HasPending = false;
  UINT8                             Config[256] = {};
  UINT8                             DeviceNumber = 0;
  PCI_PATH                          PciPath = {};
  MAC_PATH                          MacPath = {};
  EFI_HANDLE                        PciHandle = nullptr;
  EFI_HANDLE                        MacHandle = nullptr;
};

// Holds pointers so that growth of the vector does not move the NICs. The position is the index
// NicProtocol takes.
std::vector<std::unique_ptr<NIC>> mNics;

// Compares addresses and does not read through This, so a null or foreign pointer just gives
// nullptr, which RequireState turns into EFI_INVALID_PARAMETER.
NIC *
NicOf (SNP_THIS This)
{
  for (auto &Nic : mNics) {
    if (&Nic->Snp == This) {
      return Nic.get ();
    }
  }
  return nullptr;
}

// Callers read Mode directly through the protocol, so the link state they see is as old as the
// last call of this.
void
RefreshMedia (NIC *Nic)
{
  Nic->Mode.MediaPresent = Nic->Backend->MediaPresent ();
}

bool
MacEqual (const UINT8 *A, const EFI_MAC_ADDRESS &B)
{
  return memcmp (A, B.Addr, 6) == 0;
}

// The receive filters, applied to a frame's destination.
bool
Accepted (const NIC *Nic, const UINT8 *Destination)
{
  UINT32 Setting = Nic->Mode.ReceiveFilterSetting;
  if ((Setting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS) != 0) {
    return true;
  }
  // Must come before the group test below: FF also has the lowest bit set, so a broadcast would
  // otherwise be judged by the multicast settings.
  if (MacEqual (Destination, Nic->Mode.BroadcastAddress)) {
    return (Setting & EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST) != 0;
  }
  // The lowest bit of the first byte marks a group address: 01:00:5E:... is one, 52:54:00:... is
  // not.
  if ((Destination[0] & 1) != 0) {
    if ((Setting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST) != 0) {
      return true;
    }
    if ((Setting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) != 0) {
      for (UINT32 Index = 0; Index < Nic->Mode.MCastFilterCount; Index++) {
        if (MacEqual (Destination, Nic->Mode.MCastFilter[Index])) {
          return true;
        }
      }
    }
    return false;
  }
  // Compares with the current address, so a change by SnpStationAddress takes effect with the next
  // frame fetched.
  return (Setting & EFI_SIMPLE_NETWORK_RECEIVE_UNICAST) != 0 && MacEqual (Destination, Nic->Mode.CurrentAddress);
}

// Takes the next frame that passes the filters into Pending (bounded per call).
bool
FetchFrame (NIC *Nic)
{
  // One frame is held at a time and stays until SnpReceive takes it or SnpShutdown drops it.
  // SnpGetStatus, the wait event and SnpReceive can therefore all call this, in any order, without
  // losing a frame.
  if (Nic->HasPending) {
    return true;
  }
  // The bound keeps a stream of refused frames from holding the caller here. After 256 of them the
  // answer is false even if more are waiting, and the next call goes on.
  for (int Count = 0; Count < 256; Count++) {
    if (!Nic->Backend->Receive (Nic->Pending)) {
      return false;
    }
    // Recorded and counted before the tests, so the capture and the totals include frames the
    // caller does not get.
    NetPcapWrite (Nic->Pending.data (), Nic->Pending.size ());
    Nic->Stats.RxTotalFrames++;
    Nic->Stats.RxTotalBytes += Nic->Pending.size ();
    // Must precede Accepted, which reads the destination, and SnpReceive, which reads up to byte
    // 13 without another length check.
    if (Nic->Pending.size () < kNicHeaderSize) {
      Nic->Stats.RxUndersizeFrames++;
      continue;
    }
    if (Nic->Pending.size () > kNicMaxFrame) {
      Nic->Stats.RxOversizeFrames++;
      continue;
    }
    if (!Accepted (Nic, Nic->Pending.data ())) {
      Nic->Stats.RxDroppedFrames++;
      continue;
    }
    Nic->Stats.RxGoodFrames++;
    Nic->HasPending = true;
    return true;
  }
  return false;
}

// State is the least state needed: asking for started also passes an initialized NIC. A stopped
// NIC gives EFI_NOT_STARTED, one that is started but not initialized EFI_DEVICE_ERROR when
// initialized is asked for.
EFI_STATUS
RequireState (NIC *Nic, UINT32 State)
{
  if (Nic == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Nic->Mode.State == EfiSimpleNetworkStopped) {
    return EFI_NOT_STARTED;
  }
  if (State == EfiSimpleNetworkInitialized && Nic->Mode.State != EfiSimpleNetworkInitialized) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpStart (SNP_THIS This)
{
  NIC *Nic = NicOf (This);
  if (Nic == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Nic->Mode.State != EfiSimpleNetworkStopped) {
    return EFI_ALREADY_STARTED;
  }
  Nic->Mode.State = EfiSimpleNetworkStarted;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpStop (SNP_THIS This)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkStarted);
  if (!EFI_ERROR (Status)) {
    Nic->Mode.State = EfiSimpleNetworkStopped;
  }
  return Status;
}

// The two extra buffer sizes are ignored. The call also passes on an initialized NIC and then
// clears its filters again.
EFI_STATUS EFIAPI
SnpInitialize (SNP_THIS This, UINTN, UINTN)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkStarted);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Nic->Mode.State                = EfiSimpleNetworkInitialized;
  // With no filter bit set Accepted refuses every frame, so nothing is received until
  // SnpReceiveFilters enables something.
  Nic->Mode.ReceiveFilterSetting = 0;
  Nic->Mode.MCastFilterCount     = 0;
  RefreshMedia (Nic);
  return EFI_SUCCESS;
}

// Checks the state and changes nothing: filters, queued buffers and counters stay.
EFI_STATUS EFIAPI
SnpReset (SNP_THIS This, BOOLEAN)
{
  NIC *Nic = NicOf (This);
  return RequireState (Nic, EfiSimpleNetworkInitialized);
}

EFI_STATUS EFIAPI
SnpShutdown (SNP_THIS This)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (!EFI_ERROR (Status)) {
    Nic->Mode.State                = EfiSimpleNetworkStarted;
    Nic->Mode.ReceiveFilterSetting = 0;
    Nic->HasPending                = false;
    // Forgets the pointers without freeing anything; the buffers belong to the caller, and
    // SnpGetStatus will no longer report them.
    Nic->Recycled.clear ();
  }
  return Status;
}

EFI_STATUS EFIAPI
SnpReceiveFilters (SNP_THIS This, UINT32 Enable, UINT32 Disable, BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt,
                   EFI_MAC_ADDRESS *MCastFilter)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT32 Mask = Nic->Mode.ReceiveFilterMask;
  // All checks, including the loop below, come before the first change, so a refused call leaves
  // the filters as they were. The count limit also keeps the memcpy below inside Mode.MCastFilter.
  if ((Enable & ~Mask) != 0 || (Disable & ~Mask) != 0 ||
      (!ResetMCastFilter && (MCastFilterCnt > Nic->Mode.MaxMCastFilterCount || (MCastFilterCnt != 0 && MCastFilter == nullptr)))) {
    return EFI_INVALID_PARAMETER;
  }
  // Each entry must be a group address. With ResetMCastFilter the list is ignored and not looked
  // at.
  for (UINTN Index = 0; !ResetMCastFilter && Index < MCastFilterCnt; Index++) {
    if ((MCastFilter[Index].Addr[0] & 1) == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Disable is applied last, so a bit in both arguments ends up cleared.
  Nic->Mode.ReceiveFilterSetting = (Nic->Mode.ReceiveFilterSetting | Enable) & ~Disable;
  if (ResetMCastFilter) {
    Nic->Mode.MCastFilterCount = 0;
    // Without a reset, a count of 0 skips both branches and keeps the present list.
    memset (Nic->Mode.MCastFilter, 0, sizeof (Nic->Mode.MCastFilter));
  } else if (MCastFilterCnt != 0) {
    Nic->Mode.MCastFilterCount = (UINT32)MCastFilterCnt;
    // Cleared first so that a shorter new list leaves no old entries behind it.
    memset (Nic->Mode.MCastFilter, 0, sizeof (Nic->Mode.MCastFilter));
    memcpy (Nic->Mode.MCastFilter, MCastFilter, MCastFilterCnt * sizeof (EFI_MAC_ADDRESS));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpStationAddress (SNP_THIS This, BOOLEAN Reset, EFI_MAC_ADDRESS *New)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Reset) {
    Nic->Mode.CurrentAddress = Nic->Mode.PermanentAddress;
    return EFI_SUCCESS;
  }
  if (New == nullptr || (New->Addr[0] & 1) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // EFI_MAC_ADDRESS is longer than the 6 bytes of an Ethernet address; the rest is kept zero. The
  // back end is not told: the new address acts through the unicast filter and as the default
  // source in SnpTransmit.
  Nic->Mode.CurrentAddress = {};
  memcpy (Nic->Mode.CurrentAddress.Addr, New->Addr, 6);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpStatistics (SNP_THIS This, BOOLEAN Reset, UINTN *StatisticsSize, EFI_NETWORK_STATISTICS *StatisticsTable)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (StatisticsSize != nullptr) {
    // A missing table or a short size reports the size needed. Without Reset that is an error;
    // with Reset the call goes on, clears the counters and succeeds without a copy.
    if (*StatisticsSize < sizeof (EFI_NETWORK_STATISTICS) || StatisticsTable == nullptr) {
      *StatisticsSize = sizeof (EFI_NETWORK_STATISTICS);
      if (!Reset) {
        return EFI_BUFFER_TOO_SMALL;
      }
    } else {
      *StatisticsTable = Nic->Stats;
      *StatisticsSize  = sizeof (EFI_NETWORK_STATISTICS);
    }
  } else if (!Reset) {
    return EFI_INVALID_PARAMETER;
  }
  // Comes after the copy, so one call can read the counters and clear them.
  if (Reset) {
    Nic->Stats = {};
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpMCastIpToMac (SNP_THIS This, BOOLEAN IPv6, EFI_IP_ADDRESS *Ip, EFI_MAC_ADDRESS *Mac)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Ip == nullptr || Mac == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // EFI_IP_ADDRESS is a union, so the IPv4 bytes start at the same place and this pointer serves
  // both families.
  const UINT8 *Bytes = Ip->v6.Addr;
  *Mac               = {};
  if (IPv6) {
    if (Bytes[0] != 0xFF) {
      return EFI_INVALID_PARAMETER;
    }
    const UINT8 Prefix[2] = { 0x33, 0x33 };
    memcpy (Mac->Addr, Prefix, 2);
    // IPv6 multicast maps to 33:33 and the last four address bytes: an address ending in 00 01 00
    // 02 gives 33:33:00:01:00:02.
    memcpy (Mac->Addr + 2, Bytes + 12, 4);
  } else {
    // IPv4 multicast has 1110 in the top four bits, so a first byte of E0 to EF passes.
    if ((Bytes[0] & 0xF0) != 0xE0) {
      return EFI_INVALID_PARAMETER;
    }
    const UINT8 Prefix[3] = { 0x01, 0x00, 0x5E };
    memcpy (Mac->Addr, Prefix, 3);
    // Only the low 23 bits of the group fit: E0 81 02 03 gives 01:00:5E:01:02:03, the same MAC as
    // E0 01 02 03.
    Mac->Addr[3] = Bytes[1] & 0x7F;
    Mac->Addr[4] = Bytes[2];
    Mac->Addr[5] = Bytes[3];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpNvData (SNP_THIS This, BOOLEAN, UINTN, UINTN, VOID *)
{
  return NicOf (This) == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
SnpGetStatus (SNP_THIS This, UINT32 *InterruptStatus, VOID **TxBuf)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  RefreshMedia (Nic);
  // Asking for the interrupt status polls the back end and may park a frame in Pending. A null
  // pointer skips that poll.
  if (InterruptStatus != nullptr) {
    *InterruptStatus = FetchFrame (Nic) ? (UINT32)EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT : 0u;
    // Read before a buffer is taken below, so the call that hands back the last one still reports
    // the transmit interrupt.
    if (!Nic->Recycled.empty ()) {
      *InterruptStatus |= EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT;
    }
  }
  if (TxBuf != nullptr) {
    *TxBuf = nullptr;
    // One buffer per call, the oldest first; null means there is none. A caller with several sends
    // outstanding has to call repeatedly.
    if (!Nic->Recycled.empty ()) {
      *TxBuf = Nic->Recycled.front ();
      Nic->Recycled.pop_front ();
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpTransmit (SNP_THIS This, UINTN HeaderSize, UINTN BufferSize, VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr,
             EFI_MAC_ADDRESS *DestAddr, UINT16 *Protocol)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize < kNicHeaderSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // A nonzero HeaderSize asks for the header to be built here, which needs the exact header
  // length, a destination and a protocol. With 0 the caller's buffer already begins with a
  // complete header.
  if (BufferSize > kNicMaxFrame || (HeaderSize != 0 && (HeaderSize != kNicHeaderSize || DestAddr == nullptr || Protocol == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  // After 64 accepted sends with no buffer taken back, the 65th is refused before its buffer is
  // touched.
  if (Nic->Recycled.size () >= 64) {
    return EFI_NOT_READY;   // the caller has not taken its buffers back
  }
  UINT8 *Bytes = static_cast<UINT8 *> (Buffer);
  if (HeaderSize != 0) {
    // The header is written into the caller's own buffer, over its first 14 bytes.
    memcpy (Bytes, DestAddr->Addr, 6);
    memcpy (Bytes + 6, (SrcAddr != nullptr ? SrcAddr : &Nic->Mode.CurrentAddress)->Addr, 6);
    // The type goes out high byte first: 0x0800 becomes 08 00.
    Bytes[12] = (UINT8)(*Protocol >> 8);
    Bytes[13] = (UINT8)*Protocol;
  }
  // A zeroed copy, so short frames are padded with zeros and nothing is read past the end of the
  // caller's buffer. The capture and the byte counter see the padded size.
  UINT8  Frame[kNicMaxFrame] = {};
  size_t Size                = BufferSize < kNicMinFrame ? kNicMinFrame : BufferSize;
  memcpy (Frame, Bytes, BufferSize);
  NetPcapWrite (Frame, Size);
  Nic->Stats.TxTotalFrames++;
  Nic->Stats.TxTotalBytes += Size;
  // Without a link the frame is lost, as on a cable that is not plugged in.
  if (Nic->Backend->MediaPresent () && Nic->Backend->Send (Frame, Size)) {
    Nic->Stats.TxGoodFrames++;
  } else {
    Nic->Stats.TxDroppedFrames++;
  }
  // The back end worked from the copy, so the buffer can be returned at once. This also happens
  // for a dropped frame: the caller gets EFI_SUCCESS and sees the loss just in the statistics.
  Nic->Recycled.push_back (Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SnpReceive (SNP_THIS This, UINTN *HeaderSize, UINTN *BufferSize, VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr,
            EFI_MAC_ADDRESS *DestAddr, UINT16 *Protocol)
{
  NIC       *Nic    = NicOf (This);
  EFI_STATUS Status = RequireState (Nic, EfiSimpleNetworkInitialized);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // EFI_NOT_READY can also mean that frames came in and all were refused.
  if (!FetchFrame (Nic)) {
    return EFI_NOT_READY;
  }
  const std::vector<UINT8> &Frame = Nic->Pending;
  if (*BufferSize < Frame.size ()) {
    *BufferSize = Frame.size ();
    return EFI_BUFFER_TOO_SMALL;   // the frame stays for a larger buffer
  }
  // The buffer receives the whole frame with its header; the optional outputs below repeat parts
  // of it.
  memcpy (Buffer, Frame.data (), Frame.size ());
  *BufferSize = Frame.size ();
  if (HeaderSize != nullptr) {
    *HeaderSize = kNicHeaderSize;
  }
  if (DestAddr != nullptr) {
    *DestAddr = {};
    memcpy (DestAddr->Addr, Frame.data (), 6);
  }
  if (SrcAddr != nullptr) {
    *SrcAddr = {};
    memcpy (SrcAddr->Addr, Frame.data () + 6, 6);
  }
  if (Protocol != nullptr) {
    *Protocol = (UINT16)(Frame[12] << 8 | Frame[13]);
  }
  // Releases Pending for the next frame. It comes last because Frame refers to Pending, and the
  // early returns above must keep the frame.
  Nic->HasPending = false;
  return EFI_SUCCESS;
}

// Runs when somebody waits on or checks WaitForPacket. Nothing signals the event from outside, so
// this polls the back end and signals if a frame is parked. Context is the NIC that NicCreate
// passed.
VOID EFIAPI
WaitForPacketNotify (EFI_EVENT Event, VOID *Context)
{
  NIC *Nic = static_cast<NIC *> (Context);
  if (Nic->Mode.State == EfiSimpleNetworkInitialized && FetchFrame (Nic)) {
    BootServices ()->SignalEvent (Event);
  }
}

// ---- Adapter information ---------------------------------------------------------------------------

NIC *
NicOfAip (EFI_ADAPTER_INFORMATION_PROTOCOL *This)
{
  for (auto &Nic : mNics) {
    if (&Nic->Aip == This) {
      return Nic.get ();
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI
AipGetInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type, VOID **Block, UINTN *Size)
{
  NIC *Nic = NicOfAip (This);
  if (Nic == nullptr || Type == nullptr || Block == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (memcmp (Type, &gEfiAdapterInfoMediaStateGuid, sizeof (EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_ADAPTER_INFO_MEDIA_STATE *State = nullptr;
  // The block is allocated from pool and passes to the caller, who has to free it.
  EFI_STATUS Status = BootServices ()->AllocatePool (EfiBootServicesData, sizeof (*State), (VOID **)&State);
  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Asks the back end directly, so the answer is current in any network state, unlike
  // Mode.MediaPresent.
  State->MediaState = Nic->Backend->MediaPresent () ? EFI_SUCCESS : EFI_NO_MEDIA;
  *Block            = State;
  *Size             = sizeof (*State);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
AipSetInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type, VOID *Block, UINTN Size)
{
  if (NicOfAip (This) == nullptr || Type == nullptr || Block == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Media state is known but read-only; other types are unknown.
  return memcmp (Type, &gEfiAdapterInfoMediaStateGuid, sizeof (EFI_GUID)) == 0 ? EFI_WRITE_PROTECTED : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
AipGetSupportedTypes (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **Types, UINTN *Count)
{
  if (NicOfAip (This) == nullptr || Types == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID  *List   = nullptr;
  // A list of one GUID, in pool memory that the caller has to free.
  EFI_STATUS Status = BootServices ()->AllocatePool (EfiBootServicesData, sizeof (EFI_GUID), (VOID **)&List);
  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  *List  = gEfiAdapterInfoMediaStateGuid;
  *Types = List;
  *Count = 1;
  return EFI_SUCCESS;
}

// ---- PCI I/O ---------------------------------------------------------------------------------------

NIC *
NicOfPci (EFI_PCI_IO_PROTOCOL *This)
{
  for (auto &Nic : mNics) {
    if (&Nic->PciIo == This) {
      return Nic.get ();
    }
  }
  return nullptr;
}

// The low two bits of the width give the element size, so the FIFO and fill variants would map to
// the same sizes; the configuration routines refuse those beforehand.
UINTN
WidthBytes (EFI_PCI_IO_PROTOCOL_WIDTH Width)
{
  switch (Width & 3) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 8;
  }
}

EFI_STATUS EFIAPI
PciConfigRead (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer)
{
  NIC *Nic = NicOfPci (This);
  if (Nic == nullptr || Buffer == nullptr || (UINT32)Width > 3) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Bytes = WidthBytes (Width);
  // The order matters: the Count test keeps Bytes * Count at 2048 or less, so it cannot wrap, and
  // the Offset test keeps the subtraction from going below zero. At offset 0xFC one 4-byte read
  // fits the 4 bytes left, while two need 8 and are refused.
  if (Count > sizeof (Nic->Config) || Offset > sizeof (Nic->Config) || Bytes * Count > sizeof (Nic->Config) - Offset) {
    return EFI_UNSUPPORTED;
  }
  memcpy (Buffer, Nic->Config + Offset, Bytes * Count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciConfigWrite (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer)
{
  NIC *Nic = NicOfPci (This);
  if (Nic == nullptr || Buffer == nullptr || (UINT32)Width > 3) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Bytes = WidthBytes (Width);
  if (Count > sizeof (Nic->Config) || Offset > sizeof (Nic->Config) || Bytes * Count > sizeof (Nic->Config) - Offset) {
    return EFI_UNSUPPORTED;
  }
  // Only the command register takes writes.
  for (UINTN Index = 0; Index < Bytes * Count; Index++) {
    UINT32 At = Offset + (UINT32)Index;
    // Writes to other bytes are ignored and still succeed, as with read-only registers: a 4-byte
    // write at offset 4 changes bytes 4 and 5 and leaves the status register in 6 and 7.
    if (At == 4 || At == 5) {
      Nic->Config[At] = static_cast<UINT8 *> (Buffer)[Index];
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciGetLocation (EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function)
{
  NIC *Nic = NicOfPci (This);
  if (Nic == nullptr || Segment == nullptr || Bus == nullptr || Device == nullptr || Function == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Segment  = 0;
  *Bus      = 0;
  *Device   = Nic->DeviceNumber;
  *Function = 0;
  return EFI_SUCCESS;
}

// The members of PCI I/O this NIC does not model (memory, I/O, DMA, attributes).
EFI_STATUS EFIAPI
PciUnsupported ()
{
  return EFI_UNSUPPORTED;
}

}  // namespace

const PLATFORM_DRIVER gNicDriver = { .ImageName = "NetworkInterface", .DriverName = u"Network Interface Driver",
                                     .BusDriver = true, .Stoppable = false };

EFI_STATUS
NicCreate (size_t Index, const UINT8 Mac[6], std::unique_ptr<NIC_BACKEND> Backend)
{
  auto Nic          = std::make_unique<NIC> ();
  Nic->Backend      = std::move (Backend);
  // Also goes into the PCI node of the device path below, so the path and PciGetLocation agree:
  // the second NIC is 00:04.0.
  Nic->DeviceNumber = (UINT8)(kFirstDevice + Index);
  EFI_SIMPLE_NETWORK_MODE &Mode = Nic->Mode;
  Mode.State                    = EfiSimpleNetworkStopped;
  Mode.HwAddressSize            = 6;
  Mode.MediaHeaderSize          = kNicHeaderSize;
  Mode.MaxPacketSize            = kNicMtu;
  Mode.ReceiveFilterMask        = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                           EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                           EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  // The capacity of Mode.MCastFilter, which SnpReceiveFilters relies on as its limit.
  Mode.MaxMCastFilterCount      = MAX_MCAST_FILTER_CNT;
  memcpy (Mode.CurrentAddress.Addr, Mac, 6);
  memcpy (Mode.PermanentAddress.Addr, Mac, 6);
  memset (Mode.BroadcastAddress.Addr, 0xFF, 6);
  Mode.IfType                = 1;
  Mode.MacAddressChangeable  = TRUE;
  Mode.MultipleTxSupported   = TRUE;
  Mode.MediaPresentSupported = TRUE;
  Mode.MediaPresent          = Nic->Backend->MediaPresent ();
  // The null slot is WaitForPacket, filled in by CreateEvent below. The last member points at the
  // NIC's own Mode, so state changes show to callers without a call.
  Nic->Snp = { EFI_SIMPLE_NETWORK_PROTOCOL_REVISION, SnpStart, SnpStop, SnpInitialize, SnpReset, SnpShutdown,
               SnpReceiveFilters, SnpStationAddress, SnpStatistics, SnpMCastIpToMac, SnpNvData, SnpGetStatus,
               SnpTransmit, SnpReceive, nullptr, &Nic->Mode };
  Nic->Aip = { AipGetInformation, AipSetInformation, AipGetSupportedTypes };
  // The stub reads no arguments, so one routine fills slots of different signatures; callers get
  // EFI_UNSUPPORTED instead of a jump through null.
  VOID *Stub = reinterpret_cast<VOID *> (&PciUnsupported);
  Nic->PciIo.PollMem = Nic->PciIo.PollIo = Stub;
  Nic->PciIo.Mem[0] = Nic->PciIo.Mem[1] = Nic->PciIo.Io[0] = Nic->PciIo.Io[1] = Stub;
  Nic->PciIo.Pci      = { PciConfigRead, PciConfigWrite };
  Nic->PciIo.CopyMem = Nic->PciIo.Map = Nic->PciIo.Unmap = Nic->PciIo.AllocateBuffer = Nic->PciIo.FreeBuffer = Stub;
  Nic->PciIo.Flush = Nic->PciIo.Attributes = Nic->PciIo.GetBarAttributes = Nic->PciIo.SetBarAttributes = Stub;
  Nic->PciIo.GetLocation = PciGetLocation;
  // Class 02/00/00, an Ethernet controller.
  UINT8 *Config = Nic->Config;
  // Configuration space is little-endian: 0x1AF4 is stored as F4 1A.
  Config[0] = (UINT8)kVendorId, Config[1] = (UINT8)(kVendorId >> 8);
  Config[2] = (UINT8)kDeviceId, Config[3] = (UINT8)(kDeviceId >> 8);
  Config[0x0B] = 0x02;
  Config[0x2C] = (UINT8)kVendorId, Config[0x2D] = (UINT8)(kVendorId >> 8);

  ACPI_HID_DEVICE_PATH Root = {};
  // The length is two bytes, low byte first; these nodes are far below 256 bytes, so the high byte
  // is 0.
  Root.Header               = { ACPI_DEVICE_PATH, ACPI_DP, { sizeof (ACPI_HID_DEVICE_PATH), 0 } };
  // PNP0A03 is the identifier of a PCI root bridge.
  Root.HID                  = EISA_PNP_ID (0x0A03);
  PCI_DEVICE_PATH Pci       = {};
  Pci.Header                = { HARDWARE_DEVICE_PATH, HW_PCI_DP, { sizeof (PCI_DEVICE_PATH), 0 } };
  Pci.Device                = Nic->DeviceNumber;
  MAC_ADDR_DEVICE_PATH MacNode = {};
  MacNode.Header               = { MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, { sizeof (MAC_ADDR_DEVICE_PATH), 0 } };
  // The path keeps the address given at creation; SnpStationAddress does not change it.
  memcpy (MacNode.MacAddress.Addr, Mac, 6);
  MacNode.IfType                   = 1;
  EFI_DEVICE_PATH_PROTOCOL End     = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } };
  Nic->PciPath                     = { Root, Pci, End };
  Nic->MacPath                     = { Root, Pci, MacNode, End };

  EFI_BOOT_SERVICES *Bs     = BootServices ();
  // Created before the handles, because the protocol can be found as soon as it is installed and
  // its event must be valid by then.
  EFI_STATUS         Status = Bs->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForPacketNotify, Nic.get (), &Nic->Snp.WaitForPacket);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The handle starts out null, which makes the call create a new one and store it in the NIC.
  Status = Bs->InstallMultipleProtocolInterfaces (&Nic->PciHandle, &gEfiDevicePathProtocolGuid, &Nic->PciPath,
                                                  &gEfiPciIoProtocolGuid, &Nic->PciIo, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = Bs->InstallMultipleProtocolInterfaces (&Nic->MacHandle, &gEfiDevicePathProtocolGuid, &Nic->MacPath,
                                                  &gEfiSimpleNetworkProtocolGuid, &Nic->Snp,
                                                  &gEfiAdapterInformationProtocolGuid, &Nic->Aip, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  std::string Name = "NIC " + std::to_string (Index + 1);
  PlatformDriverManage (gNicDriver, Nic->PciHandle, &gEfiPciIoProtocolGuid, Name);
  PlatformDriverAddChild (gNicDriver, Nic->PciHandle, Nic->MacHandle, Name + " MAC");
  // From here on the lookups by protocol address find the NIC. Moving the unique_ptr leaves the
  // object at the address already installed.
  mNics.push_back (std::move (Nic));
  return EFI_SUCCESS;
}

// Index counts in order of creation, from 0; past the end the result is null. The pointer leads
// into the NIC object and ends with NicsRemove.
EFI_SIMPLE_NETWORK_PROTOCOL *
NicProtocol (size_t Index)
{
  return Index < mNics.size () ? &mNics[Index]->Snp : nullptr;
}

// Destroys the NIC objects together with the back ends they own. NetInstall calls this first, so a
// repeated install counts its NICs from 0 again.
void
NicsRemove ()
{
  mNics.clear ();
}

}  // namespace hostfw
