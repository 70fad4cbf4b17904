// The SMBIOS protocol: the table's structures as records that can be added, changed, removed and
// walked. The records live in hostfw; every change publishes the table again, and the records
// GetNext returns are those of the published copy.
#include "devices/tables/Tables.h"
#include "core/HostUtil.h"
#include "devices/drivers/PlatformDrivers.h"

#include <Protocol/Smbios.h>

#include <cstdint>
#include <cstring>

namespace hostfw {

namespace {

constexpr size_t kMaxRecordSize = 0x10000;   // a formatted area of 255 bytes and its strings

struct SmbiosRecord {
  std::vector<UINT8> Bytes;      // header, formatted area, strings, the two NULs
  EFI_HANDLE         Producer;
};

struct SmbiosState {
  UINT8                     MajorVersion = 3;
  UINT8                     MinorVersion = 0;
  UINT8                     DocRev       = 0;
  std::vector<SmbiosRecord> Records;
  const UINT8              *Published = nullptr;   // the published copy of the records
  // The record GetNext returned last: a walk that goes on from its handle goes on from there,
  // so a handle the table repeats does not send the walk back to the first record with it.
  size_t                    LastReturned = SIZE_MAX;
};

SmbiosState &
State ()
{
  static SmbiosState S;
  return S;
}

UINT16
HandleOf (const SmbiosRecord &Record)
{
  return LeRead16 (&Record.Bytes[2]);
}

long
FindRecord (UINT16 Handle)
{
  const std::vector<SmbiosRecord> &Records = State ().Records;
  for (size_t Index = 0; Index < Records.size (); Index++) {
    if (HandleOf (Records[Index]) == Handle) {
      return (long)Index;
    }
  }
  return -1;
}

EFI_STATUS
Republish ()
{
  SmbiosState &S = State ();
  SmbiosTable Table;
  Table.MajorVersion = S.MajorVersion;
  Table.MinorVersion = S.MinorVersion;
  Table.DocRev       = S.DocRev;
  for (const SmbiosRecord &Record : S.Records) {
    Table.Structures.insert (Table.Structures.end (), Record.Bytes.begin (), Record.Bytes.end ());
  }
  const UINT8 *Structures = nullptr;
  EFI_STATUS   Status     = SmbiosPublish (Table, &Structures);
  if (!EFI_ERROR (Status)) {
    S.Published = Structures;
  }
  return Status;
}

// A change made to a copy of the records takes effect only once it is published.
EFI_STATUS
Commit (std::vector<SmbiosRecord> Records)
{
  SmbiosState &S = State ();
  std::vector<SmbiosRecord> Previous = std::move (S.Records);
  S.Records = std::move (Records);
  S.LastReturned = SIZE_MAX;
  EFI_STATUS Status = Republish ();
  if (EFI_ERROR (Status)) {
    S.Records = std::move (Previous);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SmbiosAdd (const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle,
           EFI_SMBIOS_TABLE_HEADER *Record)
{
  if (SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Size = SmbiosStructureSize ((const UINT8 *)Record, kMaxRecordSize, 0);
  if (Size == 0 || Record->Type == SMBIOS_TYPE_END_OF_TABLE) {
    return EFI_INVALID_PARAMETER;
  }
  SmbiosState &S      = State ();
  UINT16       Handle = *SmbiosHandle;
  if (Handle == SMBIOS_HANDLE_PI_RESERVED) {
    for (Handle = 0; Handle < 0xFEFF && FindRecord (Handle) >= 0; Handle++) {
    }
    if (Handle >= 0xFEFF) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (Handle >= 0xFEFF) {
    return EFI_INVALID_PARAMETER;
  } else if (FindRecord (Handle) >= 0) {
    return EFI_ALREADY_STARTED;
  }
  SmbiosRecord New = { std::vector<UINT8> ((const UINT8 *)Record, (const UINT8 *)Record + Size), ProducerHandle };
  LeWrite16 (&New.Bytes[2], Handle);
  std::vector<SmbiosRecord> Records = S.Records;
  // Before the end-of-table structure, which stays last.
  auto At = Records.end ();
  if (!Records.empty () && Records.back ().Bytes[0] == SMBIOS_TYPE_END_OF_TABLE) {
    At = Records.end () - 1;
  }
  Records.insert (At, std::move (New));
  EFI_STATUS Status = Commit (std::move (Records));
  if (!EFI_ERROR (Status)) {
    *SmbiosHandle = Handle;
  }
  return Status;
}

EFI_STATUS EFIAPI
SmbiosUpdateString (const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, UINTN *StringNumber,
                    CHAR8 *String)
{
  if (SmbiosHandle == nullptr || StringNumber == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Length = 0;
  while (Length <= SMBIOS_STRING_MAX_LENGTH && String[Length] != 0) {
    Length++;
  }
  if (Length > SMBIOS_STRING_MAX_LENGTH || Length == 0) {
    return EFI_UNSUPPORTED;
  }
  long Index = FindRecord (*SmbiosHandle);
  if (Index < 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<SmbiosRecord> Records = State ().Records;
  std::vector<UINT8>       &Bytes   = Records[(size_t)Index].Bytes;
  // Walk the strings to the one asked for.
  size_t At = Bytes[1];
  UINTN  Number = 1;
  if (Bytes[At] == 0) {
    return EFI_NOT_FOUND;   // no strings at all
  }
  while (Number < *StringNumber && Bytes[At] != 0) {
    At += strlen ((const char *)&Bytes[At]) + 1;
    Number++;
  }
  if (*StringNumber == 0 || Bytes[At] == 0) {
    return EFI_NOT_FOUND;
  }
  size_t OldLength = strlen ((const char *)&Bytes[At]);
  Bytes.erase (Bytes.begin () + (long)At, Bytes.begin () + (long)(At + OldLength));
  Bytes.insert (Bytes.begin () + (long)At, String, String + Length);
  return Commit (std::move (Records));
}

EFI_STATUS EFIAPI
SmbiosRemove (const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle)
{
  long Index = FindRecord (SmbiosHandle);
  if (Index < 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<SmbiosRecord> Records = State ().Records;
  Records.erase (Records.begin () + Index);
  return Commit (std::move (Records));
}

EFI_STATUS EFIAPI
SmbiosGetNext (const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type,
               EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle)
{
  if (SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SmbiosState &S    = State ();
  size_t       Next = 0;
  if (*SmbiosHandle != SMBIOS_HANDLE_PI_RESERVED) {
    if (S.LastReturned < S.Records.size () && HandleOf (S.Records[S.LastReturned]) == *SmbiosHandle) {
      Next = S.LastReturned + 1;
    } else {
      long Index = FindRecord (*SmbiosHandle);
      if (Index < 0) {
        return EFI_NOT_FOUND;
      }
      Next = (size_t)Index + 1;
    }
  }
  size_t Offset = 0;
  for (size_t Index = 0; Index < S.Records.size (); Index++) {
    const SmbiosRecord &Candidate = S.Records[Index];
    if (Index >= Next && (Type == nullptr || Candidate.Bytes[0] == *Type) && S.Published != nullptr) {
      *SmbiosHandle  = HandleOf (Candidate);
      *Record        = (EFI_SMBIOS_TABLE_HEADER *)(S.Published + Offset);
      S.LastReturned = Index;
      if (ProducerHandle != nullptr) {
        *ProducerHandle = Candidate.Producer;
      }
      return EFI_SUCCESS;
    }
    Offset += Candidate.Bytes.size ();
  }
  *SmbiosHandle = SMBIOS_HANDLE_PI_RESERVED;
  return EFI_NOT_FOUND;
}

EFI_SMBIOS_PROTOCOL mSmbiosProtocol = { SmbiosAdd, SmbiosUpdateString, SmbiosRemove, SmbiosGetNext, 3, 0 };

}  // namespace

EFI_STATUS
SmbiosProtocolInstall (const SmbiosTable &Table)
{
  SmbiosState &S = State ();
  S = SmbiosState ();
  S.MajorVersion = Table.MajorVersion;
  S.MinorVersion = Table.MinorVersion;
  S.DocRev       = Table.DocRev;
  for (size_t Offset = 0; Offset < Table.Structures.size ();) {
    size_t Size = SmbiosStructureSize (Table.Structures.data (), Table.Structures.size (), Offset);
    if (Size == 0) {
      break;
    }
    S.Records.push_back ({ std::vector<UINT8> (Table.Structures.begin () + (long)Offset,
                                               Table.Structures.begin () + (long)(Offset + Size)),
                           nullptr });
    Offset += Size;
  }
  EFI_STATUS Status = Republish ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  mSmbiosProtocol.MajorVersion = Table.MajorVersion;
  mSmbiosProtocol.MinorVersion = Table.MinorVersion;
  EFI_HANDLE Handle = nullptr;
  Status            = CoreInstallProtocolInterface (&Handle, &gEfiSmbiosProtocolGuid, EFI_NATIVE_INTERFACE, &mSmbiosProtocol);
  if (!EFI_ERROR (Status)) {
    PlatformDriverManage (gSmbiosDriver, Handle, &gEfiSmbiosProtocolGuid, "SMBIOS table");
  }
  return Status;
}

}  // namespace hostfw
