// IScsiProbe: a test application of the iSCSI network cases.
//   IScsiProbe [none|chap|mutual|wrong-secret] [dhcp] [read64] [chap-digests] [-shutdown]
// Connects every controller, stores one attempt for the first NIC (127.10.0.2/24 to the bed's
// target iqn.2026-01.test.bed:disk at 127.10.0.1:3260, LUN 1, with the CHAP settings the word
// names; with dhcp the initiator's address and the whole target come from DHCP), restarts Quenmar on the NIC so that it reads it, then through the session's Extended SCSI
// Pass Thru: INQUIRY, READ CAPACITY, a CRC32 of blocks 0-7, a WRITE of block 100 read back; and
// whether the iBFT is installed; with read64 the time of a 64 MiB sequential read, with
// chap-digests that of 200,000 CHAP responses. The session stays up when the probe returns
// (hostfw's end of run resets it).
#include <Guid/ConfigurationTables.h>
#include <IndustryStandard/Acpi.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/IScsiInitiatorName.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/Tcp4.h>
#include <network/iscsi/IScsiImpl.h>
#include <support/DevicePathLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// The base name tells this image's driver and library code apart from other callers.
const CHAR8 *const gEfiCallerBaseName = "IScsiProbe";

namespace {

// The variables survive a reset, but without the runtime attribute they can't be reached once boot
// services end.
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Tells whether Word stands in the load options as a whole word, with a space or an end of the
// text on both sides. So "chap-digests" does not count as "chap": the four letters match at index
// 0, but the character after them is a hyphen. The comparison is case-sensitive, and an image
// without load options has no words.
BOOLEAN
HasWord (EFI_HANDLE ImageHandle, const CHAR16 *Word)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == nullptr) {
    return FALSE;
  }
  const CHAR16 *Text   = (const CHAR16 *)Image->LoadOptions;
  // LoadOptionsSize is in bytes and the text need not be terminated, so the scan stops at the size
  // or at a NUL, whichever comes first.
  UINTN         Length = StrnLenS (Text, Image->LoadOptionsSize / sizeof (CHAR16));
  UINTN         Size   = StrLen (Word);
  // Adding Size on the left keeps the test right when the text is shorter than the word; Length -
  // Size would wrap around.
  for (UINTN Index = 0; Index + Size <= Length; Index++) {
    BOOLEAN Starts = Index == 0 || Text[Index - 1] == u' ';
    BOOLEAN Ends   = Index + Size == Length || Text[Index + Size] == u' ';
    if (Starts && Ends && CompareMem (Text + Index, Word, Size * sizeof (CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The first NIC with TCP4: its controller and its MAC text as attempts name it.
EFI_HANDLE
FindNic (CHAR8 *MacText, UINTN Size)
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiTcp4ServiceBindingProtocolGuid, nullptr, &Count, &Handles)) ||
      Count == 0) {
    return nullptr;
  }
  EFI_HANDLE Nic = Handles[0];
  // Only the handle array is pool memory of this caller; the handle copied out of it stays good.
  FreePool (Handles);
  EFI_MAC_ADDRESS Mac     = {};
  UINTN           MacSize = 0;
  if (EFI_ERROR (NetLibReadMacAddress (Nic, &Mac, &MacSize))) {
    return nullptr;
  }
  CHAR16 Wide[ISCSI_MAC_TEXT_SIZE];
  // The attempt is matched to a NIC by this text, so it is made with the driver's own
  // IScsiMacToText, VLAN included, and then narrowed to the CHAR8 form the attempt record holds.
  if (EFI_ERROR (IScsiMacToText (&Mac, (UINT32)MacSize, NetLibFindVlanId (Nic), Wide, sizeof (Wide))) ||
      UnicodeStrToAsciiStrS (Wide, MacText, Size) != 0) {
    return nullptr;
  }
  return Nic;
}

// Writes what the driver reads when it starts: the initiator name through its protocol, the
// attempt record as one variable and the order list as another. It stops at the first failure, so
// an order list is not written for an attempt that could not be stored. The words of the load
// options choose addresses and authentication.
EFI_STATUS
StoreAttempt (EFI_HANDLE ImageHandle, const CHAR8 *MacText)
{
  EFI_ISCSI_INITIATOR_NAME_PROTOCOL *Name = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol (&gEfiIScsiInitiatorNameProtocolGuid, nullptr, (VOID **)&Name);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR8 Initiator[] = "iqn.2026-01.test.bed:initiator";
  // The size handed to Set counts the terminating NUL, since sizeof of the array includes it.
  UINTN Size        = sizeof (Initiator);
  Status = Name->Set (Name, &Size, Initiator);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Zeroed memory matters here: the whole structure goes into the variable, and the fields not set
  // below must read as zero.
  auto *Attempt = (IScsiAttemptConfig *)AllocateZeroPool (sizeof (IScsiAttemptConfig));
  if (Attempt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // This index is the number the AttemptOrder list names further down; the two must agree.
  Attempt->AttemptConfigIndex = 1;
  Attempt->InUse              = 1;
  AsciiStrCpyS (Attempt->AttemptName, sizeof (Attempt->AttemptName), "Attempt 1");
  AsciiStrCpyS (Attempt->MacText, sizeof (Attempt->MacText), MacText);
  IScsiSessionConfigData &S = Attempt->SessionConfigData;
  S.TargetTcpPort = ISCSI_WELL_KNOWN_PORT;
  S.Enabled       = ISCSI_ENABLED;
  S.IpAddressType = IP_MODE_IP4;
  const UINT8 Station[4] = { 127, 10, 0, 2 }, Mask[4] = { 255, 255, 255, 0 }, Target[4] = { 127, 10, 0, 1 };
  if (HasWord (ImageHandle, u"dhcp")) {
    // With DHCP the addresses, target name and LUN stay zero, to be filled from the lease by the
    // driver.
    S.InitiatorInfoViaDhcp = 1;
    S.TargetInfoViaDhcp    = 1;
  } else {
    // Four bytes go to the start of the field by its offset, in network order as the arrays spell
    // them.
    CopyMem ((UINT8 *)&S + offsetof (IScsiSessionConfigData, InitiatorIpAddress), Station, 4);
    CopyMem ((UINT8 *)&S + offsetof (IScsiSessionConfigData, InitiatorNetmask), Mask, 4);
    CopyMem ((UINT8 *)&S + offsetof (IScsiSessionConfigData, TargetIpAddress), Target, 4);
    AsciiStrCpyS (S.TargetName, sizeof (S.TargetName), "iqn.2026-01.test.bed:disk");
    S.Lun[1] = 1;   // LUN 1: the first 16-bit group, big-endian
  }
  S.ConnectTimeout = 2000;
  S.ConnectRetry   = 1;
  const UINT8 Isid[6] = { 0x02, 0x10, 0x00, 0x00, 0x00, 0x02 };
  CopyMem (S.Isid, Isid, sizeof (Isid));
  // "wrong-secret" is one-way CHAP too; it differs from "chap" just in the secret stored below.
  // With none of the three words the attempt logs in without authentication.
  BOOLEAN Chap   = HasWord (ImageHandle, u"chap") || HasWord (ImageHandle, u"wrong-secret");
  BOOLEAN Mutual = HasWord (ImageHandle, u"mutual");
  Attempt->AuthenticationMethod = Chap || Mutual ? ISCSI_AUTH_TYPE_CHAP : ISCSI_AUTH_TYPE_NONE;
  IScsiChapAuthConfig &A = Attempt->AuthConfig;
  // The CHAP fields are filled even when the method is none; AuthenticationMethod above is what
  // turns them on.
  A.CHAPType = Mutual ? ISCSI_CHAP_MUTUAL : ISCSI_CHAP_UNI;
  AsciiStrCpyS (A.ChapUsername, sizeof (A.ChapUsername), "initiator-user");
  AsciiStrCpyS (A.ChapSecret, sizeof (A.ChapSecret), HasWord (ImageHandle, u"wrong-secret") ? "other-secret" : "secret-twelve");
  AsciiStrCpyS (A.ReverseChapUsername, sizeof (A.ReverseChapUsername), "target-user");
  AsciiStrCpyS (A.ReverseChapSecret, sizeof (A.ReverseChapSecret), "reverse-secret16");
  Status = gRT->SetVariable ((CHAR16 *)u"Attempt 1", &gEfiIScsiInitiatorNameProtocolGuid, kAttributes,
                             sizeof (IScsiAttemptConfig), Attempt);
  // SetVariable has taken its own copy of the data, so the record can go whether or not the store
  // worked.
  FreePool (Attempt);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The list holds one byte per attempt index. It lives under the form set's GUID, while the
  // attempt itself is under the initiator name's GUID.
  UINT8 Order[] = { 1 };
  return gRT->SetVariable ((CHAR16 *)u"AttemptOrder", &gIScsiConfigFormSetGuid, kAttributes, sizeof (Order), Order);
}

// Quenmar's IPv4 binding: the one whose image carries the initiator-name protocol.
EFI_DRIVER_BINDING_PROTOCOL *
FindQuenmarBinding ()
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiDriverBindingProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_DRIVER_BINDING_PROTOCOL *Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
    VOID                        *Name    = nullptr;
    // A driver with several bindings puts the further ones on handles of their own. Asking for the
    // binding handle to equal the image handle picks the first one, and the initiator-name
    // protocol on that handle tells this driver from the others.
    if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDriverBindingProtocolGuid, (VOID **)&Binding)) &&
        Binding->DriverBindingHandle == Binding->ImageHandle &&
        !EFI_ERROR (gBS->HandleProtocol (Binding->ImageHandle, &gEfiIScsiInitiatorNameProtocolGuid, &Name))) {
      Found = Binding;
    }
  }
  FreePool (Handles);
  return Found;
}

// Stops the binding wherever it holds a TCP4 child, then connects the NIC again.
VOID
RestartQuenmar (EFI_DRIVER_BINDING_PROTOCOL *Binding, EFI_HANDLE Nic)
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiTcp4ProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      // Other drivers hold TCP4 children as well; only handles this binding manages are
      // disconnected, so their connections stay up.
      if (!EFI_ERROR (IScsiManagesController (Handles[Index], Binding->DriverBindingHandle, &gEfiTcp4ProtocolGuid))) {
        gBS->DisconnectController (Handles[Index], Binding->DriverBindingHandle, nullptr);
      }
    }
    FreePool (Handles);
  }
  // ConnectController takes a list of driver handles ended by a null one. It tries this driver
  // first, and FALSE keeps it from connecting the child handles too.
  EFI_HANDLE Driver[] = { Binding->DriverBindingHandle, nullptr };
  EFI_STATUS Status   = gBS->ConnectController (Nic, Driver, nullptr, FALSE);
  EfiLibPrint (u"iscsiprobe: start: %r\r\n", Status);
}

// Sends one CDB and returns one status for both transport and SCSI failures: a nonzero target
// status becomes EFI_DEVICE_ERROR. CdbLength must be at most 16, the size of the local copy.
// Length is in bytes, and Data has to hold that many for either direction.
EFI_STATUS
Command (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru, UINT8 *Target, UINT64 Lun, const UINT8 *Cdb, UINT8 CdbLength,
         UINT8 Direction, VOID *Data, UINT32 Length)
{
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet = {};
  UINT8 Sense[32] = {};
  UINT8 CdbCopy[16] = {};
  // The packet's CDB pointer is not const, so the caller's constant bytes are copied first.
  CopyMem (CdbCopy, Cdb, CdbLength);
  // The unit is 100 ns: 50,000,000 of them make the five seconds.
  Packet.Timeout         = 50000000;   // 5 s
  Packet.Cdb             = CdbCopy;
  Packet.CdbLength       = CdbLength;
  Packet.DataDirection   = Direction;
  Packet.SenseData       = Sense;
  Packet.SenseDataLength = sizeof (Sense);
  if (Direction == EFI_EXT_SCSI_DATA_DIRECTION_READ) {
    Packet.InDataBuffer     = Data;
    Packet.InTransferLength = Length;
  } else {
    Packet.OutDataBuffer     = Data;
    Packet.OutTransferLength = Length;
  }
  // The first command after a login may meet the target's unit attention: it is sent once more.
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  // Starting from EFI_DEVICE_ERROR lets the loop run its first pass. Success or another error,
  // such as a timeout, ends it at once; a device error is tried twice at most.
  for (UINTN Try = 0; Try < 2 && Status == EFI_DEVICE_ERROR; Try++) {
    // The pass-thru call writes the lengths really moved back into the packet, so they are set
    // again before the second try.
    Packet.SenseDataLength = sizeof (Sense);
    if (Direction == EFI_EXT_SCSI_DATA_DIRECTION_READ) {
      Packet.InTransferLength = Length;
    } else {
      Packet.OutTransferLength = Length;
    }
    Status = PassThru->PassThru (PassThru, Target, Lun, &Packet, nullptr);
    if (!EFI_ERROR (Status) && Packet.TargetStatus != 0) {
      Status = EFI_DEVICE_ERROR;
    }
  }
  return Status;
}

// Reads a big-endian number, as SCSI data carries them: 00 00 02 00 gives 512. The casts keep a
// first byte of 0x80 or more from shifting into the sign of an int.
UINT32
Get32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] << 24 | (UINT32)Bytes[1] << 16 | (UINT32)Bytes[2] << 8 | Bytes[3];
}

// Runs the short disk check on the first target and LUN the session reports. A failed command is
// printed and the next one still runs, so the output has a line for each step. It overwrites block
// 100 of the disk.
VOID
UseDisk (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru)
{
  UINT8  TargetId[TARGET_MAX_BYTES];
  UINT8 *Target = TargetId;
  // A target ID of all 0xFF bytes asks GetNextTargetLun for the first target instead of the one
  // after a given ID.
  SetMem (TargetId, sizeof (TargetId), 0xFF);
  UINT64 Lun = 0;
  EFI_STATUS Status = PassThru->GetNextTargetLun (PassThru, &Target, &Lun);
  EfiLibPrint (u"iscsiprobe: first target %d, lun 0x%lx: %r\r\n", (UINT32)TargetId[0], Lun, Status);
  if (EFI_ERROR (Status)) {
    return;
  }
  auto *Buffer = (UINT8 *)AllocateZeroPool (8 * 512);
  if (Buffer == nullptr) {
    return;
  }
  // Byte 4 is the allocation length, which has to agree with the 36 bytes passed as Length.
  const UINT8 Inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
  Status = Command (PassThru, Target, Lun, Inquiry, sizeof (Inquiry), EFI_EXT_SCSI_DATA_DIRECTION_READ, Buffer, 36);
  // The vendor field is eight characters at offset 8 with no terminator; the ninth byte here
  // supplies it.
  CHAR8 Vendor[9] = {};
  CopyMem (Vendor, Buffer + 8, 8);
  EfiLibPrint (u"iscsiprobe: inquiry: %r, type %d, vendor %a\r\n", Status, (UINT32)(Buffer[0] & 0x1F), Vendor);
  // The answer is eight bytes: the number of the last block, not the count of blocks, and then the
  // block size.
  const UINT8 Capacity[10] = { 0x25 };
  Status = Command (PassThru, Target, Lun, Capacity, sizeof (Capacity), EFI_EXT_SCSI_DATA_DIRECTION_READ, Buffer, 8);
  EfiLibPrint (u"iscsiprobe: read capacity: %r, last block %d, block size %d\r\n", Status, Get32 (Buffer), Get32 (Buffer + 4));
  // Bytes 2 to 5 hold the first block and bytes 7 and 8 the count, so this reads 8 blocks from
  // block 0, which fills the 4096-byte buffer when a block is 512 bytes.
  const UINT8 Read[10] = { 0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0 };
  Status = Command (PassThru, Target, Lun, Read, sizeof (Read), EFI_EXT_SCSI_DATA_DIRECTION_READ, Buffer, 8 * 512);
  UINT32 Crc = 0;
  gBS->CalculateCrc32 (Buffer, 8 * 512, &Crc);
  EfiLibPrint (u"iscsiprobe: read blocks 0-7: %r, crc32 %08X\r\n", Status, Crc);
  for (UINTN Index = 0; Index < 512; Index++) {
    // The pattern steps by 7, so neighbouring bytes differ and shifted data shows up: indexes 0, 1
    // and 2 give 3, 10 and 17, and index 255 gives 252 after the cut to eight bits.
    Buffer[Index] = (UINT8)(Index * 7 + 3);
  }
  const UINT8 Write[10] = { 0x2A, 0, 0, 0, 0, 100, 0, 0, 1, 0 };
  Status = Command (PassThru, Target, Lun, Write, sizeof (Write), EFI_EXT_SCSI_DATA_DIRECTION_WRITE, Buffer, 512);
  EfiLibPrint (u"iscsiprobe: write block 100: %r\r\n", Status);
  // Clearing the buffer first means that a read which brings nothing cannot pass by finding the
  // written bytes still there.
  ZeroMem (Buffer, 512);
  const UINT8 ReadBack[10] = { 0x28, 0, 0, 0, 0, 100, 0, 0, 1, 0 };
  Status = Command (PassThru, Target, Lun, ReadBack, sizeof (ReadBack), EFI_EXT_SCSI_DATA_DIRECTION_READ, Buffer, 512);
  BOOLEAN Same = TRUE;
  for (UINTN Index = 0; Index < 512; Index++) {
    Same = Same && Buffer[Index] == (UINT8)(Index * 7 + 3);
  }
  EfiLibPrint (u"iscsiprobe: read block 100 back: %r, %a\r\n", Status, Same ? "the bytes written" : "other bytes");
  FreePool (Buffer);
}

// Milliseconds since the start of the month, from the real-time clock (timing the benches).
UINT64
NowMs ()
{
  EFI_TIME Time = {};
  gRT->GetTime (&Time, nullptr);
  // Only differences of two results are used, so it does not matter that the day counts from 1.
  // Day 2 at 00:00:01.5 gives 172,801,500.
  return ((((UINT64)Time.Day * 24 + Time.Hour) * 60 + Time.Minute) * 60 + Time.Second) * 1000 + Time.Nanosecond / 1000000;
}

// "read64": 64 MiB read in order, 512 KiB a command, and the time it took.
VOID
ReadSequentially (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru)
{
  // Both are counts of 512-byte blocks: 131072 of them are 64 MiB, read in 128 commands of 1024.
  constexpr UINT32 kBlocks = 1024, kTotal = 131072;
  UINT8  TargetId[TARGET_MAX_BYTES];
  UINT8 *Target = TargetId;
  SetMem (TargetId, sizeof (TargetId), 0xFF);
  UINT64 Lun = 0;
  auto *Buffer = (UINT8 *)AllocatePool (kBlocks * 512);
  if (Buffer == nullptr || EFI_ERROR (PassThru->GetNextTargetLun (PassThru, &Target, &Lun))) {
    FreePool (Buffer);
    return;
  }
  UINT64     Start  = NowMs ();
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Lba = 0; Lba < kTotal && !EFI_ERROR (Status); Lba += kBlocks) {
    // The block number and count are cut into big-endian bytes: for Lba 1024 bytes 2 to 5 are 00
    // 00 04 00, and the count 1024 is 04 00 in bytes 7 and 8.
    const UINT8 Read[10] = { 0x28, 0, (UINT8)(Lba >> 24), (UINT8)(Lba >> 16), (UINT8)(Lba >> 8), (UINT8)Lba, 0,
                             (UINT8)(kBlocks >> 8), (UINT8)kBlocks, 0 };
    Status = Command (PassThru, Target, Lun, Read, sizeof (Read), EFI_EXT_SCSI_DATA_DIRECTION_READ, Buffer, kBlocks * 512);
  }
  // The loop ends at the first failed command, so the time covers the full 64 MiB only when the
  // status is success.
  EfiLibPrint (u"iscsiprobe: read 64 MiB: %r in %ld ms\r\n", Status, NowMs () - Start);
  FreePool (Buffer);
}

// "chap-digests": CHAP responses (MD5 over identifier, secret and a 16-byte challenge) a second.
VOID
ChapDigests ()
{
  constexpr UINT32 kCount = 200000;
  const UINT8 Secret[]   = "secret-twelve";
  UINT8       Challenge[16];
  UINT8       Response[ISCSI_CHAP_RESPONSE_SIZE];
  SetMem (Challenge, sizeof (Challenge), 0x5A);
  UINT64 Start = NowMs ();
  for (UINT32 Index = 0; Index < kCount; Index++) {
    // A new first byte each round changes the input, so the digests are not one computation
    // repeated.
    Challenge[0] = (UINT8)Index;
    // The terminator is not part of the secret, hence the minus one: 13 bytes are hashed. With the
    // identifier and the challenge that makes 30 bytes, which MD5 handles in a single block.
    IScsiChapDigest (Index & 0xFF, Secret, sizeof (Secret) - 1, Challenge, sizeof (Challenge), Response);
  }
  UINT64 Elapsed = NowMs () - Start;
  EfiLibPrint (u"iscsiprobe: %d CHAP digests in %ld ms\r\n", kCount, Elapsed);
}

// The installed iBFT's length, 0 when there is none.
UINT32
BootTableLength ()
{
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiAcpi20TableGuid, (VOID **)&Rsdp)) || Rsdp == nullptr ||
      Rsdp->XsdtAddress == 0) {
    return 0;
  }
  auto  *Xsdt   = (const EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Rsdp->XsdtAddress;
  UINT32 Length = Xsdt->Length;
  // The entries after the header are 64-bit addresses. With a 36-byte header and a Length of 52
  // the offsets are 36 and 44, two tables; the + 8 keeps a partial entry from being read.
  for (UINT32 Offset = sizeof (EFI_ACPI_DESCRIPTION_HEADER); Offset + 8 <= Length; Offset += 8) {
    UINT64 Address = 0;
    // Offset 36 is not a multiple of 8, so the address is copied out bytewise instead of read
    // through a UINT64 pointer.
    CopyMem (&Address, (const UINT8 *)Xsdt + Offset, sizeof (Address));
    auto *Table = (const EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Address;
    if (Table != nullptr && CompareMem (&Table->Signature, "iBFT", 4) == 0) {
      return Table->Length;
    }
  }
  return 0;
}

// Every controller connected (firmware that loads drivers from files does not connect them).
VOID
ConnectAll ()
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  if (!EFI_ERROR (gBS->LocateHandleBuffer (AllHandles, nullptr, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      // Many handles are not controllers and answer with an error, which is ignored. TRUE connects
      // the children found on the way as well.
      gBS->ConnectController (Handles[Index], nullptr, nullptr, TRUE);
    }
    FreePool (Handles);
  }
}

}   // namespace

// The order matters: controllers are connected first so that the NIC has TCP4, the attempt is
// stored before the driver restarts because it is read at start, and the session's pass-thru is
// looked for after that. Once a NIC and the driver are found the probe returns success whatever
// the steps gave; the printed lines carry the results.
EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ConnectAll ();
  CHAR8      MacText[ISCSI_MAC_TEXT_SIZE];
  EFI_HANDLE Nic = FindNic (MacText, sizeof (MacText));
  EFI_DRIVER_BINDING_PROTOCOL *Binding = FindQuenmarBinding ();
  if (Nic == nullptr || Binding == nullptr) {
    EfiLibPrint (u"iscsiprobe: %a\r\n", Nic == nullptr ? "no NIC with TCP4" : "Quenmar is not loaded");
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = StoreAttempt (ImageHandle, MacText);
  // A failed store is reported and the run goes on, so a later session may come from settings that
  // were there before.
  EfiLibPrint (u"iscsiprobe: attempt 1 for %a stored: %r\r\n", MacText, Status);
  RestartQuenmar (Binding, Nic);
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = nullptr;
  if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiExtScsiPassThruProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count && PassThru == nullptr; Index++) {
      VOID *Path = nullptr;
      // Handles without a device path are passed over. The search stops at the first handle that
      // yields the protocol, so one session is used even if several exist.
      if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, &Path))) {
        gBS->HandleProtocol (Handles[Index], &gEfiExtScsiPassThruProtocolGuid, (VOID **)&PassThru);
        CHAR16 *Text = DevicePathToText ((EFI_DEVICE_PATH_PROTOCOL *)Path, FALSE, FALSE);
        EfiLibPrint (u"iscsiprobe: pass-thru on %s\r\n", Text != nullptr ? Text : u"?");
        FreePool (Text);
      }
    }
    FreePool (Handles);
  }
  if (PassThru == nullptr) {
    EfiLibPrint (u"iscsiprobe: no session\r\n");
  } else {
    UseDisk (PassThru);
    if (HasWord (ImageHandle, u"read64")) {
      ReadSequentially (PassThru);
    }
  }
  if (HasWord (ImageHandle, u"chap-digests")) {
    ChapDigests ();
  }
  // The table is looked up after the login, since it describes the session's settings.
  EfiLibPrint (u"iscsiprobe: iBFT %d bytes\r\n", BootTableLength ());
  if (HasWord (ImageHandle, u"-shutdown")) {
    gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  }
  return EFI_SUCCESS;
}
