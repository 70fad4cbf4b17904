// ACPI: tables from --acpi DIR (or the built-in set) copied below 4 GiB with their checksums
// recomputed, the FACP pointed at the DSDT and FACS, a fresh XSDT and root pointer published
// under the ACPI 2.0 and 1.0 GUIDs, and the ACPI table protocol that adds and removes tables.
#include "devices/tables/Tables.h"
#include "devices/drivers/PlatformDrivers.h"
#include "core/RegularFile.h"

#include <Guid/ConfigurationTables.h>
#include <Protocol/AcpiTable.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace hostfw {

namespace {

constexpr UINT32 kFacp = EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE_SIGNATURE;
constexpr UINT32 kFacs = EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE_SIGNATURE;
constexpr UINT32 kDsdt = EFI_ACPI_DIFFERENTIATED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE;
constexpr UINT32 kXsdt = EFI_ACPI_EXTENDED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE;
constexpr UINT32 kRsdt = EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_TABLE_SIGNATURE;

constexpr size_t kFacsMinimumSize = 64;
// A table file larger than this is refused at start (the arena holds every table and the rest).
constexpr size_t kMaxTableFileSize = 16 << 20;
// The FACP up to its DSDT field; X_DSDT and X_FIRMWARE_CTRL need the 6.x length.
constexpr size_t kFacpMinimumSize = offsetof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE, Dsdt) + 4;

struct InstalledTable {
  UINTN  Key;
  UINT32 Signature;
  UINT8 *Address;
  size_t Size;
};

struct AcpiState {
  std::vector<InstalledTable>  Tables;   // in installation order
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
  UINT8                       *Xsdt     = nullptr;
  size_t                       XsdtSize = 0;
  EFI_ACPI_DESCRIPTION_HEADER  XsdtHeader = {};   // the XSDT's own fields
  UINT8                        RsdpOemId[6] = {};
  bool                         FacpUsesDsdt  = false;   // which DSDT fields the FACP had set
  bool                         FacpUsesXDsdt = false;
  UINTN                        NextKey = 1;
  bool                         Batch   = false;   // AcpiPublish links once at its end
};

AcpiState &
State ()
{
  static AcpiState S;
  return S;
}

UINT32
GetU32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

std::string
SignatureText (UINT32 Signature)
{
  std::string Text;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    char Char = (char)(Signature >> Shift);
    Text.push_back (isprint ((unsigned char)Char) ? Char : '?');
  }
  return Text;
}

InstalledTable *
FindTable (UINT32 Signature)
{
  for (InstalledTable &Table : State ().Tables) {
    if (Table.Signature == Signature) {
      return &Table;
    }
  }
  return nullptr;
}

void
SetChecksum (UINT8 *Table, size_t Size)
{
  Table[EFI_ACPI_DESCRIPTION_HEADER_CHECKSUM_OFFSET] = TableChecksum (Table, Size, EFI_ACPI_DESCRIPTION_HEADER_CHECKSUM_OFFSET);
}

// Points the FACP at the DSDT and the FACS that are installed now (zero when absent).
void
LinkFacp ()
{
  AcpiState      &S    = State ();
  InstalledTable *Facp = FindTable (kFacp);
  if (Facp == nullptr) {
    return;
  }
  InstalledTable *Dsdt = FindTable (kDsdt);
  InstalledTable *Facs = FindTable (kFacs);
  UINT64 DsdtAddress = Dsdt != nullptr ? (UINT64)(uintptr_t)Dsdt->Address : 0;
  UINT64 FacsAddress = Facs != nullptr ? (UINT64)(uintptr_t)Facs->Address : 0;
  auto   Fits = [Facp] (size_t Offset, size_t Width) { return Offset + Width <= Facp->Size; };
  auto   Put32 = [Facp] (size_t Offset, UINT32 Value) { memcpy (Facp->Address + Offset, &Value, 4); };
  auto   Put64 = [Facp] (size_t Offset, UINT64 Value) { memcpy (Facp->Address + Offset, &Value, 8); };
  using Fadt = EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE;

  // The DSDT in the fields the source table used; X_DSDT when it used none and has one.
  bool HasXDsdt = Fits (offsetof (Fadt, XDsdt), 8);
  bool UseXDsdt = HasXDsdt && (S.FacpUsesXDsdt || !S.FacpUsesDsdt);
  bool UseDsdt  = S.FacpUsesDsdt || !UseXDsdt;
  Put32 (offsetof (Fadt, Dsdt), UseDsdt ? (UINT32)DsdtAddress : 0);
  if (HasXDsdt) {
    Put64 (offsetof (Fadt, XDsdt), UseXDsdt ? DsdtAddress : 0);
  }
  // The FACS lies below 4 GiB: FIRMWARE_CTRL holds it, and X_FIRMWARE_CTRL must then be zero.
  Put32 (offsetof (Fadt, FirmwareCtrl), (UINT32)FacsAddress);
  if (Fits (offsetof (Fadt, XFirmwareCtrl), 8)) {
    Put64 (offsetof (Fadt, XFirmwareCtrl), 0);
  }
  SetChecksum (Facp->Address, Facp->Size);
}

// Builds the XSDT of every installed table but the DSDT and FACS (FACP first), points the root
// pointer at it and publishes the root pointer again.
EFI_STATUS
Relink ()
{
  AcpiState &S = State ();
  LinkFacp ();

  std::vector<UINT64> Entries;
  if (InstalledTable *Facp = FindTable (kFacp)) {
    Entries.push_back ((UINT64)(uintptr_t)Facp->Address);
  }
  for (const InstalledTable &Table : S.Tables) {
    if (Table.Signature != kFacp && Table.Signature != kDsdt && Table.Signature != kFacs) {
      Entries.push_back ((UINT64)(uintptr_t)Table.Address);
    }
  }
  size_t XsdtSize = sizeof (EFI_ACPI_DESCRIPTION_HEADER) + Entries.size () * sizeof (UINT64);
  UINT8 *Xsdt = (UINT8 *)TablePagesAllocate (EfiACPIReclaimMemory, XsdtSize);
  if (Xsdt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (S.Rsdp == nullptr) {
    S.Rsdp = (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *)TablePagesAllocate (
      EfiACPIReclaimMemory, sizeof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER));
    if (S.Rsdp == nullptr) {
      TablePagesFree (Xsdt, XsdtSize);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  EFI_ACPI_DESCRIPTION_HEADER Header = S.XsdtHeader;
  Header.Signature = kXsdt;
  Header.Length    = (UINT32)XsdtSize;
  memcpy (Xsdt, &Header, sizeof Header);
  memcpy (Xsdt + sizeof Header, Entries.data (), Entries.size () * sizeof (UINT64));
  SetChecksum (Xsdt, XsdtSize);

  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER Rsdp = {};
  Rsdp.Signature = EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER_SIGNATURE;
  memcpy (Rsdp.OemId, S.RsdpOemId, sizeof Rsdp.OemId);
  Rsdp.Revision    = EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER_REVISION;
  Rsdp.RsdtAddress = 0;   // an Arm machine has no RSDT
  Rsdp.Length      = sizeof Rsdp;
  Rsdp.XsdtAddress = (UINT64)(uintptr_t)Xsdt;
  Rsdp.Checksum         = TableChecksum (&Rsdp, EFI_ACPI_RSDP_CHECKSUM_LENGTH,
                                         offsetof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER, Checksum));
  Rsdp.ExtendedChecksum = TableChecksum (&Rsdp, sizeof Rsdp,
                                         offsetof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER, ExtendedChecksum));
  *S.Rsdp = Rsdp;

  if (S.Xsdt != nullptr) {
    TablePagesFree (S.Xsdt, S.XsdtSize);
  }
  S.Xsdt     = Xsdt;
  S.XsdtSize = XsdtSize;

  // Installed again so that the table-change events tell the consumers.
  EFI_STATUS Status = CoreInstallConfigurationTable (&gEfiAcpi20TableGuid, S.Rsdp);
  if (!EFI_ERROR (Status)) {
    Status = CoreInstallConfigurationTable (&gEfiAcpi10TableGuid, S.Rsdp);
  }
  return Status;
}

EFI_STATUS EFIAPI
AcpiTableInstallEntry (EFI_ACPI_TABLE_PROTOCOL *This, VOID *AcpiTableBuffer, UINTN AcpiTableBufferSize, UINTN *TableKey)
{
  return AcpiInstallTable (AcpiTableBuffer, AcpiTableBufferSize, TableKey);
}

EFI_STATUS EFIAPI
AcpiTableUninstallEntry (EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey)
{
  return AcpiUninstallTable (TableKey);
}

EFI_ACPI_TABLE_PROTOCOL mAcpiTableProtocol = { AcpiTableInstallEntry, AcpiTableUninstallEntry };

bool
EndsWith (const std::string &Text, const std::string &Suffix)
{
  if (Text.size () < Suffix.size ()) {
    return false;
  }
  for (size_t Index = 0; Index < Suffix.size (); Index++) {
    if (tolower ((unsigned char)Text[Text.size () - Suffix.size () + Index]) != Suffix[Index]) {
      return false;
    }
  }
  return true;
}

std::string
Upper (std::string Text)
{
  for (char &Char : Text) {
    Char = (char)toupper ((unsigned char)Char);
  }
  return Text;
}

// A new machine: the previous tables went with the previous arena.
void
ForgetStaleState ()
{
  AcpiState &S = State ();
  if (S.Rsdp != nullptr && !TablePublished (gEfiAcpi20TableGuid, S.Rsdp)) {
    S = AcpiState ();
  }
}

}  // namespace

EFI_STATUS
AcpiInstallTable (const void *Buffer, size_t Size, UINTN *TableKey)
{
  if (Buffer == nullptr || TableKey == nullptr || Size < 8) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes     = (const UINT8 *)Buffer;
  UINT32       Signature = GetU32 (Bytes);
  if (GetU32 (Bytes + 4) != Size) {
    return EFI_INVALID_PARAMETER;
  }
  if (Signature == kFacs ? Size < kFacsMinimumSize : Size < sizeof (EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Signature == kFacp && Size < kFacpMinimumSize) {
    return EFI_INVALID_PARAMETER;
  }
  // The root tables are this service's own.
  if (Signature == kXsdt || Signature == kRsdt || memcmp (Bytes, "RSD ", 4) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  ForgetStaleState ();
  if ((Signature == kFacp || Signature == kDsdt || Signature == kFacs) && FindTable (Signature) != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  AcpiState &S = State ();
  UINT8 *Copy = (UINT8 *)TablePagesAllocate (Signature == kFacs ? EfiACPIMemoryNVS : EfiACPIReclaimMemory, Size);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy (Copy, Buffer, Size);
  if (Signature != kFacs) {
    SetChecksum (Copy, Size);
  }
  if (Signature == kFacp) {
    using Fadt = EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE;
    UINT64 XDsdt = 0;
    if (Size >= offsetof (Fadt, XDsdt) + 8) {
      memcpy (&XDsdt, Copy + offsetof (Fadt, XDsdt), 8);
    }
    S.FacpUsesDsdt  = GetU32 (Copy + offsetof (Fadt, Dsdt)) != 0;
    S.FacpUsesXDsdt = XDsdt != 0;
  }
  InstalledTable Table = { S.NextKey++, Signature, Copy, Size };
  S.Tables.push_back (Table);
  if (!S.Batch) {
    EFI_STATUS Status = Relink ();
    if (EFI_ERROR (Status)) {
      S.Tables.pop_back ();
      TablePagesFree (Copy, Size);
      LinkFacp ();
      return Status;
    }
  }
  *TableKey = Table.Key;
  return EFI_SUCCESS;
}

EFI_STATUS
AcpiUninstallTable (UINTN TableKey)
{
  ForgetStaleState ();
  AcpiState &S = State ();
  for (size_t Index = 0; Index < S.Tables.size (); Index++) {
    if (S.Tables[Index].Key != TableKey) {
      continue;
    }
    InstalledTable Table = S.Tables[Index];
    S.Tables.erase (S.Tables.begin () + (long)Index);
    EFI_STATUS Status = Relink ();
    if (EFI_ERROR (Status)) {
      S.Tables.insert (S.Tables.begin () + (long)Index, Table);
      LinkFacp ();
      return Status;
    }
    TablePagesFree (Table.Address, Table.Size);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

bool
AcpiLoadDirectory (const std::string &Directory, std::vector<AcpiTableFile> *Files, std::string *Error)
{
  DIR *Listing = opendir (Directory.c_str ());
  if (Listing == nullptr) {
    *Error = std::string ("cannot read the directory: ") + strerror (errno);
    return false;
  }
  std::vector<std::string> Names;
  while (struct dirent *Entry = readdir (Listing)) {
    std::string Name = Entry->d_name;
    if (EndsWith (Name, ".dat")) {
      Names.push_back (Name);
    }
  }
  closedir (Listing);
  std::sort (Names.begin (), Names.end ());

  std::vector<AcpiTableFile> Loaded;
  for (const std::string &Name : Names) {
    std::string Path = Directory + "/" + Name;
    struct stat Info;
    if (stat (Path.c_str (), &Info) != 0 || !S_ISREG (Info.st_mode)) {
      continue;
    }
    std::vector<UINT8> Bytes;
    std::string        Why;
    if (RegularFileRead (Path, kMaxTableFileSize, &Bytes, &Why) != RegularFileResult::Read) {
      *Error = Name + Why.substr (Path.size ());
      return false;
    }
    std::string Stem = Upper (Name.substr (0, Name.size () - 4));
    if (Stem == "RSDP") {
      if (Bytes.size () < EFI_ACPI_RSDP_CHECKSUM_LENGTH || memcmp (Bytes.data (), "RSD PTR ", 8) != 0) {
        *Error = Name + ": not a root system description pointer";
        return false;
      }
    } else {
      if (Bytes.size () < 8) {
        *Error = Name + ": too short for a table";
        return false;
      }
      std::string Signature = SignatureText (GetU32 (Bytes.data ()));
      // The name in any case: "ibft.dat" holds the "iBFT" table.
      if (Stem.compare (0, 4, Upper (Signature)) != 0) {
        *Error = Name + ": holds a \"" + Signature + "\" table";
        return false;
      }
      UINT32 Length = GetU32 (Bytes.data () + 4);
      if (Length != Bytes.size ()) {
        char Text[128];
        snprintf (Text, sizeof Text, ": the table's length %u is not the file's size %zu", Length, Bytes.size ());
        *Error = Name + Text;
        return false;
      }
      size_t Minimum = Signature == "FACS" ? kFacsMinimumSize
                     : Signature == "FACP" ? kFacpMinimumSize : sizeof (EFI_ACPI_DESCRIPTION_HEADER);
      if (Bytes.size () < Minimum) {
        *Error = Name + ": too short for its table";
        return false;
      }
      if (Signature == "FACP" || Signature == "DSDT" || Signature == "FACS" || Signature == "XSDT") {
        for (const AcpiTableFile &Earlier : Loaded) {
          if (Earlier.Bytes.size () >= 4 && SignatureText (GetU32 (Earlier.Bytes.data ())) == Signature) {
            *Error = Name + ": a second \"" + Signature + "\" table";
            return false;
          }
        }
      }
    }
    Loaded.push_back ({ Name, std::move (Bytes) });
  }
  bool Any = false;
  for (const AcpiTableFile &File : Loaded) {
    Any = Any || Upper (File.Name) != "RSDP.DAT";
  }
  if (!Any) {
    *Error = "no <sig>.dat table in it";
    return false;
  }
  *Files = std::move (Loaded);
  return true;
}

bool
AcpiPublish (const std::vector<AcpiTableFile> &Files, std::string *Error)
{
  ForgetStaleState ();
  AcpiState &S = State ();
  if (!S.Tables.empty ()) {
    *Error = "the ACPI tables are already published";
    return false;
  }

  // The XSDT's and the root pointer's own fields: from xsdt.dat and rsdp.dat when given, else
  // from the FACP, whose OEM table ID must match the XSDT's.
  EFI_ACPI_DESCRIPTION_HEADER Header = {};
  memcpy (Header.OemId, "HOSTFW", 6);
  memcpy (&Header.OemTableId, "HOSTFW  ", 8);
  Header.OemRevision     = 1;
  Header.CreatorId       = SIGNATURE_32 ('H', 'F', 'W', ' ');
  Header.CreatorRevision = 1;
  const AcpiTableFile *Rsdp = nullptr;
  const AcpiTableFile *Xsdt = nullptr;
  const AcpiTableFile *Facp = nullptr;
  for (const AcpiTableFile &File : Files) {
    std::string Stem = Upper (File.Name.substr (0, 4));
    if (Stem == "RSDP") {
      Rsdp = &File;
    } else if (File.Bytes.size () >= sizeof (EFI_ACPI_DESCRIPTION_HEADER)) {
      UINT32 Signature = GetU32 (File.Bytes.data ());
      Xsdt = Signature == kXsdt ? &File : Xsdt;
      Facp = Signature == kFacp ? &File : Facp;
    }
  }
  if (Xsdt != nullptr) {
    memcpy (&Header, Xsdt->Bytes.data (), sizeof Header);
  } else if (Facp != nullptr) {
    EFI_ACPI_DESCRIPTION_HEADER FacpHeader;
    memcpy (&FacpHeader, Facp->Bytes.data (), sizeof FacpHeader);
    memcpy (Header.OemId, FacpHeader.OemId, sizeof Header.OemId);
    Header.OemTableId  = FacpHeader.OemTableId;
    Header.OemRevision = FacpHeader.OemRevision;
  }
  Header.Revision = EFI_ACPI_XSDT_REVISION;
  S.XsdtHeader = Header;
  memcpy (S.RsdpOemId, Rsdp != nullptr ? Rsdp->Bytes.data () + 9 : Header.OemId, sizeof S.RsdpOemId);

  // FACP first, then the rest in the order given.
  std::vector<const AcpiTableFile *> Order;
  if (Facp != nullptr) {
    Order.push_back (Facp);
  }
  for (const AcpiTableFile &File : Files) {
    if (&File != Rsdp && &File != Xsdt && &File != Facp && Upper (File.Name.substr (0, 4)) != "RSDT") {
      Order.push_back (&File);
    }
  }
  S.Batch = true;
  for (const AcpiTableFile *File : Order) {
    UINTN      Key    = 0;
    EFI_STATUS Status = AcpiInstallTable (File->Bytes.data (), File->Bytes.size (), &Key);
    if (EFI_ERROR (Status)) {
      S.Batch = false;
      char Text[64];
      snprintf (Text, sizeof Text, ": cannot be installed (status 0x%llx)", (unsigned long long)Status);
      *Error = File->Name + Text;
      return false;
    }
  }
  S.Batch = false;
  EFI_STATUS Status = Relink ();
  if (EFI_ERROR (Status)) {
    *Error = "cannot publish the root pointer";
    return false;
  }

  EFI_HANDLE Handle = nullptr;
  Status = CoreInstallProtocolInterface (&Handle, &gEfiAcpiTableProtocolGuid, EFI_NATIVE_INTERFACE, &mAcpiTableProtocol);
  if (EFI_ERROR (Status)) {
    DebugLog ("tables: cannot install the ACPI table protocol (status 0x%llx)", (unsigned long long)Status);
  } else {
    PlatformDriverManage (gAcpiDriver, Handle, &gEfiAcpiTableProtocolGuid, "ACPI tables");
  }
  return true;
}

bool
AcpiInstall (const std::string &Directory)
{
  std::vector<AcpiTableFile> Files;
  std::string                Error;
  if (Directory.empty ()) {
    Files = AcpiDefaultFiles ();
  } else if (!AcpiLoadDirectory (Directory, &Files, &Error)) {
    fprintf (stderr, "hostfw: --acpi %s: %s\n", Directory.c_str (), Error.c_str ());
    return false;
  }
  if (!AcpiPublish (Files, &Error)) {
    if (!Directory.empty ()) {
      // The machine would start without any ACPI table: the tables given are refused instead.
      fprintf (stderr, "hostfw: --acpi %s: %s\n", Directory.c_str (), Error.c_str ());
      return false;
    }
    DebugLog ("tables: ACPI: %s", Error.c_str ());
  }
  return true;
}

}  // namespace hostfw
